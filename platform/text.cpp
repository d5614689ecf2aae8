// Both builds: see text.h.
#include "platform/text.h"

#include <cwctype>

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool same_ignoring_case(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
      return false;
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string expand_home(const std::string& path, const std::string& home) {
  if (!home.empty() && (path == "~" || path.compare(0, 2, "~/") == 0))
    return home + path.substr(1);
  return path;
}

bool is_drive_path(const std::wstring& path) {
  if (path.size() < 2 || path[1] != L':') return false;
  wchar_t letter = static_cast<wchar_t>(path[0] | 0x20);
  if (letter < L'a' || letter > L'z') return false;
  return path.size() == 2 || path[2] == L'\\' || path[2] == L'/';
}
