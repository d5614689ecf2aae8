// The Linux program's menu on a real terminal: keys taken one at a time
// without Enter and without echo, each key whole and none lost, and the
// terminal given back as it was on Ctrl-C, Ctrl-Z and at the end.
#include <pty.h>  // forkpty
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "tests/process_runner.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kMenuOnScreen =
    "    1: Repair\r\n    2: Set SaveGame folder\r\n    3: Exit\r\n>";

// A Unix terminal, so the Linux program only.
class LinuxTerminalTest : public LinuxProgramTest {
 protected:
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0) close(terminal_);
    ProgramTest::TearDown();
  }

  // Starts the menu on a new terminal in root_, with no save folder found;
  // with `ignore_sigint`, as a parent that ignores Ctrl-C starts it.
  // `setting` is one more "NAME=value" for its environment.
  void start(bool ignore_sigint = false, std::string setting = "MG1_TEST=1") {
    std::string program = program_command().back();
    std::string prefix = "WINEPREFIX=" + (root_ / "no-prefix").string();
    pid_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      if (chdir(root_.c_str()) != 0) _exit(126);
      putenv(&prefix[0]);
      putenv(&setting[0]);
      if (ignore_sigint) signal(SIGINT, SIG_IGN);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  // Reads what the program shows until `text` has appeared `times` times,
  // for at most 10 s.
  bool wait_for(const std::string& text, int times = 1) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (count(text) < times && std::chrono::steady_clock::now() < deadline) {
      pollfd p = {terminal_, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char buf[4096];
        ssize_t n = read(terminal_, buf, sizeof buf);
        if (n <= 0) break;
        screen_.append(buf, static_cast<std::size_t>(n));
      }
    }
    return count(text) >= times;
  }

  int count(const std::string& text) const {
    int n = 0;
    for (std::size_t at = screen_.find(text); at != std::string::npos;
         at = screen_.find(text, at + 1))
      ++n;
    return n;
  }

  void type(const std::string& keys) {
    ASSERT_EQ(write(terminal_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // The program's exit status (128 + signal when killed by one), waiting at
  // most 10 s for it to end; -1 if it did not.
  int wait_exit() {
    for (int i = 0; i < 200; ++i) {
      // Keep reading, so that the program never waits on its output.
      pollfd p = {terminal_, POLLIN, 0};
      char buf[4096];
      ssize_t n = 0;
      if (poll(&p, 1, 0) > 0 && (n = read(terminal_, buf, sizeof buf)) > 0)
        screen_.append(buf, static_cast<std::size_t>(n));
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // What it wrote just before it ended may not have been read yet.
        while (poll(&p, 1, 100) > 0 && (n = read(terminal_, buf, sizeof buf)) > 0)
          screen_.append(buf, static_cast<std::size_t>(n));
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

  // The program's threads and open descriptors, from /proc.
  std::size_t entries(const char* what) const {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/" + what)) {
      (void)entry;
      ++n;
    }
    return n;
  }

  int terminal_ = -1;
  pid_t pid_ = -1;
  std::string screen_;
};

// Broken recordings in `folder`, enough that their lines fill the
// terminal's buffer when no one reads it.
constexpr int kManyRecordings = 6000;
const Bytes& broken_recording() {
  static const Bytes bytes = make_recording(4096, 0, {3000});
  return bytes;
}
void write_many_broken(const fs::path& folder) {
  for (int i = 0; i < kManyRecordings; ++i)
    write_bytes(folder / ("r" + std::to_string(10000 + i) + ".mg1"), broken_recording());
}

TEST_F(LinuxTerminalTest, KeysWithoutEnterOrEchoAndCtrlC) {
  start();
  ASSERT_TRUE(wait_for("3: Exit\r\n>")) << screen_;
  termios waiting{};
  tcgetattr(terminal_, &waiting);
  EXPECT_EQ(waiting.c_lflag & (ICANON | ECHO), 0u) << "waiting for a key in line mode or with echo";
  type("x");  // no Enter
  ASSERT_TRUE(wait_for("Invalid selection")) << screen_;
  EXPECT_NE(screen_.find(">\r\nInvalid selection\r\n"), std::string::npos)
      << "the key was echoed: " << screen_;
  ASSERT_TRUE(wait_for("Invalid selection\r\n\r\nSaveGame path: NOT FOUND. You must specify it "
                       "manually" + kMenuOnScreen))
      << screen_;
  type("\x03");  // Ctrl-C
  EXPECT_EQ(wait_exit(), 128 + SIGINT);
  termios after{};
  ASSERT_EQ(tcgetattr(terminal_, &after), 0);
  // A new pty starts in line mode with echo; that is how it must be left.
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

// Keys typed faster than the program reads them are each taken in turn.
TEST_F(LinuxTerminalTest, KeysTypedAheadAreKept) {
  write_bytes(root_ / "b.mg1", make_recording(1000, 0, {300}));
  start();
  ASSERT_TRUE(wait_for("3: Exit\r\n>")) << screen_;
  type("13");  // both keys arrive at once
  EXPECT_EQ(wait_exit(), 0) << screen_;
  EXPECT_NE(screen_.find("b.mg1 =>  repaired"), std::string::npos) << screen_;
  EXPECT_EQ(read_bytes(root_ / "b.mg1"), with_field(make_recording(1000, 0, {300}), 300));
}

// A pass that reads ahead leaves no thread and no open file behind it: the
// menu waits for the next key with what it had before the pass.
TEST_F(LinuxTerminalTest, ReadingAheadEndsWithThePass) {
  write_many_broken(root_);
  start(false, "MG1_READ_AHEAD=always");
  ASSERT_TRUE(wait_for("3: Exit\r\n>")) << screen_;
  const std::size_t threads = entries("task"), descriptors = entries("fd");
  type("1");
  ASSERT_TRUE(wait_for(kMenuOnScreen, 2)) << screen_.substr(0, 2000);
  EXPECT_EQ(count("=>  repaired\r\n"), kManyRecordings);
  EXPECT_EQ(entries("task"), threads);
  EXPECT_EQ(entries("fd"), descriptors);
  type("3");
  EXPECT_EQ(wait_exit(), 0);
}

// Ctrl-C in the middle of a pass that reads ahead (the program held up
// writing its lines, which no one reads): the program ends at once, gives
// the terminal back, and every recording is either repaired or as it was.
TEST_F(LinuxTerminalTest, CtrlCDuringAPassThatReadsAhead) {
  write_many_broken(root_);
  start(false, "MG1_READ_AHEAD=always");
  ASSERT_TRUE(wait_for("3: Exit\r\n>")) << screen_;
  type("1");
  // Not read from here on: the pass stops at a full terminal, its
  // read-ahead threads running.
  bool reading_ahead = false;
  for (int i = 0; i < 200 && !reading_ahead; ++i) {
    reading_ahead = entries("task") > 1;
    if (!reading_ahead) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(reading_ahead);
  type("\x03");
  EXPECT_EQ(wait_exit(), 128 + SIGINT);
  termios after{};
  ASSERT_EQ(tcgetattr(terminal_, &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
  const Bytes repaired = with_field(broken_recording(), 3000);
  int as_before = 0, other = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(root_)) {
    if (entry.path().extension() != ".mg1") continue;
    Bytes bytes = read_bytes(entry.path());
    as_before += bytes == broken_recording();
    other += bytes != broken_recording() && bytes != repaired;
  }
  EXPECT_EQ(other, 0);
  EXPECT_GT(as_before, 0) << "the pass ended before Ctrl-C";
}

// An arrow key, a function key and a letter outside ASCII each send several
// bytes; each is one (invalid) key.
TEST_F(LinuxTerminalTest, OneKeypressIsOneKey) {
  start();
  ASSERT_TRUE(wait_for("3: Exit\r\n>")) << screen_;
  int shown = 1;
  for (const char* key : {"\x1b[A", "\x1bOP", "\xc3\xa4", "\x1b[15~"}) {
    type(key);
    ++shown;
    ASSERT_TRUE(wait_for(kMenuOnScreen, shown)) << screen_;
  }
  type("3");
  EXPECT_EQ(wait_exit(), 0);
  EXPECT_EQ(count("Invalid selection"), 4) << screen_;
}

// Ctrl-D ends the menu as the end of piped input does.
TEST_F(LinuxTerminalTest, CtrlDEnds) {
  start();
  ASSERT_TRUE(wait_for("3: Exit\r\n>")) << screen_;
  type("\x04");
  EXPECT_EQ(wait_exit(), 0);
  EXPECT_EQ(count("Invalid selection"), 0) << screen_;
}

// Started with Ctrl-C ignored (nohup, a parent that ignores it), Ctrl-C
// stays ignored.
TEST_F(LinuxTerminalTest, IgnoredCtrlCStaysIgnored) {
  start(true);
  ASSERT_TRUE(wait_for("3: Exit\r\n>")) << screen_;
  type("\x03");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  type("3");
  EXPECT_EQ(wait_exit(), 0) << screen_;
}

// Ctrl-Z and fg in a real shell in tmux: the shell gets a sane terminal
// while the program is stopped, and after fg a key is again taken at once
// and not echoed.
TEST_F(LinuxTerminalTest, CtrlZAndFgInAShell) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  std::string socket = (root_ / "tmux.sock").string();
  auto tmux = [&](const std::string& args) { return tmux_command(socket, args); };
  auto pane = [&] { return tmux_pane(socket, "mg1"); };
  auto wait_pane = [&](const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      if (pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  ASSERT_EQ(tmux("new-session -d -s mg1 -x 120 -y 40 -c '" + root_.string() +
                 "' -e 'PS1=$ ' -e 'WINEPREFIX=" + (root_ / "no-prefix").string() +
                 "' 'bash --norc --noprofile -i'"),
            0);
  tmux("send-keys -t mg1 '" + program_command().back() + "' Enter");
  EXPECT_TRUE(wait_pane("3: Exit\n>")) << pane();
  tmux("send-keys -t mg1 C-z");
  EXPECT_TRUE(wait_pane("Stopped")) << pane();
  tmux("send-keys -t mg1 'fg' Enter");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  tmux("send-keys -t mg1 x");  // no Enter
  EXPECT_TRUE(wait_pane("Invalid selection")) << pane();
  EXPECT_EQ(pane().find(">x"), std::string::npos) << "the key was echoed:\n" << pane();
  tmux("send-keys -t mg1 3");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tmux("send-keys -t mg1 'echo EXIT=$?' Enter");
  EXPECT_TRUE(wait_pane("EXIT=0")) << pane();
  tmux("kill-server");
}

}  // namespace
