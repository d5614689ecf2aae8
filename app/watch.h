// Watch mode: repairs each recording of the watched folders as soon as the
// program writing it lets go of it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/folder_watch.h"
#include "platform/registry.h"
#include "repair/repair.h"

// Watches `folders`, or with none every save folder that discovery finds:
// a first pass over each, then each recording written or moved in. Returns
// the exit status: 0 when stopped, 2 when nothing could be watched or
// every folder went away. Each file is repaired as `settings` say.
int run_watch(const std::vector<std::wstring>& folders, const RepairSettings& settings);

// The save folders to watch when none is named: each installation's that
// can be entered, once each.
std::vector<std::wstring> save_folders_to_watch();

// The system services the event handling uses, so that tests can feed it
// events of their own.
struct WatchSystem {
  void (*wait)(int timeout_ms, std::vector<WatchEvent>* events);
  FileUse (*file_use)(int folder, const std::wstring& name);
  void (*forget)(int folder, const std::wstring& name);
  bool (*enter)(int folder);     // enter_watched_folder
  FileStamp (*stamp)(const std::wstring& name);
  int (*retry_ms)(int looks);    // in_use_retry_ms
  std::int64_t (*now_ms)();      // a clock that only goes forward
  bool (*stop_requested)();      // asked between files
  // show_desktop_notice
  void (*notice)(const std::wstring& summary, const std::wstring& body);
};

// The real services.
WatchSystem system_watch();

// With several folders each line names its folder: "FOLDER/name => ...",
// with the separator the folder's own path uses.
std::wstring label_for(const std::wstring& path);

struct WatchedFolder {
  std::wstring path;   // full path, entered before each of its files
  std::wstring label;  // what its lines start with: empty for one folder
  bool alive;
};

// A file looked at again later: one that another program still has open,
// one whose holders cannot be known and that has not been quiet long
// enough, or one still without its marker that may be only half written.
// When to look at it again (-1: at its next event), how many looks in a row
// since it was last written or closed have found it in use, and when an
// event last came for it (-1: none since it waits).
using WaitingKey = std::pair<int, std::wstring>;
struct Waiting {
  std::int64_t due = -1;
  int looks = 0;
  std::int64_t last_event = -1;
  int failures = 0;  // repairs in a row that could not open or write it
};

// How long a file must have been left alone before it is written when no
// one can tell whether another program has it open, and before a file
// without its marker is said to be no recording: a game writing piece by
// piece closes it between pieces.
constexpr std::int64_t kQuietBeforeWriteMs = 3000;
constexpr std::int64_t kQuietBeforeScanErrorMs = 2000;
// Files in use whose closes the system cannot report are looked at again
// this often, once the looks after their last event are over.
constexpr int kUnseenRetryMs = 2000;
// At most one desktop notice this often; those that come meanwhile are told
// with the next.
constexpr std::int64_t kNoticeEveryMs = 3000;

// A file that could not be opened or written although no one seemed to
// hold it is tried again after these times before the failure is said:
// another watcher may have held it for a moment.
constexpr int kAfterFailureMs[] = {10, 100, 1000};

// Watch mode with no folder named follows the game: the save folders that
// discovery finds, as they come and go. What it last found, and what has
// changed since at the places discovery looks at.
struct Following {
  bool on = false;
  std::vector<Registry> registries;
  std::vector<std::wstring> game_paths;  // by registry; empty: none there
  std::vector<std::wstring> places;      // discovery's, as last looked for
  bool changed_all = false;              // the prefixes may be others now
  bool changed_folders = false;          // a save folder may have appeared
  bool changed_keys = false;             // a registry key of the game's changed
  std::set<std::string> changed_registries;  // prefixes whose registry changed
  std::int64_t look_due = -1;            // -1: nothing to look at again
  std::int64_t first_change = -1;        // of the changes not yet looked at
  std::int64_t timer_due = -1;           // watches used up: a look every while
  std::vector<int> to_pass;              // folders watched, not yet passed over
};

// A change at a place settles (Wine writes a registry file several times in
// a row) before discovery looks again: this long after the last change, and
// at most this long after the first.
constexpr std::int64_t kSettleMs = 500;
constexpr std::int64_t kSettleAtMostMs = 2000;
// With the system's watches used up, discovery looks again this often.
constexpr std::int64_t kUnwatchedLookMs = 5 * 60 * 1000;

struct WatchState {
  // Where the program stands between looks: never in a watched folder,
  // which it would keep from being removed (Windows) or from being seen
  // removed (Linux).
  std::wstring home;
  std::vector<WatchedFolder> folders;
  std::map<WaitingKey, Waiting> waiting;
  // Files said to be without a marker, with the stamp they had then: said
  // again only once they have changed.
  std::map<WaitingKey, std::pair<std::int64_t, std::int64_t>> said_unfinished;
  Following follow;
  // Desktop notices: when the last was shown, and how many came since
  // without one of their own (told with the next).
  std::int64_t last_notice_ms = -1;
  int notices_held = 0;
  // What the command line asks of each repair: check only, verbose.
  RepairSettings settings{false, false};
  // Run mode (--run): standard output and the stop signals are the game's.
  // No "Ctrl-C to stop", no line for a sound file even with -v, and no stop
  // but the game's end.
  bool running_a_game = false;
};

// What a change at `path`, one of discovery's places, means for it: which
// registry to read again, whether the prefixes must be looked for again, or
// whether only the save folders may have changed; a change that means
// nothing (a recording written in an install folder) is passed over. The
// look comes once the changes have settled.
void note_place_change(Following* follow, std::int64_t now, const std::wstring& path);

// Starts following the game: discovery's places watched, and its save
// folders watched and said (or that it waits for one), not passed over
// yet.
void start_following(WatchState* state, const WatchSystem& sys);

// Passes over the folders watched since the last pass, until a stop is
// asked for.
void pass_over_new_folders(WatchState* state, const WatchSystem& sys);

// Looks again where the changes noted are, and watches the save folders
// found now: new ones said and passed over, ones no longer found let go.
void follow_changes(WatchState* state, const WatchSystem& sys);

// When discovery is to look again: -1 when nothing waits for it.
std::int64_t follow_due(const Following& follow);

// What --watch does before its loop, for watch mode and run mode alike:
// enters `paths` to know them, starts watching each, prints a "watching"
// line for each and makes the first pass over them. Returns 0, or 2 when
// they could not all be watched (said on standard error).
int begin_watch(const std::vector<std::wstring>& paths, WatchState* state);

// Checks one recording of watched folder `folder` and repairs it when no
// other program has it open; prints its line unless it was found sound
// (verbose: then too). A file in use waits, silently.
void look_at_file(WatchState* state, const WatchSystem& sys, int folder,
                  const std::wstring& name);

// look_at_file over every recording of the folder, and over its waiting
// files that are no longer listed, until a stop is asked for.
void look_at_folder(WatchState* state, const WatchSystem& sys, int folder);

// Acts on one event. False when the program is to end: a stop, or no
// folder left.
bool handle_watch_event(WatchState* state, const WatchSystem& sys, const WatchEvent& event);

// Looks again at the waiting files whose time has come, until a stop is
// asked for.
void retry_due_files(WatchState* state, const WatchSystem& sys);

// How long to wait for events before a waiting file is due: -1 while none
// waits on a timer.
int next_wait_ms(const WatchState& state, std::int64_t now);

// Waits for and handles events until a stop (0) or until no folder is left
// (2).
int watch_loop(WatchState* state, const WatchSystem& sys);
