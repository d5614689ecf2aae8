// POSIX build: folder_watch.h over inotify(7), with a write lease to tell
// whether another program has a file open, and ppoll(2) so that Ctrl-C,
// SIGTERM and SIGHUP arrive only while the program waits (the signals
// themselves are signals.cpp's).
#include <fcntl.h>        // open, fcntl, F_SETLEASE
#include <poll.h>         // ppoll
#include <sys/inotify.h>  // inotify_init1, inotify_add_watch, inotify_rm_watch
#include <sys/stat.h>     // fstat, stat
#include <time.h>         // clock_gettime
#include <unistd.h>       // read, close, chdir

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "platform/console.h"
#include "platform/folder_watch.h"
#include "platform/posix/child_end.h"
#include "platform/posix/native_text.h"
#include "platform/posix/signals.h"
#include "platform/posix/write_lease.h"
#include "platform/read_ahead.h"

namespace {

// Written and closed, moved in whole, or made (a link, a hard link, a file
// its maker may still hold); the folder's own permissions changed; the
// folder itself going away. IN_EXCL_UNLINK: files removed from the folder
// report nothing more. IN_MASK_ADD: one folder may be another's parent, and
// then one watch serves both.
constexpr std::uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_ATTRIB |
                                        IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                        IN_EXCL_UNLINK | IN_MASK_ADD;
// The folders above a watched folder: renamed or removed, the watched
// folder's path may lead elsewhere now.
constexpr std::uint32_t kParentEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;
// A waiting file is watched by itself for the closes of programs that only
// read it: the folder's watch reports the closes of writers, and leaves the
// others out so that the program's own reads of other files never fill the
// queue.
constexpr std::uint32_t kWaitingFileEvents = IN_CLOSE_NOWRITE | IN_MASK_ADD;

// The places that tell where the game is: entries made, removed, renamed
// or written, and the folder itself going.
constexpr std::uint32_t kPlaceEvents = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM |
                                       IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF |
                                       IN_ONLYDIR | IN_EXCL_UNLINK | IN_MASK_ADD;

int inotify_fd = -1;

// A watched folder: its watch (-1 once gone), and the path it was found by,
// with the identity of the folder watched. No descriptor is kept open on
// it: that would hold back the report of its removal until it was closed.
struct Folder {
  int watch;
  std::string path;
  dev_t device;
  ino_t inode;
};
std::vector<Folder> folders;
std::set<int> parent_watches;
// Place folders by watch, and the watch of each.
std::map<int, std::string> place_of_watch;
std::map<std::string, int> watch_of_place;

// Waiting files are known by watch; hard links of one file share a watch.
// A watch also counts the closes of the checks made here, which it reports
// like any other: those are not passed on.
using FileKey = std::pair<int, std::string>;
struct FileWatch {
  std::set<FileKey> files;
  int own_closes = 0;
};
std::map<int, FileWatch> file_watches;
std::map<FileKey, int> watch_of_file;
bool watches_used_up_said = false;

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

void add_event(std::vector<WatchEvent>* events, WatchEventKind kind, int folder,
               const char* name) {
  events->push_back(WatchEvent{kind, folder, name != nullptr ? from_native(name) : L""});
}

// Whether the folder's path still leads to the folder watched.
bool path_leads_to_folder(const Folder& folder) {
  struct stat st;
  return ::stat(folder.path.c_str(), &st) == 0 && st.st_dev == folder.device &&
         st.st_ino == folder.inode;
}

// One folder's watch may serve several roles: a watched folder, a parent
// of one, a place.
bool watch_in_use(int watch) {
  for (const Folder& folder : folders)
    if (folder.watch == watch) return true;
  return parent_watches.count(watch) > 0 || place_of_watch.count(watch) > 0;
}

void end_folder_watch(int index) {
  Folder& folder = folders[static_cast<std::size_t>(index)];
  if (folder.watch < 0) return;
  int watch = folder.watch;
  folder.watch = -1;
  if (!watch_in_use(watch)) ::inotify_rm_watch(inotify_fd, watch);
}

void end_place_watch(const std::string& place) {
  auto it = watch_of_place.find(place);
  if (it == watch_of_place.end()) return;
  int watch = it->second;
  watch_of_place.erase(it);
  place_of_watch.erase(watch);
  if (!watch_in_use(watch)) ::inotify_rm_watch(inotify_fd, watch);
}

// The folder that watches `place`: itself when it is a folder, else the
// nearest folder above it that is there.
std::string folder_for_place(std::string place) {
  for (;;) {
    struct stat st;
    if (::stat(place.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return place;
    std::size_t slash = place.rfind('/');
    if (slash == std::string::npos) return std::string();
    if (slash == 0) return "/";
    place.resize(slash);
  }
}

void read_place_event(const inotify_event& event, std::vector<WatchEvent>* events) {
  auto place = place_of_watch.find(event.wd);
  if (place == place_of_watch.end()) return;
  std::string path = place->second;
  if (event.len > 0) path += "/" + std::string(event.name);
  events->push_back(WatchEvent{WatchEventKind::PlaceChanged, -1, from_native(path)});
  if (event.mask & IN_IGNORED) {
    watch_of_place.erase(place->second);
    place_of_watch.erase(place);
  }
}

void stop_watching_file(const FileKey& key) {
  auto it = watch_of_file.find(key);
  if (it == watch_of_file.end()) return;
  int watch = it->second;
  watch_of_file.erase(it);
  auto files = file_watches.find(watch);
  if (files == file_watches.end()) return;
  files->second.files.erase(key);
  if (files->second.files.empty()) {
    ::inotify_rm_watch(inotify_fd, watch);
    file_watches.erase(files);
  }
}

// Watches a file that waits for others' closes. False when the system's
// watches are used up, said once.
bool watch_waiting_file(const FileKey& key) {
  if (watch_of_file.count(key) > 0) return true;
  // By the name in the current folder: the folder watched, entered by
  // enter_watched_folder.
  int watch = ::inotify_add_watch(inotify_fd, key.second.c_str(), kWaitingFileEvents);
  if (watch < 0) {
    if (errno == ENOSPC && !watches_used_up_said) {
      watches_used_up_said = true;
      console_write_error(
          L"mg1repair: the system's inotify watches are used up (raise "
          L"fs.inotify.max_user_watches): recordings still open elsewhere are looked at "
          L"again every 2 seconds\n");
    }
    return false;
  }
  file_watches[watch].files.insert(key);
  watch_of_file[key] = watch;
  return true;
}

void read_file_event(const inotify_event& event, FileWatch* watch,
                     std::vector<WatchEvent>* events) {
  bool gone = (event.mask & IN_IGNORED) != 0;
  if (!gone && watch->own_closes > 0) {
    --watch->own_closes;
    return;
  }
  for (const FileKey& key : watch->files)
    events->push_back(WatchEvent{WatchEventKind::Closed, key.first, from_native(key.second)});
  if (gone) {
    // The file is gone, and its watch with it.
    for (const FileKey& key : watch->files) watch_of_file.erase(key);
    file_watches.erase(event.wd);
  }
}

// What one read of events gathers besides them: the folders whose path
// must be checked again (all of them, -1, after a parent went), and which
// events only say an entry was made.
struct BatchNotes {
  std::set<int> check;
  std::vector<std::size_t> made;
};

// One event.
void read_one_event(const inotify_event& event, std::vector<WatchEvent>* events,
                    BatchNotes* notes) {
  std::set<int>* check = &notes->check;
  if (event.mask & IN_Q_OVERFLOW) {
    // Which folders lost events is not known: all of them may have. Nor
    // which of the lost closes were the checks' own.
    for (std::size_t i = 0; i < folders.size(); ++i)
      if (folders[i].watch >= 0) add_event(events, WatchEventKind::Lost, static_cast<int>(i), nullptr);
    for (auto& entry : file_watches) entry.second.own_closes = 0;
    return;
  }
  auto file = file_watches.find(event.wd);
  if (file != file_watches.end()) return read_file_event(event, &file->second, events);
  constexpr std::uint32_t kSelfGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
  read_place_event(event, events);
  if (parent_watches.count(event.wd) > 0 && (event.mask & kSelfGone)) {
    check->insert(-1);
    if (event.mask & IN_IGNORED) parent_watches.erase(event.wd);
  }
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (folders[i].watch != event.wd) continue;
    int folder = static_cast<int>(i);
    if (event.mask & kSelfGone) {
      // A folder moved away keeps its watch; end it.
      end_folder_watch(folder);
      add_event(events, WatchEventKind::FolderGone, folder, nullptr);
    } else if (event.len == 0) {
      // Its permissions changed: it may be entered again, and what waited
      // meanwhile is looked at.
      if (event.mask & IN_ATTRIB) add_event(events, WatchEventKind::Lost, folder, nullptr);
    } else if (!(event.mask & IN_ATTRIB) && !((event.mask & IN_CREATE) && (event.mask & IN_ISDIR))) {
      if (event.mask & IN_CREATE) notes->made.push_back(events->size());
      add_event(events, WatchEventKind::Written, folder, event.name);
      check->insert(folder);
    }
  }
}

// An entry made and then written and closed, both in one read, needs only
// the look at its close: in a burst of new recordings that is one look a
// file instead of two.
void drop_made_then_closed(const std::vector<std::size_t>& made, std::vector<WatchEvent>* events) {
  if (made.empty()) return;
  std::vector<bool> is_made(events->size(), false);
  for (std::size_t at : made) is_made[at] = true;
  std::map<std::pair<int, std::wstring>, std::size_t> last_closed;
  for (std::size_t i = 0; i < events->size(); ++i)
    if (!is_made[i] && (*events)[i].kind == WatchEventKind::Written)
      last_closed[{(*events)[i].folder, (*events)[i].name}] = i;
  std::vector<WatchEvent> kept;
  kept.reserve(events->size());
  for (std::size_t i = 0; i < events->size(); ++i) {
    const WatchEvent& event = (*events)[i];
    auto later = is_made[i] ? last_closed.find({event.folder, event.name}) : last_closed.end();
    if (later == last_closed.end() || later->second < i) kept.push_back(event);
  }
  events->swap(kept);
}

// A folder whose path leads elsewhere now (a folder above it renamed or
// removed) is said to be gone before any of its events is acted on: a line
// names its files by that path.
void drop_folders_moved(const std::set<int>& check, std::vector<WatchEvent>* events) {
  std::set<int> moved;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    int folder = static_cast<int>(i);
    if (folders[i].watch < 0 || (check.count(-1) == 0 && check.count(folder) == 0)) continue;
    if (path_leads_to_folder(folders[i])) continue;
    moved.insert(folder);
    end_folder_watch(folder);
  }
  if (moved.empty()) return;
  std::vector<WatchEvent> kept;
  for (const WatchEvent& event : *events)
    if (moved.count(event.folder) == 0 || event.kind == WatchEventKind::Stop) kept.push_back(event);
  for (int folder : moved) add_event(&kept, WatchEventKind::FolderGone, folder, nullptr);
  events->swap(kept);
}

void watch_parents(const std::string& path) {
  for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    // Not watchable (no read permission, watches used up): a rename above
    // is still seen at the folder's next event.
    int watch = ::inotify_add_watch(inotify_fd, path.substr(0, slash).c_str(), kParentEvents);
    if (watch >= 0) parent_watches.insert(watch);
  }
}

