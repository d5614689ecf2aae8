// The Linux build's stand-ins for the Windows registry: the prefix's drive
// letters, the four registry locations of the game read from fixture
// prefixes, each registry's save folders and Windows paths, and which
// folders are prefixes and in what order they are tried.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "wine/drive_letters.h"
#include "wine/prefixes.h"
#include "savefolder/save_folder.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

const char kHeader[] = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n";

const char kKey1[] = "Software\\\\Tollbrook\\\\Drakmoor: Ironvale\\\\1.0";
const char kKey2[] = "Software\\\\Wow6432Node\\\\Tollbrook\\\\Drakmoor: Ironvale\\\\1.0";
const char kKey3[] =
    "Software\\\\Classes\\\\VirtualStore\\\\MACHINE\\\\SOFTWARE\\\\Tollbrook\\\\Drakmoor: "
    "Ironvale\\\\1.0";
const char kKey4[] =
    "Software\\\\Classes\\\\VirtualStore\\\\MACHINE\\\\SOFTWARE\\\\Wow6432Node\\\\Tollbrook\\\\"
    "Drakmoor: Ironvale\\\\1.0";

// A Wine prefix in the scratch folder, with drive C: and the game's folders.
class WinePrefixTest : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    prefix_ = folder_ / "prefix";
    fs::create_directories(prefix_ / "dosdevices");
    fs::create_directories(prefix_ / "drive_c" / "Games" / "Drakmoor" / "SaveGame");
    fs::create_directories(prefix_ / "drive_c" / "Games" / "Other");
    fs::create_symlink("../drive_c", prefix_ / "dosdevices" / "c:");
    fs::create_directories(folder_ / "start");
    fs::current_path(folder_ / "start");
    const char* old = std::getenv("WINEPREFIX");
    had_prefix_ = old != nullptr;
    if (had_prefix_) old_prefix_ = old;
    setenv("WINEPREFIX", prefix_.c_str(), 1);
  }
  void TearDown() override {
    if (had_prefix_)
      setenv("WINEPREFIX", old_prefix_.c_str(), 1);
    else
      unsetenv("WINEPREFIX");
    ScratchFolder::TearDown();
  }
  void write_reg(const char* file, const std::string& body) {
    std::ofstream(prefix_ / file) << kHeader << body;
  }
  fs::path drive_c(const char* rest) { return prefix_ / "drive_c" / rest; }
  fs::path prefix_;
  bool had_prefix_ = false;
  std::string old_prefix_;
};

std::string game_key(const char* key, const std::string& game_path) {
  return std::string("[") + key + "] 1700000000\n#time=1d\n\"Game Path\"=\"" + game_path +
         "\"\n\"Version\"=dword:00000001\n\n";
}

const std::string kLongName(251, 'a');

// The game's registry locations as a player's prefix may have them; where the
// program must end up (relative to the scratch folder; it starts in
// "start").
struct LocateCase {
  const char* name;
  std::string system_reg;
  std::string user_reg;
  std::string ends_in;
};

