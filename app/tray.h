// The notification-area program (mg1repair-tray.exe), what of it is the same
// on every system: its command line, what its tooltip and its menu's first
// line say, which of watch mode's lines call for a balloon and how several
// become one, its log and the log's roll-over, and the text of its start at
// log-on. The window, the icon and the registry are the platform's
// (platform/win32/tray_win32.h).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/command_line.h"  // quote_argument

// What the command line asks for.
enum class TrayAction { Watch, Quit, AutostartOn, AutostartOff, Help, Version, Run };

struct TrayCommandLine {
  TrayAction action = TrayAction::Watch;
  std::vector<std::wstring> folders;  // Watch: those named; none: follow the game
  std::vector<std::wstring> command;  // Run: the game's command, as given
};

// Reads `args` (without the program's own name). Every word after --run
// (and a "--" right after it) is the game's. False, with the reason in
// `error`, for an unknown option, a wrong --autostart word, or --run with
// no command or after a folder.
bool parse_tray_command_line(const std::vector<std::wstring>& args, TrayCommandLine* line,
                             std::wstring* error);

// The usage text of --help.
extern const wchar_t kTrayUsage[];

// What the icon shows, gathered from watch mode's lines as they come.
struct TrayView {
  std::vector<std::wstring> folders;  // watched now, in the order said
  bool waiting = false;               // for the game's save folder
  std::wstring last_repaired;         // the file's name, as its line gave it
  std::time_t last_repaired_at = 0;
  std::wstring log_error;             // why the log cannot be written; empty: it can
};

// The notices a balloon tells of, gathered until it is shown.
struct PendingNotices {
  int cannot_write = 0;
  int cannot_open = 0;
  int scan_errors = 0;
  int folders_gone = 0;
  bool started = false;       // the first start, or a second start told
  std::wstring first_problem;  // the first problem's line, said alone
  std::int64_t first_ms = -1;  // when the first came; -1: none pending
};

// Notices that come within this long of the first become one balloon.
constexpr std::int64_t kGatherNoticesMs = 3000;

// Takes one line of watch mode's output (without its line end): the
// folders watched, the recording repaired last (at `now`), and the notices
// due (at `now_ms`). A recording repaired never calls for a balloon.
void take_watch_line(TrayView* view, PendingNotices* notices, const std::wstring& line,
                     std::time_t now, std::int64_t now_ms);

// A notice of the program's own start (the first, or a second one told).
void note_start(PendingNotices* notices, std::int64_t now_ms);

// Whether a balloon is due at `now_ms`, and its title and text, taken out
// of `notices`; `warning` says whether it tells of a problem.
bool balloon_due(const PendingNotices& notices, std::int64_t now_ms);
void take_balloon(PendingNotices* notices, const TrayView& view, std::wstring* title,
                  std::wstring* text, bool* warning);

// What the icon's tooltip says: what it is doing, and why the log is not
// written when it is not. At most `limit` characters.
std::wstring tray_tooltip(const TrayView& view, std::size_t limit = 127);

// The menu's first, disabled line.
std::wstring tray_menu_status(const TrayView& view);

// The log: every line, with its local date and time, in UTF-8; at
// kLogLimit bytes it becomes the old log and a new one starts.
constexpr std::uintmax_t kLogLimit = 1024 * 1024;
struct TrayLog {
  std::wstring path;      // ...\watch.log
  std::wstring old_path;  // ...\watch.old.log
};

// "2026-05-01 14:03:07 text" and CR LF, in UTF-8: the log is read on
// Windows, where every Notepad shows such lines.
std::string log_line_text(const std::tm& when, const std::wstring& text);

// Appends `line` to the log, rolling it over first when the line would take
// it past `limit`. False, with the reason in `error`, when it could not be
// written.
bool append_to_log(const TrayLog& log, const std::string& line, std::wstring* error,
                   std::uintmax_t limit = kLogLimit);

// Whether the log exists, or its old one: the program has run before.
bool log_exists(const TrayLog& log);

// The start at log-on's command: the program's path quoted, then each
// folder chosen, quoted.
std::wstring run_value_text(const std::wstring& program, const std::vector<std::wstring>& folders);

// The folders that command names after the program, unquoted.
std::vector<std::wstring> run_value_folders(const std::wstring& value);

// Whether a start at log-on's command names `program` (letters compared
// without regard to case, as the system compares paths).
bool run_value_names(const std::wstring& value, const std::wstring& program);

// Whether the data of a StartupApproved value marks the start disabled:
// Task Manager writes 03 as the first byte to disable it, 02 to enable it.
bool startup_marked_disabled(const std::vector<unsigned char>& data);
