// Finding the save folder through the game's registry entries.
#include "platform/folders.h"
#include "platform/registry.h"
#include "savefolder/save_folder.h"

namespace {

struct RegistryLocation {
  RegistryRoot root;
  const wchar_t* key;
};

// One key, seen directly, through 32-bit registry redirection, and through
// the per-user virtualised copy of the machine hive that Windows writes to
// when the game's installer ran without administrator rights.
const RegistryLocation kGameKeys[] = {
    {RegistryRoot::LocalMachine, L"SOFTWARE\\Tollbrook\\Drakmoor: Ironvale\\1.0"},
    {RegistryRoot::LocalMachine, L"SOFTWARE\\Wow6432Node\\Tollbrook\\Drakmoor: Ironvale\\1.0"},
    {RegistryRoot::CurrentUser,
     L"SOFTWARE\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Tollbrook\\Drakmoor: Ironvale\\1.0"},
    {RegistryRoot::CurrentUser,
     L"SOFTWARE\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Wow6432Node\\Tollbrook\\Drakmoor: "
     L"Ironvale\\1.0"},
};

const wchar_t kGamePathValue[] = L"Game Path";
const wchar_t kSaveSubfolder[] = L"SaveGame";

// The game's install folder from the current registry's first location
// that has it.
bool read_game_path(std::wstring* game_path) {
  for (const RegistryLocation& location : kGameKeys) {
    if (read_registry_string(location.root, location.key, kGamePathValue, kSavePathCapacity,
                             game_path))
      return true;
  }
  return false;
}

}  // namespace

bool locate_save_folder(std::wstring* save_path) {
  // Where several registries hold the game (several Wine prefixes), the
  // installation the player uses is the one whose save folder holds the
  // newest recording; with none anywhere, or a tie, the first.
  const int registries = registry_count();
  const std::wstring start = current_folder();
  int chosen = -1;
  std::wstring chosen_path;
  std::int64_t newest = -1;
  for (int r = 0; r < registries; ++r) {
    use_registry(r);
    std::wstring game_path;
    if (!read_game_path(&game_path)) continue;
    std::int64_t written = -1;
    if (registries > 1) {
      std::wstring saves = game_path;
      enter_save_folder(&saves);
      written = newest_recording_time();
      enter_folder(start, nullptr);
    }
    if (chosen < 0 || written > newest) {
      chosen = r;
      chosen_path = game_path;
      newest = written;
    }
  }
  use_registry(chosen < 0 ? 0 : chosen);
  if (chosen < 0) return false;
  *save_path = chosen_path;
  enter_save_folder(save_path);
  return true;
}

void enter_save_folder(std::wstring* path) {
  // Each step may fail; the read-back below shows where the program ended
  // up, and that is the folder the next pass works on.
  enter_folder(*path, nullptr);
  enter_folder(kSaveSubfolder, nullptr);
  *path = current_folder();
}
