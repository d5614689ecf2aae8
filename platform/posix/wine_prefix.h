// POSIX build: the Wine prefix the game runs in, which holds its registry
// files and its drive letters.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The Wine prefixes the game may be installed in (see launchers.h), looked
// for once, when first asked.
const std::vector<std::string>& wine_prefixes();

// The prefix in use, whose registry is read and whose drive letters Windows
// paths resolve through: the first one found until use_wine_prefix chooses
// another; empty if none was found.
std::string wine_prefix();
void use_wine_prefix(std::size_t index);

// The Unix path of a Windows path such as "C:\Games\Drakmoor", through the
// prefix's dosdevices/<drive>: links, each component matched without regard
// to case as Wine matches it. False if `windows_path` has no drive letter or
// any part of it does not exist.
bool resolve_wine_path(const std::wstring& windows_path, std::string* unix_path);
