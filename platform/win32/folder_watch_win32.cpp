// Windows build: folder_watch.h over ReadDirectoryChangesW with overlapped
// reads, two per folder (its files, and the folders beside it), whose
// completions all come to one I/O completion port, so that any number of
// folders is watched. Event handles (the stop event) are turned into
// completions of the same port by the system's thread pool. Windows reports
// no close, so a file in use is looked at again on a timer.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/folder_watch.h"
#include "platform/win32/child_end.h"
#include "platform/win32/refused_update.h"
#include "platform/win32/signals.h"
#include "platform/win32/system_error.h"
#include "platform/win32/watch_requests.h"

namespace {

// Names (created, deleted, renamed) and last-write changes, in the folder
// itself only.
constexpr DWORD kChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;
constexpr DWORD kBufferBytes = 64 * 1024;
// In the folder that holds a watched folder, only folder names: whatever
// comes, the watched folder is looked for again. Under Wine the watched
// folder's own read reports nothing when it is removed or renamed away.
constexpr DWORD kBesideChanges = FILE_NOTIFY_CHANGE_DIR_NAME;
constexpr DWORD kBesideBufferBytes = 1024;
// The game writes a recording for as long as a match lasts; a look every
// two seconds costs nothing while it does and finds the file soon after.
constexpr int kRetryMs = 2000;

// One directory's notifications, read into `buffer` as they come.
struct DirectoryRead {
  HANDLE directory = INVALID_HANDLE_VALUE;
  DWORD changes = 0;
  OVERLAPPED pending{};
  std::vector<DWORD> buffer;  // DWORD-aligned, as the notifications must be
};

struct WatchedDirectory {
  std::wstring path;
  BY_HANDLE_FILE_INFORMATION identity;
  DirectoryRead own;
  DirectoryRead beside;  // the folder that holds it; none for a drive's root
  bool alive;
};

// Each in a place of its own: the system writes into `pending` and
// `buffer` until the read completes, wherever the list moves.
std::vector<std::unique_ptr<WatchedDirectory>> directories;
HANDLE port = nullptr;
HANDLE stop_forward = nullptr;  // the thread pool's wait on the stop event
HANDLE child_forward = nullptr;  // and on run mode's game

// What a completion of the port is about: its key. Directory reads have
// kFirstReadKey + 2 * folder (its files) and + 1 (the folders beside it).
// Something else to wait on (a registry key's change event, say) gets a
// key of its own below kFirstReadKey, forward_when_set, and a case in
// wait_for_watch_events.
constexpr ULONG_PTR kStopKey = 1;
constexpr ULONG_PTR kPassKey = 2;  // request_watch_pass
constexpr ULONG_PTR kChildKey = 3;  // run mode's game ended (forward_child_end)
constexpr ULONG_PTR kFirstReadKey = 16;

ULONG_PTR read_key(int folder, bool beside) {
  return kFirstReadKey + 2 * static_cast<ULONG_PTR>(folder) + (beside ? 1 : 0);
}

HANDLE the_port() {
  if (port == nullptr) port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  return port;
}

VOID CALLBACK post_key(PVOID key, BOOLEAN) {
  PostQueuedCompletionStatus(the_port(), 0, reinterpret_cast<ULONG_PTR>(key), nullptr);
}

// Once `event` is set, a completion with `key` comes to the port: a thread
// of the system's pool waits for it. Ask again after each completion for
// an event that is set more than once.
HANDLE forward_when_set(HANDLE event, ULONG_PTR key) {
  HANDLE wait = nullptr;
  if (!RegisterWaitForSingleObject(&wait, event, post_key, reinterpret_cast<PVOID>(key),
                                   INFINITE, WT_EXECUTEONLYONCE))
    return nullptr;
  return wait;
}

HANDLE open_directory(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
}

bool arm(DirectoryRead* r) {
  ResetEvent(r->pending.hEvent);
  return ReadDirectoryChangesW(r->directory, r->buffer.data(),
                               static_cast<DWORD>(r->buffer.size() * sizeof(DWORD)), FALSE,
                               r->changes, nullptr, &r->pending, nullptr) != 0;
}

void end_read(DirectoryRead* r) {
  if (r->directory == INVALID_HANDLE_VALUE) return;
  CancelIoEx(r->directory, &r->pending);
  DWORD ignored = 0;
  GetOverlappedResult(r->directory, &r->pending, &ignored, TRUE);
  CloseHandle(r->directory);
  CloseHandle(r->pending.hEvent);
  r->directory = INVALID_HANDLE_VALUE;
}

// Opens `path` and starts reading its notifications of `changes`. False,
// with the reason in GetLastError, when it cannot.
bool start_read(const std::wstring& path, DWORD changes, DWORD bytes, ULONG_PTR key,
                DirectoryRead* r) {
  r->directory = open_directory(path);
  if (r->directory == INVALID_HANDLE_VALUE) return false;
  r->changes = changes;
  r->buffer.assign(bytes / sizeof(DWORD), 0);
  // The event is only for end_read's wait; completions go to the port.
  r->pending.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (r->pending.hEvent != nullptr &&
      CreateIoCompletionPort(r->directory, the_port(), key, 0) != nullptr && arm(r))
    return true;
  DWORD error = GetLastError();
  if (r->pending.hEvent != nullptr) CloseHandle(r->pending.hEvent);
  CloseHandle(r->directory);
  r->directory = INVALID_HANDLE_VALUE;
  SetLastError(error);
  return false;
}

// The folder that holds `path` (C:\games\saves -> C:\games\); empty for a
// drive's root.
std::wstring folder_holding(const std::wstring& path) {
  std::size_t last = path.find_last_not_of(L"\\/");
  if (last == std::wstring::npos) return std::wstring();
  std::size_t cut = path.find_last_of(L"\\/", last);
  if (cut == std::wstring::npos) return std::wstring();
  return path.substr(0, cut + 1);
}

// Whether `path` opens as the directory watched by `d`.
bool opens_as(const std::wstring& path, const WatchedDirectory& d) {
  HANDLE again = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (again == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION now{};
  bool same = GetFileInformationByHandle(again, &now) &&
              now.dwVolumeSerialNumber == d.identity.dwVolumeSerialNumber &&
              now.nFileIndexHigh == d.identity.nFileIndexHigh &&
              now.nFileIndexLow == d.identity.nFileIndexLow;
  CloseHandle(again);
  return same;
}

// The folder is still where it was watched: its path opens as the same
// directory. Removed or renamed away otherwise.
bool still_there(const WatchedDirectory& d) { return opens_as(d.path, d); }

void close_directory(WatchedDirectory* d) {
  if (!d->alive) return;
  end_read(&d->own);
  end_read(&d->beside);
  d->alive = false;
}

void read_notifications(const std::vector<DWORD>& copy, DWORD bytes, int folder,
                        std::vector<WatchEvent>* events) {
  const char* at = reinterpret_cast<const char*>(copy.data());
  for (;;) {
    FILE_NOTIFY_INFORMATION info;
    std::memcpy(&info, at, sizeof info);
    bool arrived = info.Action == FILE_ACTION_ADDED || info.Action == FILE_ACTION_MODIFIED ||
                   info.Action == FILE_ACTION_RENAMED_NEW_NAME;
    if (arrived) {
      const char* name = at + offsetof(FILE_NOTIFY_INFORMATION, FileName);
      std::wstring text(info.FileNameLength / sizeof(wchar_t), L'\0');
      std::memcpy(&text[0], name, info.FileNameLength);
      events->push_back(WatchEvent{WatchEventKind::Written, folder, text});
    }
    if (info.NextEntryOffset == 0 || bytes <= info.NextEntryOffset) break;
    bytes -= info.NextEntryOffset;
    at += info.NextEntryOffset;
  }
}

// One folder's read has completed: re-armed at once, then its notifications
// read from a copy. A failed or empty read means that notifications were
// dropped (ERROR_NOTIFY_ENUM_DIR, or a buffer too small), or that the folder
// went away.
void take_completion(int folder, std::vector<WatchEvent>* events) {
  WatchedDirectory& d = *directories[static_cast<std::size_t>(folder)];
  DWORD bytes = 0;
  bool read = GetOverlappedResult(d.own.directory, &d.own.pending, &bytes, FALSE) != 0;
  std::vector<DWORD> copy;
  if (read && bytes > 0) copy.assign(d.own.buffer.begin(), d.own.buffer.begin() + (bytes + 3) / 4);
  if (!still_there(d) || !arm(&d.own)) {
    close_directory(&d);
    events->push_back(WatchEvent{WatchEventKind::FolderGone, folder, L""});
    return;
  }
  if (!read || bytes == 0) {
    events->push_back(WatchEvent{WatchEventKind::Lost, folder, L""});
    return;
  }
  read_notifications(copy, bytes, folder, events);
}

// A folder beside the watched one was created, removed or renamed: perhaps
// the watched one itself.
void take_beside_completion(int folder, std::vector<WatchEvent>* events) {
  WatchedDirectory& d = *directories[static_cast<std::size_t>(folder)];
  DWORD ignored = 0;
  GetOverlappedResult(d.beside.directory, &d.beside.pending, &ignored, FALSE);
  if (!still_there(d)) {
    close_directory(&d);
    events->push_back(WatchEvent{WatchEventKind::FolderGone, folder, L""});
    return;
  }
  // The holding folder itself gone: the watched one goes with it, which
  // its own read reports where the system does.
  if (!arm(&d.beside)) end_read(&d.beside);
}

}  // namespace

bool watch_folder(const std::wstring& path, std::wstring* error) {
  std::unique_ptr<WatchedDirectory> d(new WatchedDirectory{path, {}, {}, {}, true});
  int folder = static_cast<int>(directories.size());
  if (!start_read(path, kChanges, kBufferBytes, read_key(folder, false), &d->own) ||
      !GetFileInformationByHandle(d->own.directory, &d->identity)) {
    *error = system_error_text(GetLastError());
    end_read(&d->own);
    return false;
  }
  // Without it (a drive's root, a holding folder that cannot be read) the
  // folder is still watched; only its going away may go unnoticed.
  std::wstring holding = folder_holding(path);
  if (!holding.empty())
    start_read(holding, kBesideChanges, kBesideBufferBytes, read_key(folder, true), &d->beside);
  directories.push_back(std::move(d));
  return true;
}

// The completions of what follows the game (folder_watch_win32's places):
// true when `key` is one of theirs.
bool take_place_completion(ULONG_PTR key, OVERLAPPED* overlapped, std::vector<WatchEvent>* events);
void end_places();

void wait_for_watch_events(int timeout_ms, std::vector<WatchEvent>* events) {
  if (stop_requested()) {
    events->push_back(WatchEvent{WatchEventKind::Stop, -1, L""});
    return;
  }
  // Room for every read's completion at once (each read has at most one
  // pending), the stop's, and those of reads ended since.
  std::vector<OVERLAPPED_ENTRY> done(2 * directories.size() + 8);
  ULONG count = 0;
  if (!GetQueuedCompletionStatusEx(the_port(), done.data(), static_cast<ULONG>(done.size()),
                                   &count, timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms),
                                   FALSE))
    count = 0;
  if (stop_requested()) {
    events->push_back(WatchEvent{WatchEventKind::Stop, -1, L""});
    return;
  }
  for (ULONG i = 0; i < count; ++i) {
    ULONG_PTR key = done[i].lpCompletionKey;
    if (key == kChildKey) {
      events->push_back(WatchEvent{WatchEventKind::ChildEnded, -1, L""});
      continue;
    }
    if (key == kPassKey) {
      for (std::size_t f = 0; f < directories.size(); ++f)
        if (directories[f]->alive)
          events->push_back(WatchEvent{WatchEventKind::Lost, static_cast<int>(f), L""});
      continue;
    }
    if (take_place_completion(key, done[i].lpOverlapped, events)) continue;
    if (key < kFirstReadKey) continue;  // the stop's, handled above
    std::size_t folder = (key - kFirstReadKey) / 2;
    bool beside = (key - kFirstReadKey) % 2 == 1;
    // None of a folder already found gone, nor of a read ended since: the
    // completion of a cancelled read comes too.
    if (folder >= directories.size() || !directories[folder]->alive) continue;
    DirectoryRead& read = beside ? directories[folder]->beside : directories[folder]->own;
    if (read.directory == INVALID_HANDLE_VALUE || done[i].lpOverlapped != &read.pending) continue;
    if (beside)
      take_beside_completion(static_cast<int>(folder), events);
    else
      take_completion(static_cast<int>(folder), events);
  }
}

