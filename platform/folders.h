// The current folder, the listing of recordings, and what the save-folder
// search asks of folders and files without entering them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Makes `path` the process's current folder. On failure returns false, leaves
// the current folder as it was and, if `error` is given, says why.
bool enter_folder(const std::wstring& path, std::wstring* error);

// The process's current folder as a full path; empty if it cannot be read.
std::wstring current_folder();

// True if `path` names a folder that the program could enter, without
// entering it; otherwise false and, if `error` is given, why not, in the
// words enter_folder would use.
bool can_enter_folder(const std::wstring& path, std::wstring* error);

// What a path names, links followed.
enum class PathKind {
  Missing,      // nothing there, or it cannot be looked at
  Folder,
  RegularFile,
  Other,        // a FIFO, a device, a pipe
};

// What `path` names. Missing, with the system's reason in `error`, when
// nothing can be found there.
PathKind examine_path(const std::wstring& path, std::wstring* error);

// Lists the entries of the current folder whose names are recordings'
// (is_recording_name, recording/recording_name.h), every kind of entry
// (directories included).
//
// A name that only a Windows short (8.3) name would match is not one. The
// Windows build keeps the system's order; the POSIX build sorts the names
// byte by byte. A folder without recordings is an empty list, not an error.
// Returns false, with the reason in `error`, only when the folder cannot be
// read; the names listed before the failure are kept.
bool list_recordings(std::vector<std::wstring>* names, std::wstring* error);

// list_recordings over `folder`; empty is the current folder.
bool list_recordings_in(const std::wstring& folder, std::vector<std::wstring>* names,
                        std::wstring* error);

// When the file at `path` was last written, in the system's time units
// (larger is later); -1 when that cannot be read.
std::int64_t last_write_time(const std::wstring& path);
