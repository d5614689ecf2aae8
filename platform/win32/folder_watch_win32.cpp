// Windows build: folder_watch.h over ReadDirectoryChangesW with overlapped
// reads, one per folder, waited on together with the stop event. Windows
// reports no close, so a file in use is looked at again on a timer.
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
// The game writes a recording for as long as a match lasts; a look every
// two seconds costs nothing while it does and finds the file soon after.
constexpr int kRetryMs = 2000;

struct WatchedDirectory {
  std::wstring path;
  HANDLE directory;
  BY_HANDLE_FILE_INFORMATION identity;
  OVERLAPPED pending;
  std::vector<DWORD> buffer;  // DWORD-aligned, as the notifications must be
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

bool arm(WatchedDirectory* d) {
  ResetEvent(d->pending.hEvent);
  return ReadDirectoryChangesW(d->directory, d->buffer.data(), kBufferBytes, FALSE, kChanges,
                               nullptr, &d->pending, nullptr) != 0;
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
  CancelIoEx(d->directory, &d->pending);
  DWORD ignored = 0;
  GetOverlappedResult(d->directory, &d->pending, &ignored, TRUE);
  CloseHandle(d->directory);
  CloseHandle(d->pending.hEvent);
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
  bool read = GetOverlappedResult(d.directory, &d.pending, &bytes, FALSE) != 0;
  std::vector<DWORD> copy;
  if (read && bytes > 0) copy.assign(d.buffer.begin(), d.buffer.begin() + (bytes + 3) / 4);
  if (!still_there(d) || !arm(&d)) {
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

}  // namespace

bool watch_folder(const std::wstring& path, std::wstring* error) {
  std::unique_ptr<WatchedDirectory> d(new WatchedDirectory{
      path, open_directory(path), {}, {}, std::vector<DWORD>(kBufferBytes / 4), true});
  if (d->directory == INVALID_HANDLE_VALUE) {
    *error = system_error_text(GetLastError());
    return false;
  }
  d->pending.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (d->pending.hEvent == nullptr || !GetFileInformationByHandle(d->directory, &d->identity) ||
      !arm(d.get())) {
    *error = system_error_text(GetLastError());
    if (d->pending.hEvent != nullptr) CloseHandle(d->pending.hEvent);
    CloseHandle(d->directory);
    return false;
  }
  directories.push_back(std::move(d));
  return true;
}

void wait_for_watch_events(int timeout_ms, std::vector<WatchEvent>* events) {
  std::vector<HANDLE> handles{the_stop_event()};
  std::vector<int> folders{-1};
  for (std::size_t i = 0; i < directories.size(); ++i) {
    if (!directories[i]->alive || handles.size() == MAXIMUM_WAIT_OBJECTS) continue;
    handles.push_back(directories[i]->pending.hEvent);
    folders.push_back(static_cast<int>(i));
  }
  DWORD which = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                       timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
  if (WaitForSingleObject(the_stop_event(), 0) == WAIT_OBJECT_0) {
    events->push_back(WatchEvent{WatchEventKind::Stop, -1, L""});
    return;
  }
  if (which < WAIT_OBJECT_0 + 1 || which >= WAIT_OBJECT_0 + handles.size()) return;
  // Every folder whose read has completed, not only the first.
  for (std::size_t i = 1; i < handles.size(); ++i) {
    if (WaitForSingleObject(handles[i], 0) == WAIT_OBJECT_0) take_completion(folders[i], events);
  }
}

int in_use_retry_ms() { return kRetryMs; }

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
