// Both builds: Valve's text key-value format, as Steam writes
// steamapps/libraryfolders.vdf:
//
//   "libraryfolders"
//   {
//     "0" { "path" "/home/me/.local/share/Steam" ... }
//     "1" "/mnt/games/SteamLibrary"        (older Steam)
//   }
//
// Keys and values are quoted strings (escapes \\ \" \n \t) or bare words;
// "{" opens a nested block; "//" starts a comment.
#pragma once

#include <string>
#include <vector>

// One value and the keys that lead to it, outermost first.
struct KeyValue {
  std::vector<std::string> keys;
  std::string value;
};

// Every value in `text`, in file order. Reads as far as the text is sound and
// never nests deeper than 32 blocks; false if it stopped early (a truncated
// or malformed file), with what came before kept in `values`.
bool read_valve_kv(const std::string& text, std::vector<KeyValue>* values);

// The Steam library folders that a libraryfolders.vdf names, in both its
// current and its older form.
std::vector<std::string> steam_library_paths(const std::string& text);
