// Where the Linux menu finds the game: in the Wine prefixes that launchers
// keep in a player's home folder (Steam's Proton, Lutris, Heroic, Bottles,
// PlayOnLinux, CrossOver). Each case builds a home folder as that launcher
// leaves it and reads the menu's status line.
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/process_runner.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kBanner = "Drakmoor Recorded Games Repairer v2.0\n";
const std::string kMenu = "    1: Repair\n    2: Set SaveGame folder\n    3: Exit\n>\n";
const std::string kNotFound = "\nSaveGame path: NOT FOUND. You must specify it manually";

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void set_time(const fs::path& file, long seconds_since_epoch) {
  utimbuf times{seconds_since_epoch, seconds_since_epoch};
  utime(file.c_str(), &times);
}

void touch(const fs::path& file, long seconds_since_epoch) {
  write_text(file, "rec");
  set_time(file, seconds_since_epoch);
}

// Wine prefixes seen from Linux, so the Linux program only.
class LinuxLauncherTest : public LinuxProgramTest {
 protected:
  void SetUp() override {
    LinuxProgramTest::SetUp();
    if (IsSkipped()) return;
    home_ = root_ / "home";
    fs::create_directories(home_);
  }
  // The menu's first screen, started in the home folder with `env` added.
  std::string menu(std::vector<std::string> env = {}) { return run_in(home_, {}, "3", env).out; }
  // The program started in `cwd` with `args` and `input`, in the home folder
  // built here and with `env` added.
  ProgramRun run_in(const fs::path& cwd, const std::vector<std::string>& args,
                    const std::string& input, std::vector<std::string> env = {}) {
    for (std::string fallback : {"HOME=" + home_.string(), std::string("WINEPREFIX="),
                                 std::string("XDG_CONFIG_HOME="), std::string("XDG_DATA_HOME=")}) {
      std::string name = fallback.substr(0, fallback.find('=') + 1);
      bool given = false;
      for (const std::string& e : env) given = given || e.compare(0, name.size(), name) == 0;
      if (!given) env.push_back(fallback);
    }
    return run_program(args, cwd.string(), input, env);
  }
  static std::string found(const fs::path& saves) {
    return kBanner + "\nSaveGame path: " + fs::canonical(saves).string() + "\n" + kMenu;
  }
  fs::path home_;
};

struct Layout {
  const char* name;
  // Builds the launcher's files under `home` and returns the save folder
  // the menu must find.
  std::function<fs::path(const fs::path& home)> build;
};

class LinuxLauncherLayoutTest : public LinuxLauncherTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(LinuxLauncherLayoutTest, FindsTheGame) {
  fs::path saves = GetParam().build(home_);
  EXPECT_EQ(menu(), found(saves));
}

std::string current_vdf(const std::vector<fs::path>& libraries) {
  std::string vdf = "\"libraryfolders\"\n{\n";
  for (std::size_t i = 0; i < libraries.size(); ++i)
    vdf += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + libraries[i].string() +
           "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"0\"\n\t\t}\n\t}\n";
  return vdf + "}\n";
}

