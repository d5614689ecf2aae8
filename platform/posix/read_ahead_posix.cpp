// POSIX build: the read-ahead's own reads (read_ahead.h), over open(2),
// pread(2) and close(2), beside the file layer so that its fault hooks and
// handle counts see only the pass's own opens; and the wait count that
// starts it.
#include <fcntl.h>         // open, O_* flags
#include <pthread.h>       // pthread_sigmask
#include <signal.h>        // sigfillset
#include <sys/resource.h>  // getrusage, RUSAGE_THREAD
#include <sys/stat.h>      // fstat, S_ISREG
#include <unistd.h>        // pread, close

#include "platform/posix/native_text.h"
#include "platform/read_ahead.h"

void read_file_start(const std::wstring& name, void* buffer, std::size_t size) {
  // Read-only and without blocking, as the pass opens: a FIFO does not wait
  // for a writer, a terminal does not become ours.
  int fd = ::open(to_native(name).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // What it reads is only a side effect: the pages stay in the cache.
    ssize_t got = ::pread(fd, buffer, size, 0);
    (void)got;
  }
  read_ahead_holding(name);
  ::close(fd);
}

std::int64_t times_thread_waited() {
  struct rusage usage;
  if (::getrusage(RUSAGE_THREAD, &usage) != 0) return -1;
  return usage.ru_nvcsw;
}

namespace {
// The creating thread's mask while its new threads are made.
sigset_t creator_mask;
}  // namespace

void block_signals_for_new_threads() {
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &creator_mask);
}

void restore_signals_after_new_threads() { ::pthread_sigmask(SIG_SETMASK, &creator_mask, nullptr); }
