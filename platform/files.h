// Byte-exact access to recording files, by name relative to the current
// folder. Both builds implement these with the system's own handles, so a
// sound file costs one open, two small reads and one close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// An open file. kNoFile is never a valid handle.
using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;

// Opens a file for reading, without ever blocking: a FIFO opens without
// waiting for a writer. What is not a regular file may be refused here
// (Windows) or open, in which case reads from it fail or return nothing
// (directories, FIFOs) or is_regular_file tells (devices). Checking costs a
// system call on POSIX, so the caller asks only when it needs to.
//
// Only recordings are ever written, and the name asked for is not enough to
// tell one: when `name` is a link (on Windows also a junction or other
// reparse point), the file it finally leads to must have a recording's name
// as well (is_recording_name), or it is not opened. Folders on the way may
// be links.
FileHandle open_file_for_reading(const std::wstring& name);

// True if the open file is a regular file.
bool is_regular_file(FileHandle file);

// What tells one file from every other, taken from an open handle: two
// handles have equal identities only if they are on the same file, whatever
// names they were opened by.
struct FileIdentity {
  bool known;            // false if the system could not say
  bool regular;          // a regular file (on Windows, not a reparse point)
  std::uint64_t volume;  // POSIX: the device; Windows: the volume serial
  std::uint64_t index;   // POSIX: the inode; Windows: the file index
};
FileIdentity file_identity(FileHandle file);

// Opens an existing file for reading and writing in place, without blocking,
// like open_file_for_reading. It never creates or truncates. kNoFile when the
// file is missing, read-only, or held open by another program without write
// sharing, and when `name` no longer leads to the regular file `checked`
// identifies (the file the caller read through another handle): a file put
// in its place since, or a link to another one, is never written.
//
// `held`, when given, tells whether it was refused because another open of
// the file exists (POSIX: the write lease was refused; always false on
// Windows). That open may be the caller's own read-ahead, of the file under
// another name: the file layer knows nothing of it, so asking the read-ahead
// to let go and trying again is the caller's step.
FileHandle open_file_for_update(const std::wstring& name, const FileIdentity& checked,
                                bool* held = nullptr);

// Reads up to `size` bytes at `offset`. Returns the number read, which is
// short only at the end of the file, or -1 on an error.
std::int64_t read_file_at(FileHandle file, std::int64_t offset, void* buffer,
                          std::size_t size);

// Writes all `size` bytes at `offset`. False if any of them was not written.
bool write_file_at(FileHandle file, std::int64_t offset, const void* buffer,
                   std::size_t size);

// Tells the system that the file will now be read to its end, in order, so
// that it reads ahead further: a scan past the first piece reads a
// recording whole, usually from disk. Only a hint; nothing to do where the
// system has no such hint.
void expect_sequential_reads(FileHandle file);

// Closes the file. False if the system reported an error (for a file that
// was written to, the data may then not have reached the disk).
bool close_file(FileHandle file);

// Test hooks.
//
// A fault hook, when set, is asked before each open, read, write and close,
// and a false answer makes that operation fail as if the system had refused
// it. `name` is empty for reads, writes and closes. The hook may also change
// the file system itself (remove or replace the file) before answering.
enum class FileOp { OpenRead, OpenUpdate, Read, Write, Close };
using FileFaultHook = bool (*)(FileOp op, const std::wstring& name);
void set_file_fault_hook(FileFaultHook hook);

// Every handle the file layer hands out and takes back is counted, so that
// a test can see one left open: the number of handles open now.
int files_left_open();