int in_use_retry_ms(int) { return kRetryMs; }

FileUse file_use(int, const std::wstring& name) {
  // Asked after a write that failed: another program (a second watcher
  // checking or repairing it) held the file a moment ago, and may have let
  // go of it by now. It waits and is looked at again, as a file the game
  // holds does, rather than be said not writable.
  if (update_was_refused(name)) return FileUse::InUse;
  // The repair's own open: write access, sharing only reads. The game
  // writing the recording shares no writes, so this fails while it does.
  HANDLE probe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return FileUse::Free;
  }
  DWORD error = GetLastError();
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return FileUse::InUse;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return FileUse::Gone;
  return FileUse::Free;
}

void forget_file_use(int, const std::wstring&) {}

void end_watching() {
  for (auto& d : directories) close_directory(d.get());
  directories.clear();
  end_places();
  // Waits for a completion being posted: the port outlives it.
  if (stop_forward != nullptr) UnregisterWaitEx(stop_forward, INVALID_HANDLE_VALUE);
  stop_forward = nullptr;
}

void catch_stop_requests() {
  // Made before the handler can run: made lazily, by the handler's thread
  // and the main thread at once, there would be two, and the main thread
  // would wait on the one never set.
  the_stop_event();
  the_port();
  if (stop_forward == nullptr) stop_forward = forward_when_set(the_stop_event(), kStopKey);
  take_console_control_events();
}

