// Running the game's command for run mode (--run): one child process,
// started as the launcher gave it, and waited for.
#pragma once

#include <string>
#include <vector>


// Starts `command`: its first word is the program, the rest its arguments
// exactly as given (no shell). It gets this program's environment and
// standard input, output and error, and none of this program's own
// descriptors or handles. POSIX: the program is looked for on PATH when it
// has no slash; the game gets the signal mask and dispositions this program
// was started with, and from then on SIGINT, SIGTERM and SIGHUP sent to
// this program are passed on to it. Windows: the system looks for the
// program and the words become one command line by its quoting rules;
// there are no signals to pass on, and Ctrl-C reaches a game that shares
// the console by itself. Its end wakes wait_for_watch_events with a
// ChildEnded event. False, with the reason in `error` and the status a
// shell would give in `status` (127 when the program is not found, 126 when
// it cannot be run), when it cannot be started.
bool start_child(const std::vector<std::wstring>& command, std::wstring* error, int* status);

// Waits for the child to end (at once when it has) and returns its status
// as shells give it: its exit status, or 128 + the signal that ended it
// (POSIX); its exit code (Windows).
int wait_for_child();