const Layout kLayouts[] = {
    {"steam_second_library_current_vdf",
     [](const fs::path& home) {
       fs::path steam = home / ".local/share/Steam";
       make_prefix(steam / "steamapps/compatdata/10/pfx");  // another game
       write_text(steam / "steamapps/libraryfolders.vdf",
                  current_vdf({steam, home / "sdcard/SteamLibrary"}));
       return make_prefix(home / "sdcard/SteamLibrary/steamapps/compatdata/2310/pfx", "Drak");
     }},
    {"steam_second_library_old_vdf",
     [](const fs::path& home) {
       fs::path steam = home / ".steam/steam";
       write_text(steam / "steamapps/libraryfolders.vdf",
                  "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1700000000\"\n"
                  "\t\"ContentStatsID\"\t\t\"-1\"\n\t\"1\"\t\t\"" +
                      (home / "Drive 2" / "Steam").string() + "\"\n}\n");
       return make_prefix(home / "Drive 2/Steam/steamapps/compatdata/2310/pfx", "Drak");
     }},
    {"steam_flatpak",
     [](const fs::path& home) {
       return make_prefix(
           home / ".var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/compatdata/7/pfx",
           "Drak");
     }},
    {"steam_flatpak_data",
     [](const fs::path& home) {
       return make_prefix(
           home / ".var/app/com.valvesoftware.Steam/data/Steam/steamapps/compatdata/7/pfx", "Drak");
     }},
    {"steam_snap",
     [](const fs::path& home) {
       return make_prefix(home / "snap/steam/common/.local/share/Steam/steamapps/compatdata/7/pfx",
                          "Drak");
     }},
    {"steam_debian_installation_with_SteamApps_spelling",
     [](const fs::path& home) {
       return make_prefix(home / ".steam/debian-installation/SteamApps/compatdata/7/pfx", "Drak");
     }},
    {"lutris_quoted_prefix",
     [](const fs::path& home) {
       write_text(home / ".config/lutris/games/drakmoor-1700000000.yml",
                  "name: Drakmoor\ngame:\n  exe: C:\\Games\\Drak\\drak.exe\n  prefix: '" +
                      (home / "Wine Games/drakmoor").string() + "'\nwine:\n  version: lutris-7\n");
       return make_prefix(home / "Wine Games/drakmoor", "Drak");
     }},
    {"lutris_home_relative_prefix_in_local_share",
     [](const fs::path& home) {
       write_text(home / ".local/share/lutris/games/drak.yml",
                  "game:\n  prefix: \"~/prefixes/drak\"\n");
       return make_prefix(home / "prefixes/drak", "Drak");
     }},
    {"lutris_flatpak",
     [](const fs::path& home) {
       write_text(home / ".var/app/net.lutris.Lutris/config/lutris/games/drak.yml",
                  "game:\n  prefix: ~/lp\n");
       return make_prefix(home / "lp", "Drak");
     }},
    {"lutris_games_folder",
     [](const fs::path& home) { return make_prefix(home / "Games/drakmoor", "Drak"); }},
    {"heroic_wine_game",
     [](const fs::path& home) {
       write_text(home / ".config/heroic/GamesConfig/Abc123.json",
                  "{\n  \"Abc123\": {\n    \"winePrefix\": \"" + (home / "Heroic/drak").string() +
                      "\",\n    \"wineVersion\": {\"type\": \"wine\"}\n  },\n  \"version\": \"v0\"\n}\n");
       return make_prefix(home / "Heroic/drak", "Drak");
     }},
    {"heroic_proton_game_flatpak",
     [](const fs::path& home) {
       write_text(home / ".var/app/com.heroicgameslauncher.hgl/config/heroic/GamesConfig/x.json",
                  "{\"x\": {\"winePrefix\": \"~/Heroic/proton-drak\", \"wineVersion\": "
                  "{\"type\": \"proton\"}}}");
       return make_prefix(home / "Heroic/proton-drak/pfx", "Drak");
     }},
    {"heroic_default_prefixes",
     [](const fs::path& home) { return make_prefix(home / "Games/Heroic/Prefixes/Drak", "Drak"); }},
    {"bottles_default",
     [](const fs::path& home) { return make_prefix(home / ".local/share/bottles/bottles/Games", "Drak"); }},
    {"bottles_flatpak",
     [](const fs::path& home) {
       return make_prefix(home / ".var/app/com.usebottles.bottles/data/bottles/bottles/G", "Drak");
     }},
    {"bottles_custom_path",
     [](const fs::path& home) {
       write_text(home / ".local/share/bottles/data.yml",
                  "custom_bottles_path: " + (home / "big disk/bottles").string() + "\nother: 1\n");
       return make_prefix(home / "big disk/bottles/Drakmoor", "Drak");
     }},
    {"playonlinux",
     [](const fs::path& home) { return make_prefix(home / ".PlayOnLinux/wineprefix/Drakmoor", "Drak"); }},
    {"crossover",
     [](const fs::path& home) { return make_prefix(home / ".cxoffice/Drakmoor", "Drak"); }},
    {"plain_dot_wine",
     [](const fs::path& home) { return make_prefix(home / ".wine", "Drak"); }},
};

INSTANTIATE_TEST_SUITE_P(Layouts, LinuxLauncherLayoutTest, ::testing::ValuesIn(kLayouts), CaseName());

