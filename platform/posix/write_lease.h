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

// Whether another process has the file of `fd` open: true when a write lease
// is refused on that account, asked once more while the read-ahead holds
// nothing, since the other open may be its own, of the file under another
// name (a hard or symbolic link). False otherwise, with the lease then held
// on `fd` where the file system grants leases; closing `fd` lets go of it.
// Where there are no leases, or the file is not ours to lease, no one can be
// seen: false. The game, under Wine, holds the recording it writes open.
bool held_by_another_process(int fd);
