// Windows build: the one owner of console control events (Ctrl-C,
// Ctrl-Break, closing the console window, logging off, shutting down), the
// Windows twin of platform/posix/signals.h. Batch mode and the menu leave
// them to the system, which ends the process; watch mode takes them, from
// catch_stop_requests on, as a request to stop between two files; run mode
// leaves Ctrl-C and Ctrl-Break to the game and waits for its end.
#pragma once

#include <windows.h>

// The event a console control event sets once taken: manual reset, made on
// the first call. Watch mode waits on it and asks it between files.
HANDLE the_stop_event();

// From now on each console control event sets the stop event instead of
// ending the process.
void take_console_control_events();

// Run mode, once the game has started: Ctrl-C and Ctrl-Break reach the game
// by themselves when it shares the console, and it decides; this program
// stays for its end and the last pass. Closing the console window, logging
// off and shutting down hold the handler's thread while the main thread
// waits for the game, until the system ends the process. The handler is
// not inherited: the game handles its events as it would alone.
void leave_console_breaks_to_the_game();
