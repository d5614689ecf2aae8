// Windows build: folder_watch.h over ReadDirectoryChangesW with overlapped
// reads, two per folder (its files, and the folders beside it), waited on
// together with the stop event. Windows reports no close, so a file in use
// is looked at again on a timer.
#include <windows.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/folder_watch.h"
#include "platform/win32/system_error.h"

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
HANDLE stop_event = nullptr;

HANDLE the_stop_event() {
  if (stop_event == nullptr) stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return stop_event;
}

BOOL WINAPI on_console_event(DWORD type) {
  SetEvent(the_stop_event());
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) return TRUE;
  // Closing the window, logging off, shutting down: the process ends when
  // this returns, so wait here while the main thread finishes its file.
  Sleep(INFINITE);
  return TRUE;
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
bool start_read(const std::wstring& path, DWORD changes, DWORD bytes, DirectoryRead* r) {
  r->directory = open_directory(path);
  if (r->directory == INVALID_HANDLE_VALUE) return false;
  r->changes = changes;
  r->buffer.assign(bytes / sizeof(DWORD), 0);
  r->pending.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (r->pending.hEvent != nullptr && arm(r)) return true;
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

// The folder is still where it was watched: its path opens as the same
// directory. Removed or renamed away otherwise.
bool still_there(const WatchedDirectory& d) {
  HANDLE again = CreateFileW(d.path.c_str(), FILE_READ_ATTRIBUTES,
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
  if (!start_read(path, kChanges, kBufferBytes, &d->own) ||
      !GetFileInformationByHandle(d->own.directory, &d->identity)) {
    *error = system_error_text(GetLastError());
    end_read(&d->own);
    return false;
  }
  // Without it (a drive's root, a holding folder that cannot be read) the
  // folder is still watched; only its going away may go unnoticed.
  std::wstring holding = folder_holding(path);
  if (!holding.empty()) start_read(holding, kBesideChanges, kBesideBufferBytes, &d->beside);
  directories.push_back(std::move(d));
  return true;
}

void wait_for_watch_events(int timeout_ms, std::vector<WatchEvent>* events) {
  std::vector<HANDLE> handles{the_stop_event()};
  std::vector<int> folders{-1};
  std::vector<bool> beside{false};
  for (std::size_t i = 0; i < directories.size(); ++i) {
    const WatchedDirectory& d = *directories[i];
    if (!d.alive || handles.size() == MAXIMUM_WAIT_OBJECTS) continue;
    handles.push_back(d.own.pending.hEvent);
    folders.push_back(static_cast<int>(i));
    beside.push_back(false);
    if (d.beside.directory == INVALID_HANDLE_VALUE || handles.size() == MAXIMUM_WAIT_OBJECTS)
      continue;
    handles.push_back(d.beside.pending.hEvent);
    folders.push_back(static_cast<int>(i));
    beside.push_back(true);
  }
  DWORD which = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                       timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
  if (WaitForSingleObject(the_stop_event(), 0) == WAIT_OBJECT_0) {
    events->push_back(WatchEvent{WatchEventKind::Stop, -1, L""});
    return;
  }
  if (which < WAIT_OBJECT_0 + 1 || which >= WAIT_OBJECT_0 + handles.size()) return;
  // Every read that has completed, not only the first; none of a folder
  // already found gone.
  for (std::size_t i = 1; i < handles.size(); ++i) {
    if (!directories[static_cast<std::size_t>(folders[i])]->alive ||
        WaitForSingleObject(handles[i], 0) != WAIT_OBJECT_0)
      continue;
    if (beside[i])
      take_beside_completion(folders[i], events);
    else
      take_completion(folders[i], events);
  }
}

int in_use_retry_ms(int) { return kRetryMs; }

FileUse file_use(int, const std::wstring& name) {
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
}

void catch_stop_requests() {
  // Made before the handler can run: made lazily, by the handler's thread
  // and the main thread at once, there would be two, and the main thread
  // would wait on the one never set.
  the_stop_event();
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool stop_requested() { return WaitForSingleObject(the_stop_event(), 0) == WAIT_OBJECT_0; }

bool enter_watched_folder(int folder) {
  const WatchedDirectory& d = *directories[static_cast<std::size_t>(folder)];
  if (!SetCurrentDirectoryW(d.path.c_str())) return false;
  // The path may lead to another folder now: one moved into the place of
  // the folder watched, which is not entered.
  HANDLE here = CreateFileW(L".", 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (here == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool same = GetFileInformationByHandle(here, &info) &&
              info.dwVolumeSerialNumber == d.identity.dwVolumeSerialNumber &&
              info.nFileIndexHigh == d.identity.nFileIndexHigh &&
              info.nFileIndexLow == d.identity.nFileIndexLow;
  CloseHandle(here);
  return same;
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

void unwatch_folder(int folder) {
  WatchedDirectory& d = *directories[static_cast<std::size_t>(folder)];
  d.alive = false;
  close_directory(&d);
}

bool watch_places(const std::vector<std::wstring>&, const std::vector<RegistryKey>&) { return true; }