const LocateCase kLocateCases[] = {
    {"value_only_under_location_2", game_key(kKey2, "C:\\\\Games\\\\Drakmoor"),
     game_key(kKey3, "C:\\\\Games\\\\Other"), "prefix/drive_c/Games/Drakmoor/SaveGame"},
    {"key_without_value_at_1_then_location_3",
     std::string("[") + kKey1 + "] 1\n\"Installed\"=\"yes\"\n",
     game_key(kKey3, "C:\\\\Games\\\\Drakmoor") + game_key(kKey4, "C:\\\\Games\\\\Other"),
     "prefix/drive_c/Games/Drakmoor/SaveGame"},
    {"current_user_only_at_location_4", "", game_key(kKey4, "C:\\\\Games\\\\Drakmoor"),
     "prefix/drive_c/Games/Drakmoor/SaveGame"},
    {"folder_without_savegame", game_key(kKey1, "C:\\\\Games\\\\Other"), "",
     "prefix/drive_c/Games/Other"},
    {"case_differs_from_the_disk", game_key(kKey1, "c:\\\\GAMES\\\\drakMOOR\\\\"), "",
     "prefix/drive_c/Games/Drakmoor/SaveGame"},
    // The lookup succeeds; entering fails, and the program stays where it is.
    {"path_that_no_longer_exists", game_key(kKey1, "C:\\\\Games\\\\Uninstalled"), "", "start"},
    // 261 characters leave no room for the terminating zero: skipped.
    {"value_too_long_is_skipped",
     game_key(kKey1, "C:\\\\Games\\\\" + kLongName + "a") + game_key(kKey2, "C:\\\\Games\\\\Other"), "",
     "prefix/drive_c/Games/Other"},
    {"value_of_260_characters_fits", game_key(kKey1, "C:\\\\Games\\\\" + kLongName), "",
     "prefix/drive_c/Games/" + kLongName},
    // Damaged registry files are read as far as they are sound.
    {"damaged_machine_file_then_user_file", "[Software\\\\Tollbrook\n\"Game Path\"=\"C:\\\\Ga",
     game_key(kKey3, "C:\\\\Games\\\\Drakmoor"), "prefix/drive_c/Games/Drakmoor/SaveGame"},
};

class LocateCaseTest : public WinePrefixTest, public ::testing::WithParamInterface<LocateCase> {};

TEST_P(LocateCaseTest, EntersTheSaveFolder) {
  const LocateCase& c = GetParam();
  fs::create_directories(drive_c("Games") / kLongName);
  if (!c.system_reg.empty()) write_reg("system.reg", c.system_reg);
  if (!c.user_reg.empty()) write_reg("user.reg", c.user_reg);
  std::wstring save_path;
  Registry registry;
  ASSERT_TRUE(locate_save_folder(&save_path, &registry));
  EXPECT_TRUE(fs::equivalent(save_path, folder_ / c.ends_in)) << fs::path(save_path);
  EXPECT_TRUE(fs::equivalent(fs::current_path(), folder_ / c.ends_in));
  EXPECT_EQ(registry.prefix, prefix_.string());
}

INSTANTIATE_TEST_SUITE_P(Prefixes, LocateCaseTest, ::testing::ValuesIn(kLocateCases), CaseName());

TEST_F(WinePrefixTest, UnixPathValue) {
  std::string unix_path = drive_c("Games/Drakmoor").string();
  write_reg("system.reg", game_key(kKey1, unix_path));
  std::wstring save_path;
  Registry registry;
  ASSERT_TRUE(locate_save_folder(&save_path, &registry));
  EXPECT_TRUE(fs::equivalent(save_path, drive_c("Games/Drakmoor/SaveGame")));
}

TEST_F(WinePrefixTest, NotFoundChangesNothing) {
  write_reg("system.reg", game_key("Software\\\\Someone\\\\Else", "C:\\\\Games\\\\Drakmoor"));
  std::wstring save_path = L"before";
  Registry registry;
  EXPECT_FALSE(locate_save_folder(&save_path, &registry));
  EXPECT_EQ(save_path, L"before");
  // Windows paths typed later are still found through the prefix there is.
  EXPECT_EQ(registry.prefix, prefix_.string());
  EXPECT_TRUE(fs::equivalent(fs::current_path(), folder_ / "start"));
}

TEST_F(WinePrefixTest, MissingPrefixIsNotFound) {
  setenv("WINEPREFIX", (folder_ / "no-prefix").c_str(), 1);
  std::wstring save_path;
  Registry registry;
  EXPECT_FALSE(locate_save_folder(&save_path, &registry));
}

