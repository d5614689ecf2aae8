// Windows' command-line rules, on every build: how one argument is quoted
// so that the program that gets the line reads it back whole. The start at
// log-on's command and run mode's child on Windows are built with it; its
// rules need no system call, so both builds test it.
#pragma once

#include <string>

// `arg` quoted so that the system's command-line rules give it back whole:
// backslashes before a quote, and at the end, doubled.
std::wstring quote_argument(const std::wstring& arg);
