// POSIX build: what the POSIX console offers beyond console.h: the line
// input that stands in for the folder dialog, and the standard streams'
// guard.
#pragma once

#include <string>

// Reads one line of typed text from standard input, echoed as typed, without
// taking any byte past the line's end (the menu reads its keys from the same
// input). False at end of input.
bool console_read_line(std::wstring* line);

// Opens /dev/null on each standard stream the caller left closed (`>&-`), so
// that no file the program opens later can take its number: text meant for
// standard output would otherwise be written into a recording. Standard
// output closed this way still counts as lost: every write to it fails with
// "Bad file descriptor". Called first thing in main.
void occupy_closed_standard_streams();
