// Watching folders for recordings that are written or moved in, telling
// whether another program still has a recording open, and the requests to
// stop (Ctrl-C and the like). One watcher per process.
#pragma once

#include <string>
#include <vector>

// Starts watching the folder at `path`: the entries directly in it, not
// those of its subfolders. The folders are numbered 0, 1, ... in the order
// they were started. False, with the reason in `error`, when the folder
// cannot be watched; running out of the system's watches or watchers is
// said with the setting that raises the limit.
bool watch_folder(const std::wstring& path, std::wstring* error);

enum class WatchEventKind {
  Written,     // `name` was written and closed, or moved in whole (Windows:
               // created, renamed or written; the writer may still be at it)
  Closed,      // a program closed `name`, which waits (file_use said InUse)
  Lost,        // the system dropped events: anything in the folder may have
               // changed
  FolderGone,  // the folder was removed or moved away; nothing more from it
  Stop,        // the user asked the program to end
};

struct WatchEvent {
  WatchEventKind kind;
  int folder;         // Written, Closed, Lost, FolderGone
  std::wstring name;  // Written, Closed: the entry's name in that folder
};

// Waits, in the system, until events arrive, a stop is asked for, or
// `timeout_ms` milliseconds pass (-1: no limit), and appends the events
// (none after a timeout). Stop comes alone, and once asked for it comes on
// every later call.
void wait_for_watch_events(int timeout_ms, std::vector<WatchEvent>* events);

// How long a file found in use waits before it is looked at again, in
// milliseconds, once it has been found in use `looks` times (1, 2, ...)
// since it was last written or closed; -1: until its next close. Windows
// reports no close, so a file in use is looked at every few seconds for as
// long as it is. Linux reports each close, but a moment before the closing
// program's hold on the file is gone: a file found in use just after a
// close is looked at again a few times within a second, and after that only
// on its next close, so that no timer runs while nothing is pending.
int in_use_retry_ms(int looks);

enum class FileUse { Free, InUse, Gone };

// Whether another program still has recording `name` of folder `folder`
// (the current folder) open. Checking opens and closes nothing that would
// come back as an event while the file waits. While InUse, closes of the
// file come as Closed events where the system reports them.
FileUse file_use(int folder, const std::wstring& name);

// Lets go of what file_use keeps for a file that waits no longer.
void forget_file_use(int folder, const std::wstring& name);

// Ends every watch and lets go of every file kept.
void end_watching();

// From now on Ctrl-C, SIGTERM and SIGHUP (POSIX), or Ctrl-C, Ctrl-Break and
// closing the console window (Windows), ask the program to stop: they end
// the current or next wait_for_watch_events with Stop, never a file's
// repair. Signals the user had set to be ignored stay ignored.
void catch_stop_requests();

// Whether a stop has been asked for since catch_stop_requests, without
// waiting: a long pass asks it between files.
bool stop_requested();
