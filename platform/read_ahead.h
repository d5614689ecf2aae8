// Reading ahead of the folder pass. The pass checks its recordings one after
// another on the main thread, and on a cold cache each open and read would
// wait on the device in turn. Meanwhile a few threads read the first piece of
// the next files (up to 128 ahead) into the system's cache, so that the device
// has many requests to answer at once and the pass finds its data there.
// The threads start only once the pass has been seen to wait for the device:
// on a warm cache they would only add work.
//
// The threads only read: they open nothing for writing, open without
// blocking as the pass does, read only regular files, and print and count
// nothing. They never hold a handle of the file the pass is at, so the
// repair's write lease (Linux) is never refused on their account.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Starts reading ahead over `names`, files named relative to the current
// folder; the list and the current folder stay as they are until
// stop_read_ahead. Does nothing for fewer than two names. For tests and
// benchmarks, the environment variable MG1_READ_AHEAD=off turns it off and
// MG1_READ_AHEAD=always starts the threads at once, whatever the cache.
void start_read_ahead(const std::vector<std::wstring>* names);

// The pass is about to open names[index]: returns once no read-ahead handle
// of it is open, and none of it or of the names before it is opened again.
void read_ahead_reached(std::size_t index);

// For a write that must be the only open of its file: returns once the
// read-ahead holds no handle at all, and opens none until
// resume_read_ahead. Another name of the same file (a hard or symbolic
// link) may be among those being read ahead.
void pause_read_ahead();
void resume_read_ahead();

// Ends reading ahead: each thread finishes the piece it is reading, closes
// its file and ends. Afterwards no thread, handle or request of it is left.
void stop_read_ahead();

// Each build's part, used by the threads above.

// Reads the start of file `name` (up to `size` bytes, into `buffer`) so that
// it is in the system's cache, then closes it. Nothing when it cannot be
// opened or is not a regular file. Safe on any thread.
void read_file_start(const std::wstring& name, void* buffer, std::size_t size);

// Test hook: when set, it is called on a read-ahead thread while that holds
// file `name` open, between read_file_start's open and its close.
using ReadAheadHook = void (*)(const std::wstring& name);
void set_read_ahead_hook(ReadAheadHook hook);
void read_ahead_holding(const std::wstring& name);

// How many times the calling thread has waited for the system so far (for a
// read or an open that the cache could not answer, among others); -1 where
// the system keeps no such count.
std::int64_t times_thread_waited();

// Around the creation of the read-ahead threads, on the thread that creates
// them: signals are left to the main thread, whose handlers give the
// terminal back. A new thread starts with its creator's signal mask, so
// with every signal blocked while they are created, none can reach a
// reader thread, not even in its first moment. The second call puts the
// creator's mask back as it was.
void block_signals_for_new_threads();
void restore_signals_after_new_threads();
