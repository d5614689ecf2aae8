// Formatting of console output and its test capture, shared by both builds.
#include <cstdarg>

#include "platform/console.h"
#include "platform/console_output.h"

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
// The notification-area program: whole lines to its log.
ConsoleLineSink line_sink = nullptr;
std::wstring sink_output_line;
std::wstring sink_error_line;

void to_sink(std::wstring* pending, const std::wstring& text) {
  *pending += text;
  for (std::size_t end; (end = pending->find(L'\n')) != std::wstring::npos;) {
    line_sink(pending->substr(0, end));
    pending->erase(0, end + 1);
  }
}
}

void console_lines_to(ConsoleLineSink sink) { line_sink = sink; }

bool console_error_to_sink(const std::wstring& text) {
  if (line_sink == nullptr) return false;
  to_sink(&sink_error_line, text);
  return true;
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
  if (line_sink != nullptr) return to_sink(&sink_output_line, text);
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
