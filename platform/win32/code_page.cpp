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

}  // namespace

std::string to_code_page(const std::wstring& text, unsigned code_page) {
  if (text.empty()) return std::string();
  if (code_page != CP_UTF8) {
    std::string out = convert(text, code_page, WC_NO_BEST_FIT_CHARS, "?");
    if (!out.empty()) return out;
  }
  // Also where the system cannot convert to the page at all.
  return convert(text, CP_UTF8, 0, nullptr);
}
