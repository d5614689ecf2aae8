// Linux build: see drive_letters.h.
#include "wine/drive_letters.h"

#include <dirent.h>    // opendir, readdir
#include <sys/stat.h>  // stat

#include <cwctype>

#include "platform/posix/native_text.h"
#include "platform/text.h"

namespace {

// stat follows symbolic links, so a dangling dosdevices link counts as missing.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The entry of `dir` named `name`, exactly or else without regard to case.
bool find_entry(const std::string& dir, const std::wstring& name, std::string* found) {
  // The exact name is tried first, which spares a directory scan when the case already matches.
  std::string exact = to_native(name);
  if (exists(dir + "/" + exact)) {
    *found = exact;
    return true;
  }
  // Otherwise the first entry equal ignoring case is taken. Among names differing only in case,
  // readdir's order decides which.
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  bool ok = false;
  while (const dirent* entry = ::readdir(d)) {
    if (same_ignoring_case(from_native(entry->d_name), name)) {
      *found = entry->d_name;
      ok = true;
      break;
    }
  }
  ::closedir(d);
  return ok;
}

}  // namespace

bool resolve_wine_path(const std::string& prefix, const std::wstring& windows_path,
                       std::string* unix_path) {
  if (prefix.empty() || !is_drive_path(windows_path)) return false;
  // The drive letter is lowercased: "C:\Games" starts at <prefix>/dosdevices/c:.
  std::string path = prefix + "/dosdevices/" +
                     static_cast<char>(std::towlower(static_cast<wint_t>(windows_path[0]))) + ":";
  if (!exists(path)) return false;
  // Parts are split on either slash from just past "C:". Empty parts and "." add nothing, and ".."
  // is kept as written. For example, "C:\Games\Drakmoor" becomes .../c:/Games/Drakmoor, each part
  // spelled as it is on disk.
  std::size_t start = 2;
  while (start < windows_path.size()) {
    std::size_t end = windows_path.find_first_of(L"\\/", start);
    if (end == std::wstring::npos) end = windows_path.size();
    std::wstring part = windows_path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == L".") continue;
    std::string entry;
    if (part == L"..") {
      entry = "..";
    } else if (!find_entry(path, part, &entry)) {
      return false;
    }
    path += "/" + entry;
  }
  *unix_path = path;
  return true;
}
