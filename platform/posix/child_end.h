// POSIX build: what child_process_posix.cpp shares with the rest of the
// POSIX layer: the signal state this program was started with, and the
// descriptor that tells the watch the child has ended.
#pragma once

// Keeps the signal mask and dispositions this program was started with,
// which the child of start_child gets. Called first thing in main, before
// anything changes them.
void keep_signals_as_started();

// A descriptor that becomes readable once the child of start_child has
// ended (a pidfd), or -1 when there is none.
int child_end_descriptor();
