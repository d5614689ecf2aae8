// What each build supplies to console_format.cpp: the raw write of text to
// standard output, in the mode the console is in, and its flush. Each
// returns false, with the system's reason in `error`, when the text (or what
// was buffered) could not be written.
#pragma once

#include <string>

bool write_standard_output(const std::wstring& text, std::wstring* error);
bool flush_standard_output(std::wstring* error);

// What each build's console_write_error asks first: true when the text went
// to the sink of console_lines_to, and is not to be written.
bool console_error_to_sink(const std::wstring& text);