std::int64_t wall_now_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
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
  // Its identity once watched: a folder put in its place at once is not
  // taken for it.
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) {
    *error = from_native(std::strerror(errno));
    return false;
  }
  folders.push_back(Folder{watch, native, st.st_dev, st.st_ino});
  watch_parents(native);
  return true;
}

void wait_for_watch_events(int timeout_ms, std::vector<WatchEvent>* events) {
  if (stop_signal_taken() || inotify_fd < 0) {
    events->push_back(WatchEvent{WatchEventKind::Stop, -1, L""});
    return;
  }
  // Run mode also waits for the end of the game it started.
  pollfd waiting[2] = {{inotify_fd, POLLIN, 0}, {child_end_descriptor(), POLLIN, 0}};
  nfds_t count = waiting[1].fd >= 0 ? 2 : 1;
  timespec limit{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000};
  // The stop signals are blocked outside this call: they end a wait, never
  // a write.
  int ready = ::ppoll(waiting, count, timeout_ms < 0 ? nullptr : &limit, wait_mask());
  if (stop_signal_taken()) {
    events->push_back(WatchEvent{WatchEventKind::Stop, -1, L""});
    return;
  }
  if (ready <= 0) return;
  alignas(inotify_event) static char buffer[64 * 1024];
  // Without waiting: only the game's end may be what woke the wait.
  ssize_t got = ::read(inotify_fd, buffer, sizeof buffer);
  std::vector<WatchEvent> batch;
  BatchNotes notes;
  for (ssize_t at = 0; got > 0 && at < got;) {
    const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
    read_one_event(*event, &batch, &notes);
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  drop_made_then_closed(notes.made, &batch);
  drop_folders_moved(notes.check, &batch);
  events->insert(events->end(), batch.begin(), batch.end());
  // After the folders' events of the same wait: what the game wrote is
  // looked at before the last pass.
  if (count > 1 && (waiting[1].revents & POLLIN) != 0)
    events->push_back(WatchEvent{WatchEventKind::ChildEnded, -1, L""});
}

int in_use_retry_ms(int looks) {
  // The kernel reports a close before it drops the closer's write access,
  // which is what refuses the lease: right after a close the file can still
  // look in use for a moment.
  constexpr int kAfterClose[] = {10, 100, 1000};
  return looks >= 1 && looks <= 3 ? kAfterClose[looks - 1] : -1;
}

FileUse file_use(int folder, const std::wstring& name) {
  FileKey key{folder, to_native(name)};
  int fd = ::open(key.second.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return FileUse::Gone;
    // Another process holds a lease on it: it is writing it this moment.
    if (errno != EWOULDBLOCK) return FileUse::Free;
    return watch_waiting_file(key) ? FileUse::InUse : FileUse::InUseUnseen;
  }
  LeaseAnswer answer = ask_write_lease(fd);
  // The other open may be a watch pass's own read-ahead, reading this file
  // under another name (a hard or symbolic link): asked again once it holds
  // nothing.
  if (answer == LeaseAnswer::Refused) {
    pause_read_ahead();
    answer = ask_write_lease(fd);
    resume_read_ahead();
  }
  FileUse use = FileUse::Free;
  if (answer == LeaseAnswer::Refused)
    use = watch_waiting_file(key) ? FileUse::InUse : FileUse::InUseUnseen;
  else if (answer == LeaseAnswer::Unavailable)
    use = FileUse::Unknown;
  // The watch reports this close too, as it would another reader's.
  auto watch = watch_of_file.find(key);
  if (watch != watch_of_file.end()) ++file_watches[watch->second].own_closes;
  // Closing lets go of the lease, if it was granted.
  ::close(fd);
  return use;
}

void forget_file_use(int folder, const std::wstring& name) {
  stop_watching_file(FileKey{folder, to_native(name)});
}

bool enter_watched_folder(int folder) {
  const Folder& watched = folders[static_cast<std::size_t>(folder)];
  // Once in, "." is the folder entered, wherever it is moved meanwhile: if
  // it is the folder watched, every name opened is one of its files.
  struct stat st;
  return watched.watch >= 0 && ::chdir(watched.path.c_str()) == 0 && ::stat(".", &st) == 0 &&
         st.st_dev == watched.device && st.st_ino == watched.inode;
}

FileStamp file_stamp(const std::wstring& name) {
  struct stat st;
  if (::stat(to_native(name).c_str(), &st) != 0) return FileStamp{false, 0, 0, 0};
  std::int64_t modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return FileStamp{true, static_cast<std::int64_t>(st.st_size), modified,
                   (wall_now_ns() - modified) / 1000000};
}

void unwatch_folder(int folder) { end_folder_watch(folder); }

bool watch_places(const std::vector<std::wstring>& places, const std::vector<RegistryKey>&) {
  std::wstring error;
  if (!start_inotify(&error)) return false;
  std::set<std::string> wanted;
  for (const std::wstring& place : places) {
    std::string folder = folder_for_place(to_native(place));
    if (!folder.empty()) wanted.insert(folder);
  }
  std::vector<std::string> unwanted;
  for (const auto& entry : watch_of_place)
    if (wanted.count(entry.first) == 0) unwanted.push_back(entry.first);
  for (const std::string& place : unwanted) end_place_watch(place);
  bool all = true;
  for (const std::string& folder : wanted) {
    if (watch_of_place.count(folder) > 0) continue;
    int watch = ::inotify_add_watch(inotify_fd, folder.c_str(), kPlaceEvents);
    if (watch < 0) {
      all = all && errno != ENOSPC;
      continue;
    }
    watch_of_place[folder] = watch;
    place_of_watch[watch] = folder;
  }
  return all;
}

void end_watching() {
  if (inotify_fd >= 0) ::close(inotify_fd);
  inotify_fd = -1;
  folders.clear();
  parent_watches.clear();
  place_of_watch.clear();
  watch_of_place.clear();
  file_watches.clear();
  watch_of_file.clear();
}

void catch_stop_requests() { take_stop_signals(); }

bool stop_requested() { return stop_signal_sent(); }
