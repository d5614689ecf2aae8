// POSIX build: registry.h over the registry files of the Wine prefixes the
// game may be installed in, one registry a prefix.
#include "platform/posix/small_file.h"
#include "wine/drive_letters.h"
#include "wine/registry_file.h"
#include "platform/registry.h"

namespace {

// Registry files of a real prefix are a few MiB at most; anything far
// larger is not one, and is not read.
constexpr std::size_t kMaxRegistryFile = 256 << 20;

// The registry file read last, kept, and whether it holds the word last
// looked for: the game's four locations are read from two files, two
// locations each, and all four keys share their longest part.
std::string cached_path;
std::string cached_text;
bool cached_ok = false;
bool cached_word_known = false;
std::string cached_word;
bool cached_holds_word = false;

// The text of registry file `path` if it may hold a key with `word` in it.
const std::string* registry_file_with(const std::string& path, const std::string& word) {
  if (path != cached_path) {
    cached_path = path;
    cached_text.clear();
    cached_ok = read_small_file(path, kMaxRegistryFile, &cached_text);
    cached_word_known = false;
  }
  if (!cached_word_known || word != cached_word) {
    cached_holds_word = contains_ignoring_case(cached_text, word);
    cached_word = word;
    cached_word_known = true;
  }
  return cached_ok && cached_holds_word ? &cached_text : nullptr;
}

// The key's longest part, as a registry file spells it when it holds only
// plain printable ASCII (no escapes); empty otherwise.
std::string search_word(const std::wstring& key) {
  std::string best;
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t end = key.find(L'\\', start);
    if (end == std::wstring::npos) end = key.size();
    std::string part;
    bool plain = true;
    for (std::size_t i = start; i < end; ++i) {
      wchar_t c = key[i];
      plain = plain && c >= 0x20 && c < 0x7F && c != L'"' && c != L']' && c != L'[';
      part += static_cast<char>(c);
    }
    if (plain && part.size() > best.size()) best = part;
    start = end + 1;
  }
  return best;
}

}  // namespace

int registry_count() { return static_cast<int>(wine_prefixes().size()); }

void use_registry(int index) { use_wine_prefix(static_cast<std::size_t>(index)); }

bool read_registry_string(RegistryRoot root, const std::wstring& key, const std::wstring& name,
                          std::size_t capacity, std::wstring* data) {
  std::string prefix = wine_prefix();
  if (prefix.empty()) return false;
  // Most prefixes hold other games only: their files are passed over at the
  // speed of a byte search for the key's longest part instead of parsed.
  const std::string* text = registry_file_with(
      prefix + (root == RegistryRoot::LocalMachine ? "/system.reg" : "/user.reg"),
      search_word(key));
  if (text == nullptr) return false;
  std::wstring value;
  if (!find_registry_string(*text, key, name, &value) || value.size() + 1 > capacity) return false;
  *data = value;
  return true;
}
