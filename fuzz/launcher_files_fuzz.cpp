// Fuzz target: the readers of the launchers' files. Any text, as Steam's
// libraries file, Lutris' or Bottles' YAML or Heroic's JSON, must be read
// without a crash, a hang or undefined behaviour; every library path found
// is a value the key-value reader also gives under the right keys.
#include <string>

#include "wine/launcher_files.h"
#include "wine/valve_kv.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<KeyValue> values;
  read_valve_kv(text, &values);
  std::vector<std::string> libraries = steam_library_paths(text);
  if (libraries.size() > values.size()) __builtin_trap();
  for (const std::string& library : libraries) {
    bool given = false;
    for (const KeyValue& kv : values) given = given || kv.value == library;
    if (!given) __builtin_trap();
  }
  std::string value;
  yaml_scalar(text, {"game", "prefix"}, &value);
  yaml_scalar(text, {"custom_bottles_path"}, &value);
  heroic_wine_prefixes(text);
  return 0;
}
