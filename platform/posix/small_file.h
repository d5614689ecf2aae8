// POSIX build: reading a small file that another program wrote (a
// launcher's settings, a Wine registry file), which may be missing, a FIFO
// or huge, without ever blocking.
#pragma once

#include <cstddef>
#include <string>

// The whole of the regular file `path`, if it has at most `max_size` bytes.
// False for anything else (missing, unreadable, a FIFO or device, too big).
bool read_small_file(const std::string& path, std::size_t max_size, std::string* text);
