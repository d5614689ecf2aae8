// POSIX build: conversion between wide text and the file system's bytes.
//
// File names are bytes, taken as UTF-8 whatever the locale says: the program
// carries its own C library and loads no locale from the system it runs on,
// so names convert the same everywhere. Not every byte string is valid
// UTF-8: a byte that does not decode becomes U+DC80 + byte (a lone
// surrogate, which no valid text contains), so every name converts back to
// exactly the bytes it came from. For display such a byte shows as "?".
#pragma once

#include <string>

std::wstring from_native(const std::string& bytes);
std::string to_native(const std::wstring& text);
std::string to_display(const std::wstring& text);

