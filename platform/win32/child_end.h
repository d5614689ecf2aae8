// Windows build: what child_process_win32.cpp shares with the folder watch:
// the game's end, which the watch's completion port is told of.
#pragma once

#include <windows.h>

// From now on the end of `process` ends the current or next
// wait_for_watch_events with a ChildEnded event (at once when it has ended
// already); nullptr: no process, and no such event. Called again before
// the handle is closed.
void forward_child_end(HANDLE process);
