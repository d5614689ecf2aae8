// Watch mode with no folder named follows the game, as a new player meets
// it: a game installed but never played (no SaveGame yet), nothing
// installed when the watcher starts, the install folder changed, the save
// folder removed by an uninstall and made again. Real prefixes in a home
// folder of the test's own, their registry files written as Wine writes
// them (whole, under another name, then renamed into place).
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/process_runner.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

const Bytes kBroken = make_recording(4000, 0, {3000});
const Bytes kRepaired = with_field(kBroken, 3000);

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  fs::path temporary = path.parent_path() / "reg1234.tmp";
  std::ofstream(temporary, std::ios::binary) << text;
  fs::rename(temporary, path);
}

// The registry of a prefix where the game is installed in C:\Games\<game>.
void write_registry(const fs::path& prefix, const std::string& game) {
  std::string system = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n";
  if (!game.empty())
    system += "[Software\\\\Wow6432Node\\\\Tollbrook\\\\Drakmoor: Ironvale\\\\1.0] 1700000000\n"
              "\"Game Path\"=\"C:\\\\Games\\\\" + game + "\"\n";
  write_text(prefix / "system.reg", system);
  write_text(prefix / "user.reg", "WINE REGISTRY Version 2\n");
}

// A prefix with the game installed in C:\Games\<game>; returns the install
// folder, which has no SaveGame yet.
fs::path install(const fs::path& prefix, const std::string& game) {
  make_drive_c(prefix);
  fs::create_directories(prefix / "drive_c" / "Games" / game);
  write_registry(prefix, game);
  return prefix / "drive_c" / "Games" / game;
}

class LinuxFollowTest : public LinuxProgramTest {
 protected:
  void SetUp() override {
    LinuxProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    home_ = root_ / "home";
    fs::create_directories(home_);
  }
  void TearDown() override {
    if (run_.pid > 0) end_background(&run_, SIGKILL);
    LinuxProgramTest::TearDown();
  }
  void start() {
    run_ = start_in_background(program_command(), {"--watch"}, root_.string(),
                               (root_ / "out").string(), (root_ / "err").string(),
                               {"HOME=" + home_.string(), "WINEPREFIX=", "XDG_CONFIG_HOME=",
                                "XDG_DATA_HOME="});
    ASSERT_TRUE(eventually([&] { return !out().empty(); })) << err();
  }
  std::string out() { return read_text(run_.out_path); }
  std::string err() { return read_text(run_.err_path); }
  bool says(const std::string& text, int seconds = 10) {
    return eventually([&] { return out().find(text) != std::string::npos; }, seconds);
  }
  // Repaired within 5 s, as a player would see it.
  bool repaired_soon(const fs::path& path) {
    return eventually([&] { return read_bytes(path) == kRepaired; }, 5);
  }
  int stop() { return end_background(&run_, SIGTERM); }

  fs::path home_;
  BackgroundRun run_;
};

// Installed, never played: the install folder is watched until the game
// makes SaveGame, which is then watched and passed over.
TEST_F(LinuxFollowTest, SaveGameMadeAfterTheStartIsWatched) {
  fs::path game = install(home_ / ".wine", "Drak");
  start();
  EXPECT_TRUE(says("Drak\n")) << out() << err();
  fs::create_directories(game / "SaveGame");
  write_bytes(game / "SaveGame" / "first.mg1", kBroken);
  EXPECT_TRUE(repaired_soon(game / "SaveGame" / "first.mg1")) << out() << err();
  EXPECT_EQ(stop(), 0);
  std::vector<std::string> said = output_lines(out());
  ASSERT_EQ(said.size(), 3u) << out();
  EXPECT_EQ(said[0].rfind("watching ", 0), 0u);
  EXPECT_EQ(said[1].rfind("watching ", 0), 0u);
  EXPECT_NE(said[1].find("Drak/SaveGame"), std::string::npos);
  EXPECT_EQ(said[2], "first.mg1 =>  repaired");
  EXPECT_EQ(err(), "");
}

// Nothing installed when it starts: it says it waits, and once a launcher
// makes a prefix with the game and the game its first recording, that is
// repaired.
struct Launcher {
  const char* name;
  std::function<fs::path(const fs::path& home)> make;  // the prefix
};

