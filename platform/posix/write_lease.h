// POSIX build: the write lease that tells whether another process has a
// file open, shared by the repair's write and watch mode.
#pragma once

// Takes a write lease on open file `fd`. The kernel grants one only while no
// other open file description of the file exists. True if granted; false,
// with errno EAGAIN or EBUSY when another open exists, or another errno where
// the file system has no leases or the file is not ours to lease. The SIGIO
// that later asks us to let go is ignored, not fatal: the lease is held for
// a moment only.
bool take_write_lease(int fd);

// What a write lease on `fd` says of other processes that have its file open.
enum class LeaseAnswer {
  Granted,      // no other open: the lease is held on `fd` until it is closed
  Refused,      // another process has the file open
  Unavailable,  // no lease here (the file is not ours to lease, or its file
                // system keeps none): whether another has it open is unknown
};

// Asks for a write lease on `fd`, once. The game, under Wine, holds the
// recording it writes open; so may this program's own read-ahead, reading
// the file under another name (a hard or symbolic link): the file layer
// knows nothing of it, and a caller that runs one asks it to let go and
// asks again.
LeaseAnswer ask_write_lease(int fd);

// Whether another process has the file of `fd` open: ask_write_lease
// refused. Where no lease is to be had, no one can be seen: false.
bool held_by_another_process(int fd);