TEST_F(WinePrefixTest, ResolvesDriveLetters) {
  const std::string prefix = prefix_.string();
  std::string unix_path;
  EXPECT_TRUE(resolve_wine_path(prefix, L"C:\\games\\OTHER", &unix_path));
  EXPECT_TRUE(fs::equivalent(unix_path, drive_c("Games/Other")));
  EXPECT_TRUE(resolve_wine_path(prefix, L"c:/Games/./Drakmoor/../Other/", &unix_path));
  EXPECT_TRUE(fs::equivalent(unix_path, drive_c("Games/Other")));
  EXPECT_TRUE(resolve_wine_path(prefix, L"C:", &unix_path));
  EXPECT_FALSE(resolve_wine_path(prefix, L"D:\\Games", &unix_path));   // no such drive
  EXPECT_FALSE(resolve_wine_path(prefix, L"C:\\Nowhere", &unix_path));
  EXPECT_FALSE(resolve_wine_path(prefix, L"C:Games", &unix_path));     // drive-relative
  EXPECT_FALSE(resolve_wine_path(prefix, L"/tmp", &unix_path));
  EXPECT_FALSE(resolve_wine_path(prefix, L"", &unix_path));
  EXPECT_FALSE(resolve_wine_path("", L"C:\\Games", &unix_path));      // no prefix at all
}

// Registries handed in as values: each prefix's drive letters find its own
// Windows paths, and only installations whose Game Path is there have a
// save folder.
TEST_F(WinePrefixTest, SaveFoldersAndPathsOfEachRegistry) {
  write_reg("system.reg", game_key(kKey1, "C:\\\\Games\\\\Drakmoor"));
  fs::path other = folder_ / "other";
  fs::create_directories(make_drive_c(other) / "Games" / "Other");
  std::ofstream(other / "system.reg") << kHeader << game_key(kKey2, "C:\\\\Games\\\\Other");
  fs::path stale = folder_ / "stale";
  make_drive_c(stale);
  std::ofstream(stale / "system.reg") << kHeader << game_key(kKey1, "C:\\\\Games\\\\Gone");
  fs::path empty = folder_ / "empty";
  make_drive_c(empty);
  const std::vector<Registry> registries = {{stale.string()}, {prefix_.string()}, {empty.string()},
                                            {other.string()}};
  std::vector<std::wstring> folders = list_save_folders(registries);
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_TRUE(fs::equivalent(folders[0], drive_c("Games/Drakmoor/SaveGame")));
  EXPECT_TRUE(fs::equivalent(folders[1], other / "drive_c/Games/Other"));
  EXPECT_TRUE(fs::equivalent(fs::current_path(), folder_ / "start"));

  // The first registry whose drive has the path: the stale prefix has no
  // Games folder, the next one has.
  EXPECT_TRUE(fs::equivalent(find_windows_path_in(L"C:\\Games\\Other", registries),
                             drive_c("Games/Other")));
  fs::create_directories(other / "drive_c/Games/OnlyHere");
  EXPECT_TRUE(fs::equivalent(find_windows_path_in(L"c:\\games\\onlyhere", registries),
                             other / "drive_c/Games/OnlyHere"));
  EXPECT_EQ(find_windows_path_in(L"C:\\Nowhere", registries), L"C:\\Nowhere");
  EXPECT_EQ(find_windows_path_in(L"C:\\Games\\Other", {}), L"C:\\Games\\Other");
  EXPECT_EQ(find_windows_path_in(L"relative", registries), L"relative");
  fs::create_directories(folder_ / "start" / "C:\\Games");  // a Unix name, found as it stands
  EXPECT_EQ(find_windows_path_in(L"C:\\Games", registries), L"C:\\Games");
}

