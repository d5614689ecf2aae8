// Formatting of console output and its test capture, shared by both builds.
#include <algorithm>
#include <cstdarg>
#include <iterator>

#include "platform/console.h"
#include "platform/console_output.h"
#include "platform/default_ignorable.h"

namespace {
std::wstring* capture_sink = nullptr;
// Once standard output has failed, the rest of the output is lost too:
// nothing more is tried, and the first reason is kept for the end.
bool output_lost = false;
std::wstring output_lost_reason;
// Run mode: output goes to standard error, a whole line at a time.
bool output_to_error = false;
std::wstring error_line_start;
std::wstring error_line;
}

void console_output_to_error(const std::wstring& line_start) {
  output_to_error = true;
  error_line_start = line_start;
}

void console_capture(std::wstring* sink) { capture_sink = sink; }

void console_write(const std::wstring& text) {
  if (capture_sink != nullptr) {
    capture_sink->append(text);
    return;
  }
  if (output_to_error) {
    error_line += text;
    for (std::size_t end; (end = error_line.find(L'\n')) != std::wstring::npos;) {
      console_write_error(error_line_start + error_line.substr(0, end + 1));
      error_line.erase(0, end + 1);
    }
    return;
  }
  if (!output_lost) output_lost = !write_standard_output(text, &output_lost_reason);
}

void console_flush() {
  if (!output_lost) output_lost = !flush_standard_output(&output_lost_reason);
}

bool console_output_complete(std::wstring* reason) {
  console_flush();
  if (output_lost) *reason = output_lost_reason;
  return !output_lost;
}

namespace {

// Characters that change how a line shows without showing themselves:
// controls, line and paragraph separators, and every code point Unicode
// calls default ignorable (bidirectional marks, embeddings, overrides and
// isolates; zero-width characters; soft hyphen, fillers, variation
// selectors, tags), which a terminal shows as nothing.
bool disguises(char32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return true;  // C0, DEL, C1
  if (c == 0x2028 || c == 0x2029) return true;  // line, paragraph separators
  const CodePointRange* begin = std::begin(kDefaultIgnorable);
  const CodePointRange* end = std::end(kDefaultIgnorable);
  const CodePointRange* range = std::upper_bound(
      begin, end, c, [](char32_t value, const CodePointRange& r) { return value < r.first; });
  return range != begin && c <= (range - 1)->last;
}

bool is_high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::wstring printable(std::wstring text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char32_t>(text[i]);
    std::size_t length = 1;
    // Windows' wide text is UTF-16: a character past U+FFFF is two units,
    // masked as one "?", as the POSIX build's single unit is. A lone
    // surrogate stays as it is for the output layer to show.
    if (sizeof(wchar_t) == 2 && is_high_surrogate(text[i]) && i + 1 < text.size() &&
        is_low_surrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      length = 2;
    }
    if (disguises(c)) {
      out += L'?';
    } else {
      out.append(text, i, length);
    }
    i += length - 1;
  }
  return out;
}

void print_out(const wchar_t* format, ...) {
  std::wstring text;
  va_list args;
  va_start(args, format);
  for (const wchar_t* p = format; *p != L'\0'; ++p) {
    if (p[0] == L'%' && p[1] == L'd') {
      text += std::to_wstring(va_arg(args, int));
      ++p;
    } else if (p[0] == L'%' && p[1] == L'l' && p[2] == L's') {
      const wchar_t* s = va_arg(args, const wchar_t*);
      text += s != nullptr ? s : L"(null)";
      p += 2;
    } else {
      text += *p;
    }
  }
  va_end(args);
  console_write(text);
}
