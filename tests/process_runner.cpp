/*
 * Runs the program under test, and other commands, as child processes for end-to-end tests on
 * POSIX. run_process forks a child with its standard input, output and error on pipes, feeds the
 * input and collects both outputs with poll until both close or a deadline passes, then reaps the
 * child for its status and peak memory. start_in_background and start_with_output_pipe start a
 * child in its own process group that writes to files or to a pipe; end_background signals it,
 * waits through eventually, and kills the whole group if it lingers. The remaining functions are
 * helpers: environment merging, tmux control, line handling, ProgramTest's temporary folder, CPU
 * ticks read from /proc, and flock locks.
 */
#include "tests/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

// MG1_PROGRAM, when set, names the program, else MG1_NATIVE_PROGRAM. When MG1_PROGRAM ends in
// ".exe", MG1_WINE_RUN is put in front of it.
std::vector<std::string> program_command() {
  std::vector<std::string> command;
  if (testing_windows_build()) command.push_back(MG1_WINE_RUN);
  const char* program = std::getenv("MG1_PROGRAM");
  command.push_back(program != nullptr ? program : MG1_NATIVE_PROGRAM);
  return command;
}

// Needs at least one character before ".exe", and the ending is matched with case: "a.exe" counts,
// while ".exe", "a.EXE" and an unset variable do not.
bool testing_windows_build() {
  const char* program = std::getenv("MG1_PROGRAM");
  std::string p = program != nullptr ? program : "";
  return p.size() > 4 && p.compare(p.size() - 4, 4, ".exe") == 0;
}

ProgramRun run_program(const std::vector<std::string>& args, const std::string& cwd,
                       const std::string& input, const std::vector<std::string>& env) {
  return run_process(program_command(), args, cwd, input, env);
}

namespace {

// `env` entries replace inherited ones of the same name.
std::vector<std::string> environment_with(const std::vector<std::string>& env) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // The name keeps its '=', so that "PATH=" is not matched by a given "PATHX=..." entry.
    std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& given : env) replaced = replaced || given.compare(0, name.size(), name) == 0;
    if (!replaced) env_strings.push_back(entry);
  }
  // The given entries come after the inherited ones, in the order given.
  env_strings.insert(env_strings.end(), env.begin(), env.end());
  return env_strings;
}

