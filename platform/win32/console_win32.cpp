// Windows build: console.h. A real console gets its text through
// WriteConsoleW, so every character shows whatever the code page; redirected
// output goes through the C runtime's streams: the ANSI code page's bytes in
// the default mode (batch), UTF-16 text after console_use_utf16
// (interactive).
#include <windows.h>

#include <conio.h>  // _getwch
#include <fcntl.h>  // _O_U16TEXT
#include <io.h>     // _setmode, _read

#include <cerrno>
#include <cstdio>
#include <cstring>  // _wcserror
#include <string>

#include "platform/console.h"
#include "platform/console_output.h"
#include "platform/win32/code_page.h"
#include "platform/win32/system_error.h"

namespace {

bool utf16_mode = false;

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

bool write_console(HANDLE h, const std::wstring& text, std::wstring* error) {
  std::wstring crlf;
  crlf.reserve(text.size() + 8);
  for (wchar_t c : text) {
    if (c == L'\n') crlf += L'\r';
    crlf += c;
  }
  DWORD written = 0;
  if (WriteConsoleW(h, crlf.data(), static_cast<DWORD>(crlf.size()), &written, nullptr)) return true;
  *error = system_error_text(GetLastError());
  return false;
}

// The C runtime's reason for a failed stream operation.
bool stream_failed(std::wstring* error) {
  *error = _wcserror(errno);
  return false;
}

bool write_stream(FILE* stream, HANDLE h, const std::wstring& text, std::wstring* error) {
  if (is_console(h)) {
    if (std::fflush(stream) != 0) return stream_failed(error);
    return write_console(h, text, error);
  }
  if (utf16_mode && stream == stdout)
    return std::fputws(text.c_str(), stream) >= 0 || stream_failed(error);
  // The ANSI code page: UTF-8 where the system honours the manifest's
  // activeCodePage, else "?" for what the page cannot show.
  std::string bytes = to_code_page(text, GetACP());
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() ||
         stream_failed(error);
}

}  // namespace

bool write_standard_output(const std::wstring& text, std::wstring* error) {
  return write_stream(stdout, GetStdHandle(STD_OUTPUT_HANDLE), text, error);
}

bool flush_standard_output(std::wstring* error) {
  return std::fflush(stdout) == 0 || stream_failed(error);
}

void console_write_error(const std::wstring& text) {
  if (console_error_to_sink(text)) return;
  console_flush();
  std::wstring ignored;
  write_stream(stderr, GetStdHandle(STD_ERROR_HANDLE), text, &ignored);
  std::fflush(stderr);
}

bool console_output_is_terminal() { return is_console(GetStdHandle(STD_OUTPUT_HANDLE)); }

void console_use_utf16() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_U16TEXT);
  utf16_mode = true;
}

int console_read_key() {
  console_flush();
  if (is_console(GetStdHandle(STD_INPUT_HANDLE))) {
    wint_t key = _getwch();
    if (key == WEOF) return -1;
    // API oddity: arrow and function keys come as 0 or 0xE0 followed by a
    // second code. Take both, so that one keypress counts as one key.
    if (key == 0 || key == 0xE0) _getwch();
    return static_cast<int>(key);
  }
  // Redirected input: one byte, so that scripts can drive the menu.
  unsigned char c = 0;
  return _read(0, &c, 1) == 1 ? c : -1;
}

ConsoleSituation console_situation() {
  DWORD processes[2];
  ConsoleSituation situation{};
  situation.alone_in_console = GetConsoleProcessList(processes, 2) == 1;
  situation.input_is_console = is_console(GetStdHandle(STD_INPUT_HANDLE));
  situation.output_is_console = is_console(GetStdHandle(STD_OUTPUT_HANDLE));
  // Wine's ntdll exports its version; Windows' does not.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  situation.under_wine =
      ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  return situation;
}
