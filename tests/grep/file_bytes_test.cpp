#include "grep/byte_count.h"
#include "grep/file_bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tamsel {
namespace {

// Line ends straight from their definition, a byte at a time.
int64_t ReferenceEnds(const std::string& s, size_t n, size_t got) {
  int64_t ends = 0;
  for (size_t i = 0; i < n; ++i) {
    ends += s[i] == '\n' || (s[i] == '\r' && (i + 1 == got || s[i + 1] != '\n'));
  }
  return ends;
}

// The lines of a whole text: its ends, and a last line without one.
int64_t ReferenceLines(const std::string& s) {
  if (s.empty()) return 0;
  return ReferenceEnds(s, s.size(), s.size()) + (s.back() != '\n' && s.back() != '\r');
}

// Texts dense in CRs and LFs, of lengths around the sixteen-byte rounds
// and the 255 rounds after which the counters are summed.
TEST(FileBytes, LineEndsAgreeWithAByteAtATime) {
  std::mt19937 rng(932);
  const std::string alphabet = "a\r\n\x93";
  for (int round = 0; round < 3000; ++round) {
    const size_t size = std::uniform_int_distribution<size_t>(0, round < 2900 ? 100 : 9000)(rng);
    std::string s;
    for (size_t i = 0; i < size; ++i) s += alphabet[rng() % alphabet.size()];
    const size_t got = size;
    const size_t n = size == 0 ? 0 : std::uniform_int_distribution<size_t>(0, size)(rng);
    ASSERT_EQ(static_cast<int64_t>(CountLineEndBytes(
                  reinterpret_cast<const unsigned char*>(s.data()), n, got)),
              ReferenceEnds(s, n, got))
        << round;

    // Fed in pieces cut anywhere, a CR LF cut between two among them.
    TTextLineCounter counter;
    for (size_t at = 0; at < s.size();) {
      const size_t piece = std::min(s.size() - at, std::uniform_int_distribution<size_t>(1, 40)(rng));
      counter.Feed(s.data() + at, piece);
      at += piece;
    }
    ASSERT_EQ(counter.Lines(), ReferenceLines(s)) << round;
  }
}

}  // namespace
}  // namespace tamsel