// Several prefixes read at once: keys that share their longest part are
// looked for with a search of every file for it; keys that share none make
// each file read and parsed whole. Either way, each prefix gives what it
// gives alone.
TEST_F(WinePrefixTest, ManyRegistriesGiveWhatEachGivesAlone) {
  write_reg("user.reg", game_key("Software\\\\BetaGameStudios\\\\Two", "C:\\\\Beta") +
                            game_key(kKey3, "C:\\\\Shared"));
  fs::path other = folder_ / "other";
  make_drive_c(other);
  std::ofstream(other / "system.reg")
      << kHeader << game_key("Software\\\\AlphaCompanyName\\\\One", "C:\\\\Alpha");
  fs::path empty = folder_ / "empty";
  make_drive_c(empty);
  const std::vector<Registry> registries = {
      {prefix_.string()}, {empty.string()}, {std::string()}, {other.string()}};
  struct KeysCase {
    const char* name;
    std::vector<RegistryKey> keys;
    std::vector<std::wstring> expected;
  };
  const KeysCase cases[] = {
      {"no_shared_part",
       {{RegistryRoot::LocalMachine, L"Software\\AlphaCompanyName\\One"},
        {RegistryRoot::CurrentUser, L"Software\\BetaGameStudios\\Two"}},
       {L"C:\\Beta", L"", L"", L"C:\\Alpha"}},
      {"shared_part",
       {{RegistryRoot::LocalMachine, L"Software\\Tollbrook\\Drakmoor: Ironvale\\1.0"},
        {RegistryRoot::CurrentUser,
         L"Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Tollbrook\\Drakmoor: "
         L"Ironvale\\1.0"}},
       {L"C:\\Shared", L"", L"", L""}},
  };
  for (const KeysCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> data;
    std::vector<bool> found = read_registry_strings(registries, c.keys, L"Game Path", 261, &data);
    ASSERT_EQ(found.size(), registries.size());
    for (std::size_t i = 0; i < registries.size(); ++i) {
      std::wstring alone = L"untouched";
      bool found_alone = read_registry_string(registries[i], c.keys, L"Game Path", 261, &alone);
      EXPECT_EQ(found[i], !c.expected[i].empty()) << i;
      EXPECT_EQ(found_alone, found[i]) << i;
      EXPECT_EQ(data[i], c.expected[i]) << i;
      if (found_alone) {
        EXPECT_EQ(alone, c.expected[i]) << i;
      }
    }
  }
}

// What makes a folder a Wine prefix: its registry file, and drive C: or
// the drive letters. A prefix may lack one of the two folders.
struct PrefixShape {
  const char* name;
  bool system_reg, drive_c, dosdevices;
  bool is_prefix;
};

class PrefixShapeTest : public ScratchFolder, public ::testing::WithParamInterface<PrefixShape> {};

TEST_P(PrefixShapeTest, IsAPrefix) {
  const PrefixShape& c = GetParam();
  if (c.system_reg) std::ofstream(folder_ / "system.reg") << kHeader;
  if (c.drive_c) fs::create_directories(folder_ / "drive_c");
  if (c.dosdevices) fs::create_directories(folder_ / "dosdevices");
  EXPECT_EQ(is_wine_prefix(folder_.string()), c.is_prefix);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PrefixShapeTest,
    ::testing::Values(PrefixShape{"whole", true, true, true, true},
                      PrefixShape{"only_drive_c", true, true, false, true},
                      PrefixShape{"only_dosdevices", true, false, true, true},
                      PrefixShape{"no_registry", false, true, true, false},
                      PrefixShape{"only_registry", true, false, false, false}),
    CaseName());

// Prefixes found in one folder are tried in the byte order of their names,
// whatever order the file system lists them in: which one is first decides
// a tie between installations.
TEST_F(WinePrefixTest, PrefixesInAFolderInNameOrder) {
  unsetenv("WINEPREFIX");
  const char* old_home = std::getenv("HOME");
  std::string saved_home = old_home != nullptr ? old_home : "";
  setenv("HOME", folder_.c_str(), 1);
  std::vector<std::string> expected;
  for (const char* name : {"m", "c", "x", "a", "q", "b", "z", "k", "e", "t"}) {
    fs::path prefix = folder_ / ".PlayOnLinux/wineprefix" / name;
    make_drive_c(prefix);
    std::ofstream(prefix / "system.reg") << kHeader;
    expected.push_back(prefix.string());
  }
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> found = find_wine_prefixes();
  setenv("HOME", saved_home.c_str(), 1);
  EXPECT_EQ(found, expected);
}

}  // namespace
