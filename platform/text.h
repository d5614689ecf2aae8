// Text rules that both builds share, for names, keys and paths written by
// other programs (the registry, launchers' files, typed folders).
#pragma once

#include <string>

// Text equality as Windows compares names: letters without regard to case.
bool same_ignoring_case(const std::wstring& a, const std::wstring& b);

// The value of hexadecimal digit `c`, or -1 if it is none.
int hex_digit(char c);
