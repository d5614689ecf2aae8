// Windows build: the read-ahead's own reads (read_ahead.h), over CreateFileW
// and ReadFile, beside the file layer so that its fault hooks and handle
// counts see only the pass's own opens.
#include <windows.h>

#include "platform/read_ahead.h"

void read_file_start(const std::wstring& name, void* buffer, std::size_t size) {
  // Read access, every kind of sharing: neither the game nor the repair's
  // own update open is ever refused on this handle's account.
  HANDLE h = CreateFileW(name.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  if (GetFileType(h) == FILE_TYPE_DISK) {
    DWORD got = 0;
    // What it reads is only a side effect: the pages stay in the cache.
    (void)ReadFile(h, buffer, static_cast<DWORD>(size), &got, nullptr);
  }
  read_ahead_holding(name);
  CloseHandle(h);
}

// Windows keeps no count of a thread's waits, and its opens are slow even
// when the file is cached: read ahead from the first file.
std::int64_t times_thread_waited() { return -1; }

// Console control events come on a thread of their own: nothing to do.
void block_signals_for_new_threads() {}
void restore_signals_after_new_threads() {}
