// Runs the built program as a user would: its own process, real folders,
// and its exact output bytes. POSIX hosts only; the Windows build is run
// from here through Wine.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct ProgramRun {
  std::string out;          // standard output, byte for byte
  std::string err;          // standard error
  int status = -1;          // exit status, or 128 + signal
  long peak_memory_kb = 0;  // the child's peak resident set
};

// The command that runs the program under test: MG1_PROGRAM (this build's
// own program when unset), through Wine when it is a Windows .exe.
std::vector<std::string> program_command();

// Runs `command` with `args` in folder `cwd`, feeding `input` to its standard
// input and then closing it. `env` entries ("NAME=value") are added to the
// environment. Gives up, killing the child, after `timeout_seconds`.
ProgramRun run_process(const std::vector<std::string>& command,
                       const std::vector<std::string>& args, const std::string& cwd,
                       const std::string& input = std::string(),
                       const std::vector<std::string>& env = {},
                       int timeout_seconds = 120);

// run_process with program_command().
ProgramRun run_program(const std::vector<std::string>& args, const std::string& cwd,
                       const std::string& input = std::string(),
                       const std::vector<std::string>& env = {});

// A process left running while the test goes on, its output going to files.
struct BackgroundRun {
  int pid = -1;  // also its process group
  std::string out_path;
  std::string err_path;
};

// Starts `command` with `args` in `cwd`, standard input empty, standard
// output and error into `out_path` and `err_path`. Killed after
// `timeout_seconds` if it is still running then.
BackgroundRun start_in_background(const std::vector<std::string>& command,
                                  const std::vector<std::string>& args, const std::string& cwd,
                                  const std::string& out_path, const std::string& err_path,
                                  const std::vector<std::string>& env = {});

// start_in_background, but with standard output into a pipe that holds
// little (a page), whose reading end is handed back in `out_fd` for the
// caller to read and close. A program that writes more than the pipe holds
// waits in its write until the caller reads.
BackgroundRun start_with_output_pipe(const std::vector<std::string>& command,
                                     const std::vector<std::string>& args, const std::string& cwd,
                                     const std::string& err_path, int* out_fd,
                                     const std::vector<std::string>& env = {});

// Sends `signal_number` to the process (0: none) and waits for it to end,
// for at most `timeout_seconds`, after which its group is killed. Returns
// the exit status, or 128 + signal.
int end_background(BackgroundRun* run, int signal_number, int timeout_seconds = 60);

// Asks `done` again every few milliseconds until it says true or
// `timeout_seconds` have passed; returns its last answer. For waiting on
// another process, never for measuring it.
bool eventually(const std::function<bool()>& done, int timeout_seconds = 60);

// A tmux server of the test's own, at socket file `socket`: runs tmux
// command `args` (its output dropped) and returns its status; and the text
// that window `target` shows now.
int tmux_command(const std::string& socket, const std::string& args);
std::string tmux_pane(const std::string& socket, const std::string& target);

// Waits until no other test process holds the lock file `path` (made if
// missing), then holds it: tests that share one Wine prefix (its server,
// its registry, the program's log in it) run one at a time even when CTest
// runs tests side by side. Returns the lock's descriptor for
// let_go_of_lock; -1 if it could not be had.
int hold_lock(const std::string& path);
void let_go_of_lock(int fd);

// Clock ticks (user and system) that process `pid` has used, from /proc.
long cpu_ticks(int pid);

// A whole file as bytes, empty when it cannot be read.
std::string read_text(const std::string& path);

// True when the program under test is the Windows build.
bool testing_windows_build();

// `text` with its line ends as the build under test writes them: CR LF on
// Windows.
std::string lines(const std::string& text);

// The lines of `out` without their ends, LF or CR LF.
std::vector<std::string> output_lines(const std::string& out);

// A scratch folder per test, root_, open to every user; skips the test when
// the Windows program under test has not been built.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path root_;
};

// What only one build has: Unix names, signals, terminals and Wine prefixes
// seen from Linux; Windows sharing modes, code pages, the pause and the
// registry. CTest registers suites named Linux... only against the Linux
// program and suites named Windows... only against the .exe
// (tests/CMakeLists.txt), so that a skipped test means a missing tool. Run
// by hand against the other build, they skip and say why.
template <class Fixture>
class LinuxOnly : public Fixture {
 protected:
  void SetUp() override {
    if (testing_windows_build()) GTEST_SKIP() << "tests what only the Linux program has";
    Fixture::SetUp();
  }
};

template <class Fixture>
class WindowsOnly : public Fixture {
 protected:
  void SetUp() override {
    if (!testing_windows_build()) GTEST_SKIP() << "tests what only the Windows program has";
    Fixture::SetUp();
  }
};

using LinuxProgramTest = LinuxOnly<ProgramTest>;
using WindowsProgramTest = WindowsOnly<ProgramTest>;
