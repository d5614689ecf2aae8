// Where the game keeps its recordings: found through its registry entries,
// or chosen by the user in the folder dialog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"

// The save folder path holds at most this many characters, its terminating
// zero included, as the game's own MAX_PATH buffers do.
constexpr std::size_t kSavePathCapacity = 261;

// The game writes its recordings in this subfolder of its install folder,
// which it makes the first time it saves one.
inline constexpr wchar_t kSaveSubfolder[] = L"SaveGame";

// Reads the game's install folder ("Game Path") from the first of its four
// registry locations that has it, and enters its SaveGame subfolder. True
// with `save_path` set to the folder entered, which is then the current
// folder; false, with nothing changed, if no location has the value.
//
// Where several registries hold the game (several Wine prefixes), the one
// whose save folder holds the newest recording is taken; an installation
// whose Game Path cannot be entered (a copy uninstalled since) competes only
// when none can. `registry` is set to the one taken (with none, the first
// there is): later Windows paths are found through its drive letters.
bool locate_save_folder(std::wstring* save_path, Registry* registry);

// The save folder of every installation of the game in `registries` whose
// Game Path can be entered, in the order of `registries`, without entering
// any: its SaveGame subfolder, or the folder itself when it has none.
std::vector<std::wstring> list_save_folders(const std::vector<Registry>& registries);

// The game's install folder ("Game Path") in each of `registries`, as this
// system finds it, in their order; empty where a registry has none.
std::vector<std::wstring> list_game_paths(const std::vector<Registry>& registries);

// The folder to watch for an installation at `game_path`: its SaveGame
// subfolder when that can be entered, else the install folder itself when
// that can, else none (empty).
std::wstring save_folder_for(const std::wstring& game_path);

// The keys the game's install folder is read from, in the order they are
// tried.
const std::vector<RegistryKey>& game_registry_keys();

// When the newest recording (list_recordings_in) in `folder` was last
// written, in the system's time units; -1 when it has none.
std::int64_t newest_recording_time(const std::wstring& folder);

// Enters `path`, then its "SaveGame" subfolder, each only if it can, and
// rewrites `path` with the folder the program then stands in.
void enter_save_folder(std::wstring* path);

// Where `path` is on this system. A Windows path ("C:\\Games\\Drak") that is
// not found as it stands is looked for on the drives of each of
// `registries` in turn, and the first that has it wins; any other path, or
// one that none has, comes back as it is.
std::wstring find_windows_path_in(const std::wstring& path,
                                  const std::vector<Registry>& registries);

// True if find_windows_path_in would look `path` up: a Windows path from a
// drive's root that is neither a folder nor a file as it stands. Lets a
// caller look for the registries only when they are needed.
bool needs_drive_letters(const std::wstring& path);

// Menu item 2: shows the folder dialog opened on `start` and returns the
// folder chosen as this system finds it (a Windows path through
// `registry`'s drive letters), or `start` itself when the dialog is
// cancelled. A chosen folder that cannot be entered is named on standard
// error with the reason (the POSIX prompt takes any text); the program then
// stays where it can.
std::wstring choose_folder(const std::wstring& start, const Registry& registry);

// The dialog's callback: once it is shown, writes "path: " and the starting
// folder (`data`) on its own line and preselects that folder. Returns 0.
int browse_callback(void* window, unsigned message, std::intptr_t param, std::intptr_t data);
