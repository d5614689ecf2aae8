// Windows build: wide text as the bytes of a code page, for output that is
// redirected to a file or pipe.
#pragma once

#include <string>

// `text` in code page `code_page`. UTF-8 keeps every character; any other
// page shows what it has no character for as "?", never as a look-alike
// (so "Ω.mg1" cannot pass for "O.mg1"). If the system cannot convert at all,
// the text comes out as UTF-8 rather than not at all.
std::string to_code_page(const std::wstring& text, unsigned code_page);
