// The notification-area program, mg1repair-tray.exe, run under Wine as a
// player meets it, on an X server without a screen (Xvfb): the icon in
// Wine's notification area (its "Wine System Tray" window is shown while an
// icon is in it), one instance, --quit, --autostart, the menu's commands
// sent to its window, Explorer's restart and the end of the session. Its
// own Wine prefix, so that Wine's explorer.exe draws on this X server; the
// X server and the Wine server end with each test.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/tray.h"
#include "platform/win32/tray_win32.h"
#include "tests/process_runner.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

const Bytes kBroken = make_recording(4000, 0, {3000});
const Bytes kRepaired = with_field(kBroken, 3000);

class WindowsTrayTest : public WindowsProgramTest {
 protected:
  void SetUp() override {
    WindowsProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    prefix_ = fs::path(MG1_SCRATCH_DIR) / "wineprefix-tray";
    // One instance a session and one log: one test at a time in the prefix.
    lock_ = hold_lock(prefix_.string() + ".lock");
    // A display no one uses.
    for (int n = 90; n < 200 && display_.empty(); ++n)
      if (!fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) display_ = ":" + std::to_string(n);
    xvfb_ = start_in_background({"Xvfb", display_, "-screen", "0", "800x600x24", "-nolisten", "tcp"},
                                {}, root_.string(), (root_ / "xvfb.out").string(),
                                (root_ / "xvfb.err").string());
    ASSERT_TRUE(eventually([&] { return x("xwininfo -root") == 0; }, 30)) << read_text(xvfb_.err_path);
    env_ = {"MG1_WINEPREFIX=" + prefix_.string(), "DISPLAY=" + display_};
    saves_ = root_ / "saves";
    fs::create_directories(saves_);
    // What an earlier test left in the prefix: its log, its start at log-on.
    fs::remove_all(log_folder());
    wine({"reg", "delete", kRun, "/v", "mg1repair", "/f"});
    wine({"reg", "delete", kApproved, "/v", "mg1repair", "/f"});
  }
  void TearDown() override {
    if (tray_.pid > 0) end_background(&tray_, SIGKILL);
    if (!display_.empty()) {
      // The Wine server and explorer.exe of this prefix, then the X server.
      run_process({"sh", "-c", "WINEPREFIX=\"$1\" wineserver -k; WINEPREFIX=\"$1\" wineserver -w", "sh",
                   prefix_.string()},
                  {}, root_.string(), "", {}, 60);
      if (xvfb_.pid > 0) end_background(&xvfb_, SIGTERM);
    }
    let_go_of_lock(lock_);
    WindowsProgramTest::TearDown();
  }
  int lock_ = -1;

  static constexpr const char* kRun = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  static constexpr const char* kApproved =
      "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

  fs::path tray_exe() { return fs::path(MG1_WINDOWS_EXE).parent_path() / "mg1repair-tray.exe"; }
  fs::path tool(const char* name) { return fs::path(MG1_WINDOWS_EXE).parent_path() / "tests" / name; }
  // Where %LOCALAPPDATA%\mg1repair is in the prefix.
  fs::path log_folder() {
    const char* user = std::getenv("USER");
    return prefix_ / "drive_c" / "users" / (user != nullptr ? user : "root") / "AppData" / "Local" /
           "mg1repair";
  }
  std::string log() { return read_text((log_folder() / "watch.log").string()); }

