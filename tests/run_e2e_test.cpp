// The built program in run mode, as Steam's launch options start it
// ("mg1repair --run %command%"): on Linux fake games (shell scripts) in Wine
// prefixes made here without Wine, real signals, and the game's own view of
// what it inherited; on Windows, under Wine in a prefix of the test's own,
// mg1repair-tray.exe --run (and mg1repair.exe --run) over a fake game
// (tests/win32/fake_game.cpp) whose registry value Wine's reg.exe writes.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/process_runner.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

const Bytes kBroken = make_recording(4000, 0, {3000});
const Bytes kRepaired = with_field(kBroken, 3000);
const Bytes kSound = make_recording(1000, 300, {300});

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A process's state letter from /proc ('Z' once it has ended and waits to
// be collected), or 0 when it is gone.
char process_state(const std::string& pid) {
  std::string stat = read_text("/proc/" + pid + "/stat");
  std::size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
}

// A home folder whose Steam library holds the game in prefix 2310, started
// in `root_`. The fake games are shell scripts run by "sh -c".
class LinuxRunTest : public LinuxProgramTest {
 protected:
  void SetUp() override {
    LinuxProgramTest::SetUp();
    if (IsSkipped()) return;
    home_ = root_ / "home";
    compat_ = home_ / ".local/share/Steam/steamapps/compatdata";
    saves_ = make_prefix(compat_ / "2310" / "pfx", "Drakmoor");
    write_bytes(root_ / "broken", kBroken);
    write_bytes(root_ / "repaired", kRepaired);
  }
  void TearDown() override {
    if (run_.pid > 0) end_background(&run_, SIGKILL);
    LinuxProgramTest::TearDown();
  }
  std::vector<std::string> env(const std::string& compat_data) {
    return {"HOME=" + home_.string(), "WINEPREFIX=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
            "STEAM_COMPAT_DATA_PATH=" + compat_data, "SAVES=" + saves_.string()};
  }
  ProgramRun run_game(const std::string& script, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = options;
    for (const char* word : {"--run", "sh", "-c"}) args.push_back(word);
    args.push_back(script);
    return run_program(args, root_.string(), "", env((compat_ / "2310").string()));
  }
  void start_game(const std::string& script) {
    run_ = start_in_background(program_command(), {"--run", "sh", "-c", script}, root_.string(),
                               (root_ / "out").string(), (root_ / "err").string(),
                               env((compat_ / "2310").string()));
  }
  std::string out() { return read_text(run_.out_path); }
  std::string err() { return read_text(run_.err_path); }
  static std::string watching(const fs::path& folder) {
    return "mg1repair: watching " + fs::canonical(folder).string() + "\n";
  }

  fs::path home_;
  fs::path compat_;
  fs::path saves_;
  BackgroundRun run_;
};

// The game writes a broken recording, holds it a moment, closes it and
// waits: the repair comes while it still runs. Its standard output is what
// it wrote, byte for byte; the program's lines are on standard error, the
// sound file already there says nothing even with -v, and the status is the
// game's.
TEST_F(LinuxRunTest, RecordingRepairedWhileTheGameRunsAndItsStatusIsKept) {
  write_bytes(saves_ / "old.mg1", kSound);
  std::string script =
      "printf 'game \\001\\377 starts\\n'; exec 3>\"$SAVES/m.mg1\"; cat broken >&3; sleep 0.3; "
      "exec 3>&-; i=0; while ! cmp -s \"$SAVES/m.mg1\" repaired && [ $i -lt 600 ]; do "
      "sleep 0.05; i=$((i+1)); done; cmp -s \"$SAVES/m.mg1\" repaired && printf 'seen repaired'; "
      "exit 7";
  ProgramRun run = run_game(script, {"-v"});
  EXPECT_EQ(run.status, 7) << run.err;
  EXPECT_EQ(run.out, "game \001\377 starts\nseen repaired");
  EXPECT_EQ(run.err, watching(saves_) + "mg1repair: m.mg1 =>  repaired (body offset 0 -> 3000)\n");
  EXPECT_EQ(read_bytes(saves_ / "m.mg1"), kRepaired);
  EXPECT_EQ(read_bytes(saves_ / "old.mg1"), kSound);
}

