// POSIX build: folder_watch.h over inotify(7), with a write lease to tell
// whether another program has a file open, and ppoll(2) so that Ctrl-C,
// SIGTERM and SIGHUP arrive only while the program waits.
#include <fcntl.h>        // open, fcntl, F_SETLEASE
#include <poll.h>         // ppoll
#include <signal.h>       // sigaction, sigprocmask, sigpending
#include <sys/inotify.h>  // inotify_init1, inotify_add_watch, inotify_rm_watch
#include <sys/stat.h>     // fstat, stat
#include <unistd.h>       // read, close

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "platform/folder_watch.h"
#include "platform/posix/native_text.h"
#include "platform/posix/write_lease.h"

namespace {

// Written and closed, or moved in whole; the folder itself going away.
// IN_EXCL_UNLINK: files removed from the folder report nothing more.
constexpr std::uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE_SELF |
                                        IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// A waiting file is watched by itself for every close, by any program: the
// folder's own watch leaves closes without writing out, so that the
// program's own reads of other files never fill the queue.
constexpr std::uint32_t kWaitingFileEvents = IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;

int inotify_fd = -1;
std::vector<int> folder_watches;  // by folder number; -1 once gone
std::vector<std::string> folder_paths;

// A waiting file: a read-only descriptor kept open on it, whose write lease
// tells when no one else has it open, and the watch on the file.
struct KeptFile {
  int fd;
  int watch;
};
using FileKey = std::pair<int, std::string>;
std::map<FileKey, KeptFile> kept_files;
std::map<int, FileKey> file_watches;

volatile sig_atomic_t stop_asked = 0;
sigset_t mask_while_waiting;
sigset_t stop_signals;  // those caught: blocked, and pending once sent
bool signals_caught = false;

void ask_to_stop(int) { stop_asked = 1; }

std::wstring limit_message(int error) {
  if (error == ENOSPC)
    return L"the system's inotify watches are used up (raise fs.inotify.max_user_watches)";
  if (error == EMFILE)
    return L"too many inotify instances or open files (raise fs.inotify.max_user_instances)";
  return from_native(std::strerror(error));
}

bool start_inotify(std::wstring* error) {
  if (inotify_fd >= 0) return true;
  inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd >= 0) return true;
  *error = limit_message(errno);
  return false;
}

// On a read-only descriptor, taking a write lease and dropping it at once
// changes nothing in the file. Where there are no leases (some file
// systems) or the file is not ours to lease, no one can be seen: Free.
bool others_have_open(int fd) {
  if (held_by_another_process(fd)) return true;
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  return false;
}

bool same_file(int fd, const std::string& name) {
  struct stat open_st, named_st;
  return ::fstat(fd, &open_st) == 0 && ::stat(name.c_str(), &named_st) == 0 &&
         open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino;
}

void drop_kept(std::map<FileKey, KeptFile>::iterator it) {
  // The watch goes first, so that our own close is not reported.
  if (it->second.watch >= 0) {
    ::inotify_rm_watch(inotify_fd, it->second.watch);
    file_watches.erase(it->second.watch);
  }
  ::close(it->second.fd);
  kept_files.erase(it);
}

void add_event(std::vector<WatchEvent>* events, WatchEventKind kind, int folder,
               const char* name) {
  events->push_back(WatchEvent{kind, folder, name != nullptr ? from_native(name) : L""});
}

int folder_of_watch(int watch) {
  for (std::size_t i = 0; i < folder_watches.size(); ++i)
    if (folder_watches[i] == watch) return static_cast<int>(i);
  return -1;
}

void read_one_event(const inotify_event& event, std::vector<WatchEvent>* events) {
  if (event.mask & IN_Q_OVERFLOW) {
    // Which folders lost events is not known: all of them may have.
    for (std::size_t i = 0; i < folder_watches.size(); ++i)
      if (folder_watches[i] >= 0) add_event(events, WatchEventKind::Lost, static_cast<int>(i), nullptr);
    return;
  }
  auto waiting = file_watches.find(event.wd);
  if (waiting != file_watches.end()) {
    if (event.mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE))
      events->push_back(WatchEvent{WatchEventKind::Closed, waiting->second.first,
                                   from_native(waiting->second.second)});
    return;
  }
  int folder = folder_of_watch(event.wd);
  if (folder < 0) return;
  if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
    // A folder moved away keeps its watch; end it.
    ::inotify_rm_watch(inotify_fd, event.wd);
    folder_watches[static_cast<std::size_t>(folder)] = -1;
    add_event(events, WatchEventKind::FolderGone, folder, nullptr);
  } else if (event.len > 0) {
    add_event(events, WatchEventKind::Written, folder, event.name);
  }
}

}  // namespace

