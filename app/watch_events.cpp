// Watch mode's handling of events: which files wait for another program to
// let go of them, when they are looked at again, and what a lost event or a
// folder that went away means. Makes no system call of its own: the events
// and the clock come through WatchSystem.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "app/watch.h"
#include "platform/console.h"
#include "platform/folders.h"
#include "platform/read_ahead.h"
#include "recording/recording_name.h"
#include "repair/repair.h"
#include "text/printable.h"

namespace {

bool any_folder_alive(const WatchState& state) {
  for (const WatchedFolder& folder : state.folders)
    if (folder.alive) return true;
  return false;
}

// Found in use: the next look comes after the system's retry time, or at
// the file's next close.
void wait_for_holder(WatchState* state, const WatchSystem& sys, const WaitingKey& key,
                     FileUse use) {
  Waiting& waiting = state->waiting[key];
  int wait = sys.retry_ms(++waiting.looks);
  if (wait < 0 && use == FileUse::InUseUnseen) wait = kUnseenRetryMs;
  waiting.due = wait < 0 ? -1 : sys.now_ms() + wait;
}

// Written or closed again: the waiting file's looks start over.
void start_looks_over(WatchState* state, const WatchSystem& sys, const WaitingKey& key) {
  auto it = state->waiting.find(key);
  if (it == state->waiting.end()) return;
  it->second.looks = 0;
  it->second.last_event = sys.now_ms();
}

// Events lost: any of the folder's waiting files may have been closed.
void start_all_looks_over(WatchState* state, int folder) {
  for (auto& entry : state->waiting)
    if (entry.first.first == folder) entry.second.looks = 0;
}

void stop_waiting(WatchState* state, const WatchSystem& sys, const WaitingKey& key) {
  state->waiting.erase(key);
  sys.forget(key.first, key.second);
}

// Whether the file (in the current folder) has been left alone for
// `quiet_ms`: not written, and no event for it. If not, it waits until it
// will have been.
bool quiet_for(WatchState* state, const WatchSystem& sys, const WaitingKey& key,
               std::int64_t quiet_ms) {
  constexpr std::int64_t kLong = INT64_MAX / 2;
  std::int64_t now = sys.now_ms();
  FileStamp stamp = sys.stamp(key.second);
  // A change time in the future says nothing of when it was written.
  std::int64_t quiet = stamp.known && stamp.age_ms >= 0 ? stamp.age_ms : kLong;
  auto it = state->waiting.find(key);
  if (it != state->waiting.end() && it->second.last_event >= 0)
    quiet = std::min(quiet, now - it->second.last_event);
  if (quiet >= quiet_ms) return true;
  Waiting& waiting = state->waiting[key];
  waiting.due = now + (quiet_ms - std::max<std::int64_t>(quiet, 0));
  return false;
}

bool in_use(FileUse use) { return use == FileUse::InUse || use == FileUse::InUseUnseen; }

// What the player should know of, where a desktop shows it: at most one
// notice every few seconds, the others counted into the next.
void tell_desktop(WatchState* state, const WatchSystem& sys, const std::wstring& summary,
                  const std::wstring& body) {
  std::int64_t now = sys.now_ms();
  if (state->last_notice_ms >= 0 && now - state->last_notice_ms < kNoticeEveryMs) {
    ++state->notices_held;
    return;
  }
  std::wstring text = body;
  if (state->notices_held > 0)
    text += L" (and " + std::to_wstring(state->notices_held) + L" more: see the log)";
  state->notices_held = 0;
  state->last_notice_ms = now;
  sys.notice(summary, text);
}

void folder_gone(WatchState* state, const WatchSystem& sys, int folder) {
  WatchedFolder& gone = state->folders[folder];
  if (!gone.alive) return;
  gone.alive = false;
  for (auto it = state->waiting.begin(); it != state->waiting.end();) {
    WaitingKey key = it->first;
    ++it;
    if (key.first == folder) stop_waiting(state, sys, key);
  }
  for (auto it = state->said_unfinished.begin(); it != state->said_unfinished.end();)
    it = it->first.first == folder ? state->said_unfinished.erase(it) : std::next(it);
  console_write_error(L"mg1repair: \"" + printable(gone.path) +
                      L"\" was removed or moved away: no longer watching it\n");
  tell_desktop(state, sys, L"mg1repair: a save folder went away",
               printable(gone.path) + L" was removed or moved away: no longer watched");
}

void look_in_folder(WatchState* state, const WatchSystem& sys, int folder,
                    const std::wstring& name) {
  const WatchedFolder& watched = state->folders[folder];
  WaitingKey key{folder, name};
  // A file still open elsewhere may be half written: neither checked nor
  // reported until it is let go of.
  FileUse use = sys.file_use(folder, name);
  if (in_use(use)) return wait_for_holder(state, sys, key, use);
  if (use == FileUse::Gone) {
    stop_waiting(state, sys, key);
    state->said_unfinished.erase(key);
    return;
  }
  // Whether the game still has it open cannot be known: it is written only
  // once it has been left alone a while.
  if (use == FileUse::Unknown && !quiet_for(state, sys, key, kQuietBeforeWriteMs)) return;
  RepairOffsets offsets{0, 0};
  RepairOutcome outcome = repair_recording(name, repair_mode(state->settings), &offsets);
  if (outcome == RepairOutcome::CannotWrite || outcome == RepairOutcome::CannotOpen) {
    // Held for a moment by another program (a second watcher repairing it,
    // a reader) between the look and the repair: it waits for that one to
    // let go too. Let go already: tried again a few times, since the other
    // may have repaired it, before the failure is said.
    use = sys.file_use(folder, name);
    if (in_use(use)) return wait_for_holder(state, sys, key, use);
    if (use == FileUse::Gone) return stop_waiting(state, sys, key);
    Waiting& waiting = state->waiting[key];
    constexpr int kTries = static_cast<int>(sizeof kAfterFailureMs / sizeof kAfterFailureMs[0]);
    if (waiting.failures < kTries) {
      waiting.due = sys.now_ms() + kAfterFailureMs[waiting.failures++];
      return;
    }
  }
  if (outcome == RepairOutcome::ScanError) {
    // Perhaps half written: said only once it has been left alone, and
    // then once until it changes.
    if (!quiet_for(state, sys, key, kQuietBeforeScanErrorMs)) return;
    stop_waiting(state, sys, key);
    FileStamp stamp = sys.stamp(name);
    auto said = std::make_pair(stamp.size, stamp.modified);
    auto it = state->said_unfinished.find(key);
    if (it != state->said_unfinished.end() && it->second == said) return;
    state->said_unfinished[key] = said;
  } else {
    stop_waiting(state, sys, key);
    state->said_unfinished.erase(key);
  }
  if (outcome == RepairOutcome::Ok && (!state->settings.verbose || state->running_a_game)) return;
  print_out(L"%ls%ls => ", printable(watched.label).c_str(), printable(name).c_str());
  report_outcome(outcome, offsets, state->settings);
  // journalctl and a redirected file show each line as it happens.
  console_flush();
  if (outcome == RepairOutcome::CannotOpen || outcome == RepairOutcome::CannotWrite ||
      outcome == RepairOutcome::ScanError) {
    std::wstring message = outcome_message(outcome);
    message.pop_back();  // its line end
    tell_desktop(state, sys, L"mg1repair: a recording could not be repaired",
                 printable(watched.label) + printable(name) + L" =>" + message);
  }
}

void leave_folder(const WatchState& state) {
  if (!state.home.empty()) enter_folder(state.home, nullptr);
}

}  // namespace