// Where the folders come from: Steam's prefix of the game alone when
// STEAM_COMPAT_DATA_PATH names one that holds it; otherwise every prefix
// discovery finds.
struct FolderCase {
  const char* name;
  const char* compat_data;  // under compatdata/, empty: unset
  bool both;                // both prefixes watched, else only 2311
};

class LinuxRunFolderTest : public LinuxRunTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(LinuxRunFolderTest, WatchesTheLaunchersPrefixOrEveryOne) {
  fs::path other = make_prefix(compat_ / "2311" / "pfx", "Drakmoor");
  make_prefix(compat_ / "9999" / "pfx");
  write_bytes(saves_ / "a.mg1", kBroken);
  write_bytes(other / "b.mg1", kBroken);
  std::string compat_data = GetParam().compat_data;
  if (!compat_data.empty()) compat_data = (compat_ / compat_data).string();
  ProgramRun run = run_program({"--run", "true"}, root_.string(), "", env(compat_data));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  std::string b_line = "mg1repair: " + fs::canonical(other).string() + "/b.mg1 =>  repaired\n";
  std::string a_line = "mg1repair: " + fs::canonical(saves_).string() + "/a.mg1 =>  repaired\n";
  if (GetParam().both) {
    EXPECT_EQ(run.err, watching(saves_) + watching(other) + a_line + b_line);
    EXPECT_EQ(read_bytes(saves_ / "a.mg1"), kRepaired);
  } else {
    EXPECT_EQ(run.err, watching(other) + "mg1repair: b.mg1 =>  repaired\n");
    EXPECT_EQ(read_bytes(saves_ / "a.mg1"), kBroken);
  }
  EXPECT_EQ(read_bytes(other / "b.mg1"), kRepaired);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinuxRunFolderTest,
    ::testing::Values(FolderCase{"steam_names_the_prefix", "2311", false},
                      FolderCase{"steam_unset", "", true},
                      FolderCase{"steam_names_a_prefix_without_the_game", "9999", true},
                      FolderCase{"steam_names_no_prefix", "nowhere", true}),
    CaseName());

// Steam ends a game by signalling what it started: the signal goes on to
// the game, the program stays until the game has ended, makes its last
// pass, and its status is the game's. The recording the game writes as it
// ends goes through a hard link from outside the save folder, which the
// watch does not see: only the last pass can.
class LinuxRunSignalTest : public LinuxRunTest, public ::testing::WithParamInterface<int> {};

TEST_P(LinuxRunSignalTest, SignalGoesToTheGameAndTheLastPassFollows) {
  write_bytes(saves_ / "h.mg1", kSound);
  fs::create_hard_link(saves_ / "h.mg1", root_ / "outside.mg1");
  std::string name = GetParam() == SIGTERM ? "TERM" : GetParam() == SIGINT ? "INT" : "HUP";
  start_game("trap 'echo got " + name + "; cat broken 1<>outside.mg1; kill $pid; exit 5' " + name +
             "; sleep 60 & pid=$!; echo ready; wait $pid");
  ASSERT_TRUE(eventually([&] { return out() == "ready\n"; })) << err();
  ASSERT_TRUE(eventually([&] { return err().find("watching") != std::string::npos; })) << err();
  ::kill(run_.pid, GetParam());
  EXPECT_EQ(end_background(&run_, 0), 5);
  EXPECT_EQ(out(), "ready\ngot " + name + "\n");
  EXPECT_EQ(read_bytes(saves_ / "h.mg1"), kRepaired);
  EXPECT_EQ(err(), watching(saves_) + "mg1repair: h.mg1 =>  repaired\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, LinuxRunSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string(p.param == SIGTERM  ? "SIGTERM"
                                              : p.param == SIGINT ? "SIGINT"
                                                                  : "SIGHUP");
                         });