// XDG_CONFIG_HOME and XDG_DATA_HOME move Lutris', Heroic's and Bottles'
// folders, as those launchers honour them.
TEST_F(LinuxLauncherTest, XdgFoldersAreHonoured) {
  write_text(root_ / "cfg/heroic/GamesConfig/a.json",
             "{\"a\": {\"winePrefix\": \"" + (root_ / "hp").string() + "\"}}");
  fs::path saves = make_prefix(root_ / "hp", "Drak");
  make_prefix(home_ / ".config/heroic-not-here");
  EXPECT_EQ(menu({"XDG_CONFIG_HOME=" + (root_ / "cfg").string()}), found(saves));
  fs::path bottle = make_prefix(root_ / "data/bottles/bottles/b", "Other");
  EXPECT_EQ(menu({"XDG_DATA_HOME=" + (root_ / "data").string()}), found(bottle));
}

// The banner is written before the search opens any prefix's registry, so
// that the screen is not blank while thousands of them are read. Seen in
// the order of the program's system calls.
TEST_F(LinuxLauncherTest, BannerBeforeTheSearch) {
  if (std::system("command -v strace >/dev/null") != 0) GTEST_SKIP() << "strace is not installed";
  fs::path saves = make_prefix(home_ / ".wine", "Drak");
  fs::path trace = root_ / "trace";
  std::vector<std::string> command = {"strace", "-f", "-e", "trace=openat,write", "-o",
                                      trace.string()};
  for (const std::string& part : program_command()) command.push_back(part);
  ProgramRun run = run_process(command, {}, home_.string(), "3",
                               {"HOME=" + home_.string(), "WINEPREFIX=", "XDG_CONFIG_HOME=",
                                "XDG_DATA_HOME="});
  EXPECT_EQ(run.out, found(saves));
  std::ifstream in(trace);
  int line_number = 0, banner = -1, registry = -1;
  for (std::string line; std::getline(in, line); ++line_number) {
    if (banner < 0 && line.find("write(1, \"Drakmoor Recorded") != std::string::npos)
      banner = line_number;
    if (registry < 0 && line.find("system.reg\"") != std::string::npos) registry = line_number;
  }
  EXPECT_GE(banner, 0);
  EXPECT_GT(registry, banner);
}

// $WINEPREFIX is the user's explicit choice: only it is searched.
TEST_F(LinuxLauncherTest, WineprefixAloneCounts) {
  make_prefix(home_ / ".local/share/Steam/steamapps/compatdata/7/pfx", "Drak");
  fs::path chosen = root_ / "chosen";
  make_prefix(chosen);
  std::string out = menu({"WINEPREFIX=" + chosen.string()});
  EXPECT_EQ(out, kBanner + kNotFound + kMenu);
  fs::path saves = make_prefix(chosen, "Mine");
  EXPECT_EQ(menu({"WINEPREFIX=" + chosen.string()}), found(saves));
}

// Two installations: the one whose save folder has the newest recording
// is the one the player uses; with no recordings, the first in order.
TEST_F(LinuxLauncherTest, NewestRecordingChoosesBetweenInstallations) {
  fs::path first = make_prefix(home_ / ".wine", "Drak");
  fs::path second = make_prefix(home_ / ".local/share/Steam/steamapps/compatdata/7/pfx", "Drak");
  EXPECT_EQ(menu(), found(first));
  touch(first / "old.mg1", 1600000000);
  touch(second / "new.mg1", 1700000000);
  touch(second / "newer-but-not-a-recording.txt", 1800000000);
  EXPECT_EQ(menu(), found(second));
  touch(first / "newest.MG1", 1750000000);
  EXPECT_EQ(menu(), found(first));
}

// An installation whose Game Path is gone (an uninstalled copy in ~/.wine)
// does not compete with one that is there: it would be measured by the
// folder the program started in, whose newer recordings are not the game's.
// Item 1 repairs the live installation's recordings, and a Windows path
// typed at item 2 is found through the prefix the menu chose.
class LinuxStaleInstallationTest : public LinuxLauncherTest {
 protected:
  void SetUp() override {
    LinuxLauncherTest::SetUp();
    if (IsSkipped()) return;
    fs::path stale = make_prefix(home_ / ".wine", "Gone");
    fs::remove_all(stale.parent_path());
    saves_ = make_prefix(home_ / ".local/share/Steam/steamapps/compatdata/7/pfx", "Drakmoor");
    write_bytes(saves_ / "old.mg1", broken_);
    set_time(saves_ / "old.mg1", 1600000000);
    start_ = root_ / "start";
    fs::create_directories(start_);
    write_bytes(start_ / "new.mg1", broken_);
    set_time(start_ / "new.mg1", 1700000000);
  }
  const Bytes broken_ = make_recording(1000, 0, {300});
  fs::path saves_, start_;
};

