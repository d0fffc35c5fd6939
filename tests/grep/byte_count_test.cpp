// The vector counts of line ends against a byte-by-byte count, on random
// mixes of CR, LF and text at every length and offset around the vector
// widths (a CR LF pair split at a block's edge is the case to get right).
#include "grep/byte_count.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tamsel {
namespace {

size_t SlowLineEnds(const unsigned char* P, size_t N) {
  size_t n = 0;
  for (size_t i = 0; i < N; ++i) {
    if (P[i] == '\n' || (P[i] == '\r' && (i + 1 == N || P[i + 1] != '\n'))) ++n;
  }
  return n;
}

TEST(ByteCountTest, LineEndsAsCountedByteByByte) {
  std::mt19937 rng(29);
  const unsigned char alphabet[] = {'\r', '\n', 'a', 0x81, 0x0D};
  for (size_t len : {0u, 1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 4200u, 9000u}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<unsigned char> buf(len + 3);
      for (auto& b : buf) b = alphabet[rng() % 5];
      for (size_t off = 0; off < 3 && off <= buf.size() - len; ++off) {
        EXPECT_EQ(CountLineEndBytes(buf.data() + off, len), SlowLineEnds(buf.data() + off, len))
            << "length " << len << " offset " << off;
      }
    }
  }
  // CR LF everywhere, the common case: one end per pair; a CR last ends too.
  std::vector<unsigned char> crlf;
  for (int i = 0; i < 5000; ++i) crlf.insert(crlf.end(), {'x', '\r', '\n'});
  EXPECT_EQ(CountLineEndBytes(crlf.data(), crlf.size()), 5000u);
  EXPECT_EQ(CountLineEndBytes(crlf.data(), crlf.size() - 1), 5000u);
  // Without a CR it is the count of LFs.
  const unsigned char lfs[] = "a\nb\n\nc";
  EXPECT_EQ(CountLineEndBytes(lfs, 6), 3u);
}

}  // namespace
}  // namespace tamsel
