// Reading string values from the system registry: the real one on Windows,
// the Wine prefixes' registry files on POSIX.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class RegistryRoot { LocalMachine, CurrentUser };

// A registry the game may have written its entries to, and the drives that
// the Windows paths in it name. Windows: the system's own, with `prefix`
// empty. POSIX: the registry files and drive letters of the Wine prefix at
// `prefix` (a path in the file system's bytes).
struct Registry {
  std::string prefix;
};

// The registries to look in, in the order they are tried: the system's one
// on Windows; on POSIX one for each Wine prefix found (wine/prefixes.h),
// looked for anew on each call.
std::vector<Registry> find_registries();

// The Wine prefix the launcher runs the game in, when it names one: Steam's
// STEAM_COMPAT_DATA_PATH, whose "pfx" folder is the prefix. False when none
// is named or it is no Wine prefix, and always on Windows.
bool launcher_registry(Registry* registry);

// The folder that holds `registry`'s files, as text: on POSIX its Wine
// prefix; empty on Windows.
std::wstring registry_folder(const Registry& registry);

// find_registries, also appending to `places` the paths whose change may
// change what it finds: on POSIX every folder and file the search for
// prefixes looked at, there or not; on Windows none (the registry is one,
// and its keys are watched as keys).
std::vector<Registry> find_registries(std::vector<std::wstring>* places);

// A key, backslash-separated, below its root.
struct RegistryKey {
  RegistryRoot root;
  const wchar_t* path;
};

// Reads value `name` as text from the first of `keys`, in order, that has
// it, into `data`. A key or value that is missing or cannot be read, or a
// value that does not fit in `capacity` characters with its terminating
// zero, moves on to the next key. False, with `data` untouched, when none
// has it. The Windows build does not look at the value's type; the POSIX
// build reads only string values, and reads each registry file at most once
// a call.
bool read_registry_string(const Registry& registry, const std::vector<RegistryKey>& keys,
                          const std::wstring& name, std::size_t capacity, std::wstring* data);

// read_registry_string in each of `registries`: `data` gets one text for
// each, empty where it has none, and the result says which have one. The
// POSIX build reads the registry files of all of them at once, several in
// flight, each once, and parses only those that hold the keys' longest
// part: most prefixes hold other games only.
std::vector<bool> read_registry_strings(const std::vector<Registry>& registries,
                                        const std::vector<RegistryKey>& keys,
                                        const std::wstring& name, std::size_t capacity,
                                        std::vector<std::wstring>* data);

// Where Windows path `path` ("C:\\Games\\Drak") is, on the drives that
// `registry` names. Windows: `path` itself. POSIX: its Unix path through the
// prefix's dosdevices links, each part matched without regard to case as
// Wine matches it; false if `path` has no drive letter or is not there.
bool find_windows_path(const Registry& registry, const std::wstring& path, std::wstring* found);
