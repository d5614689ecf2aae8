// POSIX build: the one owner of the program's signal dispositions. Every
// other file asks here instead of calling sigaction itself. Who owns which
// signal, in each mode, and when:
//
//   SIGPIPE   every mode, from the start: ignored, so that a reader gone
//             from the output pipe is a write error, not the program's end.
//   SIGIO     every mode, from the first write lease on: ignored, as the
//             lease's notice to let go (the lease lasts a moment).
//   SIGINT, SIGTERM, SIGHUP
//             menu: while a key is awaited, the terminal is given back and
//               the program dies of the signal; as started otherwise.
//             watch: from catch_stop_requests to the end, a request to stop
//               between two files; blocked outside the wait for events.
//             run (--run): from start_child to the end, passed on to the
//               game (unless the kernel sent it to the whole group).
//             batch: as started.
//   SIGQUIT   menu, while a key is awaited: the terminal given back, as
//             above. As started otherwise.
//   SIGTSTP   menu, while a key is awaited: the terminal given back while
//             stopped (Ctrl-Z), taken raw again on fg. As started otherwise.
//   SIGCHLD   run mode, where pidfds are refused: the game's end written
//             into a pipe. As started otherwise.
//
// A signal ignored when the program was started (nohup, a parent that
// ignores Ctrl-C) stays ignored in every mode. The game started in run mode
// gets the mask and dispositions the program was started with. Threads
// other than the main thread take no signal: the read-ahead blocks them all
// on its threads (read_ahead_posix.cpp).
#pragma once

#include <signal.h>     // sigset_t
#include <sys/types.h>  // pid_t

// Keeps the signal mask and dispositions the program was started with,
// then ignores SIGPIPE. First thing in main, before anything changes them.
void take_signals_at_start();

// The mode a signal is taken for, and what it does then.
enum class SignalMode { Batch, Menu, Watch, Run };
enum class SignalRole {
  AsStarted,         // the program does not touch it
  Ignored,           // SIGPIPE, SIGIO
  GiveTerminalBack,  // the terminal as it was, then the signal's default
  SuspendTerminal,   // the terminal as it was while stopped, raw again after
  StopBetweenFiles,  // a stop request, asked between files
  PassOnToGame,      // sent on to the game
  GameEnded,         // the game's end, where no pidfd tells it
};

// What `signal_number` does in `mode` while the mode holds it (the menu: a
// key awaited; watch and run: once watching or the game started).
SignalRole signal_role(SignalMode mode, int signal_number);

// Whether `signal_number` was ignored when the program was started, or is
// now: it is left so.
bool signal_left_ignored(int signal_number);

// The write lease's: SIGIO ignored from the first lease on.
void ignore_lease_breaks();

// The menu's, while a key is awaited on a raw terminal. `give_back` puts the
// terminal back as it was and says whether it had been taken; `take_again`
// makes it raw again after fg. Both run in a signal handler.
void take_signals_for_key(bool (*give_back)(), void (*take_again)());
// Every disposition as it was before take_signals_for_key.
void give_back_signals_after_key();

// Watch mode's: from now on SIGINT, SIGTERM and SIGHUP ask the program to
// stop, and stay blocked but while wait_mask says.
void take_stop_signals();
// The mask for the wait for events, with the stop signals unblocked; null
// while they are not taken.
const sigset_t* wait_mask();
// Whether a stop signal has been taken in the wait.
bool stop_signal_taken();
// Whether one has been taken, or is pending while blocked.
bool stop_signal_sent();

// Run mode's: blocks SIGINT, SIGTERM, SIGHUP and SIGCHLD (the mask before
// in `before`) and from now on passes the first three on to the game, once
// it is named by pass_signals_to.
void hold_signals_for_game(sigset_t* before);
// The game to pass them on to; 0: none (it has ended).
void pass_signals_to(pid_t pid);
// Where pidfds are refused: SIGCHLD writes a byte into `fd`; -1: nowhere
// any more.
void report_child_end_to(int fd);
// In the child, between fork and exec: the dispositions the program has
// ignored set back to their default, unless ignored at the start, and the
// mask as at the start. The kernel puts caught signals back at exec.
void give_signals_as_started();
