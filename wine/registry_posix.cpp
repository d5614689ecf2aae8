// POSIX build: registry.h over the registry files of the Wine prefixes the
// game may be installed in, one registry a prefix. Every registry file the
// search reads is read here.
#include <cstdlib>

#include "platform/posix/native_text.h"
#include "platform/posix/small_file.h"
#include "platform/registry.h"
#include "wine/drive_letters.h"
#include "wine/files_with_word.h"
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

// The keys' value from a prefix's two registry files, each read here when
// a key first needs it unless it has been already.
bool read_from(const Registry& registry, RegistryFile* machine, RegistryFile* user,
               const std::vector<RegistryKey>& keys, const std::wstring& name,
               std::size_t capacity, std::wstring* data) {
  for (const RegistryKey& key : keys) {
    RegistryFile& file = key.root == RegistryRoot::LocalMachine ? *machine : *user;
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

// The one word that every key's file must hold for it to hold the key;
// empty if the keys have no plain part, or not the same one.
std::string shared_search_word(const std::vector<RegistryKey>& keys) {
  std::string word;
  for (const RegistryKey& key : keys) {
    std::string part = registry_search_word(key.path);
    if (part.empty() || (!word.empty() && part != word)) return std::string();
    word = part;
  }
  return word;
}

}  // namespace

std::vector<Registry> find_registries() {
  std::vector<Registry> registries;
  for (std::string& prefix : find_wine_prefixes()) registries.push_back(Registry{std::move(prefix)});
  return registries;
}

std::wstring registry_folder(const Registry& registry) { return from_native(registry.prefix); }

std::vector<Registry> find_registries(std::vector<std::wstring>* places) {
  std::vector<std::string> looked_at;
  std::vector<Registry> registries;
  for (std::string& prefix : find_wine_prefixes(&looked_at))
    registries.push_back(Registry{std::move(prefix)});
  for (const std::string& place : looked_at) places->push_back(from_native(place));
  return registries;
}

bool read_registry_string(const Registry& registry, const std::vector<RegistryKey>& keys,
                          const std::wstring& name, std::size_t capacity, std::wstring* data) {
  if (registry.prefix.empty()) return false;
  RegistryFile machine{"/system.reg", false, false, {}, {}, false};
  RegistryFile user{"/user.reg", false, false, {}, {}, false};
  return read_from(registry, &machine, &user, keys, name, capacity, data);
}

std::vector<bool> read_registry_strings(const std::vector<Registry>& registries,
                                        const std::vector<RegistryKey>& keys,
                                        const std::wstring& name, std::size_t capacity,
                                        std::vector<std::wstring>* data) {
  data->assign(registries.size(), std::wstring());
  std::vector<bool> found(registries.size(), false);
  const std::string word = shared_search_word(keys);
  // Every file is read now, the files that hold the word whole; the others
  // count as unreadable, which for these keys they are as good as.
  std::vector<RegistryFile> files;
  std::vector<std::string> paths;
  for (const Registry& registry : registries) {
    for (const char* file_name : {"/system.reg", "/user.reg"}) {
      files.push_back(RegistryFile{file_name, !word.empty(), false, {}, word, false});
      // No prefix, no file: an empty path opens nothing.
      paths.push_back(registry.prefix.empty() ? std::string() : registry.prefix + file_name);
    }
  }
  if (!word.empty()) {
    for (FileWithWord& file : read_files_with_word(paths, word, kMaxRegistryFile)) {
      files[file.index].ok = files[file.index].holds_word = true;
      files[file.index].text = std::move(file.text);
    }
  }
  for (std::size_t i = 0; i < registries.size(); ++i) {
    if (registries[i].prefix.empty()) continue;
    found[i] = read_from(registries[i], &files[2 * i], &files[2 * i + 1], keys, name, capacity,
                         &(*data)[i]);
  }
  return found;
}

bool find_windows_path(const Registry& registry, const std::wstring& path, std::wstring* found) {
  std::string unix_path;
  if (!resolve_wine_path(registry.prefix, path, &unix_path)) return false;
  *found = from_native(unix_path);
  return true;
}

bool launcher_registry(Registry* registry) {
  const char* compat_data = std::getenv("STEAM_COMPAT_DATA_PATH");
  if (compat_data == nullptr || compat_data[0] == '\0') return false;
  std::string prefix = std::string(compat_data) + "/pfx";
  if (!is_wine_prefix(prefix)) return false;
  registry->prefix = prefix;
  return true;
}
