// Windows paths ("C:\...") found on this system: on Linux, the game's
// registry and its players speak of folders that way, and those folders are
// inside a Wine prefix.
#include "platform/folders.h"
#include "platform/text.h"
#include "savefolder/save_folder.h"

bool needs_drive_letters(const std::wstring& path) {
  std::wstring unused;
  return is_drive_path(path) && !can_enter_folder(path, nullptr) &&
         examine_path(path, &unused) != PathKind::RegularFile;
}

std::wstring find_windows_path_in(const std::wstring& path,
                                  const std::vector<Registry>& registries) {
  if (!needs_drive_letters(path)) return path;
  for (const Registry& registry : registries) {
    std::wstring found;
    if (find_windows_path(registry, path, &found)) return found;
  }
  return path;
}
