// What each build supplies to files.cpp: the system calls behind files.h,
// and only those. The test hooks and the count of open handles are added
// once, for both builds, in files.cpp. The functions of files.h that need
// neither (is_regular_file, file_identity, expect_sequential_reads) each
// build defines itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

// Opens `name` for reading. When `name` may be a link, sets `maybe_linked`
// and puts in `final_name` the last part of the name the open file finally
// has, after every link (empty if the system cannot tell).
FileHandle os_open_for_reading(const std::wstring& name, bool* maybe_linked,
                               std::wstring* final_name);
// Opens `name` for reading and writing; `held` set when another open of the
// file refused it.
FileHandle os_open_for_update(const std::wstring& name, bool* held);
std::int64_t os_read_at(FileHandle file, std::int64_t offset, void* buffer, std::size_t size);
bool os_write_at(FileHandle file, std::int64_t offset, const void* buffer, std::size_t size);
bool os_close(FileHandle file);
