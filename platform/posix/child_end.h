// POSIX build: what child_process_posix.cpp shares with the rest of the
// POSIX layer: the descriptor that tells the watch the child has ended.
#pragma once

// A descriptor that becomes readable once the child of start_child has
// ended (a pidfd), or -1 when there is none.
int child_end_descriptor();