// A game whose own child outlives it. What that child writes after the
// game's end and before the program's last pass is repaired; what it
// writes once the program has ended is not. The program is held stopped
// from the game's end until the child's first recording is written, so
// that it lands in between for certain.
TEST_F(LinuxRunTest, LastPassCatchesWhatALeftoverProcessWroteBeforeTheEnd) {
  // Each wait gives up after 30 s, so that a failed test leaves nothing
  // running.
  start_game("await() { i=0; while [ ! -e \"$1\" ] && [ $i -lt 1500 ]; do sleep 0.02; "
             "i=$((i+1)); done; }; echo $$ > game.pid; "
             "( await go; cat broken > \"$SAVES/late.mg1\"; touch late-written; "
             "await go-again; cat broken > \"$SAVES/after.mg1\"; touch after-written ) & "
             "await stopped; exit 3");
  ASSERT_TRUE(eventually([&] { return err().find("watching") != std::string::npos; })) << err();
  ASSERT_TRUE(eventually([&] { return !read_text((root_ / "game.pid").string()).empty(); }));
  std::string game = read_text((root_ / "game.pid").string());
  game.pop_back();
  ::kill(run_.pid, SIGSTOP);
  ASSERT_TRUE(eventually([&] { return process_state(std::to_string(run_.pid)) == 'T'; }));
  write_text(root_ / "stopped", "");
  ASSERT_TRUE(eventually([&] { return process_state(game) == 'Z'; })) << "the game has ended";
  write_text(root_ / "go", "");
  ASSERT_TRUE(eventually([&] { return fs::exists(root_ / "late-written"); }));
  ::kill(run_.pid, SIGCONT);
  EXPECT_EQ(end_background(&run_, 0), 3);
  write_text(root_ / "go-again", "");
  ASSERT_TRUE(eventually([&] { return fs::exists(root_ / "after-written"); }));
  sleep_ms(100);
  EXPECT_EQ(read_bytes(saves_ / "late.mg1"), kRepaired);
  EXPECT_EQ(read_bytes(saves_ / "after.mg1"), kBroken) << "nothing watches once the program ended";
  EXPECT_EQ(err(), watching(saves_) + "mg1repair: late.mg1 =>  repaired\n");
}

// A game that runs without writing recordings costs nothing: the program
// waits in the kernel, for the folders and the game's end alike.
TEST_F(LinuxRunTest, IdleWhileTheGameRuns) {
  write_bytes(saves_ / "a.mg1", kBroken);
  start_game("echo ready; while [ ! -e done ]; do sleep 0.1; done; exit 0");
  ASSERT_TRUE(eventually([&] { return err().find("a.mg1 =>  repaired") != std::string::npos; }))
      << err();
  sleep_ms(200);
  long before = cpu_ticks(run_.pid);
  sleep_ms(3000);
  EXPECT_EQ(cpu_ticks(run_.pid), before);
  write_text(root_ / "done", "");
  EXPECT_EQ(end_background(&run_, 0), 0);
}

// A command that cannot be started: the reason, and the shell's status;
// nothing watched or repaired.
struct StartCase {
  const char* name;
  std::string command;
  int status;
  std::string reason;
};

class LinuxRunStartTest : public LinuxRunTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(LinuxRunStartTest, CommandThatCannotStart) {
  write_bytes(saves_ / "a.mg1", kBroken);
  write_text(root_ / "not-executable", "#!/bin/sh\n");
  fs::create_directories(root_ / "folder");
  ProgramRun run = run_program({"--run", GetParam().command, "arg"}, root_.string(), "",
                               env((compat_ / "2310").string()));
  EXPECT_EQ(run.status, GetParam().status);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "mg1repair: cannot run \"" + GetParam().command + "\": " + GetParam().reason + "\n");
  EXPECT_EQ(read_bytes(saves_ / "a.mg1"), kBroken);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinuxRunStartTest,
    ::testing::Values(
        StartCase{"missing", "./no-such-game", 127, "No such file or directory"},
        StartCase{"missing_on_path", "no-such-game-on-path", 127, "No such file or directory"},
        StartCase{"not_executable", "./not-executable", 126, "Permission denied"},
        StartCase{"a_folder", "./folder", 126, "Permission denied"}),
    CaseName());