void look_at_file(WatchState* state, const WatchSystem& sys, int folder,
                  const std::wstring& name) {
  const WatchedFolder& watched = state->folders[folder];
  if (!watched.alive || !is_recording_name(name)) return;
  // A folder that cannot be entered is going away, its own event to
  // follow, or its permissions were taken away: an event says when it can
  // be entered again. A file that waits is looked at less and less often
  // meanwhile, never in a loop.
  if (!sys.enter(folder)) {
    auto it = state->waiting.find(WaitingKey{folder, name});
    if (it != state->waiting.end()) wait_for_holder(state, sys, it->first, FileUse::InUse);
    return;
  }
  look_in_folder(state, sys, folder, name);
  leave_folder(*state);
}

void look_at_folder(WatchState* state, const WatchSystem& sys, int folder) {
  const WatchedFolder& watched = state->folders[folder];
  if (!watched.alive || !sys.enter(folder)) return;
  std::vector<std::wstring> names;
  std::wstring error;
  if (!list_recordings(&names, &error))
    console_write_error(L"mg1repair: cannot read folder \"" + printable(watched.path) +
                        L"\": " + error + L"\n");
  // As in batch mode, only reading runs ahead; each file is still looked
  // at here, in the listing's order. A stop asked for during a long pass
  // ends it between two files.
  start_read_ahead(&names);
  std::size_t done = 0;
  for (; done < names.size() && !sys.stop_requested(); ++done) {
    read_ahead_reached(done);
    look_in_folder(state, sys, folder, names[done]);
  }
  stop_read_ahead();
  // Waiting files that were removed or renamed meanwhile: let go of them.
  std::vector<std::wstring> unlisted;
  for (const auto& entry : state->waiting) {
    const WaitingKey& key = entry.first;
    if (key.first == folder && std::find(names.begin(), names.end(), key.second) == names.end())
      unlisted.push_back(key.second);
  }
  for (const std::wstring& name : unlisted) {
    if (done < names.size() || sys.stop_requested()) break;
    look_in_folder(state, sys, folder, name);
  }
  leave_folder(*state);
}

