// Linux build: the Wine prefixes where a player's game may be installed.
// Launchers keep one prefix per game in folders of their own: Steam
// (Proton), Lutris, Heroic, Bottles, PlayOnLinux and CrossOver.
#pragma once

#include <string>
#include <vector>

// Every Wine prefix found, in the order they are tried: $WINEPREFIX alone
// when it is set; otherwise ~/.wine, Steam's compatdata prefixes in each of
// its libraries, Lutris' games, Heroic's games, Bottles' bottles, then
// PlayOnLinux's and CrossOver's prefixes. A prefix reached along two paths
// is listed once. Only the places named here are looked at, and links are
// followed with loops cut. $XDG_CONFIG_HOME and $XDG_DATA_HOME move
// Lutris', Heroic's and Bottles' folders when they are absolute paths; a
// relative one is ignored. Looked for anew on each call.
//
// `looked_at`, when given, gets every place the search looked at, whether
// it was there or not: the folders it listed, the files it read, the
// folders it took for prefixes. A change in any of them may change what it
// finds: watch mode watches them.
std::vector<std::string> find_wine_prefixes(std::vector<std::string>* looked_at = nullptr);

// True if `folder` is a Wine prefix: it holds system.reg, and drive_c or
// dosdevices.
bool is_wine_prefix(const std::string& folder);
