// Line ends counted in bytes as they lie in a buffer, the way the readers
// number lines, and how much of a file decides whether it is binary: for
// the searches of many files (tamsel-grep's, the corpus's) and the cuts of
// large ones.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tamsel {

// Counts the lines of a text handed out in pieces, as the readers number
// them: a line ends at LF, CR LF or a lone CR (a pair cut between pieces
// counts once), and a last line without a line end counts too.
class TTextLineCounter {
 public:
  void Feed(const char* P, size_t N);
  int64_t Lines() const;

 private:
  int64_t FEnds = 0;
  bool FAny = false;
  bool FPendingCR = false;  // the last piece ended in a CR
  bool FEndsAtLineEnd = false;
};

// How much of a file decides whether it is binary: a NUL byte there, as grep
// and ripgrep look for. Code page 932 text never holds one.
constexpr size_t kBinaryProbe = 32768;

}  // namespace tamsel
