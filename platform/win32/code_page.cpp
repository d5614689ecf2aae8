// Windows build: see code_page.h.
#include "platform/win32/code_page.h"

#include <windows.h>

namespace {

// API oddity: CP_UTF8 (and a few other pages) take neither flags nor a
// default character; given either, the conversion fails outright.
std::string convert(const std::wstring& text, UINT code_page, DWORD flags,
                    const char* default_char) {
  int length = static_cast<int>(text.size());
  int n = WideCharToMultiByte(code_page, flags, text.data(), length, nullptr, 0, default_char,
                              nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<std::size_t>(n), '\0');
  if (WideCharToMultiByte(code_page, flags, text.data(), length, &out[0], n, default_char,
                          nullptr) != n)
    return std::string();
  return out;
}

// UTF-8 without the system; an unpaired surrogate becomes U+FFFD.
std::string utf8(const std::wstring& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned long c = static_cast<unsigned short>(text[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
        static_cast<unsigned short>(text[i + 1]) >= 0xDC00 &&
        static_cast<unsigned short>(text[i + 1]) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned short>(text[++i]) - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::string to_code_page(const std::wstring& text, unsigned code_page) {
  if (text.empty()) return std::string();
  std::string out = code_page == CP_UTF8
                        ? convert(text, CP_UTF8, 0, nullptr)
                        : convert(text, code_page, WC_NO_BEST_FIT_CHARS, "?");
  return out.empty() ? utf8(text) : out;
}