  int x(const std::string& command) {
    return run_process({"sh", "-c", command}, {}, root_.string(), "", {"DISPLAY=" + display_}, 30)
        .status;
  }
  std::string x_output(const std::string& command) {
    return run_process({"sh", "-c", command}, {}, root_.string(), "", {"DISPLAY=" + display_}, 30).out;
  }
  // Wine's notification area is shown: an icon is in it.
  bool icon_shown() {
    return x_output("xwininfo -name 'Wine System Tray' 2>/dev/null").find("IsViewable") !=
           std::string::npos;
  }
  ProgramRun wine(const std::vector<std::string>& args) {
    return run_process({MG1_WINE_RUN}, args, root_.string(), "", env_, 120);
  }
  ProgramRun tray(const std::vector<std::string>& args) {
    std::vector<std::string> all = {tray_exe().string()};
    all.insert(all.end(), args.begin(), args.end());
    return wine(all);
  }
  int driver(const std::vector<std::string>& args) {
    std::vector<std::string> all = {tool("tray_driver.exe").string()};
    all.insert(all.end(), args.begin(), args.end());
    return wine(all).status;
  }
  void start(const std::vector<std::string>& args) {
    tray_ = start_in_background({MG1_WINE_RUN, tray_exe().string()}, args, root_.string(),
                                (root_ / "tray.out").string(), (root_ / "tray.err").string(), env_);
    ASSERT_TRUE(eventually([&] { return log().find("watching ") != std::string::npos; }, 120))
        << log() << read_text(tray_.err_path);
  }
  std::string run_value() {
    ProgramRun query = wine({"reg", "query", kRun, "/v", "mg1repair"});
    return query.status == 0 ? query.out : std::string();
  }

  fs::path prefix_;
  std::string display_;
  BackgroundRun xvfb_;
  BackgroundRun tray_;
  std::vector<std::string> env_;
  fs::path saves_;
};

TEST_F(WindowsTrayTest, RepairsShowsItsIconRunsOnceAndQuits) {
  write_bytes(saves_ / "a.mg1", kBroken);
  start({"saves"});
  EXPECT_TRUE(eventually([&] { return read_bytes(saves_ / "a.mg1") == kRepaired; }));
  EXPECT_TRUE(eventually([&] { return icon_shown(); }, 30));
  EXPECT_NE(log().find(" a.mg1 =>  repaired\r\n"), std::string::npos) << log();
  // The first start's balloon, then a picture of the icon and the balloon,
  // kept beside the build for a person to look at.
  std::this_thread::sleep_for(std::chrono::seconds(kGatherNoticesMs / 1000 + 2));
  fs::path picture = fs::path(MG1_SCRATCH_DIR) / "tray-screenshot.png";
  EXPECT_EQ(x("import -window root '" + picture.string() + "'"), 0);
  // A second start ends at once; the first keeps running and says so.
  ProgramRun second = tray({"saves"});
  EXPECT_EQ(second.status, 0);
  EXPECT_TRUE(eventually([&] { return log().find("started again: this one keeps running") != std::string::npos; }))
      << log();
  EXPECT_EQ(kill(tray_.pid, 0), 0) << "the first one ended";
  // A new recording after that is still repaired.
  write_bytes(root_ / "incoming", kBroken);
  fs::rename(root_ / "incoming", saves_ / "b.mg1");
  EXPECT_TRUE(eventually([&] { return read_bytes(saves_ / "b.mg1") == kRepaired; }));
  // --quit ends it with status 0, and the icon with it.
  EXPECT_EQ(tray({"--quit"}).status, 0);
  EXPECT_EQ(end_background(&tray_, 0, 60), 0);
  EXPECT_TRUE(eventually([&] { return !icon_shown(); }, 30));
}

TEST_F(WindowsTrayTest, AutostartOnAndOffInTheRunKey) {
  ProgramRun on = tray({"--autostart", "on", "C:\\My Saves\\"});
  EXPECT_EQ(on.status, 0) << on.err;
  std::string value = run_value();
  std::string program = "Z:" + tray_exe().string();
  for (char& c : program)
    if (c == '/') c = '\\';
  EXPECT_NE(value.find("REG_SZ    \"" + program + "\" \"C:\\My Saves\\\\\""), std::string::npos)
      << value;
  // No icon for a script's call.
  EXPECT_FALSE(icon_shown());
  EXPECT_EQ(tray({"--autostart", "off"}).status, 0);
  EXPECT_EQ(run_value(), "");
  EXPECT_EQ(tray({"--autostart", "maybe"}).status, 2);
}

// The menu's commands, sent to the window as the menu sends them.
struct MenuCase {
  const char* name;
  int command;
  bool run_value_before;
  bool disabled_mark_before;  // Task Manager's 03 in StartupApproved
  bool run_value_after;
  bool mark_after;
  bool ends;
  const char* log_says;
};