bool handle_watch_event(WatchState* state, const WatchSystem& sys, const WatchEvent& event) {
  switch (event.kind) {
    case WatchEventKind::Stop:
      return false;
    case WatchEventKind::Written:
      start_looks_over(state, sys, WaitingKey{event.folder, event.name});
      look_at_file(state, sys, event.folder, event.name);
      break;
    case WatchEventKind::Closed:
      // Closes matter only to files that wait for them.
      if (state->waiting.count(WaitingKey{event.folder, event.name}) > 0) {
        start_looks_over(state, sys, WaitingKey{event.folder, event.name});
        look_at_file(state, sys, event.folder, event.name);
      }
      break;
    case WatchEventKind::Lost:
      start_all_looks_over(state, event.folder);
      look_at_folder(state, sys, event.folder);
      break;
    case WatchEventKind::FolderGone:
      folder_gone(state, sys, event.folder);
      // Following the game, its save folder may come back (a reinstall):
      // discovery looks again, and watch mode waits for it.
      if (state->follow.on) {
        note_place_change(&state->follow, sys.now_ms(), state->folders[event.folder].path);
        return true;
      }
      return any_folder_alive(*state);
    case WatchEventKind::PlaceChanged:
      if (state->follow.on) note_place_change(&state->follow, sys.now_ms(), event.name);
      break;
    case WatchEventKind::ChildEnded:
      // Run mode's last pass follows.
      return false;
  }
  return true;
}

void retry_due_files(WatchState* state, const WatchSystem& sys) {
  std::int64_t now = sys.now_ms();
  std::vector<WaitingKey> due;
  for (const auto& entry : state->waiting)
    if (entry.second.due >= 0 && entry.second.due <= now) due.push_back(entry.first);
  for (const WaitingKey& key : due) {
    if (sys.stop_requested()) return;
    look_at_file(state, sys, key.first, key.second);
    // Whatever that look met, the file is not due again at once.
    auto it = state->waiting.find(key);
    if (it != state->waiting.end() && it->second.due >= 0 && it->second.due <= now)
      wait_for_holder(state, sys, key, FileUse::InUse);
  }
}

int next_wait_ms(const WatchState& state, std::int64_t now) {
  std::int64_t soonest = -1;
  std::int64_t look = follow_due(state.follow);
  if (look >= 0) soonest = std::max<std::int64_t>(0, look - now);
  for (const auto& entry : state.waiting) {
    if (entry.second.due < 0) continue;
    std::int64_t left = std::max<std::int64_t>(0, entry.second.due - now);
    if (soonest < 0 || left < soonest) soonest = left;
  }
  return static_cast<int>(soonest);
}

int watch_loop(WatchState* state, const WatchSystem& sys) {
  std::vector<WatchEvent> events;
  for (;;) {
    // Also after a first pass that a stop ended.
    if (sys.stop_requested()) return 0;
    events.clear();
    sys.wait(next_wait_ms(*state, sys.now_ms()), &events);
    for (const WatchEvent& event : events) {
      // A burst of events may take long to handle: a stop ends it between
      // two of them.
      if (sys.stop_requested()) return 0;
      if (!handle_watch_event(state, sys, event))
        return event.kind == WatchEventKind::Stop ? 0 : 2;
    }
    retry_due_files(state, sys);
    std::int64_t look = follow_due(state->follow);
    if (look >= 0 && look <= sys.now_ms() && !sys.stop_requested()) follow_changes(state, sys);
  }
}