bool stop_requested() { return WaitForSingleObject(the_stop_event(), 0) == WAIT_OBJECT_0; }

bool enter_watched_folder(int folder) {
  const WatchedDirectory& d = *directories[static_cast<std::size_t>(folder)];
  if (!SetCurrentDirectoryW(d.path.c_str())) return false;
  // The path may lead to another folder now: one moved into the place of
  // the folder watched, which is not entered.
  return opens_as(L".", d);
}

FileStamp file_stamp(const std::wstring& name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data))
    return FileStamp{false, 0, 0, 0};
  auto value = [](const FILETIME& t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                     t.dwLowDateTime);
  };
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  std::int64_t size = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  std::int64_t modified = value(data.ftLastWriteTime);
  // FILETIME counts 100 ns.
  return FileStamp{true, size, modified, (value(now) - modified) / 10000};
}

void unwatch_folder(int folder) { close_directory(directories[static_cast<std::size_t>(folder)].get()); }

namespace {

// The places that tell where the game is. Folders: the nearest folder of
// each place that is there, read for names and writes. Registry keys: the
// nearest key of each of the game's keys that is there, with its subkeys,
// whose change sets an event that the thread pool turns into a completion.
// Both are asked for again after each change, since the nearest one that
// is there may be another by then.
constexpr DWORD kPlaceChanges =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;
constexpr DWORD kPlaceBufferBytes = 4096;
constexpr ULONG_PTR kFirstKeyKey = 4;  // after kChildKey, up to kFirstReadKey
constexpr ULONG_PTR kFirstPlaceKey = ULONG_PTR(1) << 32;

struct PlaceRead {
  std::wstring path;
  DirectoryRead read;
};
std::vector<std::unique_ptr<PlaceRead>> place_reads;  // by key; null once ended

struct KeyWatch {
  RegistryKey key;
  HKEY open = nullptr;
  HANDLE changed = nullptr;
  HANDLE forward = nullptr;
};
std::vector<KeyWatch> key_watches;

std::wstring nearest_folder(std::wstring place) {
  for (;;) {
    DWORD attributes = GetFileAttributesW(place.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return place;
    std::size_t cut = place.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut == 0) return std::wstring();
    // A drive's root keeps its separator.
    place.resize(place.size() > 2 && cut == 2 && place[1] == L':' ? cut + 1 : cut);
    if (place.size() == 3 && place[1] == L':' && GetFileAttributesW(place.c_str()) == INVALID_FILE_ATTRIBUTES)
      return std::wstring();
  }
}

void end_key_watch(KeyWatch* watch) {
  if (watch->forward != nullptr) UnregisterWaitEx(watch->forward, INVALID_HANDLE_VALUE);
  if (watch->open != nullptr) RegCloseKey(watch->open);
  if (watch->changed != nullptr) CloseHandle(watch->changed);
  *watch = KeyWatch{watch->key};
}

// Opens the nearest key of `watch->key` that is there and asks to be told
// of any change below it.
void arm_key_watch(KeyWatch* watch, ULONG_PTR completion_key) {
  HKEY root = watch->key.root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  std::wstring path = watch->key.path;
  for (;;) {
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_NOTIFY, &watch->open) == ERROR_SUCCESS) break;
    watch->open = nullptr;
    std::size_t cut = path.rfind(L'\\');
    if (cut == std::wstring::npos) return;
    path.resize(cut);
  }
  watch->changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (watch->changed == nullptr ||
      RegNotifyChangeKeyValue(watch->open, TRUE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                              watch->changed, TRUE) != ERROR_SUCCESS) {
    end_key_watch(watch);
    return;
  }
  watch->forward = forward_when_set(watch->changed, completion_key);
}

