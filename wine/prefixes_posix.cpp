// Linux build: see prefixes.h.
#include "wine/prefixes.h"

#include <dirent.h>    // opendir, readdir
#include <sys/stat.h>  // stat
#include <limits.h>    // PATH_MAX
#include <stdlib.h>    // realpath

#include <algorithm>
#include <cstdlib>
#include <set>

#include "platform/posix/small_file.h"
#include "platform/text.h"
#include "wine/launcher_files.h"
#include "wine/valve_kv.h"

namespace {

// Launchers' settings files are small; anything far larger is not one.
constexpr std::size_t kMaxConfigFile = 4 << 20;
// A folder with more entries than this is not one of the launchers' own.
constexpr std::size_t kMaxListed = 10000;

// A variable that is unset and one that is set but empty both come back as "", so callers treat
// the two cases the same way.
std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// An XDG base folder: the variable's value when it is an absolute path;
// otherwise, as the XDG base directory rules say (a relative one is invalid
// and ignored), `fallback`.
std::string xdg_folder(const char* name, const std::string& fallback) {
  // For example, XDG_CONFIG_HOME="cfg" is relative, so `fallback` (home + "/.config") is used,
  // while "/srv/cfg" is used as it stands.
  std::string value = env_or_empty(name);
  return !value.empty() && value[0] == '/' ? value : fallback;
}

bool is_folder(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a folder counts as a folder here, and a link to a
  // file counts as a file in is_file.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Where the search in progress notes the places it looks at, if anywhere.
std::vector<std::string>* places_looked_at = nullptr;

// This does nothing outside find_wine_prefixes, which points places_looked_at at the caller's
// vector only for the length of one call.
void note(const std::string& place) {
  if (places_looked_at != nullptr) places_looked_at->push_back(place);
}

bool read_settings(const std::string& path, std::string* text) {
  // The path is noted before it is read, so a settings file that does not exist yet is still among
  // the places to watch.
  note(path);
  return read_small_file(path, kMaxConfigFile, text);
}

// The folder's entries, sorted, "." and ".." left out.
std::vector<std::string> entries_of(const std::string& folder) {
  // The folder is noted before it is opened, so a folder that is missing still counts as a place
  // looked at.
  note(folder);
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // At most kMaxListed names are kept. The cut falls in readdir's order, before sorting, so
    // which names survive in a huge folder depends on that order.
    if (names.size() >= kMaxListed) break;
    names.push_back(name);
  }
  ::closedir(dir);
  // Sorting gives the prefixes the same order on every call, whatever order readdir returns.
  std::sort(names.begin(), names.end());
  return names;
}

// The list being built: each prefix once, by the folder it really is.
struct Found {
  // Each folder is kept as the path by which it was first reached.
  std::vector<std::string> prefixes;
  // Holds the realpath of each listed prefix, and is used only to drop duplicates.
  std::set<std::string> seen;
};

void add_if_prefix(const std::string& folder, Found* found) {
  note(folder);
  if (!is_wine_prefix(folder)) return;
  char real[PATH_MAX];
  // Duplicates are judged by real path. If ~/.steam/steam links to ~/.local/share/Steam, a prefix
  // reached through both is listed once, under the ~/.steam/steam spelling, because that root is
  // tried first.
  if (::realpath(folder.c_str(), real) == nullptr) return;  // a loop, or gone
  if (found->seen.insert(real).second) found->prefixes.push_back(folder);
}

// Every sub-folder of `folder` that is a prefix.
void add_prefixes_in(const std::string& folder, Found* found) {
  // Entries are not checked to be folders here; is_wine_prefix turns down plain files, because
  // they have no system.reg inside.
  for (const std::string& name : entries_of(folder)) add_if_prefix(folder + "/" + name, found);
}

// A library's steamapps folder, whose name older installs spell SteamApps.
std::string steamapps_of(const std::string& library) {
  // This returns the first match in sorted byte order. "SteamApps" sorts before "steamapps", so
  // when both exist the capitalised one wins.
  for (const std::string& name : entries_of(library)) {
    if (same_ignoring_ascii_case(name, "steamapps") && is_folder(library + "/" + name))
      return library + "/" + name;
  }
  return std::string();
}

void add_steam(const std::string& home, Found* found) {
  const char* roots[] = {
      "/.steam/steam",
      "/.local/share/Steam",
      "/.steam/debian-installation",
      "/.var/app/com.valvesoftware.Steam/.local/share/Steam",
      "/.var/app/com.valvesoftware.Steam/data/Steam",
      "/snap/steam/common/.local/share/Steam",
  };
  // This set is shared across all roots, so a library that several roots' libraryfolders.vdf files
  // name is searched only once.
  std::set<std::string> libraries_seen;
  for (const char* root : roots) {
    std::string steam = home + root;
    std::string root_apps = steamapps_of(steam);
    if (root_apps.empty()) continue;
    // The root itself comes first. If the vdf lists it again, the realpath check below skips the
    // repeat.
    std::vector<std::string> libraries = {steam};
    std::string vdf;
    if (read_settings(root_apps + "/libraryfolders.vdf", &vdf)) {
      for (const std::string& path : steam_library_paths(vdf))
        libraries.push_back(expand_home(path, home));
    }
    for (const std::string& library : libraries) {
      char real[PATH_MAX];
      // A library whose path does not resolve, such as an unmounted drive, is skipped.
      if (::realpath(library.c_str(), real) == nullptr || !libraries_seen.insert(real).second)
        continue;
      std::string apps = steamapps_of(library);
      if (apps.empty()) continue;
      for (const std::string& id : entries_of(apps + "/compatdata"))
        add_if_prefix(apps + "/compatdata/" + id + "/pfx", found);
    }
  }
}

void add_lutris(const std::string& home, const std::string& config, const std::string& data,
                Found* found) {
  for (const std::string& folder :
       {config + "/lutris/games", data + "/lutris/games",
        home + "/.var/app/net.lutris.Lutris/config/lutris/games",
        home + "/.var/app/net.lutris.Lutris/data/lutris/games"}) {
    for (const std::string& name : entries_of(folder)) {
      // Only file names ending in ".yml" are read.
      if (name.size() < 4 || name.compare(name.size() - 4, 4, ".yml") != 0) continue;
      std::string text, prefix;
      if (read_settings(folder + "/" + name, &text) &&
          yaml_scalar(text, {"game", "prefix"}, &prefix))
        add_if_prefix(expand_home(prefix, home), found);
    }
  }
  // Subfolders of ~/Games are tried directly, whether or not any Lutris file names them.
  add_prefixes_in(home + "/Games", found);
}

// A Heroic game's prefix; a Proton game's is the pfx folder inside it.
void add_heroic_prefix(const std::string& folder, Found* found) {
  // For a Proton game the inner pfx folder is listed. The outer folder is tested too, since a
  // plain Wine game's folder is the prefix itself.
  add_if_prefix(folder + "/pfx", found);
  add_if_prefix(folder, found);
}

void add_heroic(const std::string& home, const std::string& config, Found* found) {
  for (const std::string& heroic :
       {config + "/heroic", home + "/.var/app/com.heroicgameslauncher.hgl/config/heroic"}) {
    std::string folder = heroic + "/GamesConfig";
    for (const std::string& name : entries_of(folder)) {
      if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
      std::string text;
      if (!read_settings(folder + "/" + name, &text)) continue;
      for (const std::string& prefix : heroic_wine_prefixes(text))
        add_heroic_prefix(expand_home(prefix, home), found);
    }
  }
  // Heroic's default prefix folder is searched even when no GamesConfig file names it.
  for (const std::string& name : entries_of(home + "/Games/Heroic/Prefixes"))
    add_heroic_prefix(home + "/Games/Heroic/Prefixes/" + name, found);
}

void add_bottles(const std::string& home, const std::string& data, Found* found) {
  for (const std::string& bottles :
       {data + "/bottles", home + "/.var/app/com.usebottles.bottles/data/bottles"}) {
    add_prefixes_in(bottles + "/bottles", found);
    std::string text, custom;
    // A custom_bottles_path that is missing or empty adds nothing.
    if (read_settings(bottles + "/data.yml", &text) &&
        yaml_scalar(text, {"custom_bottles_path"}, &custom) && !custom.empty())
      add_prefixes_in(expand_home(custom, home), found);
  }
}

}  // namespace

