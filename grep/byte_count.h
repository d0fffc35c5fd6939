// Counting one byte value in a buffer, 32 or 16 bytes at a time: the line
// ends the readers count to number lines.
#pragma once

#include <cstddef>

namespace tamsel {

// How many of the N bytes at P are B.
size_t CountByte(const unsigned char* P, size_t N, unsigned char B);

// The line ends among the N bytes at P: LFs, and CRs that no LF follows (a
// CR at the last byte counts: the bytes end at a line's end).
size_t CountLineEndBytes(const unsigned char* P, size_t N);

}  // namespace tamsel
