// Running the game's command for run mode (--run): one child process,
// started as the launcher gave it, waited for, and the Wine prefix the
// launcher says the game runs in. Linux only; the Windows build says it is
// not available.
#pragma once

#include <string>
#include <vector>


// Starts `command`: its first word is the program, looked for on PATH when
// it has no slash, the rest its arguments exactly as given (no shell). It
// gets this program's environment, standard input, output and error, and
// the signal mask and dispositions this program was started with; none of
// this program's own descriptors. From then on SIGINT, SIGTERM and SIGHUP
// sent to this program are passed on to it, and its end wakes
// wait_for_watch_events with a ChildEnded event. False, with the reason in
// `error` and the status a shell would give in `status` (127 when the
// program is not found, 126 when it cannot be run), when it cannot be
// started.
bool start_child(const std::vector<std::wstring>& command, std::wstring* error, int* status);

// Waits for the child to end (at once when it has) and returns its status
// as shells give it: its exit status, or 128 + the signal that ended it.
int wait_for_child();
