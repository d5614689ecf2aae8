// Windows build: files_os.h over CreateFileW, ReadFile and WriteFile, with the
// offset given in each call so that no file pointer is kept.
#include <windows.h>

#include "platform/files.h"
#include "platform/files_os.h"
#include "platform/win32/refused_update.h"

namespace {

std::wstring refused_name;  // the last update open, when it was refused

HANDLE to_handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

OVERLAPPED at_offset(std::int64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  where.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return where;
}

// Directories do not open without FILE_FLAG_BACKUP_SEMANTICS; pipes, consoles
// and devices that do open are refused by their type.
FileHandle open_regular(const std::wstring& name, DWORD access, DWORD share) {
  HANDLE h = CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kNoFile;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(h);
}

// Asking the handle for its final name costs no more than asking whether
// `name` is a link, and also sees links the attributes do not show (Wine
// follows Unix links and shows the file they lead to). Where a file system
// cannot give the final name, only a name that is itself a reparse point
// counts as a link, with no name it leads to. True when `final_name` must be
// checked.
bool final_name_of(FileHandle file, const std::wstring& name, std::wstring* final_name) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(to_handle(file), &path[0], static_cast<DWORD>(path.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_NONE);
    if (n == 0) {
      DWORD attributes = GetFileAttributesW(name.c_str());
      return attributes != INVALID_FILE_ATTRIBUTES &&
             (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    }
    // API oddity: too small a buffer gives the length with the terminator.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(n);
  }
  *final_name = path.substr(path.find_last_of(L"\\/") + 1);
  return true;
}

}  // namespace

FileHandle os_open_for_reading(const std::wstring& name, bool* maybe_linked,
                               std::wstring* final_name) {
  // Reading must work while the game has the recording open for writing.
  FileHandle file = open_regular(name, GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (file != kNoFile) *maybe_linked = final_name_of(file, name, final_name);
  return file;
}

void note_update_open(const std::wstring& name, bool refused) {
  refused_name = refused ? name : std::wstring();
}

bool update_was_refused(const std::wstring& name) {
  bool refused = !refused_name.empty() && refused_name == name;
  refused_name.clear();
  return refused;
}

FileHandle os_open_for_update(const std::wstring& name, bool*) {
  // Without FILE_SHARE_WRITE: if the game is still writing the recording,
  // the open fails and the file is left alone.
  FileHandle file = open_regular(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
  DWORD error = file == kNoFile ? GetLastError() : ERROR_SUCCESS;
  note_update_open(name, error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION);
  return file;
}

std::int64_t os_read_at(FileHandle file, std::int64_t offset, void* buffer, std::size_t size) {
  char* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    OVERLAPPED where = at_offset(offset + static_cast<std::int64_t>(done));
    DWORD want = size - done > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size - done);
    DWORD got = 0;
    if (!ReadFile(to_handle(file), out + done, want, &got, &where)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<std::int64_t>(done);
}

bool os_write_at(FileHandle file, std::int64_t offset, const void* buffer, std::size_t size) {
  OVERLAPPED where = at_offset(offset);
  DWORD written = 0;
  return WriteFile(to_handle(file), buffer, static_cast<DWORD>(size), &written, &where) &&
         written == size;
}

// open_regular has refused everything else already.
bool is_regular_file(FileHandle) { return true; }

// Links are followed when a file is opened, so a reparse point seen here is
// not a plain file the program can vouch for: it never counts as regular.
FileIdentity file_identity(FileHandle file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(to_handle(file), &info)) return FileIdentity{false, false, 0, 0};
  bool regular = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  return FileIdentity{true, regular, info.dwVolumeSerialNumber,
                      static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// Windows reads ahead on its own once reads are seen to be sequential.
void expect_sequential_reads(FileHandle) {}

bool os_close(FileHandle file) { return CloseHandle(to_handle(file)) != 0; }
