// Windows build: the notification-area program's entry (mg1repair-tray.exe,
// a GUI program: no console, ever). Watch mode's own loop runs on a thread
// of its own; this thread runs the window, its icon and menu. Every line
// watch mode would print goes to the log, with its time. Run mode (--run,
// for Steam's launch options) has no window: run mode's own code on this
// thread, its lines to the same log.
#include <windows.h>

#include <shellapi.h>  // CommandLineToArgvW

#include <algorithm>
#include <ctime>
#include <mutex>
#include <thread>

#include "app/program.h"  // run_game
#include "app/tray.h"
#include "app/watch.h"
#include "platform/console.h"
#include "platform/folder_watch.h"
#include "platform/win32/tray_win32.h"
#include "platform/win32/watch_requests.h"

namespace {

// What both threads share: the icon's view, the notices pending, the log.
std::mutex shared;
TrayView view;
PendingNotices notices;
TrayLog watch_log;

std::vector<std::wstring> named_folders;
std::thread watcher;
bool watcher_ended = false;
bool stopping = false;

std::tm local_now(std::time_t now) {
  std::tm when{};
  localtime_s(&when, &now);
  return when;
}

// With `shared` held.
void log_locked(const std::wstring& line) {
  std::wstring error;
  if (append_to_log(watch_log, log_line_text(local_now(std::time(nullptr)), line), &error))
    view.log_error.clear();
  else
    view.log_error = error;
}

// A line of watch mode's, on the watcher's thread.
void take_line(const std::wstring& line) {
  {
    std::lock_guard<std::mutex> hold(shared);
    log_locked(line);
    take_watch_line(&view, &notices, line, std::time(nullptr), tray_now_ms());
  }
  tray_nudge();
}

// A line of the program's own, on the window's thread.
void log_own(const std::wstring& line) {
  std::lock_guard<std::mutex> hold(shared);
  log_locked(line);
}

void refresh() {
  std::wstring tooltip;
  long long due = -1;
  {
    std::lock_guard<std::mutex> hold(shared);
    tooltip = tray_tooltip(view);
    if (notices.first_ms >= 0) due = notices.first_ms + kGatherNoticesMs;
  }
  tray_set_tooltip(tooltip);
  // The balloon comes a few seconds after the first notice, whatever came
  // since.
  if (due >= 0) tray_set_timer(static_cast<int>(std::max(0LL, due - tray_now_ms())));
}

void on_timer() {
  std::wstring title, text;
  bool warning = false;
  {
    std::lock_guard<std::mutex> hold(shared);
    if (!balloon_due(notices, tray_now_ms())) {
      if (notices.first_ms >= 0)
        tray_set_timer(static_cast<int>(notices.first_ms + kGatherNoticesMs - tray_now_ms()));
      return;
    }
    take_balloon(&notices, view, &title, &text, &warning);
  }
  tray_show_balloon(title, text, warning);
}

// Ends watch mode's loop between two files and waits for it.
void stop_watching() {
  stopping = true;
  request_watch_stop();
  if (watcher.joinable()) watcher.join();
}

void quit() {
  log_own(L"quitting");
  stop_watching();
  tray_remove_icon();
  tray_end_messages();
}

bool starts_at_logon() {
  std::wstring value;
  return tray_read_run_value(&value) && run_value_names(value, tray_program_path()) &&
         !startup_marked_disabled(tray_startup_approved_data());
}

// The folders the start at log-on is to watch: those this one was given.
bool set_start_at_logon(bool on, const std::vector<std::wstring>& folders, std::wstring* error) {
  if (on) return tray_write_run_value(run_value_text(tray_program_path(), folders), error);
  return tray_remove_run_value(error);
}

void choose_folder() {
  std::wstring start;
  {
    std::lock_guard<std::mutex> hold(shared);
    if (!view.folders.empty()) start = view.folders.front();
  }
  std::wstring chosen;
  if (!tray_choose_folder(start, &chosen)) return;
  // The chosen folder is kept in the start at log-on's command, if there
  // is one, and nowhere else.
  std::wstring error;
  if (starts_at_logon()) set_start_at_logon(true, {chosen}, &error);
  log_own(L"watching the folder chosen: " + chosen);
  stop_watching();
  tray_remove_icon();
  tray_release_instance();
  tray_start_again({chosen});
  tray_end_messages();
}

void on_command(int id) {
  switch (id) {
    case kTrayRepairNow:
      log_own(L"repair now: a pass over each folder watched");
      request_watch_pass();
      break;
    case kTrayOpenFolder: {
      std::wstring folder;
      {
        std::lock_guard<std::mutex> hold(shared);
        if (!view.folders.empty()) folder = view.folders.front();
      }
      if (!folder.empty()) tray_open(folder);
      break;
    }
    case kTrayChooseFolder:
      choose_folder();
      break;
    case kTrayShowLog:
      tray_open(watch_log.path);
      break;
    case kTrayStartAtLogon: {
      std::wstring error;
      bool on = !starts_at_logon();
      if (set_start_at_logon(on, named_folders, &error))
        log_own(on ? L"starts at log-on" : L"no longer starts at log-on");
      else
        log_own(L"cannot change the start at log-on: " + error);
      break;
    }
    case kTrayQuit:
      quit();
      break;
  }
}

TrayMenu on_menu() {
  std::lock_guard<std::mutex> hold(shared);
  return TrayMenu{tray_menu_status(view), !view.folders.empty(), starts_at_logon()};
}

void on_second_start() {
  log_own(L"started again: this one keeps running");
  {
    std::lock_guard<std::mutex> hold(shared);
    note_start(&notices, tray_now_ms() - kGatherNoticesMs);
  }
  on_timer();
}

void on_nudge() {
  bool ended = false;
  {
    std::lock_guard<std::mutex> hold(shared);
    ended = watcher_ended;
  }
  if (ended && !stopping) {
    // Nothing could be watched (a folder named that is not there): the
    // icon says so until the player quits.
    std::lock_guard<std::mutex> hold(shared);
    view.folders.clear();
    view.waiting = false;
  }
  refresh();
}

void on_end_session() {
  log_own(L"the session ends");
  stop_watching();
  tray_remove_icon();
  // The system may end the process as soon as this returns: done now.
  ExitProcess(0);
}

void on_icon_again() {
  std::wstring tooltip;
  {
    std::lock_guard<std::mutex> hold(shared);
    tooltip = tray_tooltip(view);
  }
  tray_add_icon(tooltip);
}

void watch_in_background(std::vector<std::wstring> folders) {
  int status = run_watch(folders, RepairSettings{false, false});
  {
    std::lock_guard<std::mutex> hold(shared);
    watcher_ended = true;
    if (status != 0) log_locked(L"watching ended: nothing could be watched");
  }
  tray_nudge();
}

void open_log() {
  std::wstring data = tray_local_app_data();
  watch_log.path = data + L"\\mg1repair\\watch.log";
  watch_log.old_path = data + L"\\mg1repair\\watch.old.log";
}

// Run mode: no window and no icon, and no claim to the one instance: it
// lasts as long as the game, beside a running notification-area program if
// there is one. Its exit status is the game's.
int run_game_logged(const std::vector<std::wstring>& command) {
  open_log();
  std::wstring line = std::wstring(L"mg1repair-tray ") + program_version() + L" runs";
  for (const std::wstring& word : command) line += L" " + quote_argument(word);
  log_own(line);
  console_lines_to(log_own);
  return run_game(command, RepairSettings{false, false});
}

int run_tray(const std::vector<std::wstring>& args) {
  TrayCommandLine line;
  std::wstring error;
  if (!parse_tray_command_line(args, &line, &error)) {
    tray_write_standard(true, L"mg1repair-tray: " + error + L"\nTry \"mg1repair-tray --help\".\n");
    return 2;
  }
  switch (line.action) {
    case TrayAction::Help:
      tray_write_standard(false, kTrayUsage);
      return 0;
    case TrayAction::Version:
      tray_write_standard(false, std::wstring(L"mg1repair ") + program_version() + L"\n");
      return 0;
    case TrayAction::AutostartOn:
    case TrayAction::AutostartOff:
      if (set_start_at_logon(line.action == TrayAction::AutostartOn, line.folders, &error)) return 0;
      tray_write_standard(true, L"mg1repair-tray: " + error + L"\n");
      return 1;
    case TrayAction::Quit:
      tray_quit_running_instance(5 * 60 * 1000);
      return 0;
    case TrayAction::Run:
      return run_game_logged(line.command);
    case TrayAction::Watch:
      break;
  }
  if (!tray_claim_instance()) {
    tray_tell_running_instance();
    return 0;
  }
  open_log();
  bool first_start = !log_exists(watch_log);
  named_folders = line.folders;
  console_lines_to(take_line);
  TrayHandlers handlers{on_command, on_menu, on_second_start, on_nudge,
                        on_timer,   on_end_session, on_icon_again};
  if (!tray_create_window(handlers)) return 1;
  log_own(std::wstring(L"mg1repair-tray ") + program_version() + L" started");
  if (first_start) {
    std::lock_guard<std::mutex> hold(shared);
    note_start(&notices, tray_now_ms());
  }
  tray_add_icon(tray_tooltip(view));
  // The stop's event and the completion port made here, before the window
  // can ask for a stop or a pass.
  catch_stop_requests();
  watcher = std::thread(watch_in_background, line.folders);
  refresh();
  tray_run_messages();
  stop_watching();
  tray_remove_icon();
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> args;
  for (int i = 1; words != nullptr && i < count; ++i) args.push_back(words[i]);
  if (words != nullptr) LocalFree(words);
  return run_tray(args);
}
