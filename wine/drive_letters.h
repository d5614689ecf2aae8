// Linux build: the drive letters of a Wine prefix, through which the
// Windows paths of the game's registry entries and of its players
// ("C:\Games\Drakmoor") are found on Linux.
#pragma once

#include <string>

// The Unix path of a Windows path such as "C:\Games\Drakmoor" in Wine prefix
// `prefix`, through its dosdevices/<drive>: links, each component matched
// without regard to case as Wine matches it. False if `prefix` is empty,
// `windows_path` has no drive letter, or any part of it does not exist.
bool resolve_wine_path(const std::string& prefix, const std::wstring& windows_path,
                       std::string* unix_path);
