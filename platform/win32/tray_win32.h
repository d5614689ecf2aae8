// The notification-area program's Windows side: one hidden top-level window
// (session broadcasts reach it; a message-only window gets none), its icon
// in the notification area with tooltip, balloon and menu, the one instance
// per session, and the start at log-on in the per-user Run key. What the
// icon and the menu say is decided in app/tray.h.
#pragma once

#include <string>
#include <vector>

// The hidden window's class: a second start, --quit and the tests find the
// running program by it.
inline constexpr wchar_t kTrayWindowClass[] = L"mg1repair-tray";

// The menu's commands, as WM_COMMAND identifiers.
enum TrayCommand {
  kTrayRepairNow = 101,
  kTrayOpenFolder = 102,
  kTrayChooseFolder = 103,
  kTrayShowLog = 104,
  kTrayStartAtLogon = 105,
  kTrayQuit = 106,
};

// Sent to the running program's window by a second start.
constexpr unsigned kTraySecondStartMessage = 0x8000 + 2;  // WM_APP + 2

// What the menu shows when it opens.
struct TrayMenu {
  std::wstring status;  // the first, disabled line
  bool has_folder;      // "Open save folder" and the dialog's preselection
  bool starts_at_logon;
};

// What the window's messages call, all on the window's thread.
struct TrayHandlers {
  void (*command)(int id);
  TrayMenu (*menu)();
  void (*second_start)();
  void (*nudged)();       // tray_nudge, from another thread
  void (*timer)();        // tray_set_timer's time has come
  void (*end_session)();  // WM_ENDSESSION with TRUE: returns once stopped
  void (*icon_again)();   // Explorer started again (TaskbarCreated)
};

// Claims the session's one instance (a named mutex in the Local\ namespace).
// False when another program holds it.
bool tray_claim_instance();
// Lets go of it, for a successor started now.
void tray_release_instance();

// The running program's window: tells it of a second start, or asks it to
// quit and waits for its process to end (at most `wait_ms`). False when
// none is found.
bool tray_tell_running_instance();
bool tray_quit_running_instance(int wait_ms);

// Makes the hidden window. False when it cannot.
bool tray_create_window(const TrayHandlers& handlers);
// Adds the icon (NIM_ADD, then NOTIFYICON_VERSION_4), deleting any first;
// changes its tooltip; shows a balloon; deletes the icon.
void tray_add_icon(const std::wstring& tooltip);
void tray_set_tooltip(const std::wstring& tooltip);
void tray_show_balloon(const std::wstring& title, const std::wstring& text, bool warning);
void tray_remove_icon();
// Calls `handlers.timer` once after `ms` milliseconds.
void tray_set_timer(int ms);
// Calls `handlers.nudged` on the window's thread; any thread may call it.
void tray_nudge();
// Runs the window's messages until tray_end_messages; then destroys the
// window.
void tray_run_messages();
void tray_end_messages();

// The shell's folder dialog, preselected at `start`; true with the choice.
bool tray_choose_folder(const std::wstring& start, std::wstring* chosen);
// Opens `path` (a folder in Explorer, a file in its program).
void tray_open(const std::wstring& path);
// Starts this program again with `args`, detached.
bool tray_start_again(const std::vector<std::wstring>& args);

// This program's full path; the folder for per-user data
// (%LOCALAPPDATA%); the current time in milliseconds, only forward.
std::wstring tray_program_path();
std::wstring tray_local_app_data();
long long tray_now_ms();

// The start at log-on: the Run value's command (false when there is none);
// the data of its StartupApproved value, where Task Manager marks it
// disabled (empty: none); setting it (and clearing that mark) or removing
// it. False, with the reason in `error`, on failure.
bool tray_read_run_value(std::wstring* value);
std::vector<unsigned char> tray_startup_approved_data();
bool tray_write_run_value(const std::wstring& value, std::wstring* error);
bool tray_remove_run_value(std::wstring* error);

// Writes text to standard output or standard error, where the starter gave
// the program any (a script's --version); nothing otherwise.
void tray_write_standard(bool error, const std::wstring& text);