// A first launch: the game has not made its SaveGame folder yet. The
// install folder is watched until the game makes it; the recording it then
// writes is repaired while it runs, and its status is kept.
TEST_F(LinuxRunTest, FirstLaunchSaveFolderMadeByTheGameIsWatched) {
  fs::remove(saves_);
  const fs::path install = saves_.parent_path();
  ProgramRun run = run_game("sleep 1 && mkdir '" + saves_.string() + "' && sleep 1 && cp broken '" +
                            (saves_ / "first.mg1").string() + "' && sleep 2 && echo played; exit 4");
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.out, "played\n");
  EXPECT_EQ(read_bytes(saves_ / "first.mg1"), kRepaired);
  // The install folder is said first unless the game made SaveGame before
  // the search for its folders was done (a slow machine).
  const std::string rest = watching(saves_) + "mg1repair: first.mg1 =>  repaired\n";
  EXPECT_TRUE(run.err == watching(install) + rest || run.err == rest) << run.err;
}

// What the game inherits is what it would get without the program: no
// descriptor of the program's, the same signal mask, the same ignored
// signals (the program itself ignores SIGPIPE) and nothing caught. This
// test process blocks SIGUSR1 and ignores SIGUSR2 while they start, as a
// launcher might.
TEST_F(LinuxRunTest, GameInheritsNothingOfTheProgram) {
  // Programs that leave their signals alone (a shell would not), each
  // reading what it got.
  const std::vector<std::vector<std::string>> games = {
      {"ls", "/proc/self/fd"}, {"grep", "^Sig[BIC]", "/proc/self/status"}};
  sigset_t usr1;
  sigset_t before;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ::sigprocmask(SIG_BLOCK, &usr1, &before);
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGUSR2, &ignore, &previous);
  std::vector<ProgramRun> alone;
  std::vector<ProgramRun> wrapped;
  for (const std::vector<std::string>& game : games) {
    alone.push_back(run_process(game, {}, root_.string()));
    std::vector<std::string> args = {"--run"};
    args.insert(args.end(), game.begin(), game.end());
    wrapped.push_back(run_program(args, root_.string(), "", env((compat_ / "2310").string())));
  }
  ::sigaction(SIGUSR2, &previous, nullptr);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  EXPECT_NE(alone[1].out.find("SigBlk:\t0000000000000200\nSigIgn:\t0000000000000800\n"),
            std::string::npos)
      << alone[1].out;
  for (std::size_t i = 0; i < games.size(); ++i) {
    EXPECT_EQ(wrapped[i].status, 0) << wrapped[i].err;
    EXPECT_EQ(wrapped[i].out, alone[i].out) << games[i][0];
  }
}

// The command line: the game's own arguments are never read as options,
// and run mode goes with no other mode.
TEST_F(LinuxRunTest, GamesArgumentsAreItsOwn) {
  ProgramRun run = run_program({"--run", "--", "printf", "%s|", "-v", "--watch", "--", "-h"},
                               root_.string(), "", env(""));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "-v|--watch|--|-h|");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--run"}, {"--watch", "--run", "true"}, {"true", "--run"}}) {
    ProgramRun wrong = run_program(args, root_.string(), "", env(""));
    EXPECT_EQ(wrong.status, 2) << args.back();
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find("Try \"mg1repair --help\""), std::string::npos) << wrong.err;
  }
}

// The Windows programs. The game's folder has a space in its name, so that
// the game gets its arguments back whole only through the quoting of the
// command line.
class WindowsRunTest : public WindowsProgramTest {
 protected:
  void SetUp() override {
    WindowsProgramTest::SetUp();
    if (IsSkipped()) return;
    prefix_ = fs::path(MG1_SCRATCH_DIR) / "wineprefix-run";
    // One log and one server: one test at a time in the prefix.
    lock_ = hold_lock(prefix_.string() + ".lock");
    env_ = {"MG1_WINEPREFIX=" + prefix_.string()};
    saves_ = root_ / "my game" / "SaveGame";
    fs::create_directories(saves_);
    write_bytes(root_ / "broken", kBroken);
    fs::remove_all(log_folder());
    ASSERT_EQ(wine({"reg", "add", kGameKey, "/v", "Game Path", "/d",
                    windows_path(root_ / "my game"), "/f"})
                  .status,
              0);
  }
  void TearDown() override {
    if (!prefix_.empty())
      run_process({"sh", "-c", "WINEPREFIX=\"$1\" wineserver -k; WINEPREFIX=\"$1\" wineserver -w",
                   "sh", prefix_.string()},
                  {}, root_.string(), "", {}, 60);
    let_go_of_lock(lock_);
    WindowsProgramTest::TearDown();
  }
  int lock_ = -1;

