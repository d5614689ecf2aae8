// Text rules that both builds share, for names, keys and paths written by
// other programs (the registry, launchers' files, typed folders).
#pragma once

#include <string>
#include <string_view>

// `c` with A-Z made a-z; every other byte, UTF-8 ones included, as it is.
char ascii_lower(char c);

// True if `a` and `b` are equal once ASCII letters are folded: how Steam
// compares its keys, and how the registry's key words are searched for.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b);

// Equality as Windows compares names: letters without regard to case, not
// only ASCII ones (those of the Latin, Greek, Cyrillic and Armenian
// alphabets, by the program's own table, the same in every locale). Registry keys and value names, and file names on
// Wine's drives, are compared so.
bool same_ignoring_case(const std::wstring& a, const std::wstring& b);

// The value of hexadecimal digit `c`, or -1 if it is none: registry escapes
// ("\x263a") and percent-encoded paths ("%20").
int hex_digit(char c);

// `path` with a leading "~" (alone, or before "/") made `home`, as shells
// and launchers' files write it; anything else, "~user" included, as it is.
// Nothing changes when `home` is empty.
std::string expand_home(const std::string& path, const std::string& home);

// True if `path` is a Windows path from a drive's root: "C:", "C:\..." or
// "C:/..." with an ASCII letter. "C:folder", relative to a drive's own
// current folder, is not.
bool is_drive_path(const std::wstring& path);
