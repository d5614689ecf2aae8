// POSIX build: see native_text.h.
#include "platform/posix/native_text.h"

namespace {

constexpr wchar_t kEscapeBase = 0xDC00;

bool is_escaped_byte(wchar_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The character of the UTF-8 sequence at `bytes[i]`, and its length in
// `*length`; 0 if the bytes there are no valid sequence (stray or missing
// continuation bytes, overlong forms, surrogates, past U+10FFFF).
wchar_t decode_utf8(const std::string& bytes, std::size_t i, std::size_t* length) {
  unsigned char b = static_cast<unsigned char>(bytes[i]);
  std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (n == 0 || b > 0xF4 || bytes.size() - i < n) return 0;
  char32_t c = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    unsigned char next = static_cast<unsigned char>(bytes[i + k]);
    if (!is_continuation(next)) return 0;
    c = (c << 6) | (next & 0x3F);
  }
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < smallest[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *length = n;
  return static_cast<wchar_t>(c);
}

void append_utf8(char32_t c, std::string* out) {
  if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  *out += static_cast<char>(0x80 | (c & 0x3F));
}

// Encodes `text` in UTF-8. Escaped bytes come back as they were when
// `keep_bytes` is set, as "?" otherwise; what is no character (other lone
// surrogates, values past U+10FFFF) becomes "?".
std::string encode(const std::wstring& text, bool keep_bytes) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t wide : text) {
    char32_t c = static_cast<char32_t>(wide);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (is_escaped_byte(wide)) {
      out += keep_bytes ? static_cast<char>(c - kEscapeBase) : '?';
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      out += '?';
    } else {
      append_utf8(c, &out);
    }
  }
  return out;
}

}  // namespace

std::wstring from_native(const std::string& bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    std::size_t n = 1;
    wchar_t c = b < 0x80 ? static_cast<wchar_t>(b) : decode_utf8(bytes, i, &n);
    if (b >= 0x80 && c == 0) c = static_cast<wchar_t>(kEscapeBase + b);  // kept as itself
    out += c;
    i += n;
  }
  return out;
}

std::string to_native(const std::wstring& text) { return encode(text, true); }

std::string to_display(const std::wstring& text) { return encode(text, false); }
