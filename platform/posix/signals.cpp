// POSIX build: every signal disposition the program sets, and why
// (signals.h has the table of who owns which signal, and when).
#include "platform/posix/signals.h"

#include <signal.h>  // sigaction, sigprocmask, sigpending, raise, kill
#include <unistd.h>  // write

#include <cerrno>

namespace {

// The signal state the program was started with, which the game gets.
sigset_t mask_at_start;
sigset_t ignored_at_start;
bool kept = false;

void keep_signals_as_started() {
  ::sigprocmask(SIG_BLOCK, nullptr, &mask_at_start);
  sigemptyset(&ignored_at_start);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    struct sigaction action {};
    if (::sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
      sigaddset(&ignored_at_start, signal_number);
  }
  kept = true;
}

bool ignore(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  return ::sigaction(signal_number, &action, nullptr) == 0;
}

// Sets `handler` for `signal_number` unless it is left ignored; false when
// it is not set.
bool catch_signal(int signal_number, void (*handler)(int), struct sigaction* previous) {
  struct sigaction before {};
  if (::sigaction(signal_number, nullptr, &before) != 0) return false;
  if (previous != nullptr) *previous = before;
  if (signal_left_ignored(signal_number)) return false;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  return ::sigaction(signal_number, &action, nullptr) == 0;
}

// The menu: the terminal is raw while a key is awaited, and these signals
// must not leave it so.
const int kKeySignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr int kKeySignalCount = sizeof kKeySignals / sizeof kKeySignals[0];
struct sigaction before_key[kKeySignalCount];
bool taken_for_key[kKeySignalCount];
bool (*give_terminal_back)() = nullptr;
void (*take_terminal_again)() = nullptr;

// Ctrl-C, a hang-up or a kill: the terminal back, then the program dies of
// the same signal.
void give_back_and_reraise(int signal_number) {
  give_terminal_back();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Ctrl-Z: the shell gets its terminal back as it was while the program is
// stopped; on `fg` the key is awaited raw again.
void suspend(int) {
  int saved_errno = errno;
  bool was_raw = give_terminal_back();
  struct sigaction ours {};
  ::sigaction(SIGTSTP, nullptr, &ours);
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  ::raise(SIGTSTP);  // stops here until continued
  ::sigaction(SIGTSTP, &ours, nullptr);
  if (was_raw) take_terminal_again();
  errno = saved_errno;
}

// Watch mode: Ctrl-C, SIGTERM and SIGHUP ask for a stop, which ends a wait,
// never a write.
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t stop_asked = 0;
sigset_t mask_while_waiting;
sigset_t stop_signals;  // those taken: blocked, and pending once sent
bool stop_signals_taken = false;

void ask_to_stop(int) { stop_asked = 1; }

// Run mode: the game, and where its end is told without a pidfd.
volatile sig_atomic_t game_pid = 0;
volatile sig_atomic_t child_end_pipe = -1;

// A signal sent to this program goes on to the game. One the kernel sent
// (Ctrl-C or a hang-up on the terminal) went to the whole process group,
// the game included: passing it on would deliver it twice.
void pass_on(int signal_number, siginfo_t* info, void*) {
  if (game_pid > 0 && (info == nullptr || info->si_code != SI_KERNEL))
    ::kill(static_cast<pid_t>(game_pid), signal_number);
}

void child_changed(int) {
  int saved = errno;
  char byte = 0;
  if (child_end_pipe >= 0) (void)!::write(child_end_pipe, &byte, 1);
  errno = saved;
}

}  // namespace

void take_signals_at_start() {
  // Before anything changes them: a game started by run mode gets the
  // signal mask and dispositions this program was started with.
  keep_signals_as_started();
  // Output into a pipe whose reader has gone (`mg1repair DIR | head -1`) is
  // a write error like any other: every file is still done, and the run
  // ends with the error said and status 2, instead of being killed between
  // two files.
  ignore(SIGPIPE);
}

SignalRole signal_role(SignalMode mode, int signal_number) {
  if (signal_number == SIGPIPE || signal_number == SIGIO) return SignalRole::Ignored;
  bool stop = signal_number == SIGINT || signal_number == SIGTERM || signal_number == SIGHUP;
  switch (mode) {
    case SignalMode::Batch:
      break;
    case SignalMode::Menu:
      if (stop || signal_number == SIGQUIT) return SignalRole::GiveTerminalBack;
      if (signal_number == SIGTSTP) return SignalRole::SuspendTerminal;
      break;
    case SignalMode::Watch:
      if (stop) return SignalRole::StopBetweenFiles;
      break;
    case SignalMode::Run:
      if (stop) return SignalRole::PassOnToGame;
      if (signal_number == SIGCHLD) return SignalRole::GameEnded;
      break;
  }
  return SignalRole::AsStarted;
}

bool signal_left_ignored(int signal_number) {
  if (kept && sigismember(&ignored_at_start, signal_number) == 1) return true;
  struct sigaction now {};
  return ::sigaction(signal_number, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

void ignore_lease_breaks() {
  static const bool ignored = ignore(SIGIO);
  (void)ignored;
}

void take_signals_for_key(bool (*give_back)(), void (*take_again)()) {
  give_terminal_back = give_back;
  take_terminal_again = take_again;
  for (int i = 0; i < kKeySignalCount; ++i) {
    int signal_number = kKeySignals[i];
    bool suspends = signal_role(SignalMode::Menu, signal_number) == SignalRole::SuspendTerminal;
    taken_for_key[i] = catch_signal(signal_number, suspends ? suspend : give_back_and_reraise,
                                    &before_key[i]);
  }
}

void give_back_signals_after_key() {
  for (int i = 0; i < kKeySignalCount; ++i) {
    if (taken_for_key[i]) ::sigaction(kKeySignals[i], &before_key[i], nullptr);
    taken_for_key[i] = false;
  }
}

void take_stop_signals() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal_number : kStopSignals) {
    if (signal_role(SignalMode::Watch, signal_number) != SignalRole::StopBetweenFiles) continue;
    if (catch_signal(signal_number, ask_to_stop, nullptr)) sigaddset(&blocked, signal_number);
  }
  ::sigprocmask(SIG_BLOCK, &blocked, &mask_while_waiting);
  stop_signals = blocked;
  stop_signals_taken = true;
}

const sigset_t* wait_mask() { return stop_signals_taken ? &mask_while_waiting : nullptr; }

bool stop_signal_taken() { return stop_asked != 0; }

bool stop_signal_sent() {
  if (stop_asked) return true;
  if (!stop_signals_taken) return false;
  // Blocked outside the wait, a stop signal sent meanwhile stays pending,
  // for the process or for this thread alike.
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  for (int signal_number : kStopSignals)
    if (sigismember(&stop_signals, signal_number) == 1 && sigismember(&pending, signal_number) == 1)
      return true;
  return false;
}

void hold_signals_for_game(sigset_t* before) {
  if (!kept) keep_signals_as_started();
  // A signal that comes before the game's number is known waits, and is
  // then passed on; so does the game's end, should it come at once.
  sigset_t held;
  sigemptyset(&held);
  for (int signal_number : kStopSignals) sigaddset(&held, signal_number);
  sigaddset(&held, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &held, before);
  for (int signal_number : kStopSignals) {
    // Ignored as it was started (nohup): the game ignores it too.
    if (signal_role(SignalMode::Run, signal_number) != SignalRole::PassOnToGame ||
        signal_left_ignored(signal_number))
      continue;
    struct sigaction action {};
    action.sa_sigaction = pass_on;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
  }
}

void pass_signals_to(pid_t pid) { game_pid = pid; }

void report_child_end_to(int fd) {
  bool first = child_end_pipe < 0 && fd >= 0;
  child_end_pipe = fd;
  if (!first || signal_role(SignalMode::Run, SIGCHLD) != SignalRole::GameEnded) return;
  struct sigaction action {};
  action.sa_handler = child_changed;
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGCHLD, &action, nullptr);
}

void give_signals_as_started() {
  // Caught signals go back to their default at exec, the C library's own
  // included; ignored ones stay ignored, so those ignored here but not at
  // the start (SIGPIPE) are set back.
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    struct sigaction action {};
    if (sigismember(&ignored_at_start, signal_number) == 1) continue;
    if (::sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler != SIG_IGN) continue;
    action.sa_handler = SIG_DFL;
    ::sigaction(signal_number, &action, nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &mask_at_start, nullptr);
}