void read_place_notifications(const PlaceRead& place, const std::vector<DWORD>& copy, DWORD bytes,
                              std::vector<WatchEvent>* events) {
  const char* at = reinterpret_cast<const char*>(copy.data());
  for (;;) {
    FILE_NOTIFY_INFORMATION info;
    std::memcpy(&info, at, sizeof info);
    std::wstring name(info.FileNameLength / sizeof(wchar_t), L'\0');
    std::memcpy(&name[0], at + offsetof(FILE_NOTIFY_INFORMATION, FileName), info.FileNameLength);
    events->push_back(WatchEvent{WatchEventKind::PlaceChanged, -1, place.path + L"\\" + name});
    if (info.NextEntryOffset == 0 || bytes <= info.NextEntryOffset) break;
    bytes -= info.NextEntryOffset;
    at += info.NextEntryOffset;
  }
}

}  // namespace

bool take_place_completion(ULONG_PTR key, OVERLAPPED* overlapped, std::vector<WatchEvent>* events) {
  if (key >= kFirstKeyKey && key < kFirstReadKey) {
    std::size_t index = key - kFirstKeyKey;
    if (index >= key_watches.size() || key_watches[index].open == nullptr) return true;
    // Told once: asked again, on the nearest key there now.
    end_key_watch(&key_watches[index]);
    arm_key_watch(&key_watches[index], key);
    events->push_back(WatchEvent{WatchEventKind::PlaceChanged, -1, L""});
    return true;
  }
  if (key < kFirstPlaceKey) return false;
  std::size_t index = key - kFirstPlaceKey;
  if (index >= place_reads.size() || place_reads[index] == nullptr) return true;
  PlaceRead& place = *place_reads[index];
  if (place.read.directory == INVALID_HANDLE_VALUE || overlapped != &place.read.pending) return true;
  DWORD bytes = 0;
  bool read = GetOverlappedResult(place.read.directory, &place.read.pending, &bytes, FALSE) != 0;
  std::vector<DWORD> copy;
  if (read && bytes > 0) copy.assign(place.read.buffer.begin(), place.read.buffer.begin() + (bytes + 3) / 4);
  if (!arm(&place.read)) end_read(&place.read);
  if (read && bytes > 0)
    read_place_notifications(place, copy, bytes, events);
  else
    events->push_back(WatchEvent{WatchEventKind::PlaceChanged, -1, place.path});
  return true;
}

