// Linux build only: see launcher_files.h. JSON through nlohmann::json and
// YAML through libyaml, both from Debian's packages, which the Windows build
// does not have.
#include "wine/launcher_files.h"

#include <yaml.h>

#include <nlohmann/json.hpp>

namespace {

// An open mapping or sequence of the YAML being read.
struct YamlBlock {
  // False for a sequence, whose scalars are never keys or values here.
  bool mapping;
  bool expecting_key;  // mapping: the next node is a key
  bool on_path;        // mapping: reached through keys[0..level)
  // Depth from the top block (0), and the index into keys that a key at this depth must equal.
  std::size_t level;
  bool key_matches;    // mapping: the key just read is keys[level]
};

}  // namespace

bool yaml_scalar(const std::string& text, const std::vector<std::string>& keys,
                 std::string* value) {
  // An empty key path cannot name a value, so nothing is parsed.
  if (keys.empty()) return false;
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) return false;
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  std::vector<YamlBlock> open;
  bool found = false;
  // Reading ends on a find, a parse error, the stream's end, or nesting deeper than 64.
  while (!found) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) break;
    yaml_event_type_t type = event.type;
    YamlBlock* top = open.empty() ? nullptr : &open.back();
    // is_value: the next node fills the value slot of the top mapping. wanted_value: the key
    // before it matched.
    bool is_value = top != nullptr && top->mapping && !top->expecting_key;
    bool wanted_value = is_value && top->key_matches;
    if (type == YAML_MAPPING_START_EVENT || type == YAML_SEQUENCE_START_EVENT) {
      bool mapping = type == YAML_MAPPING_START_EVENT;
      // Only a mapping continues the path: the top-level one, or one under a matching key. A
      // sequence never does, so "prefix: [a]" yields nothing.
      bool on_path = top == nullptr ? mapping : mapping && wanted_value;
      std::size_t level = top == nullptr ? 0 : top->level + 1;
      // A block in a value slot completes its pair, so the parent next expects a key.
      if (is_value) top->expecting_key = true;
      if (top != nullptr) top->key_matches = false;
      open.push_back(YamlBlock{mapping, mapping, on_path, level, false});
      if (open.size() > 64) break;  // nothing this deep is wanted
    } else if (type == YAML_MAPPING_END_EVENT || type == YAML_SEQUENCE_END_EVENT) {
      if (!open.empty()) open.pop_back();
    } else if ((type == YAML_SCALAR_EVENT || type == YAML_ALIAS_EVENT) && top != nullptr &&
               top->mapping) {
      std::string scalar;
      if (type == YAML_SCALAR_EVENT)
        scalar.assign(reinterpret_cast<const char*>(event.data.scalar.value),
                      event.data.scalar.length);
      if (top->expecting_key) {
        top->key_matches = type == YAML_SCALAR_EVENT && top->on_path &&
                           top->level < keys.size() && scalar == keys[top->level];
      } else if (top->key_matches && type == YAML_SCALAR_EVENT && top->level + 1 == keys.size()) {
        *value = scalar;
        found = true;
      }
      if (!top->expecting_key) top->key_matches = false;
      top->expecting_key = !top->expecting_key;
    } else if (type == YAML_STREAM_END_EVENT) {
      // The event is freed here because the break skips the delete at the end of the loop.
      yaml_event_delete(&event);
      break;
    }
    yaml_event_delete(&event);
  }
  yaml_parser_delete(&parser);
  return found;
}

std::vector<std::string> heroic_wine_prefixes(const std::string& text) {
  std::vector<std::string> prefixes;
  // With exceptions off, bad JSON parses to a discarded value, which is not an object, so the list
  // stays empty.
  nlohmann::json config = nlohmann::json::parse(text, nullptr, false);
  if (!config.is_object()) return prefixes;
  // Members come in the object's iteration order, which for nlohmann::json's default object type
  // is sorted by key.
  for (const auto& game : config.items()) {
    if (!game.value().is_object()) continue;
    auto prefix = game.value().find("winePrefix");
    if (prefix != game.value().end() && prefix->is_string())
      prefixes.push_back(prefix->get<std::string>());
  }
  return prefixes;
}
