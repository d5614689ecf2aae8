// POSIX build: folders.h over chdir(2), getcwd(3), stat(2), access(2) and
// readdir(3).
#include <dirent.h>    // opendir, readdir
#include <sys/stat.h>  // stat
#include <unistd.h>    // chdir, getcwd, access

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/folders.h"
#include "platform/posix/native_text.h"

namespace {

std::wstring error_text(int error) {
  return from_native(std::strerror(error));
}

// is_recording_name on the bytes themselves: 100,000 names need no
// conversion to be passed over.
bool matches_recording(const char* name) {
  // A name matches when it ends in ".mg1", with "m" and "g" in either case: OR-ing 0x20 folds an
  // ASCII capital to its small letter, so "A.MG1" passes, while names shorter than four bytes
  // never do.
  std::size_t n = std::strlen(name);
  if (n < 4) return false;
  const char* ext = name + n - 4;
  return ext[0] == '.' && (ext[1] | 0x20) == 'm' && (ext[2] | 0x20) == 'g' &&
         ext[3] == '1';
}

}  // namespace

bool enter_folder(const std::wstring& path, std::wstring* error) {
  if (::chdir(to_native(path).c_str()) == 0) return true;
  // The error text is optional; a null `error` only skips it.
  if (error != nullptr) *error = error_text(errno);
  return false;
}

std::wstring current_folder() {
  std::string buf(4096, '\0');
  // getcwd fails with ERANGE while the buffer is too short, so it doubles (4096, 8192, ...); any
  // other failure gives an empty string.
  while (::getcwd(&buf[0], buf.size()) == nullptr) {
    if (errno != ERANGE) return std::wstring();
    buf.resize(buf.size() * 2);
  }
  // Cut the buffer back to the terminating NUL that getcwd wrote.
  buf.resize(std::strlen(buf.c_str()));
  return from_native(buf);
}

bool can_enter_folder(const std::wstring& path, std::wstring* error) {
  // What chdir(2) checks, in its order: the path, a directory, search
  // permission.
  std::string native = to_native(path);
  struct stat st;
  int failure = 0;
  // `failure` keeps only the first check that failed, as chdir would report it.
  if (::stat(native.c_str(), &st) != 0)
    failure = errno;
  else if (!S_ISDIR(st.st_mode))
    failure = ENOTDIR;
  else if (::access(native.c_str(), X_OK) != 0)
    failure = errno;
  if (failure != 0 && error != nullptr) *error = error_text(failure);
  return failure == 0;
}

PathKind examine_path(const std::wstring& path, std::wstring* error) {
  struct stat st;
  if (::stat(to_native(path).c_str(), &st) != 0) {
    *error = error_text(errno);
    return PathKind::Missing;
  }
  if (S_ISDIR(st.st_mode)) return PathKind::Folder;
  // stat follows links, so a link reports its target's kind; devices, FIFOs and sockets are Other.
  return S_ISREG(st.st_mode) ? PathKind::RegularFile : PathKind::Other;
}

bool list_recordings(std::vector<std::wstring>* names, std::wstring* error) {
  return list_recordings_in(std::wstring(), names, error);
}

bool list_recordings_in(const std::wstring& folder, std::vector<std::wstring>* names,
                        std::wstring* error) {
  // An empty folder lists the current one.
  DIR* dir = ::opendir(folder.empty() ? "." : to_native(folder).c_str());
  if (dir == nullptr) {
    if (error != nullptr) *error = error_text(errno);
    return false;
  }
  std::vector<std::string> found;
  bool ok = true;
  for (;;) {
    // readdir returns null both at the end and on failure; clearing errno first tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        ok = false;
        if (error != nullptr) *error = error_text(errno);
      }
      break;
    }
    if (matches_recording(entry->d_name)) found.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  // readdir's order is the file system's; sorted bytes read better and stay
  // the same from run to run.
  std::sort(found.begin(), found.end());
  // Found names are appended to what `names` already holds, even when a read error makes the
  // result false.
  names->reserve(names->size() + found.size());
  for (const std::string& name : found) names->push_back(from_native(name));
  return ok;
}

std::int64_t last_write_time(const std::wstring& path) {
  struct stat st;
  // Nanoseconds since the epoch, or -1 when stat fails; 2 s and 5 ns give 2000000005.
  if (::stat(to_native(path).c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}
