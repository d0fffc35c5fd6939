// Counting one byte value in a buffer, 32 or 16 bytes at a time: the line
// ends the readers count to number lines.
#pragma once

#include <cstddef>

namespace tamsel {

// How many of the N bytes at P are B.
size_t CountByte(const unsigned char* P, size_t N, unsigned char B);

}  // namespace tamsel