// The pointers lead into the strings' own buffers, so `strings` must not change while they are
// used; the closing nullptr is what exec needs. Both vectors are built before fork, so the child
// only duplicates descriptors and calls exec.
std::vector<char*> pointers_to(std::vector<std::string>* strings) {
  std::vector<char*> pointers;
  for (std::string& s : *strings) pointers.push_back(&s[0]);
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

namespace {

// Standard output goes to `out_fd` when it is 0 or more, else to the file
// `out_path`.
BackgroundRun start_child(const std::vector<std::string>& command,
                          const std::vector<std::string>& args, const std::string& cwd,
                          int out_fd, const std::string& out_path, const std::string& err_path,
                          const std::vector<std::string>& env) {
  std::vector<std::string> argv_strings = command;
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv = pointers_to(&argv_strings);
  std::vector<std::string> env_strings = environment_with(env);
  std::vector<char*> envp = pointers_to(&env_strings);
  BackgroundRun run;
  run.out_path = out_path;
  run.err_path = err_path;
  pid_t pid = fork();
  if (pid == 0) {
    // Its own process group lets end_background and run_process kill the child together with
    // everything it starts, through kill(-pid).
    setpgid(0, 0);
    // As a shell starts it: the test process itself ignores SIGPIPE.
    signal(SIGPIPE, SIG_DFL);
    int in = open("/dev/null", O_RDONLY);
    int out = out_fd >= 0 ? out_fd : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 126 when a redirection or chdir fails and 127 when exec fails, as a shell reports them.
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    // The pipe's write end was made with O_CLOEXEC. dup2 gives descriptor 1 without that flag, so
    // standard output survives exec while the original descriptor closes.
    dup2(out, 1);
    dup2(err, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // Set in the parent too, so that the group exists before the parent can signal it, whichever
  // process runs first.
  setpgid(pid, pid);
  run.pid = pid;
  return run;
}

}  // namespace

BackgroundRun start_in_background(const std::vector<std::string>& command,
                                  const std::vector<std::string>& args, const std::string& cwd,
                                  const std::string& out_path, const std::string& err_path,
                                  const std::vector<std::string>& env) {
  return start_child(command, args, cwd, -1, out_path, err_path, env);
}

BackgroundRun start_with_output_pipe(const std::vector<std::string>& command,
                                     const std::vector<std::string>& args, const std::string& cwd,
                                     const std::string& err_path, int* out_fd,
                                     const std::vector<std::string>& env) {
  int out_pipe[2];
  // O_CLOEXEC keeps the read end, and the original write end, out of this child and any other
  // child started later.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return {};
  // As small as the system allows, so that little output fills it.
  fcntl(out_pipe[0], F_SETPIPE_SZ, 4096);
  BackgroundRun run = start_child(command, args, cwd, out_pipe[1], "", err_path, env);
  // Without this close the reader would never see end of file: the parent would still hold a write
  // end.
  close(out_pipe[1]);
  *out_fd = out_pipe[0];
  return run;
}

// A run that is not running returns -1. A signal of 0 only waits. The status is the exit code, or
// 128 plus the signal, so SIGTERM (15) gives 143. pid is set to -1, so a second call returns -1.
int end_background(BackgroundRun* run, int signal_number, int timeout_seconds) {
  if (run->pid <= 0) return -1;
  if (signal_number != 0) kill(run->pid, signal_number);
  int wstatus = 0;
  pid_t pid = run->pid;
  bool ended = eventually([&] { return waitpid(pid, &wstatus, WNOHANG) == pid; }, timeout_seconds);
  if (!ended) {
    // The whole group is killed, then a blocking wait reaps the child.
    kill(-pid, SIGKILL);
    waitpid(pid, &wstatus, 0);
  }
  run->pid = -1;
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// Polls every 20 ms. Once the deadline has passed, done is asked one last time, so a condition
// that became true during the final sleep still counts.
bool eventually(const std::function<bool()>& done, int timeout_seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

int tmux_command(const std::string& socket, const std::string& args) {
  // -f /dev/null keeps any user configuration out of the server. Output is discarded, and
  // std::system's raw status is returned.
  return std::system(("tmux -f /dev/null -S '" + socket + "' " + args + " >/dev/null 2>&1").c_str());
}

std::string tmux_pane(const std::string& socket, const std::string& target) {
  std::string text;
  FILE* p = popen(("tmux -S '" + socket + "' capture-pane -p -t " + target).c_str(), "r");
  char buf[4096];
  // If popen fails, the captured text stays empty.
  for (std::size_t n; p != nullptr && (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  if (p != nullptr) pclose(p);
  return text;
}

std::string read_text(const std::string& path) {
  // Binary mode returns the bytes unchanged; a missing file gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

ProgramRun run_process(const std::vector<std::string>& command,
                       const std::vector<std::string>& args, const std::string& cwd,
                       const std::string& input, const std::vector<std::string>& env,
                       int timeout_seconds) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // If a pipe cannot be made, a default ProgramRun is returned without starting anything.
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
  std::vector<std::string> argv_strings = command;
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv = pointers_to(&argv_strings);
  std::vector<std::string> env_strings = environment_with(env);
  std::vector<char*> envp = pointers_to(&env_strings);

  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    signal(SIGPIPE, SIG_DFL);
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // Only 0, 1 and 2 may stay open. If the child kept in_pipe[1], for instance, its standard
    // input would never reach end of file.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      close(fd);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // A write to a child that closed its input then fails instead of killing the test process. This
  // is why each child sets SIGPIPE back to its default.
  signal(SIGPIPE, SIG_IGN);

  ProgramRun run;
  std::size_t written = 0;
  int in_fd = in_pipe[1];
  // With no input, standard input is closed at once, so the child reads end of file immediately.
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  // The loop ends only when both outputs reach end of file. A descendant that still holds one open
  // keeps it going until the deadline.
  int open_outputs = 2;
  while (open_outputs > 0) {
    pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    // The remaining time is worked out anew on each pass. Passing 2 leaves out standard input once
    // it is closed. Outputs already closed are -1, which poll ignores. A poll error leaves every
    // revents at zero, so the loop simply tries again.
    if (left <= 0 || poll(fds, in_fd >= 0 ? 3 : 2, left) == 0) {
      // A program that has not ended, or whose output something it started
      // still holds open, is a fault whatever the test checks afterwards.
      kill(-pid, SIGKILL);
      run.err += "\n[killed after timeout]";
      std::string words;
      for (const std::string& word : argv_strings) words += (words.empty() ? "" : " ") + word;
      ADD_FAILURE() << words << ": still running, or its output still open, after "
                    << timeout_seconds << " s: killed";
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR lead to a read as well. That read returns 0 or fails, and the stream
      // is then closed.
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[65536];
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          (i == 0 ? run.out : run.err).append(buf, static_cast<std::size_t>(n));
        } else {
          close(fds[i].fd);
          (i == 0 ? out_pipe[0] : err_pipe[0]) = -1;
          --open_outputs;
        }
      }
    }
    if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      // A partial write moves `written` forward. Input is closed when all of it is written or a
      // write fails, for example because the child stopped reading.
      ssize_t n = write(in_fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n <= 0 || written == input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  // After a timeout, some descriptors may still be open here.
  for (int fd : {in_fd, out_pipe[0], err_pipe[0]}) {
    if (fd >= 0) close(fd);
  }
  int wstatus = 0;
  rusage usage{};
  // Retried when a signal interrupts it. wait4 also gives the rusage whose ru_maxrss is reported,
  // in kilobytes on Linux.
  while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.peak_memory_kb = usage.ru_maxrss;
  return run;
}

// For the Windows build each "\n" becomes "\r\n", so that expected text matches what the program
// prints; a "\r\n" already there would become "\r\r\n".
std::string lines(const std::string& text) {
  if (!testing_windows_build()) return text;
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Splits at "\n" and drops one trailing "\r" from each line. A final newline adds no empty line:
// "a\nb\n" gives {"a", "b"}, while "a\n\nb" gives {"a", "", "b"}, and empty output gives no lines.
std::vector<std::string> output_lines(const std::string& out) {
  std::vector<std::string> result;
  for (std::size_t start = 0; start < out.size();) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    result.push_back(line);
    start = end + 1;
  }
  return result;
}

void ProgramTest::SetUp() {
  namespace fs = std::filesystem;
  const char* program = std::getenv("MG1_PROGRAM");
  if (testing_windows_build() && !fs::exists(program))
    GTEST_SKIP() << program << " is not built: run the windows preset first";
  // Wine's prefix for these runs lives in this build's folder.
  setenv("MG1_WINEPREFIX", (fs::path(MG1_SCRATCH_DIR) / "wineprefix").c_str(), 0);
  std::string pattern = (fs::temp_directory_path() / "mg1e2e-XXXXXX").string();
  // mkdtemp replaces the X's and makes a new folder, which is then opened to everyone (0777).
  ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
  root_ = pattern;
  fs::permissions(root_, fs::perms::all);
}

void ProgramTest::TearDown() {
  namespace fs = std::filesystem;
  if (root_.empty()) return;
  // Give back what a test took away, so that everything can be removed.
  std::error_code ignored;
  // Errors are collected instead of thrown, and unreadable folders are skipped. Because a folder's
  // rights are restored before the iterator moves past it, the iterator can then descend into it.
  // Symbolic links are left alone, since changing their permissions would change their targets.
  for (fs::recursive_directory_iterator it(root_, fs::directory_options::skip_permission_denied, ignored), end;
       it != end; it.increment(ignored)) {
    if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(root_, ignored);
}

long cpu_ticks(int pid) {
  std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  // The command name, in parentheses, may itself contain spaces or ')', so the last ')' marks its
  // end. A missing or unreadable file has no ')' and gives -1.
  std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return -1;
  std::istringstream fields(stat.substr(name_end + 2));
  std::string field;
  long ticks = 0;
  // After the name: state is field 3, utime and stime fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stol(field);
  return ticks;
}

int hold_lock(const std::string& path) {
  // O_CLOEXEC keeps the descriptor, and so the lock, out of children started later.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  // Blocks until the lock is exclusive, retrying when a signal interrupts. Any other error gives
  // -1.
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

// Closing the descriptor releases the flock; a negative fd, from a failed hold_lock, is ignored.
void let_go_of_lock(int fd) {
  if (fd >= 0) close(fd);
}
