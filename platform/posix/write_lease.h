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
