// Watching folders for recordings that are written or moved in, telling
// whether another program still has a recording open, and the requests to
// stop (Ctrl-C and the like). One watcher per process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"

// Starts watching the folder at `path`: the entries directly in it, not
// those of its subfolders. The folders are numbered 0, 1, ... in the order
// they were started. False, with the reason in `error`, when the folder
// cannot be watched; running out of the system's watches or watchers is
// said with the setting that raises the limit.
bool watch_folder(const std::wstring& path, std::wstring* error);

enum class WatchEventKind {
  Written,     // `name` was written and closed, moved in whole, or made as a
               // new entry (a link, or a file its maker may still hold; on
               // Windows: created, renamed or written)
  Closed,      // a program closed `name`, which waits (file_use said InUse)
  Lost,        // the system dropped events, or the folder can be entered
               // again: anything in the folder may have changed
  FolderGone,  // the folder was removed or moved away, or its path leads to
               // another folder now; nothing more from it
  Stop,        // the user asked the program to end
  PlaceChanged,  // something changed at a place watch_places watches: `name`
                 // is the path of what changed (an entry of a watched
                 // folder, or the folder itself); empty for a registry key
  ChildEnded,  // run mode: the game started by start_child ended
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

enum class FileUse {
  Free,
  InUse,        // another program has it open; its closes come as Closed
                // events where the system reports them
  InUseUnseen,  // the same, but its closes cannot be reported (the system's
                // watches are used up): look again on a timer
  Unknown,      // whether another program has it open cannot be told here
                // (another account's file, a file system without leases)
  Gone,
};

// Whether another program still has recording `name` of folder `folder`
// (the current folder) open. Nothing is kept open while the file waits, so
// that a second watcher's look is never refused on our account: while
// InUse, a watch on the file reports other programs' closes, and not the
// ones this check itself makes.
FileUse file_use(int folder, const std::wstring& name);

// Lets go of what file_use keeps for a file that waits no longer.
void forget_file_use(int folder, const std::wstring& name);

// Makes watched folder `folder` the current folder: the folder itself, by
// the handle its watch keeps, wherever it has been moved meanwhile. False
// when it cannot be entered (its permissions taken away, or gone).
bool enter_watched_folder(int folder);

// When recording `name` of the current folder last changed, and its size:
// two equal stamps mean the file has not been written in between.
// `age_ms` is the time since that change; `known` is false when the system
// could not say.
struct FileStamp {
  bool known;
  std::int64_t size;
  std::int64_t modified;  // in the system's own units
  std::int64_t age_ms;
};
FileStamp file_stamp(const std::wstring& name);

// Ends the watch of folder `folder` (its number stays taken): one no
// longer to be watched, though it is still there.
void unwatch_folder(int folder);

// Watches the places that tell where the game is, replacing the places of
// the last call: each of `places` for entries made, removed, renamed or
// written (a place that is not a folder, or is not there: the nearest
// folder above it that is), and on Windows each of the registry `keys` (a
// key that is not there: the nearest key above it that is, with its
// subkeys). Changes come as PlaceChanged events. False when some could not
// be watched because the system's watches are used up.
bool watch_places(const std::vector<std::wstring>& places, const std::vector<RegistryKey>& keys);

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