bool watch_places(const std::vector<std::wstring>& places, const std::vector<RegistryKey>& keys) {
  the_port();
  std::vector<std::wstring> wanted;
  for (const std::wstring& place : places) {
    std::wstring folder = nearest_folder(place);
    if (!folder.empty() && std::find(wanted.begin(), wanted.end(), folder) == wanted.end())
      wanted.push_back(folder);
  }
  for (auto& place : place_reads) {
    if (place == nullptr) continue;
    auto found = std::find(wanted.begin(), wanted.end(), place->path);
    if (found != wanted.end() && place->read.directory != INVALID_HANDLE_VALUE) {
      wanted.erase(found);
      continue;
    }
    end_read(&place->read);
    place.reset();
  }
  for (const std::wstring& folder : wanted) {
    std::unique_ptr<PlaceRead> place(new PlaceRead{folder, {}});
    ULONG_PTR key = kFirstPlaceKey + place_reads.size();
    if (start_read(folder, kPlaceChanges, kPlaceBufferBytes, key, &place->read))
      place_reads.push_back(std::move(place));
  }
  // The keys: the same ones each time, watched once.
  if (key_watches.empty()) {
    for (const RegistryKey& key : keys) {
      if (kFirstKeyKey + key_watches.size() >= kFirstReadKey) break;
      key_watches.push_back(KeyWatch{key});
      arm_key_watch(&key_watches.back(), kFirstKeyKey + key_watches.size() - 1);
    }
  }
  return true;
}

void end_places() {
  for (auto& place : place_reads)
    if (place != nullptr) end_read(&place->read);
  place_reads.clear();
  for (KeyWatch& watch : key_watches) end_key_watch(&watch);
  key_watches.clear();
}

void forward_child_end(HANDLE process) {
  // Waits for a completion being posted: the port outlives it.
  if (child_forward != nullptr) UnregisterWaitEx(child_forward, INVALID_HANDLE_VALUE);
  child_forward = process != nullptr ? forward_when_set(process, kChildKey) : nullptr;
}

void request_watch_stop() { SetEvent(the_stop_event()); }

void request_watch_pass() { PostQueuedCompletionStatus(the_port(), 0, kPassKey, nullptr); }
