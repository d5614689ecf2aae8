// The launchers' own files as the search reads them: Steam's key-value
// libraries file, Lutris' and Bottles' YAML, Heroic's JSON. Each may be
// half-written or hand-edited; what is sound is read, the rest says nothing.
#include "platform/posix/config_files.h"
#include "platform/posix/valve_kv.h"
#include "tests/test_support.h"

namespace {

// One Steam libraries file and the library paths expected from it. `name` labels the case, and the
// paths are listed in the order the file writes them.
struct VdfCase {
  const char* name;
  std::string text;
  std::vector<std::string> libraries;
};

class SteamLibrariesTest : public ::testing::TestWithParam<VdfCase> {};

TEST_P(SteamLibrariesTest, PathsAsWritten) {
  // The whole vector is compared, so the count and the order of the paths matter as well as their
  // text.
  EXPECT_EQ(steam_library_paths(GetParam().text), GetParam().libraries);
}

// The current layout puts "path" inside each numbered block. The older layout gives the path as
// the numbered key's own value, and its other keys are not libraries. A cut-off library is dropped
// while the ones before it stay. Nothing after an extra closing brace is read. Only a
// libraryfolders root counts, in either capitalisation, and an empty path is no library. The
// binary case uses the length constructor because its text holds a NUL.
INSTANTIATE_TEST_SUITE_P(
    Files, SteamLibrariesTest,
    ::testing::Values(
        VdfCase{"current",
                "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/home/me/.local/share/Steam\"\n"
                "\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"1\"\n\t\t}\n\t}\n\t\"1\"\n\t{\n"
                "\t\t\"path\"\t\t\"/run/media/mmcblk0p1\"\n\t}\n}\n",
                {"/home/me/.local/share/Steam", "/run/media/mmcblk0p1"}},
        VdfCase{"older",
                "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1\"\n\t\"ContentStatsID\"\t\t\"-5\"\n"
                "\t\"1\"\t\t\"/mnt/games\"\n\t\"2\"\t\t\"/mnt/more\"\n}\n",
                {"/mnt/games", "/mnt/more"}},
        VdfCase{"escapes", "\"libraryfolders\" { \"1\" { \"path\" \"D:\\\\Steam \\\"x\\\"\" } }",
                {"D:\\Steam \"x\""}},
        VdfCase{"comments_and_bare_words",
                "// written by hand\nlibraryfolders // the root\n{\n 1 { path /mnt/a } \n}\n", {"/mnt/a"}},
        VdfCase{"truncated_keeps_what_came_first",
                "\"libraryfolders\"\n{\n\"0\" { \"path\" \"/a\" }\n\"1\" { \"path\" \"/b", {"/a"}},
        VdfCase{"unbalanced_close", "\"libraryfolders\" { \"0\" \"/a\" } } \"x\" \"y\"", {"/a"}},
        VdfCase{"other_root_ignored", "\"config\" { \"0\" { \"path\" \"/a\" } }", {}},
        VdfCase{"nested_too_deep", std::string(100000, '{'), {}},
        VdfCase{"empty_path_ignored", "\"libraryfolders\" { \"0\" { \"path\" \"\" } }", {}},
        VdfCase{"empty", "", {}},
        VdfCase{"binary_junk", std::string("\0\xff\"\x01{", 5), {}}),
    CaseName());

// read_valve_kv gives each leaf value with the chain of keys from the root down to it. In this
// text, values[0] is a, b with the value "1".
TEST(ValveKeyValuesTest, KeysLeadToEachValue) {
  std::vector<KeyValue> values;
  EXPECT_TRUE(read_valve_kv("\"a\" { \"b\" \"1\" \"c\" { \"d\" \"2\" } } \"e\" \"3\"", &values));
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[1].keys, (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_EQ(values[1].value, "2");
  EXPECT_EQ(values[2].keys, (std::vector<std::string>{"e"}));
  values.clear();
  // An unclosed block makes the read fail, but the values read before the end are kept. Here that
  // is the one value under a and b.
  EXPECT_FALSE(read_valve_kv("\"a\" { \"b\" \"1\"", &values));  // not closed
  EXPECT_EQ(values.size(), 1u);
}

// `keys` is the path of mapping keys from the top level down to the wanted scalar.
struct YamlCase {
  const char* name;
  std::string text;
  std::vector<std::string> keys;
  const char* value;  // nullptr: none
};

class YamlScalarTest : public ::testing::TestWithParam<YamlCase> {};

TEST_P(YamlScalarTest, ValueAtKeys) {
  std::string value;
  bool found = yaml_scalar(GetParam().text, GetParam().keys, &value);
  // `found` must match whether a value is expected at all. The value is checked only when found,
  // since the output is not specified otherwise.
  EXPECT_EQ(found, GetParam().value != nullptr);
  if (found) {
    EXPECT_EQ(value, GetParam().value);
  }
}

// This is the path the Lutris cases look up: the prefix inside the top-level game mapping.
const std::vector<std::string> kGamePrefix = {"game", "prefix"};

// Block style, flow style and both kinds of quotes give the same scalar, and flow sequences and
// mappings before the key are skipped. The same key under another top-level mapping, or the key's
// text used as a value, does not count. A sequence is not a scalar. Broken text, an alias with no
// anchor, deep nesting and empty text give no value.
INSTANTIATE_TEST_SUITE_P(
    Files, YamlScalarTest,
    ::testing::Values(
        YamlCase{"lutris", "game:\n  exe: a.exe\n  prefix: /home/me/p\nsystem: {}\n", kGamePrefix, "/home/me/p"},
        YamlCase{"single_quoted", "game:\n  prefix: '/my games/p'\n", kGamePrefix, "/my games/p"},
        YamlCase{"double_quoted", "game: {prefix: \"~/p\"}\n", kGamePrefix, "~/p"},
        YamlCase{"after_nested_values",
                 "game:\n  args: [a, b]\n  env: {X: 1}\n  prefix: /p\n", kGamePrefix, "/p"},
        YamlCase{"same_key_elsewhere_ignored", "wine:\n  prefix: /wrong\ngame:\n  exe: a\n", kGamePrefix, nullptr},
        YamlCase{"key_as_a_value_ignored", "game:\n  exe: prefix\n  x: y\n", kGamePrefix, nullptr},
        YamlCase{"not_a_scalar", "game:\n  prefix: [a]\n", kGamePrefix, nullptr},
        YamlCase{"top_level", "custom_bottles_path: /big/bottles\n", {"custom_bottles_path"}, "/big/bottles"},
        YamlCase{"malformed", "game:\n  prefix: [unclosed\n", kGamePrefix, nullptr},
        YamlCase{"undefined_alias", "custom_bottles_path: *nowhere\n", {"custom_bottles_path"}, nullptr},
        YamlCase{"deep", std::string(10000, '[') , kGamePrefix, nullptr},
        YamlCase{"empty", "", kGamePrefix, nullptr}),
    CaseName());

// Each top-level object's winePrefix string is taken in order. The number 5 and the non-object
// "version" entry are skipped, and "~" is kept as written.
TEST(HeroicConfigTest, EachGamesPrefix) {
  EXPECT_EQ(heroic_wine_prefixes("{\"a\": {\"winePrefix\": \"/p/a\"}, \"version\": \"v0\", "
                                 "\"b\": {\"winePrefix\": 5}, \"c\": {\"winePrefix\": \"~/c\"}}"),
            (std::vector<std::string>{"/p/a", "~/c"}));
  // Unlike the Steam reader, a truncated document yields no prefixes at all. A top-level array,
  // deep nesting and empty text give none either.
  EXPECT_TRUE(heroic_wine_prefixes("{\"a\": {\"winePrefix\": ").empty());
  EXPECT_TRUE(heroic_wine_prefixes("[1, 2]").empty());
  EXPECT_TRUE(heroic_wine_prefixes(std::string(100000, '[')).empty());
  EXPECT_TRUE(heroic_wine_prefixes("").empty());
}

}  // namespace
