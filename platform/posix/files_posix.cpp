// POSIX build: files_os.h over open(2), pread(2) and pwrite(2), with a write
// lease on the update handle.
#include <fcntl.h>     // open, fcntl, O_* flags
#include <sys/stat.h>  // fstat, S_ISREG
#include <unistd.h>    // pread, pwrite, close, readlink

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/files_os.h"
#include "platform/posix/native_text.h"
#include "platform/posix/signals.h"
#include "platform/posix/write_lease.h"

namespace {

// O_NONBLOCK keeps open() of a FIFO from waiting for a writer, and reads
// from it from waiting for data. O_NOCTTY keeps a terminal device from
// becoming ours.
constexpr int kOpenFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

int open_nonblocking(const std::wstring& name, int access) {
  return ::open(to_native(name).c_str(), access | kOpenFlags);
}

// The last part of the name the open file `fd` has now, links resolved, as
// Linux shows it under /proc; empty if it cannot be read there.
std::wstring final_name_of(int fd) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string target(4096, '\0');
  for (;;) {
    ssize_t n = ::readlink(link.c_str(), &target[0], target.size());
    if (n < 0) return std::wstring();
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      break;
    }
    target.resize(target.size() * 2);
  }
  return from_native(target.substr(target.rfind('/') + 1));
}

}  // namespace

bool take_write_lease(int fd) {
  ignore_lease_breaks();
  return ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
}

LeaseAnswer ask_write_lease(int fd) {
  if (take_write_lease(fd)) return LeaseAnswer::Granted;
  return errno == EAGAIN || errno == EBUSY ? LeaseAnswer::Refused : LeaseAnswer::Unavailable;
}

bool held_by_another_process(int fd) { return ask_write_lease(fd) == LeaseAnswer::Refused; }

FileHandle os_open_for_reading(const std::wstring& name, bool* maybe_linked,
                               std::wstring* final_name) {
  // O_NOFOLLOW costs nothing for the usual plain file and refuses a link
  // with ELOOP: only then is the name the file finally has looked up.
  std::string path = to_native(name);
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | kOpenFlags);
  if (fd < 0 && errno == ELOOP) {
    fd = ::open(path.c_str(), O_RDONLY | kOpenFlags);
    *maybe_linked = true;
    if (fd >= 0) *final_name = final_name_of(fd);
  }
  return fd < 0 ? kNoFile : fd;
}

bool is_regular_file(FileHandle file) {
  struct stat st;
  return ::fstat(static_cast<int>(file), &st) == 0 && S_ISREG(st.st_mode);
}

FileIdentity file_identity(FileHandle file) {
  struct stat st;
  if (::fstat(static_cast<int>(file), &st) != 0) return FileIdentity{false, false, 0, 0};
  return FileIdentity{true, S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_dev),
                      static_cast<std::uint64_t>(st.st_ino)};
}

FileHandle os_open_for_update(const std::wstring& name, bool* held) {
  int fd = open_nonblocking(name, O_RDWR);
  if (fd < 0) return kNoFile;
  // The game, under Wine, may still be writing this recording. The lease
  // lasts until the handle is closed, right after the 4-byte write; a
  // process that opens the file meanwhile waits that long.
  if (held_by_another_process(fd)) {
    *held = true;
    ::close(fd);
    return kNoFile;
  }
  return fd;
}

std::int64_t os_read_at(FileHandle file, std::int64_t offset, void* buffer, std::size_t size) {
  char* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(static_cast<int>(file), out + done, size - done,
                        static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

bool os_write_at(FileHandle file, std::int64_t offset, const void* buffer, std::size_t size) {
  const char* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(static_cast<int>(file), in + done, size - done,
                         static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void expect_sequential_reads(FileHandle file) {
  ::posix_fadvise(static_cast<int>(file), 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool os_close(FileHandle file) { return ::close(static_cast<int>(file)) == 0; }
