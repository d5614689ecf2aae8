// POSIX build: registry.h over the registry files of the Wine prefixes the
// game may be installed in, one registry a prefix. Every registry file the
// search reads is read here.
#include "platform/posix/native_text.h"
#include "platform/posix/small_file.h"
#include "platform/registry.h"
#include "wine/drive_letters.h"
#include "wine/prefixes.h"
#include "wine/registry_file.h"

namespace {

// Registry files of a real prefix are a few MiB at most; anything far
// larger is not one, and is not read.
constexpr std::size_t kMaxRegistryFile = 256 << 20;

// One of the prefix's two registry files, read when a key first needs it,
// and whether it holds the word last looked for: the game's four keys, two
// in each file, share their longest part.
struct RegistryFile {
  const char* name;
  bool read;
  bool ok;
  std::string text;
  std::string word;
  bool holds_word;
};

bool may_hold(RegistryFile* file, const std::string& word) {
  if (!file->ok) return false;
  if (file->word.empty() || word != file->word) {
    file->word = word;
    file->holds_word = contains_ignoring_case(file->text, word);
  }
  return file->holds_word;
}

}  // namespace

std::vector<Registry> find_registries() {
  std::vector<Registry> registries;
  for (std::string& prefix : find_wine_prefixes()) registries.push_back(Registry{std::move(prefix)});
  return registries;
}

bool read_registry_string(const Registry& registry, const std::vector<RegistryKey>& keys,
                          const std::wstring& name, std::size_t capacity, std::wstring* data) {
  if (registry.prefix.empty()) return false;
  RegistryFile machine{"/system.reg", false, false, {}, {}, false};
  RegistryFile user{"/user.reg", false, false, {}, {}, false};
  for (const RegistryKey& key : keys) {
    RegistryFile& file = key.root == RegistryRoot::LocalMachine ? machine : user;
    if (!file.read) {
      file.read = true;
      file.ok = read_small_file(registry.prefix + file.name, kMaxRegistryFile, &file.text);
    }
    // Most prefixes hold other games only: their files are passed over at
    // the speed of a byte search for the key's longest part instead of
    // parsed.
    std::wstring value;
    if (may_hold(&file, registry_search_word(key.path)) &&
        find_registry_string(file.text, key.path, name, &value) && value.size() + 1 <= capacity) {
      *data = value;
      return true;
    }
  }
  return false;
}

bool find_windows_path(const Registry& registry, const std::wstring& path, std::wstring* found) {
  std::string unix_path;
  if (!resolve_wine_path(registry.prefix, path, &unix_path)) return false;
  *found = from_native(unix_path);
  return true;
}
