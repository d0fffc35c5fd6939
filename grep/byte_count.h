// Counting one byte value in a buffer, 32 or 16 bytes at a time: the line
// ends the readers count to number lines.
#pragma once

#include <cstddef>

namespace tamsel {

// How many of the N bytes at P are B.
size_t CountByte(const unsigned char* P, size_t N, unsigned char B);

// The line ends (LF, CR LF, a lone CR) that begin in P[0, N): LFs, and CRs
// not followed by an LF in P[0, Got), Got >= N (nothing follows
// P[Got - 1]: a CR there ends a line).
size_t CountLineEndBytes(const unsigned char* P, size_t N, size_t Got);
inline size_t CountLineEndBytes(const unsigned char* P, size_t N) {
  return CountLineEndBytes(P, N, N);
}

}  // namespace tamsel
