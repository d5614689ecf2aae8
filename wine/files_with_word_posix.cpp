// POSIX build: see files_with_word.h.
#include "wine/files_with_word.h"

#include <fcntl.h>     // open, O_* flags
#include <sys/stat.h>  // fstat, S_ISREG
#include <unistd.h>    // read, close

#include <atomic>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>

#include "wine/registry_file.h"

namespace {

// Files read at once. On a warm cache the search is bound by the processor
// and memory, on a cold one by the device, which answers many requests
// at once faster than one after another.
constexpr std::size_t kReaders = 4;

// Reads regular file `path` (at most `max_size` bytes) into `buffer`,
// searching each piece as it comes in, together with the bytes before it
// that a word straddling the two may start in. True, with the file's length
// in `length`, if the word is there.
bool read_if_holding(const std::string& path, const std::string& word, std::size_t max_size,
                     std::size_t piece, std::vector<char>* buffer, std::size_t* length) {
  // O_NONBLOCK: a FIFO in the file's place must not stop the search.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool found = false;
  std::size_t done = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::size_t>(st.st_size) <= max_size) {
    std::size_t size = static_cast<std::size_t>(st.st_size);
    // Kept at the largest file's size: no file after it pays for clearing it.
    if (buffer->size() < size) buffer->resize(size);
    while (done < size) {
      std::size_t want = size - done < piece ? size - done : piece;
      ssize_t n = ::read(fd, buffer->data() + done, want);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // a file that shrank meanwhile is read as it is
      std::size_t from = done >= word.size() - 1 ? done - (word.size() - 1) : 0;
      done += static_cast<std::size_t>(n);
      found = found ||
              contains_ignoring_case(std::string_view(buffer->data() + from, done - from), word);
    }
  }
  ::close(fd);
  *length = done;
  return found;
}

}  // namespace

std::vector<FileWithWord> read_files_with_word(const std::vector<std::string>& paths,
                                               const std::string& word, std::size_t max_size,
                                               std::size_t piece) {
  std::vector<std::string> texts(paths.size());
  std::vector<char> holds(paths.size(), 0);
  std::atomic<std::size_t> next{0};
  auto read_some = [&] {
    std::vector<char> buffer;
    for (std::size_t i; (i = next++) < paths.size();) {
      std::size_t length = 0;
      if (read_if_holding(paths[i], word, max_size, piece, &buffer, &length)) {
        texts[i].assign(buffer.data(), length);
        holds[i] = 1;
      }
    }
  };
  std::vector<std::thread> readers;
  for (std::size_t i = 1; i < kReaders && i < paths.size(); ++i) {
    // With fewer threads, or none, this thread reads the rest itself.
    try {
      readers.emplace_back(read_some);
    } catch (const std::system_error&) {
      break;
    }
  }
  read_some();
  for (std::thread& reader : readers) reader.join();
  std::vector<FileWithWord> found;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (holds[i]) found.push_back(FileWithWord{i, std::move(texts[i])});
  }
  return found;
}
