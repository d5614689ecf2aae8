// Linux build: what the Wine launchers' own files say, read with the care
// that files written by other programs need: any of them may be missing,
// half-written, hand-edited, huge or hostile, and then says nothing.
#pragma once

#include <string>
#include <vector>

// The scalar at `keys` (mapping keys from the top) in YAML `text`, as
// Lutris and Bottles write their settings. False if there is none or the
// text is not YAML.
bool yaml_scalar(const std::string& text, const std::vector<std::string>& keys,
                 std::string* value);

// A Heroic GamesConfig/*.json file: {"<game>": {"winePrefix": "...", ...}}.
// Each game's winePrefix, in file order; nothing if the text is not JSON.
std::vector<std::string> heroic_wine_prefixes(const std::string& text);
