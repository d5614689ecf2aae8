// Both builds: see typed_path.h.
#include "savefolder/typed_path.h"

#include "platform/text.h"

namespace {

// "%20" and the like; a "%" without two hex digits stands for itself.
std::string percent_decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist before the end, so "a%2" keeps its "%"; in "My%20Saves" the digits 2
    // and 0 give 2*16+0 = 32, a space.
    if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string typed_path(const std::string& typed, const std::string& home) {
  const char* blanks = " \t\r\n";
  std::size_t first = typed.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  // A last non-blank always exists once a first one does, so the length cannot underflow: "  ~/a
  // \n" becomes "~/a".
  std::string path = typed.substr(first, typed.find_last_not_of(blanks) - first + 1);
  // Needs at least two characters, so a lone quote stays; mismatched quotes such as 'a" are left
  // as typed.
  if (path.size() >= 2 && (path[0] == '\'' || path[0] == '"') && path.back() == path[0])
    path = path.substr(1, path.size() - 2);
  // file:///home/me/My%20Saves, or file://localhost/home/...
  if (path.compare(0, 7, "file://") == 0) {
    std::size_t slash = path.find('/', 7);
    std::string host = path.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
    if (slash != std::string::npos && (host.empty() || host == "localhost"))
      return percent_decoded(path.substr(slash));
  }
  return expand_home(path, home);
}
