// The marker search's kernels, each in its own file so that each can be
// compiled for its own instruction set.
#pragma once

#include <cstddef>

// Each kernel adds to *whole_compares the number of candidates its filter
// let through to a whole 8-byte compare.

// Checks every position one by one from `from` on.
std::size_t find_marker_bytewise(const unsigned char* data, std::size_t from, std::size_t size,
                                 std::size_t* whole_compares);

// Only to be called where the processor has AVX2.
std::size_t find_marker_avx2(const unsigned char* data, std::size_t size,
                             std::size_t* whole_compares);
