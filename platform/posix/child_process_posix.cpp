// POSIX build: child_process.h over fork(2), execvp(3) and a pidfd. The child
// is started with the signal state this program was started with, so that
// running the game through this program changes nothing for it; SIGINT,
// SIGTERM and SIGHUP are passed on to it, as a launcher ends a game by
// signalling whatever it started. The signals themselves are signals.cpp's.
#include <fcntl.h>        // O_CLOEXEC, O_NONBLOCK
#include <signal.h>       // sigprocmask
#include <sys/syscall.h>  // SYS_pidfd_open
#include <sys/wait.h>     // waitpid
#include <unistd.h>       // fork, execvp, syscall, pipe2, close

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/child_process.h"
#include "platform/posix/child_end.h"
#include "platform/posix/native_text.h"
#include "platform/posix/signals.h"

namespace {

pid_t child_pid = 0;
int child_end_fd = -1;
// Where pidfds are not to be had (kernels before 5.3, some containers'
// system call filters): a pipe that SIGCHLD writes into.
int child_end_pipe = -1;

// The descriptor to wait on for the child's end.
int open_child_end(pid_t pid) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) return fd;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  child_end_pipe = ends[1];
  report_child_end_to(child_end_pipe);
  return ends[0];
}

int shell_status(int wait_status) {
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return WEXITSTATUS(wait_status);
}

}  // namespace

int child_end_descriptor() { return child_end_fd; }

namespace {

// In the child, between fork and exec: this program's changes to the
// signals undone, then the command run. A failure to run it is told
// through `report`.
[[noreturn]] void become_command(char** argv, int report) {
  give_signals_as_started();
  ::execvp(argv[0], argv);
  int failure = errno;
  (void)!::write(report, &failure, sizeof failure);
  ::_exit(127);
}

}  // namespace

bool start_child(const std::vector<std::wstring>& command, std::wstring* error, int* status) {
  std::vector<std::string> words;
  for (const std::wstring& word : command) words.push_back(to_native(word));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);

  // The exec's failure comes back through a pipe that the exec closes.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    *error = from_native(std::strerror(errno));
    *status = 126;
    return false;
  }
  // A signal that comes before the child's number is known waits, and is
  // then passed on; so does the child's end, should it come at once.
  sigset_t before;
  hold_signals_for_game(&before);
  pid_t pid = ::fork();
  if (pid == 0) become_command(argv.data(), report[1]);
  ::close(report[1]);
  int failure = pid < 0 ? errno : 0;
  if (pid > 0) {
    while (::read(report[0], &failure, sizeof failure) < 0 && errno == EINTR) {
    }
    child_pid = pid;
    pass_signals_to(pid);
  }
  ::close(report[0]);
  if (pid > 0 && failure == 0) child_end_fd = open_child_end(pid);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (failure == 0) return true;
  // Not started: its remains are collected here, and nothing is passed on.
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  child_pid = 0;
  pass_signals_to(0);
  *error = from_native(std::strerror(failure));
  *status = failure == ENOENT ? 127 : 126;
  return false;
}

int wait_for_child() {
  if (child_pid <= 0) return 0;
  int wait_status = 0;
  pid_t pid = child_pid;
  while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  child_pid = 0;
  pass_signals_to(0);
  report_child_end_to(-1);
  for (int* fd : {&child_end_fd, &child_end_pipe}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  return shell_status(wait_status);
}