  static constexpr const char* kGameKey =
      "HKLM\\SOFTWARE\\Wow6432Node\\Tollbrook\\Drakmoor: Ironvale\\1.0";

  static std::string windows_path(const fs::path& path) {
    std::string text = "Z:" + path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
  }
  fs::path build() { return fs::path(MG1_WINDOWS_EXE).parent_path(); }
  fs::path log_folder() {
    const char* user = std::getenv("USER");
    return prefix_ / "drive_c" / "users" / (user != nullptr ? user : "root") / "AppData" / "Local" /
           "mg1repair";
  }
  std::string log() { return read_text((log_folder() / "watch.log").string()); }
  ProgramRun wine(const std::vector<std::string>& args) {
    return run_process({MG1_WINE_RUN}, args, root_.string(), "", env_, 120);
  }
  // `program` --run, the fake game writing a broken recording into the
  // save folder, waiting 1.5 s and ending with status 7.
  ProgramRun run_fake_game(const char* program) {
    return wine({(build() / program).string(), "--run", windows_path(build() / "tests" / "fake_game.exe"),
                 "broken", "my game\\SaveGame", "1500", "7"});
  }

  fs::path prefix_;
  std::vector<std::string> env_;
  fs::path saves_;
};

// mg1repair-tray.exe has no console: its lines are in its log, and the
// status is the game's.
TEST_F(WindowsRunTest, TrayProgramRepairsWhatTheGameWritesAndKeepsItsStatus) {
  ProgramRun run = run_fake_game("mg1repair-tray.exe");
  EXPECT_EQ(run.status, 7) << log();
  EXPECT_EQ(read_bytes(saves_ / "m.mg1"), kRepaired);
  EXPECT_NE(log().find(" watching " + windows_path(saves_) + "\r\n"), std::string::npos) << log();
  EXPECT_NE(log().find(" m.mg1 =>  repaired\r\n"), std::string::npos) << log();
}

// mg1repair.exe: the game's output is its own, the program's lines on
// standard error.
TEST_F(WindowsRunTest, ConsoleProgramRepairsWhatTheGameWritesAndKeepsItsStatus) {
  ProgramRun run = run_fake_game("mg1repair.exe");
  EXPECT_EQ(run.status, 7) << run.err;
  EXPECT_EQ(run.out, lines("game wrote m.mg1\n"));
  EXPECT_EQ(run.err, lines("mg1repair: watching " + windows_path(saves_) +
                           "\nmg1repair: m.mg1 =>  repaired\n"));
  EXPECT_EQ(read_bytes(saves_ / "m.mg1"), kRepaired);
}

// A command that cannot be started: the reason in the log, the shell's
// status, nothing watched.
struct WindowsStartCase {
  const char* name;
  const char* command;
  int status;
};

class WindowsRunStartTest : public WindowsRunTest,
                            public ::testing::WithParamInterface<WindowsStartCase> {};

TEST_P(WindowsRunStartTest, CommandThatCannotStart) {
  write_bytes(saves_ / "a.mg1", kBroken);
  write_text(root_ / "notes.exe", "not a program\n");
  fs::create_directories(root_ / "folder");
  ProgramRun run = wine({(build() / "mg1repair-tray.exe").string(), "--run", GetParam().command, "arg"});
  EXPECT_EQ(run.status, GetParam().status);
  std::string said = "mg1repair: cannot run \"" + std::string(GetParam().command) + "\": ";
  std::size_t at = log().find(said);
  ASSERT_NE(at, std::string::npos) << log();
  EXPECT_NE(log().compare(at + said.size(), 2, "\r\n"), 0) << "no reason given: " << log();
  EXPECT_EQ(log().find("watching"), std::string::npos) << log();
  EXPECT_EQ(read_bytes(saves_ / "a.mg1"), kBroken);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsRunStartTest,
    ::testing::Values(WindowsStartCase{"missing", "Z:\\nowhere\\no-such-game.exe", 127},
                      WindowsStartCase{"missing_on_path", "no-such-game", 127},
                      WindowsStartCase{"not_a_program", "notes.exe", 126},
                      WindowsStartCase{"a_folder", "folder", 126}),
    CaseName());

}  // namespace