class LinuxFollowLauncherTest : public LinuxFollowTest, public ::testing::WithParamInterface<Launcher> {};

TEST_P(LinuxFollowLauncherTest, GameInstalledAfterTheStartIsFollowed) {
  start();
  EXPECT_EQ(out(), "waiting for the game's save folder\n");
  sleep_ms(300);
  fs::path prefix = GetParam().make(home_);
  fs::path saves = install(prefix, "Drak") / "SaveGame";
  fs::create_directories(saves);
  write_bytes(saves / "first.mg1", kBroken);
  EXPECT_TRUE(repaired_soon(saves / "first.mg1")) << out() << err();
  EXPECT_EQ(stop(), 0);
  EXPECT_NE(out().find("SaveGame\nfirst.mg1 =>  repaired\n"), std::string::npos) << out();
  EXPECT_EQ(err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Launchers, LinuxFollowLauncherTest,
    ::testing::Values(
        Launcher{"wine", [](const fs::path& home) { return home / ".wine"; }},
        Launcher{"steam",
                 [](const fs::path& home) {
                   fs::path apps = home / ".local/share/Steam/steamapps";
                   fs::create_directories(apps / "compatdata" / "2310");
                   return apps / "compatdata" / "2310" / "pfx";
                 }},
        Launcher{"lutris",
                 [](const fs::path& home) {
                   fs::path prefix = home / "Games" / "drakmoor";
                   fs::create_directories(prefix);
                   write_text(home / ".config/lutris/games/drakmoor-1.yml",
                              "game:\n  prefix: " + prefix.string() + "\n");
                   return prefix;
                 }}),
    CaseName());

// The install folder changed in the registry: the new one's save folder is
// watched, the old one no longer.
TEST_F(LinuxFollowTest, GamePathChangedIsFollowed) {
  fs::path prefix = home_ / ".wine";
  fs::path old_saves = install(prefix, "Drak") / "SaveGame";
  fs::create_directories(old_saves);
  start();
  EXPECT_TRUE(says("Drak/SaveGame\n")) << out();
  fs::path new_saves = prefix / "drive_c" / "Games" / "Moved" / "SaveGame";
  fs::create_directories(new_saves);
  write_registry(prefix, "Moved");
  EXPECT_TRUE(says("Moved/SaveGame\n", 5)) << out() << err();
  write_bytes(new_saves / "new.mg1", kBroken);
  EXPECT_TRUE(repaired_soon(new_saves / "new.mg1"));
  write_bytes(old_saves / "old.mg1", kBroken);
  sleep_ms(1000);
  EXPECT_EQ(read_bytes(old_saves / "old.mg1"), kBroken) << "the old folder is still watched";
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(err(), "");
}

// Uninstalled (the save folder removed: said once) and installed again: the
// save folder made again is watched, its recordings repaired.
TEST_F(LinuxFollowTest, SaveFolderRemovedAndMadeAgainIsWatchedAgain) {
  fs::path saves = install(home_ / ".wine", "Drak") / "SaveGame";
  fs::create_directories(saves);
  start();
  EXPECT_TRUE(says("Drak/SaveGame\n")) << out();
  fs::remove_all(saves);
  EXPECT_TRUE(eventually([&] { return err().find("was removed or moved away") != std::string::npos; }))
      << err();
  sleep_ms(1000);
  fs::create_directories(saves);
  write_bytes(saves / "again.mg1", kBroken);
  EXPECT_TRUE(repaired_soon(saves / "again.mg1")) << out() << err();
  EXPECT_EQ(stop(), 0);
  std::string gone = err();
  EXPECT_EQ(std::count(gone.begin(), gone.end(), '\n'), 1) << gone;
}

// Waiting for the game costs nothing: no timer, no polling.
TEST_F(LinuxFollowTest, WaitingForTheGameUsesNoProcessorTime) {
  start();
  EXPECT_EQ(out(), "waiting for the game's save folder\n");
  sleep_ms(300);
  long before = cpu_ticks(run_.pid);
  sleep_ms(10000);
  EXPECT_EQ(cpu_ticks(run_.pid), before);
  EXPECT_EQ(stop(), 0);
}

// With the system's watches used up (the limit set in a user namespace of
// the test's own), the game's places that cannot be watched are looked at
// again on a long timer, said once; the save folder found is still watched.
TEST_F(LinuxFollowTest, WatchesUsedUpAreSaidOnce) {
  if (std::system("unshare -Ur true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no user namespaces here";
  fs::path saves = install(home_ / ".wine", "Drak") / "SaveGame";
  fs::create_directories(saves);
  std::string script = "echo 2 > /proc/sys/user/max_inotify_watches && exec \"$0\" --watch";
  run_ = start_in_background({"unshare", "-Ur", "sh", "-c", script, program_command().back()}, {},
                             root_.string(), (root_ / "out").string(), (root_ / "err").string(),
                             {"HOME=" + home_.string(), "WINEPREFIX=", "XDG_CONFIG_HOME=",
                              "XDG_DATA_HOME="});
  EXPECT_TRUE(says("Drak/SaveGame\n")) << out() << err();
  write_bytes(saves / "a.mg1", kBroken);
  EXPECT_TRUE(repaired_soon(saves / "a.mg1"));
  EXPECT_EQ(stop(), 0);
  // Said once; a recording caught while still being written has no watch
  // of its own either, which is said once more in its own words.
  const std::string said =
      "mg1repair: the system's inotify watches are used up (raise fs.inotify.max_user_watches): "
      "the game's folders are looked for again every 5 minutes\n";
  std::string errors = err();
  EXPECT_EQ(errors.rfind(said, 0), 0u) << errors;
  EXPECT_EQ(errors.find(said, 1), std::string::npos) << errors;
}

// The Windows program under Wine, in a prefix of its own: started before
// the game is installed, it sees the registry value that Wine's own reg.exe
// writes, then the SaveGame folder the game makes.
class WindowsFollowTest : public WindowsProgramTest {
 protected:
  void TearDown() override {
    if (run_.pid > 0) end_background(&run_, SIGKILL);
    WindowsProgramTest::TearDown();
  }
  BackgroundRun run_;
};

TEST_F(WindowsFollowTest, GameInstalledAfterTheStartIsFollowed) {
  std::string prefix = (fs::path(MG1_SCRATCH_DIR) / "wineprefix-follow").string();
  std::vector<std::string> env = {"MG1_WINEPREFIX=" + prefix};
  const std::string key = "HKLM\\SOFTWARE\\Wow6432Node\\Tollbrook\\Drakmoor: Ironvale\\1.0";
  auto reg = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "reg");
    return run_process({MG1_WINE_RUN}, args, root_.string(), "", env).status;
  };
  reg({"delete", key, "/f"});
  fs::path game = root_ / "game";
  fs::create_directories(game);
  run_ = start_in_background(program_command(), {"--watch"}, root_.string(), (root_ / "out").string(),
                             (root_ / "err").string(), env);
  auto out = [&] { return read_text(run_.out_path); };
  ASSERT_TRUE(eventually([&] { return !out().empty(); })) << read_text(run_.err_path);
  EXPECT_EQ(out(), lines("waiting for the game's save folder\n"));
  std::string windows_game = "Z:" + game.string();
  std::replace(windows_game.begin(), windows_game.end(), '/', '\\');
  ASSERT_EQ(reg({"add", key, "/v", "Game Path", "/d", windows_game, "/f"}), 0);
  EXPECT_TRUE(eventually([&] { return out().find("watching") != std::string::npos; }, 20)) << out();
  fs::create_directories(game / "SaveGame");
  write_bytes(root_ / "incoming", kBroken);
  fs::rename(root_ / "incoming", game / "SaveGame" / "first.mg1");
  EXPECT_TRUE(eventually([&] { return read_bytes(game / "SaveGame" / "first.mg1") == kRepaired; }, 20))
      << out() << read_text(run_.err_path);
  EXPECT_EQ(end_background(&run_, SIGINT), 0);
  EXPECT_NE(out().find("SaveGame" + lines("\nfirst.mg1 =>  repaired\n")), std::string::npos) << out();
  reg({"delete", key, "/f"});
}

}  // namespace
