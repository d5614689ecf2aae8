// POSIX build: what the Wine launchers' own files say, read with the care
// that files written by other programs need: any of them may be missing,
// half-written, hand-edited, huge or hostile, and then says nothing.
#pragma once

#include <string>
#include <vector>

// The whole of the regular file `path`, if it has at most `max_size` bytes.
// False for anything else (missing, unreadable, a FIFO or device, too big).
bool read_small_file(const std::string& path, std::size_t max_size, std::string* text);

// The scalar at `keys` (mapping keys from the top) in YAML `text`, as
// Lutris and Bottles write their settings. False if there is none or the
// text is not YAML.
bool yaml_scalar(const std::string& text, const std::vector<std::string>& keys,
                 std::string* value);

// A Heroic GamesConfig/*.json file: {"<game>": {"winePrefix": "...", ...}}.
// Each game's winePrefix, in file order; nothing if the text is not JSON.
std::vector<std::string> heroic_wine_prefixes(const std::string& text);
