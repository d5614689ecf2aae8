// The launchers' own files as the Linux build reads them: Lutris' and
// Bottles' YAML, Heroic's JSON. Each may be half-written or hand-edited;
// what is sound is read, the rest says nothing.
#include "wine/launcher_files.h"
#include "tests/test_support.h"

namespace {

// Each case is one text, the chain of keys to follow down from the top mapping, and the scalar
// expected at its end.
struct YamlCase {
  const char* name;
  std::string text;
  std::vector<std::string> keys;
  const char* value;  // nullptr: none
};

class YamlScalarTest : public ::testing::TestWithParam<YamlCase> {};

// Whether a value was found must agree with whether one is expected, and the value is compared
// only on a hit, so what `value` holds after a miss is left unchecked.
TEST_P(YamlScalarTest, ValueAtKeys) {
  std::string value;
  bool found = yaml_scalar(GetParam().text, GetParam().keys, &value);
  EXPECT_EQ(found, GetParam().value != nullptr);
  if (found) {
    EXPECT_EQ(value, GetParam().value);
  }
}

// The path a top-level "game" mapping, then its "prefix" key; both keys must match in turn at
// their own depth.
const std::vector<std::string> kGamePrefix = {"game", "prefix"};

// Block and flow style and both quotings must all give the bare scalar. A "prefix" under another
// parent, a scalar where a mapping should be, "prefix" appearing as a value, a sequence at the
// end, an alias with no anchor, 10000 open brackets and empty text must all give nothing.
INSTANTIATE_TEST_SUITE_P(
    Files, YamlScalarTest,
    ::testing::Values(
        YamlCase{"lutris", "game:\n  exe: a.exe\n  prefix: /home/me/p\nsystem: {}\n", kGamePrefix, "/home/me/p"},
        YamlCase{"single_quoted", "game:\n  prefix: '/my games/p'\n", kGamePrefix, "/my games/p"},
        YamlCase{"double_quoted", "game: {prefix: \"~/p\"}\n", kGamePrefix, "~/p"},
        YamlCase{"after_nested_values",
                 "game:\n  args: [a, b]\n  env: {X: 1}\n  prefix: /p\n", kGamePrefix, "/p"},
        YamlCase{"same_key_elsewhere_ignored", "wine:\n  prefix: /wrong\ngame:\n  exe: a\n", kGamePrefix, nullptr},
        YamlCase{"scalar_at_the_first_key_only", "game: /x\n", kGamePrefix, nullptr},
        YamlCase{"key_as_a_value_ignored", "game:\n  exe: prefix\n  x: y\n", kGamePrefix, nullptr},
        YamlCase{"not_a_scalar", "game:\n  prefix: [a]\n", kGamePrefix, nullptr},
        YamlCase{"top_level", "custom_bottles_path: /big/bottles\n", {"custom_bottles_path"}, "/big/bottles"},
        YamlCase{"malformed", "game:\n  prefix: [unclosed\n", kGamePrefix, nullptr},
        YamlCase{"undefined_alias", "custom_bottles_path: *nowhere\n", {"custom_bottles_path"}, nullptr},
        YamlCase{"deep", std::string(10000, '[') , kGamePrefix, nullptr},
        YamlCase{"empty", "", kGamePrefix, nullptr}),
    CaseName());

// Each object member of the top object gives its string "winePrefix": "version" is not an object
// and 5 is not a string, so both are passed over. Cut-off JSON, a top-level array, deep nesting
// and empty text give an empty list.
TEST(HeroicConfigTest, EachGamesPrefix) {
  EXPECT_EQ(heroic_wine_prefixes("{\"a\": {\"winePrefix\": \"/p/a\"}, \"version\": \"v0\", "
                                 "\"b\": {\"winePrefix\": 5}, \"c\": {\"winePrefix\": \"~/c\"}}"),
            (std::vector<std::string>{"/p/a", "~/c"}));
  EXPECT_TRUE(heroic_wine_prefixes("{\"a\": {\"winePrefix\": ").empty());
  EXPECT_TRUE(heroic_wine_prefixes("[1, 2]").empty());
  EXPECT_TRUE(heroic_wine_prefixes(std::string(100000, '[')).empty());
  EXPECT_TRUE(heroic_wine_prefixes("").empty());
}

}  // namespace