class WindowsTrayMenuTest : public WindowsTrayTest,
                            public ::testing::WithParamInterface<MenuCase> {};

TEST_P(WindowsTrayMenuTest, CommandDoesWhatItSays) {
  const MenuCase& c = GetParam();
  if (c.run_value_before) {
    ASSERT_EQ(tray({"--autostart", "on"}).status, 0);
  }
  if (c.disabled_mark_before) {
    ASSERT_EQ(wine({"reg", "add", kApproved, "/v", "mg1repair", "/t", "REG_BINARY", "/d",
                    "030000000000000000000000", "/f"})
                  .status,
              0);
  }
  start({"saves"});
  ASSERT_EQ(driver({"command", std::to_string(c.command)}), 0);
  if (c.ends) {
    EXPECT_EQ(end_background(&tray_, 0, 60), 0);
    EXPECT_TRUE(eventually([&] { return !icon_shown(); }, 30));
  }
  EXPECT_TRUE(eventually([&] { return log().find(c.log_says) != std::string::npos; })) << log();
  EXPECT_EQ(!run_value().empty(), c.run_value_after) << run_value();
  ProgramRun mark = wine({"reg", "query", kApproved, "/v", "mg1repair"});
  EXPECT_EQ(mark.status == 0, c.mark_after) << mark.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsTrayMenuTest,
    ::testing::Values(
        MenuCase{"repair_now", kTrayRepairNow, false, false, false, false, false,
                 "repair now: a pass over each folder watched"},
        MenuCase{"start_at_logon_ticked", kTrayStartAtLogon, false, false, true, false, false,
                 "starts at log-on"},
        MenuCase{"start_at_logon_unticked", kTrayStartAtLogon, true, false, false, false, false,
                 "no longer starts at log-on"},
        // Disabled in Task Manager: the mark is off, and ticking it clears
        // the mark rather than removing the start.
        MenuCase{"start_at_logon_disabled_by_task_manager", kTrayStartAtLogon, true, true, true,
                 false, false, "starts at log-on"},
        MenuCase{"quit", kTrayQuit, false, false, false, false, true, "quitting"}),
    CaseName());

TEST_F(WindowsTrayTest, IconComesBackWhenExplorerStartsAgain) {
  start({"saves"});
  ASSERT_TRUE(eventually([&] { return icon_shown(); }, 30));
  // Explorer gone takes the icons with it...
  ASSERT_EQ(driver({"delete-icon"}), 0);
  ASSERT_TRUE(eventually([&] { return !icon_shown(); }, 30));
  // ...and its new start tells every window.
  ASSERT_EQ(driver({"taskbar-created"}), 0);
  EXPECT_TRUE(eventually([&] { return icon_shown(); }, 30));
}

TEST_F(WindowsTrayTest, EndOfSessionDuringAFirstPassLeavesNoFileHalfWritten) {
  constexpr int kFiles = 1500;
  for (int i = 0; i < kFiles; ++i) write_bytes(saves_ / ("r" + std::to_string(i) + ".mg1"), kBroken);
  start({"saves"});
  // Once the first pass has begun, the session ends.
  ASSERT_TRUE(eventually([&] { return log().find("=>  repaired") != std::string::npos; })) << log();
  ProgramRun ended = wine({"wineboot", "-e"});
  EXPECT_EQ(end_background(&tray_, 0, 120), 0) << ended.err;
  int repaired = 0;
  for (int i = 0; i < kFiles; ++i) {
    Bytes now = read_bytes(saves_ / ("r" + std::to_string(i) + ".mg1"));
    ASSERT_TRUE(now == kBroken || now == kRepaired) << "r" << i << ".mg1 half written";
    repaired += now == kRepaired;
  }
  EXPECT_GT(repaired, 0);
  EXPECT_NE(log().find("the session ends"), std::string::npos) << log();
  EXPECT_TRUE(eventually([&] { return !icon_shown(); }, 30));
}

}  // namespace
