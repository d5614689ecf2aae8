// POSIX build: see small_file.h.
#include "platform/posix/small_file.h"

#include <fcntl.h>     // open
#include <sys/stat.h>  // fstat
#include <unistd.h>    // read, close

#include <cerrno>

bool read_small_file(const std::string& path, std::size_t max_size, std::string* text) {
  // O_NONBLOCK: a FIFO in the file's place must not stop the search.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<std::size_t>(st.st_size) <= max_size;
  if (ok) {
    text->resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < text->size()) {
      ssize_t n = ::read(fd, &(*text)[done], text->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    text->resize(done);  // a file that shrank meanwhile is read as it is
  }
  ::close(fd);
  return ok;
}
