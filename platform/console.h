// Console text: the program's output, its error messages and key input.
#pragma once

#include <string>

// Formats like wprintf and writes the result to standard output. Only "%ls"
// (a wide string) and "%d" (an int) are understood; anything else is
// written as it stands. Arguments are never re-read as formats, so a "%d" in
// a file name prints as it is.
void print_out(const wchar_t* format, ...);

// Writes text to standard output or standard error. Characters the output
// cannot show come out as "?"; the rest of the line is kept.
void console_write(const std::wstring& text);
void console_write_error(const std::wstring& text);
void console_flush();

// From now on the text written to standard output goes to standard error
// instead, each line starting with `line_start`: run mode's, where standard
// output belongs to the game the program started.
void console_output_to_error(const std::wstring& line_start);

// From now on each whole line written to standard output or standard
// error goes to `sink` instead, without its line end, on the thread that
// wrote it: the notification-area program's, which has neither, keeps them
// in its log.
using ConsoleLineSink = void (*)(const std::wstring& line);
void console_lines_to(ConsoleLineSink sink);

// Flushes standard output and tells whether everything written to it got
// there. False, with the system's reason for the first failure in
// `reason`, when any of it could not be written (a full disk, a closed
// pipe, standard output closed); nothing more is written to standard output
// after that failure.
bool console_output_complete(std::wstring* reason);

// True when standard output is a terminal or console window, not a file
// or pipe.
bool console_output_is_terminal();

// Interactive mode's output switch, called once as the menu starts. It is
// in this portable header because the menu, which is the same on both
// builds, decides when: Windows switches standard output to UTF-16 text
// there, so that redirected menu output is UTF-16; POSIX has nothing to
// switch, its output always being UTF-8.
void console_use_utf16();

// Reads one keystroke without echo and without waiting for Enter (one byte
// when standard input is not a terminal). Returns the character code, or -1
// when no key can be read at all (end of input, no console).
int console_read_key();

// What decides whether the program waits for a key before it ends.
struct ConsoleSituation {
  bool alone_in_console;   // Windows opened the console window for this
                           // program alone, as for a folder dropped on it
  bool input_is_console;   // standard input is that console
  bool output_is_console;  // standard output is that console
  bool under_wine;         // Wine, where no such window closes under the user
};

// This process's situation. All false on POSIX.
ConsoleSituation console_situation();

// --- Test hooks: never called by the program itself. ---

// While `sink` is set, standard output text is appended to it instead of
// being written.
void console_capture(std::wstring* sink);
