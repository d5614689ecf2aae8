// Finding the save folder through the game's registry entries.
#include "platform/folders.h"
#include "platform/registry.h"
#include "savefolder/save_folder.h"

namespace {

// One key, seen directly, through 32-bit registry redirection, and through
// the per-user virtualised copy of the machine hive that Windows writes to
// when the game's installer ran without administrator rights.
const std::vector<RegistryKey> kGameKeys = {
    {RegistryRoot::LocalMachine, L"SOFTWARE\\Tollbrook\\Drakmoor: Ironvale\\1.0"},
    {RegistryRoot::LocalMachine, L"SOFTWARE\\Wow6432Node\\Tollbrook\\Drakmoor: Ironvale\\1.0"},
    {RegistryRoot::CurrentUser,
     L"SOFTWARE\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Tollbrook\\Drakmoor: Ironvale\\1.0"},
    {RegistryRoot::CurrentUser,
     L"SOFTWARE\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Wow6432Node\\Tollbrook\\Drakmoor: "
     L"Ironvale\\1.0"},
};

const wchar_t kGamePathValue[] = L"Game Path";

// One registry's installation of the game.
struct Installation {
  Registry registry;
  std::wstring folder;  // its Game Path, as this system finds it
  bool enterable;       // whether `folder` can be entered
};

// The installations in `registries`, in their order; a registry without the
// game's value has none.
std::vector<Installation> find_installations(const std::vector<Registry>& registries) {
  std::vector<Installation> found;
  std::vector<std::wstring> game_paths;
  std::vector<bool> has = read_registry_strings(registries, kGameKeys, kGamePathValue,
                                                kSavePathCapacity, &game_paths);
  for (std::size_t i = 0; i < registries.size(); ++i) {
    if (!has[i]) continue;
    std::wstring folder = find_windows_path_in(game_paths[i], {registries[i]});
    found.push_back(Installation{registries[i], folder, can_enter_folder(folder, nullptr)});
  }
  return found;
}

// The folder enter_save_folder would end in from `folder`, which can be
// entered, worked out without entering it.
std::wstring save_folder_of(const std::wstring& folder) {
  std::wstring saves = folder + L"/" + kSaveSubfolder;
  return can_enter_folder(saves, nullptr) ? saves : folder;
}

// The installation the player uses: the one whose save folder holds the
// newest recording, among those that can be entered; the first on a tie or
// with no recordings anywhere, and the first of all when none can be
// entered.
std::size_t choose_installation(const std::vector<Installation>& found) {
  std::size_t chosen = 0;
  if (found.size() < 2) return chosen;  // nothing to measure (Windows: always)
  bool any = false;
  std::int64_t newest = -1;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (!found[i].enterable) continue;
    std::int64_t written = newest_recording_time(save_folder_of(found[i].folder));
    if (!any || written > newest) {
      chosen = i;
      newest = written;
      any = true;
    }
  }
  return chosen;
}

}  // namespace

bool locate_save_folder(std::wstring* save_path, Registry* registry) {
  const std::vector<Registry> registries = find_registries();
  const std::vector<Installation> found = find_installations(registries);
  if (found.empty()) {
    if (!registries.empty()) *registry = registries.front();
    return false;
  }
  const Installation& chosen = found[choose_installation(found)];
  *registry = chosen.registry;
  *save_path = chosen.folder;
  enter_save_folder(save_path);
  return true;
}

std::vector<std::wstring> list_save_folders(const std::vector<Registry>& registries) {
  std::vector<std::wstring> folders;
  for (const Installation& installation : find_installations(registries)) {
    if (installation.enterable) folders.push_back(save_folder_of(installation.folder));
  }
  return folders;
}

std::vector<std::wstring> list_game_paths(const std::vector<Registry>& registries) {
  std::vector<std::wstring> game_paths;
  std::vector<bool> has = read_registry_strings(registries, kGameKeys, kGamePathValue,
                                                kSavePathCapacity, &game_paths);
  for (std::size_t i = 0; i < registries.size(); ++i)
    game_paths[i] = has[i] ? find_windows_path_in(game_paths[i], {registries[i]}) : std::wstring();
  return game_paths;
}

std::wstring save_folder_for(const std::wstring& game_path) {
  if (game_path.empty() || !can_enter_folder(game_path, nullptr)) return std::wstring();
  return save_folder_of(game_path);
}

const std::vector<RegistryKey>& game_registry_keys() { return kGameKeys; }

std::int64_t newest_recording_time(const std::wstring& folder) {
  std::vector<std::wstring> names;
  list_recordings_in(folder, &names, nullptr);
  std::int64_t newest = -1;
  for (const std::wstring& name : names) {
    std::int64_t written = last_write_time(folder + L"/" + name);
    if (written > newest) newest = written;
  }
  return newest;
}

void enter_save_folder(std::wstring* path) {
  // Each step may fail; the read-back below shows where the program ended
  // up, and that is the folder the next pass works on.
  enter_folder(*path, nullptr);
  enter_folder(kSaveSubfolder, nullptr);
  *path = current_folder();
}