TEST_F(LinuxStaleInstallationTest, LiveInstallationIsChosenAndRepaired) {
  ProgramRun run = run_in(start_, {}, "13");
  EXPECT_EQ(run.out, found(saves_) + "Repairing files...\nold.mg1 =>  repaired\n\n1 files scanned\n"
                     "1 recordings repaired\n0 files are not valid recordings\n" +
                     found(saves_).substr(kBanner.size()));
  EXPECT_EQ(read_bytes(saves_ / "old.mg1"), with_field(broken_, 300));
  EXPECT_EQ(read_bytes(start_ / "new.mg1"), broken_);
}

// With no recordings anywhere the first installation would win on a tie;
// the stale one still does not compete.
TEST_F(LinuxStaleInstallationTest, LiveInstallationWithoutRecordingsIsChosen) {
  fs::remove(saves_ / "old.mg1");
  fs::remove(start_ / "new.mg1");
  EXPECT_EQ(run_in(start_, {}, "3").out, found(saves_));
}

TEST_F(LinuxStaleInstallationTest, TypedWindowsPathFoundThroughTheChosenPrefix) {
  ProgramRun run = run_in(start_, {}, "2C:\\Games\\Drakmoor\\SaveGame\n3");
  EXPECT_EQ(run.err, "");
  std::string canonical = fs::canonical(saves_).string();
  EXPECT_EQ(run.out, found(saves_) + "folder\npath: " + canonical + "\nBrowse for folder..." +
                     found(saves_).substr(kBanner.size()));
}

// On the command line, a Windows path is found through the first prefix
// whose drive has it, not only through the first prefix.
TEST_F(LinuxLauncherTest, WindowsPathOnTheCommandLineThroughTheFirstPrefixThatHasIt) {
  make_prefix(home_ / ".wine", "Other");
  fs::path saves = make_prefix(home_ / ".local/share/Steam/steamapps/compatdata/7/pfx", "Drak");
  Bytes broken = make_recording(1000, 0, {300});
  write_bytes(saves / "g.mg1", broken);
  ProgramRun run = run_in(root_, {"C:\\Games\\Drak\\SaveGame\\g.mg1"}, "");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "C:\\Games\\Drak\\SaveGame\\g.mg1 =>  repaired\n");
  EXPECT_EQ(read_bytes(saves / "g.mg1"), with_field(broken, 300));
}

// A Windows path with no prefix anywhere is a path that is not there, like
// any other: on the command line, and typed at item 2.
TEST_F(LinuxLauncherTest, WindowsPathWithNoPrefixAnywhere) {
  ProgramRun run = run_in(root_, {"C:\\x.mg1"}, "");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "mg1repair: cannot open \"C:\\x.mg1\": No such file or directory\n");
  ProgramRun typed = run_in(home_, {}, "2C:\\Games\n3");
  EXPECT_EQ(typed.status, 0);
  EXPECT_EQ(typed.err, "mg1repair: cannot open folder \"C:\\Games\": No such file or directory\n");
  EXPECT_EQ(typed.out, kBanner + kNotFound + kMenu + "folder\npath: \nBrowse for folder..." +
                           "\nSaveGame path: " + fs::canonical(home_).string() + "\n" + kMenu);
}

// A relative XDG_CONFIG_HOME or XDG_DATA_HOME is invalid and ignored, as
// the XDG base directory rules say: the defaults under the home folder
// count, and nothing is read relative to the folder the program started in.
TEST_F(LinuxLauncherTest, RelativeXdgFoldersAreIgnored) {
  fs::path start = root_ / "start";
  write_text(start / "rel/heroic/GamesConfig/a.json",
             "{\"a\": {\"winePrefix\": \"" + (root_ / "wrong").string() + "\"}}");
  make_prefix(root_ / "wrong", "Wrong");
  write_text(home_ / ".config/heroic/GamesConfig/b.json",
             "{\"b\": {\"winePrefix\": \"" + (root_ / "right").string() + "\"}}");
  fs::path right = make_prefix(root_ / "right", "Right");
  EXPECT_EQ(run_in(start, {}, "3", {"XDG_CONFIG_HOME=rel"}).out, found(right));
  fs::create_directories(start / "data/bottles/bottles");
  make_prefix(start / "data/bottles/bottles/wrong", "Wrong");
  fs::path bottle = make_prefix(home_ / ".local/share/bottles/bottles/b", "Bottled");
  fs::remove_all(root_ / "right");
  EXPECT_EQ(run_in(start, {}, "3", {"XDG_DATA_HOME=data"}).out, found(bottle));
}

