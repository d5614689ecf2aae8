// Both builds: see text.h.
#include "platform/text.h"

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

namespace {

// The small letter of capital `c` in the alphabets players' names are
// written in (Latin, Greek, Cyrillic, Armenian, full-width Latin), without
// the C library's locale tables: the Linux program is static and cannot
// count on them, and the same table serves both builds.
wchar_t fold_case(wchar_t c) {
  if (c < 0x80) return c >= L'A' && c <= L'Z' ? c + 0x20 : c;
  // Blocks where capital and small letter alternate, a capital first.
  struct Alternating { wchar_t first, last; };
  static const Alternating alternating[] = {
      {0x0100, 0x012F}, {0x0132, 0x0137}, {0x0139, 0x0148}, {0x014A, 0x0177},
      {0x0179, 0x017E}, {0x01CD, 0x01DC}, {0x01DE, 0x01EF}, {0x01F8, 0x021F},
      {0x0222, 0x0233}, {0x03D8, 0x03EF}, {0x0460, 0x0481}, {0x048A, 0x04BF},
      {0x04C1, 0x04CE}, {0x04D0, 0x052F}, {0x1E00, 0x1E95}, {0x1EA0, 0x1EFF}};
  for (const Alternating& block : alternating) {
    if (c >= block.first && c <= block.last) return (c - block.first) % 2 == 0 ? c + 1 : c;
  }
  // Blocks of capitals whose small letters lie a fixed distance on.
  struct Shifted { wchar_t first, last; int by; };
  static const Shifted shifted[] = {
      {0x00C0, 0x00D6, 0x20}, {0x00D8, 0x00DE, 0x20}, {0x0391, 0x03A1, 0x20},
      {0x03A3, 0x03AB, 0x20}, {0x0388, 0x038A, 0x25}, {0x038E, 0x038F, 0x3F},
      {0x0400, 0x040F, 0x50}, {0x0410, 0x042F, 0x20}, {0x0531, 0x0556, 0x30},
      {0xFF21, 0xFF3A, 0x20}};
  for (const Shifted& block : shifted) {
    if (c >= block.first && c <= block.last) return c + block.by;
  }
  switch (c) {
    case 0x0178: return 0x00FF;  // Y with diaeresis
    case 0x0386: return 0x03AC;  // Greek alpha with tonos
    case 0x038C: return 0x03CC;  // Greek omicron with tonos
    case 0x04C0: return 0x04CF;  // Cyrillic palochka
    case 0x1E9E: return 0x00DF;  // capital sharp s
    default: return c;
  }
}

}  // namespace

bool same_ignoring_case(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold_case(a[i]) != fold_case(b[i])) return false;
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
