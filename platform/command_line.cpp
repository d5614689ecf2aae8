// Windows' command-line quoting: see platform/command_line.h.
#include "platform/command_line.h"

std::wstring quote_argument(const std::wstring& arg) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // And before the closing quote ("C:\" ends in one).
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}
