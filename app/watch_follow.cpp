// Watch mode following the game: the save folders that discovery finds,
// looked for again where something changed at the places discovery looks
// at (the launchers' files, the folders that hold prefixes, each prefix's
// registry, each install folder waiting for its SaveGame), never on a
// timer while those places can be watched.
#include <algorithm>

#include "app/watch.h"
#include "platform/console.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "savefolder/save_folder.h"
#include "text/printable.h"

namespace {

std::wstring parent_of(const std::wstring& path, std::wstring* entry) {
  std::size_t slash = path.find_last_of(L"/\\");
  if (slash == std::wstring::npos) return std::wstring();
  *entry = path.substr(slash + 1);
  return path.substr(0, slash);
}

bool ends_with(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void schedule_look(Following* follow, std::int64_t now) {
  if (follow->first_change < 0) follow->first_change = now;
  follow->look_due = std::min(now + kSettleMs, follow->first_change + kSettleAtMostMs);
}

// The folder the program stands in once it has entered `path`: the full
// path watched folders are known by; empty if it cannot be entered.
std::wstring full_path_of(const std::wstring& path, const std::wstring& home) {
  if (path.empty() || !enter_folder(path, nullptr)) return std::wstring();
  std::wstring full = current_folder();
  enter_folder(home, nullptr);
  return full;
}

// With several folders each line names its folder; with one, only the file.
void relabel(WatchState* state) {
  int alive = 0;
  for (const WatchedFolder& folder : state->folders) alive += folder.alive;
  for (WatchedFolder& folder : state->folders)
    folder.label = alive > 1 ? label_for(folder.path) : std::wstring();
}

void let_go_of_folder(WatchState* state, const WatchSystem& sys, int folder) {
  state->folders[folder].alive = false;
  unwatch_folder(folder);
  for (auto it = state->waiting.begin(); it != state->waiting.end();) {
    WaitingKey key = it->first;
    ++it;
    if (key.first == folder) {
      state->waiting.erase(key);
      sys.forget(key.first, key.second);
    }
  }
}

// Reads the install folders of the registries that need it: all of them
// when `all`, else those `changed` names, and those not known before.
void read_game_paths(Following* follow, const std::vector<Registry>& found, bool all) {
  std::vector<Registry> to_read;
  std::vector<std::size_t> where;
  std::vector<std::wstring> game_paths(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    auto known = std::find_if(follow->registries.begin(), follow->registries.end(),
                              [&](const Registry& r) { return r.prefix == found[i].prefix; });
    if (!all && known != follow->registries.end() &&
        follow->changed_registries.count(found[i].prefix) == 0) {
      game_paths[i] = follow->game_paths[static_cast<std::size_t>(known - follow->registries.begin())];
      continue;
    }
    to_read.push_back(found[i]);
    where.push_back(i);
  }
  std::vector<std::wstring> read = list_game_paths(to_read);
  for (std::size_t j = 0; j < where.size(); ++j) game_paths[where[j]] = read[j];
  follow->registries = found;
  follow->game_paths = game_paths;
}

// Watches the places that tell where the game is: discovery's own, and each
// install folder whose SaveGame is not there yet.
void watch_follow_places(Following* follow, std::int64_t now) {
  std::vector<std::wstring> places = follow->places;
  for (const std::wstring& game_path : follow->game_paths)
    if (!game_path.empty() && !can_enter_folder(game_path + L"/" + kSaveSubfolder, nullptr))
      places.push_back(game_path + L"/" + kSaveSubfolder);
  if (watch_places(places, game_registry_keys())) {
    follow->timer_due = -1;
    return;
  }
  if (follow->timer_due < 0)
    console_write_error(
        L"mg1repair: the system's inotify watches are used up (raise "
        L"fs.inotify.max_user_watches): the game's folders are looked for again every 5 "
        L"minutes\n");
  follow->timer_due = now + kUnwatchedLookMs;
}

// Watches each save folder found that is not watched yet, and lets go of
// those no longer found. Each new one is said and passed over.
void watch_found_folders(WatchState* state, const WatchSystem& sys) {
  std::vector<std::wstring> wanted;
  for (const std::wstring& game_path : state->follow.game_paths) {
    std::wstring full = full_path_of(save_folder_for(game_path), state->home);
    if (!full.empty() && std::find(wanted.begin(), wanted.end(), full) == wanted.end())
      wanted.push_back(full);
  }
  for (std::size_t i = 0; i < state->folders.size(); ++i) {
    WatchedFolder& folder = state->folders[i];
    if (!folder.alive) continue;
    auto found = std::find(wanted.begin(), wanted.end(), folder.path);
    if (found != wanted.end())
      wanted.erase(found);
    else
      let_go_of_folder(state, sys, static_cast<int>(i));
  }
  std::vector<int> added;
  for (const std::wstring& path : wanted) {
    std::wstring error;
    if (!watch_folder(path, &error)) {
      console_write_error(L"mg1repair: cannot watch \"" + printable(path) + L"\": " + error + L"\n");
      continue;
    }
    added.push_back(static_cast<int>(state->folders.size()));
    state->folders.push_back(WatchedFolder{path, std::wstring(), true});
  }
  relabel(state);
  for (int folder : added) print_out(L"watching %ls\n", printable(state->folders[folder].path).c_str());
  console_flush();
  state->follow.to_pass.insert(state->follow.to_pass.end(), added.begin(), added.end());
}

// Discovery again where the changes noted are; the save folders found
// watched, not passed over yet.
void look_where_changed(WatchState* state, const WatchSystem& sys) {
  Following& follow = state->follow;
  std::int64_t now = sys.now_ms();
  bool timer = follow.timer_due >= 0 && follow.timer_due <= now;
  if (follow.changed_all || timer) {
    std::vector<std::wstring> places;
    std::vector<Registry> found = find_registries(&places);
    follow.places = places;
    read_game_paths(&follow, found, timer || follow.changed_keys);
  } else if (!follow.changed_registries.empty()) {
    read_game_paths(&follow, follow.registries, false);
  }
  follow.changed_all = follow.changed_folders = follow.changed_keys = false;
  follow.changed_registries.clear();
  follow.look_due = follow.first_change = -1;
  // The save folders first: with the system's watches running short, they
  // matter more than the places that may show new ones.
  watch_found_folders(state, sys);
  watch_follow_places(&follow, now);
}

}  // namespace

void note_place_change(Following* follow, std::int64_t now, const std::wstring& path) {
  // A registry key of the game's changed: every registry is read again.
  if (path.empty()) {
    follow->changed_all = follow->changed_keys = true;
    return schedule_look(follow, now);
  }
  std::wstring entry;
  std::wstring parent = parent_of(path, &entry);
  for (const std::wstring& game_path : follow->game_paths) {
    if (game_path.empty() || parent != game_path) continue;
    // In an install folder only its SaveGame matters, not the files the game
    // writes there.
    if (!same_ignoring_case(entry, kSaveSubfolder)) return;
    follow->changed_folders = true;
    return schedule_look(follow, now);
  }
  for (const Registry& registry : follow->registries) {
    if (registry.prefix.empty() || registry_folder(registry) != parent) continue;
    // Wine writes a registry file whole under a temporary name, then renames
    // it into place.
    if (entry == L"system.reg" || entry == L"user.reg") {
      follow->changed_registries.insert(registry.prefix);
      return schedule_look(follow, now);
    }
    if (ends_with(entry, L".tmp") || entry == L"userdef.reg" || entry == L".update-timestamp")
      return;
    break;
  }
  follow->changed_all = true;
  schedule_look(follow, now);
}

void start_following(WatchState* state, const WatchSystem& sys) {
  Following& follow = state->follow;
  follow.on = true;
  follow.changed_all = true;
  state->home = current_folder();
  look_where_changed(state, sys);
  if (follow.to_pass.empty()) print_out(L"waiting for the game's save folder\n");
}

void pass_over_new_folders(WatchState* state, const WatchSystem& sys) {
  std::vector<int>& to_pass = state->follow.to_pass;
  while (!to_pass.empty() && !sys.stop_requested()) {
    int folder = to_pass.front();
    to_pass.erase(to_pass.begin());
    look_at_folder(state, sys, folder);
  }
}

void follow_changes(WatchState* state, const WatchSystem& sys) {
  look_where_changed(state, sys);
  pass_over_new_folders(state, sys);
}

std::int64_t follow_due(const Following& follow) {
  if (follow.look_due < 0) return follow.timer_due;
  if (follow.timer_due < 0) return follow.look_due;
  return std::min(follow.look_due, follow.timer_due);
}
