// Who owns which signal in each mode (platform/posix/signals.cpp), seen in
// the dispositions and the mask a process really has: each case runs in a
// child of its own, so that the test process keeps its signals.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "platform/posix/signals.h"
#include "tests/test_support.h"

namespace {

struct Watched {
  int number;
  const char* name;
};
const Watched kWatched[] = {{SIGINT, "INT"},   {SIGTERM, "TERM"}, {SIGHUP, "HUP"},
                            {SIGQUIT, "QUIT"}, {SIGTSTP, "TSTP"}, {SIGPIPE, "PIPE"},
                            {SIGIO, "IO"},     {SIGCHLD, "CHLD"}};

// Each signal the program may touch: "-" at its default, "ignored",
// "caught", with " blocked" when the mask holds it.
std::string dispositions() {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  std::string text;
  for (const Watched& s : kWatched) {
    struct sigaction action {};
    sigaction(s.number, nullptr, &action);
    text += std::string(s.name) + ":";
    text += action.sa_handler == SIG_DFL ? "-" : action.sa_handler == SIG_IGN ? "ignored" : "caught";
    if (sigismember(&mask, s.number) == 1) text += " blocked";
    text += " ";
  }
  return text;
}

// Where the child writes what it saw.
int report_fd = -1;
void report(const std::string& text) { (void)!write(report_fd, text.data(), text.size()); }

// Runs `body` in a child started as a shell starts a program (every
// watched signal at its default and unblocked; SIGHUP ignored with
// `nohup`), the program's start taken first. Returns what it reported, and
// its wait status in `status`.
std::string in_child(bool nohup, const std::function<void()>& body, int* status = nullptr) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_ends[0]);
    report_fd = pipe_ends[1];
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const Watched& s : kWatched) signal(s.number, SIG_DFL);
    if (nohup) signal(SIGHUP, SIG_IGN);
    take_signals_at_start();
    body();
    _exit(0);
  }
  close(pipe_ends[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(pipe_ends[0]);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  if (status != nullptr) *status = wait_status;
  return text;
}

bool give_back_said() {
  report("terminal given back;");
  return true;
}
void take_again_said() { report("terminal taken again;"); }

void enter_batch() {}
void enter_batch_after_a_lease() { ignore_lease_breaks(); }
void enter_menu() { take_signals_for_key(give_back_said, take_again_said); }
void enter_menu_and_leave() {
  take_signals_for_key(give_back_said, take_again_said);
  give_back_signals_after_key();
}
void enter_watch() { take_stop_signals(); }
void enter_run() {
  sigset_t before;
  hold_signals_for_game(&before);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}
void enter_run_without_pidfd() {
  enter_run();
  report_child_end_to(report_fd);
}

struct ModeCase {
  const char* name;
  void (*enter)();
  bool nohup;
  const char* dispositions;
};

class SignalModeTest : public ::testing::TestWithParam<ModeCase> {};

// What each mode holds once it is entered: nothing but SIGPIPE in batch
// mode, the terminal's signals while the menu awaits a key (and nothing
// after), the stop signals blocked in watch mode, the stop signals passed
// on in run mode; a signal ignored at the start stays ignored in each.
TEST_P(SignalModeTest, HoldsOnlyItsOwnSignals) {
  std::string seen = in_child(GetParam().nohup, [] {
    GetParam().enter();
    report(dispositions());
  });
  EXPECT_EQ(seen, GetParam().dispositions);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SignalModeTest,
    ::testing::Values(
        ModeCase{"batch", enter_batch, false,
                 "INT:- TERM:- HUP:- QUIT:- TSTP:- PIPE:ignored IO:- CHLD:- "},
        ModeCase{"batch_after_a_lease", enter_batch_after_a_lease, false,
                 "INT:- TERM:- HUP:- QUIT:- TSTP:- PIPE:ignored IO:ignored CHLD:- "},
        ModeCase{"menu_awaiting_a_key", enter_menu, false,
                 "INT:caught TERM:caught HUP:caught QUIT:caught TSTP:caught PIPE:ignored IO:- "
                 "CHLD:- "},
        ModeCase{"menu_awaiting_a_key_nohup", enter_menu, true,
                 "INT:caught TERM:caught HUP:ignored QUIT:caught TSTP:caught PIPE:ignored IO:- "
                 "CHLD:- "},
        ModeCase{"menu_after_the_key", enter_menu_and_leave, false,
                 "INT:- TERM:- HUP:- QUIT:- TSTP:- PIPE:ignored IO:- CHLD:- "},
        ModeCase{"menu_after_the_key_nohup", enter_menu_and_leave, true,
                 "INT:- TERM:- HUP:ignored QUIT:- TSTP:- PIPE:ignored IO:- CHLD:- "},
        ModeCase{"watch", enter_watch, false,
                 "INT:caught blocked TERM:caught blocked HUP:caught blocked QUIT:- TSTP:- "
                 "PIPE:ignored IO:- CHLD:- "},
        ModeCase{"watch_nohup", enter_watch, true,
                 "INT:caught blocked TERM:caught blocked HUP:ignored QUIT:- TSTP:- "
                 "PIPE:ignored IO:- CHLD:- "},
        ModeCase{"run", enter_run, false,
                 "INT:caught TERM:caught HUP:caught QUIT:- TSTP:- PIPE:ignored IO:- CHLD:- "},
        ModeCase{"run_nohup", enter_run, true,
                 "INT:caught TERM:caught HUP:ignored QUIT:- TSTP:- PIPE:ignored IO:- CHLD:- "},
        ModeCase{"run_without_pidfd", enter_run_without_pidfd, false,
                 "INT:caught TERM:caught HUP:caught QUIT:- TSTP:- PIPE:ignored IO:- "
                 "CHLD:caught "}),
    CaseName());

// The menu: Ctrl-C gives the terminal back, then ends the program by the
// same signal, as the shell expects.
TEST(SignalsTest, MenuGivesTheTerminalBackOnCtrlC) {
  int status = 0;
  std::string seen = in_child(false, [] {
    enter_menu();
    raise(SIGINT);
    report("still running");
  }, &status);
  EXPECT_EQ(seen, "terminal given back;");
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
}

// The menu: Ctrl-Z gives the terminal back while stopped, and fg takes it
// again; the key wait goes on.
TEST(SignalsTest, MenuGivesTheTerminalBackWhileStopped) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // A group of its own whose parent (the test) is in another group of the
    // same session: the kernel stops no process of an orphaned group, as the
    // test's own may be (started by a script with no terminal).
    setpgid(0, 0);
    close(pipe_ends[0]);
    report_fd = pipe_ends[1];
    signal(SIGTSTP, SIG_DFL);
    take_signals_at_start();
    enter_menu();
    raise(SIGTSTP);
    report("continued;");
    _exit(0);
  }
  close(pipe_ends[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  EXPECT_TRUE(WIFSTOPPED(status)) << status;
  kill(pid, SIGCONT);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string seen;
  char buffer[256];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    seen.append(buffer, static_cast<std::size_t>(n));
  close(pipe_ends[0]);
  EXPECT_EQ(seen, "terminal given back;terminal taken again;continued;");
}

// Watch mode: a stop signal sent while a file is at hand ends nothing; it
// waits, is seen when asked, and is taken in the wait.
TEST(SignalsTest, WatchStopWaitsForTheWait) {
  int status = 0;
  std::string seen = in_child(false, [] {
    enter_watch();
    raise(SIGTERM);
    report(std::string("sent ") + (stop_signal_sent() ? "yes" : "no") + ", taken " +
           (stop_signal_taken() ? "yes" : "no") + "; ");
    sigsuspend(wait_mask());
    report(std::string("after the wait taken ") + (stop_signal_taken() ? "yes" : "no"));
  }, &status);
  EXPECT_EQ(seen, "sent yes, taken no; after the wait taken yes");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Batch mode: a reader gone from the pipe is a failed write, not the end.
TEST(SignalsTest, BatchOutlivesAClosedPipe) {
  int status = 0;
  std::string seen = in_child(false, [] {
    int ends[2];
    if (pipe(ends) != 0) return;
    close(ends[0]);
    bool failed = write(ends[1], "x", 1) < 0 && errno == EPIPE;
    report(failed ? "write failed" : "written");
  }, &status);
  EXPECT_EQ(seen, "write failed");
  EXPECT_TRUE(WIFEXITED(status)) << status;
}

// Run mode: the game gets the mask and dispositions the program started
// with, SIGPIPE at its default again, a signal ignored at the start still
// ignored. Those caught here go back to their default at the exec.
TEST(SignalsTest, GameGetsTheSignalsAsStarted) {
  std::string seen = in_child(true, [] {
    enter_run();
    give_signals_as_started();
    report(dispositions());
  });
  EXPECT_EQ(seen, "INT:caught TERM:caught HUP:ignored QUIT:- TSTP:- PIPE:- IO:- CHLD:- ");
}

}  // namespace