bool is_wine_prefix(const std::string& folder) {
  return is_file(folder + "/system.reg") &&
         (is_folder(folder + "/drive_c") || is_folder(folder + "/dosdevices"));
}

std::vector<std::string> find_wine_prefixes(std::vector<std::string>* looked_at) {
  // Every return path below has to reset this pointer, so that no later note lands in the caller's
  // vector. Because the pointer is shared, two searches must not run at once.
  places_looked_at = looked_at;
  std::string chosen = env_or_empty("WINEPREFIX");
  // $WINEPREFIX is returned without checking is_wine_prefix, and no other place is searched.
  if (!chosen.empty()) {
    note(chosen);
    places_looked_at = nullptr;
    return {chosen};  // the user's explicit choice
  }
  Found found;
  std::string home = env_or_empty("HOME");
  // Without HOME the result is empty and nothing is noted.
  if (home.empty()) {
    places_looked_at = nullptr;
    return found.prefixes;
  }
  std::string config = xdg_folder("XDG_CONFIG_HOME", home + "/.config");
  std::string data = xdg_folder("XDG_DATA_HOME", home + "/.local/share");
  // This order of calls sets the order of the returned list, and it decides which spelling of a
  // duplicate prefix is kept.
  add_if_prefix(home + "/.wine", &found);
  add_steam(home, &found);
  add_lutris(home, config, data, &found);
  add_heroic(home, config, &found);
  add_bottles(home, data, &found);
  add_prefixes_in(home + "/.PlayOnLinux/wineprefix", &found);
  add_prefixes_in(home + "/.cxoffice", &found);
  places_looked_at = nullptr;
  return found.prefixes;
}
