// Both builds (the POSIX folder prompt is handed it by choose_folder): a
// folder as a terminal user types it, or as dragging a folder onto the
// terminal window inserts it.
#pragma once

#include <string>

// The path meant by `typed`: surrounding blanks and one pair of matching
// quotes removed, a file:// URI percent-decoded, and a leading "~/" (or "~"
// alone) made `home`. Anything else is returned as typed.
std::string typed_path(const std::string& typed, const std::string& home);
