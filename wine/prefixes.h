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
std::vector<std::string> find_wine_prefixes();

// True if `folder` is a Wine prefix: it holds system.reg, and drive_c or
// dosdevices.
bool is_wine_prefix(const std::string& folder);