// Every file the search reads may be broken: each kind is skipped and the
// search goes on to the next place.
TEST_F(LinuxLauncherTest, BrokenFilesAreSkipped) {
  fs::path steam = home_ / ".local/share/Steam";
  write_text(steam / "steamapps/libraryfolders.vdf", "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\" \"");
  write_text(home_ / ".config/lutris/games/a.yml", "game:\n  prefix: [unclosed\n  - : :\n");
  write_text(home_ / ".config/lutris/games/b.yml", std::string(100000, '['));
  write_text(home_ / ".config/heroic/GamesConfig/a.json", "{\"a\": {\"winePrefix\": ");
  write_text(home_ / ".config/heroic/GamesConfig/b.json", std::string(100000, '['));
  write_text(home_ / ".local/share/bottles/data.yml", "custom_bottles_path: *alias\n");
  // A prefix whose registry file is cut off in the game's key, and one
  // whose registry is no registry at all.
  fs::path cut = home_ / ".wine";
  make_prefix(cut, "Drak");
  std::string reg;
  {
    std::ifstream in(cut / "system.reg");
    reg.assign(std::istreambuf_iterator<char>(in), {});
  }
  write_text(cut / "system.reg", reg.substr(0, reg.find("\"Game Path\"") + 14));
  fs::path junk = steam / "steamapps/compatdata/1/pfx";
  make_prefix(junk);
  write_text(junk / "system.reg", std::string(3 << 20, '\xff'));
  fs::path saves = make_prefix(home_ / ".PlayOnLinux/wineprefix/D", "Drak");
  EXPECT_EQ(menu(), found(saves));
}

// Library paths that loop, or lead back to a library already seen, are
// followed once.
TEST_F(LinuxLauncherTest, LibraryPathsThatLoop) {
  fs::path steam = home_ / ".local/share/Steam";
  fs::create_directories(root_ / "loop");
  fs::create_symlink(root_ / "loop" / "b", root_ / "loop" / "a");
  fs::create_symlink(root_ / "loop" / "a", root_ / "loop" / "b");
  fs::create_directories(home_ / ".steam");
  fs::create_symlink(steam, home_ / ".steam" / "steam");  // one root reached twice
  write_text(steam / "steamapps/libraryfolders.vdf",
             current_vdf({steam, root_ / "loop" / "a", steam / "steamapps/..", home_ / "lib"}));
  fs::path saves = make_prefix(home_ / "lib/steamapps/compatdata/5/pfx", "Drak");
  EXPECT_EQ(menu(), found(saves));
}

}  // namespace

namespace {

// A prefix made by real Wine (wineboot, then Wine's own reg.exe writing the
// game's key in the 32-bit view, as the game's 32-bit installer does), where
// Steam keeps a Proton game's prefix.
TEST_F(LinuxLauncherTest, PrefixMadeByWineInSteamsCompatdata) {
  if (std::system("command -v wine >/dev/null 2>&1") != 0) GTEST_SKIP() << "Wine is not installed";
  fs::path prefix = home_ / ".local/share/Steam/steamapps/compatdata/2310/pfx";
  fs::create_directories(prefix);
  ProgramRun reg = run_process(
      {MG1_WINE_RUN},
      {"reg", "add", "HKLM\\Software\\Tollbrook\\Drakmoor: Ironvale\\1.0", "/v", "Game Path", "/d",
       "C:\\Games\\Drakmoor", "/f", "/reg:32"},
      root_.string(), "", {"MG1_WINEPREFIX=" + prefix.string()});
  ASSERT_EQ(reg.status, 0) << reg.out << reg.err;
  // Wine writes its registry files when its server ends.
  run_process({"wineserver"}, {"-k"}, root_.string(), "", {"WINEPREFIX=" + prefix.string()});
  run_process({"wineserver"}, {"-w"}, root_.string(), "", {"WINEPREFIX=" + prefix.string()});
  fs::path saves = prefix / "drive_c/Games/Drakmoor/SaveGame";
  fs::create_directories(saves);
  EXPECT_EQ(menu(), found(saves));
}

}  // namespace
