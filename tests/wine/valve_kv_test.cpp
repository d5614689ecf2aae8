// Steam's key-value libraries file as the search reads it, on both builds.
// It may be half-written or hand-edited; what is sound is read, the rest
// says nothing.
#include "wine/valve_kv.h"
#include "tests/test_support.h"

namespace {

// Expected library paths, in the order the file lists them.
struct VdfCase {
  const char* name;
  std::string text;
  std::vector<std::string> libraries;
};

class SteamLibrariesTest : public ::testing::TestWithParam<VdfCase> {};

TEST_P(SteamLibrariesTest, PathsAsWritten) {
  // Whole vectors are compared, so both order and count are part of each case.
  EXPECT_EQ(steam_library_paths(GetParam().text), GetParam().libraries);
}

// Both layouts must be read: numbered blocks holding "path", with "apps" skipped, and numbers
// mapping straight to paths, with other keys skipped. The root name matches ignoring case.
// Escapes, // comments and bare words are read. Cut-off or over-closed text keeps the paths before
// the damage. Another root, deep nesting, empty paths, empty text and NUL bytes give nothing.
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

TEST(ValveKeyValuesTest, KeysLeadToEachValue) {
  std::vector<KeyValue> values;
  // Each leaf value comes with every key above it. After its block closes, "e" stands alone.
  EXPECT_TRUE(read_valve_kv("\"a\" { \"b\" \"1\" \"c\" { \"d\" \"2\" } } \"e\" \"3\"", &values));
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[1].keys, (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_EQ(values[1].value, "2");
  EXPECT_EQ(values[2].keys, (std::vector<std::string>{"e"}));
  values.clear();
  // An unclosed block makes the read fail, yet the values read before it ("b") are kept.
  EXPECT_FALSE(read_valve_kv("\"a\" { \"b\" \"1\"", &values));  // not closed
  EXPECT_EQ(values.size(), 1u);
}

}  // namespace
