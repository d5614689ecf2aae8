// Windows build: folders.h over SetCurrentDirectoryW, GetCurrentDirectoryW,
// GetFileAttributesExW and the FindFirstFileW wildcard search.
#include <windows.h>

#include "platform/folders.h"
#include "platform/win32/system_error.h"
#include "recording/recording_name.h"

bool enter_folder(const std::wstring& path, std::wstring* error) {
  if (SetCurrentDirectoryW(path.c_str())) return true;
  if (error != nullptr) *error = system_error_text(GetLastError());
  return false;
}

std::wstring current_folder() {
  // API oddity: the length returned includes the terminator when the buffer
  // is too small, and excludes it when the call succeeds.
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), &buf[0]);
    if (n == 0) return std::wstring();
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(n);
  }
}

bool can_enter_folder(const std::wstring& path, std::wstring* error) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  DWORD code = attributes == INVALID_FILE_ATTRIBUTES        ? GetLastError()
               : (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? ERROR_DIRECTORY
                                                             : ERROR_SUCCESS;
  if (code != ERROR_SUCCESS && error != nullptr) *error = system_error_text(code);
  return code == ERROR_SUCCESS;
}

PathKind examine_path(const std::wstring& path, std::wstring* error) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Folder;
    return attributes & FILE_ATTRIBUTE_DEVICE ? PathKind::Other : PathKind::RegularFile;
  }
  DWORD failure = GetLastError();
  // API oddity: named pipes ("\\.\pipe\x") and devices have no attributes
  // (and Wine lets a program enter them as if they were folders), but they
  // open. Opened without asking for any access, nothing is read or written.
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return PathKind::Other;
  }
  *error = system_error_text(failure);
  return PathKind::Missing;
}

bool list_recordings(std::vector<std::wstring>* names, std::wstring* error) {
  return list_recordings_in(std::wstring(), names, error);
}

bool list_recordings_in(const std::wstring& folder, std::vector<std::wstring>* names,
                        std::wstring* error) {
  // The current folder's search is the plain wildcard, as it always was.
  std::wstring pattern = folder.empty() ? L"*.mg1" : folder + L"\\*.mg1";
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_NO_MORE_FILES) return true;
    if (error != nullptr) *error = system_error_text(code);
    return false;
  }
  bool ok = true;
  // The wildcard also matches a name through its short (8.3) form, so
  // "x.mg1old" comes back as "X~1.MG1" would: keep only long names that are
  // recordings' themselves.
  do {
    if (is_recording_name(entry.cFileName)) names->push_back(entry.cFileName);
  } while (FindNextFileW(search, &entry));
  DWORD code = GetLastError();
  if (code != ERROR_NO_MORE_FILES) {
    ok = false;
    if (error != nullptr) *error = system_error_text(code);
  }
  FindClose(search);
  return ok;
}

std::int64_t last_write_time(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return static_cast<std::int64_t>(
      static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 |
      data.ftLastWriteTime.dwLowDateTime);
}
