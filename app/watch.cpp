// Watch mode from the command line: the folders to watch, the first pass
// over each, then the events until a stop.
#include <chrono>

#include "app/watch.h"
#include "platform/console.h"
#include "platform/desktop_notice.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "savefolder/save_folder.h"
#include "text/printable.h"

namespace {

std::int64_t steady_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Enters each folder in turn to know it by its full path; the first that
// cannot be entered is said on standard error. Folders named twice are
// watched once.
bool resolve_folders(const std::vector<std::wstring>& paths, WatchState* state) {
  const std::wstring start = current_folder();
  state->home = start;
  for (const std::wstring& path : paths) {
    enter_folder(start, nullptr);
    std::wstring error;
    if (!enter_folder(path, &error)) {
      console_write_error(L"mg1repair: cannot open folder \"" + printable(path) + L"\": " +
                          error + L"\n");
      return false;
    }
    std::wstring full = current_folder();
    bool seen = false;
    for (const WatchedFolder& folder : state->folders) seen = seen || folder.path == full;
    if (!seen) state->folders.push_back(WatchedFolder{full, std::wstring(), true});
  }
  enter_folder(start, nullptr);
  if (state->folders.size() > 1) {
    for (WatchedFolder& folder : state->folders) folder.label = label_for(folder.path);
  }
  return true;
}

}  // namespace

std::wstring label_for(const std::wstring& path) {
  wchar_t separator = path.find(L'\\') != std::wstring::npos ? L'\\' : L'/';
  if (!path.empty() && path.back() == separator) return path;
  return path + separator;
}

WatchSystem system_watch() {
  return WatchSystem{wait_for_watch_events, file_use,        forget_file_use, enter_watched_folder,
                     file_stamp,            in_use_retry_ms, steady_now_ms,   stop_requested,
                     show_desktop_notice};
}

std::vector<std::wstring> save_folders_to_watch() { return list_save_folders(find_registries()); }

int begin_watch(const std::vector<std::wstring>& paths, WatchState* state) {
  if (!resolve_folders(paths, state)) return 2;
  // Stops asked for from here on wait for the file being repaired.
  if (!state->running_a_game) catch_stop_requests();
  // Watching starts before the first pass, so that nothing written during
  // it is missed.
  for (const WatchedFolder& folder : state->folders) {
    std::wstring error;
    if (!watch_folder(folder.path, &error)) {
      console_write_error(L"mg1repair: cannot watch \"" + printable(folder.path) + L"\": " +
                          error + L"\n");
      end_watching();
      return 2;
    }
  }
  for (const WatchedFolder& folder : state->folders)
    print_out(L"watching %ls\n", printable(folder.path).c_str());
  if (console_output_is_terminal() && !state->running_a_game) print_out(L"Ctrl-C to stop\n");
  console_flush();
  WatchSystem sys = system_watch();
  for (std::size_t i = 0; i < state->folders.size(); ++i)
    look_at_folder(state, sys, static_cast<int>(i));
  return 0;
}

int run_watch(const std::vector<std::wstring>& named, const RepairSettings& settings) {
  WatchState state;
  state.settings = settings;
  WatchSystem sys = system_watch();
  if (named.empty()) {
    // Stops asked for from here on wait for the file being repaired.
    catch_stop_requests();
    start_following(&state, sys);
    if (console_output_is_terminal()) print_out(L"Ctrl-C to stop\n");
    console_flush();
    pass_over_new_folders(&state, sys);
  } else {
    int status = begin_watch(named, &state);
    if (status != 0) return status;
  }
  int status = watch_loop(&state, sys);
  end_watching();
  return status;
}
