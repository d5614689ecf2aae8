// Linux build: the Wine prefix the game runs in, which holds its registry
// files and its drive letters.
#pragma once

#include <sys/stat.h>  // struct stat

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

// stat(2) of `path`, trying it as it stands and then as a Windows path
// through the prefix's drive letters; `native` is the Unix path that was
// found. False, with errno from the first try, if neither exists.
bool stat_path(const std::wstring& path, std::string* native, struct stat* st);