bool watch_folder(const std::wstring& path, std::wstring* error) {
  if (!start_inotify(error)) return false;
  std::string native = to_native(path);
  int watch = ::inotify_add_watch(inotify_fd, native.c_str(), kFolderEvents);
  if (watch < 0) {
    *error = limit_message(errno);
    return false;
  }
  folder_watches.push_back(watch);
  folder_paths.push_back(native);
  return true;
}

void wait_for_watch_events(int timeout_ms, std::vector<WatchEvent>* events) {
  if (stop_asked || inotify_fd < 0) {
    events->push_back(WatchEvent{WatchEventKind::Stop, -1, L""});
    return;
  }
  pollfd waiting{inotify_fd, POLLIN, 0};
  timespec limit{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000};
  // The stop signals are blocked outside this call: they end a wait, never
  // a write.
  int ready = ::ppoll(&waiting, 1, timeout_ms < 0 ? nullptr : &limit,
                      signals_caught ? &mask_while_waiting : nullptr);
  if (stop_asked) {
    events->push_back(WatchEvent{WatchEventKind::Stop, -1, L""});
    return;
  }
  if (ready <= 0) return;
  alignas(inotify_event) static char buffer[64 * 1024];
  ssize_t got = ::read(inotify_fd, buffer, sizeof buffer);
  for (ssize_t at = 0; got > 0 && at < got;) {
    const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
    read_one_event(*event, events);
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
}

int in_use_retry_ms(int looks) {
  // The kernel reports a close before it drops the closer's write access,
  // which is what refuses the lease: right after a close the file can still
  // look in use for a moment.
  constexpr int kAfterClose[] = {10, 100, 1000};
  return looks >= 1 && looks <= 3 ? kAfterClose[looks - 1] : -1;
}

FileUse file_use(int folder, const std::wstring& name) {
  std::string native = to_native(name);
  FileKey key{folder, native};
  auto kept = kept_files.find(key);
  // Replaced by another file of the same name: start over with that one.
  if (kept != kept_files.end() && !same_file(kept->second.fd, native)) {
    drop_kept(kept);
    kept = kept_files.end();
  }
  if (kept != kept_files.end()) return others_have_open(kept->second.fd) ? FileUse::InUse : FileUse::Free;
  int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? FileUse::Gone : FileUse::Free;
  if (!others_have_open(fd)) {
    ::close(fd);
    return FileUse::Free;
  }
  // Kept open from here on: checking again then opens and closes nothing,
  // which the file's own watch would report.
  std::string full = folder_paths[static_cast<std::size_t>(folder)] + "/" + native;
  int watch = ::inotify_add_watch(inotify_fd, full.c_str(), kWaitingFileEvents);
  kept_files[key] = KeptFile{fd, watch};
  if (watch >= 0) file_watches[watch] = key;
  return FileUse::InUse;
}

void forget_file_use(int folder, const std::wstring& name) {
  auto kept = kept_files.find(FileKey{folder, to_native(name)});
  if (kept != kept_files.end()) drop_kept(kept);
}

void end_watching() {
  while (!kept_files.empty()) drop_kept(kept_files.begin());
  if (inotify_fd >= 0) ::close(inotify_fd);
  inotify_fd = -1;
  folder_watches.clear();
  folder_paths.clear();
  file_watches.clear();
}

void catch_stop_requests() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    if (::sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
      continue;
    struct sigaction action {};
    action.sa_handler = ask_to_stop;
    sigemptyset(&action.sa_mask);
    if (::sigaction(signal_number, &action, nullptr) == 0) sigaddset(&blocked, signal_number);
  }
  ::sigprocmask(SIG_BLOCK, &blocked, &mask_while_waiting);
  stop_signals = blocked;
  signals_caught = true;
}

bool stop_requested() {
  if (stop_asked) return true;
  if (!signals_caught) return false;
  // Blocked outside the wait, a stop signal sent meanwhile stays pending,
  // for the process or for this thread alike.
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
    if (sigismember(&stop_signals, signal_number) == 1 && sigismember(&pending, signal_number) == 1)
      return true;
  return false;
}
