#include "grep/file_bytes.h"

#include "grep/byte_count.h"

namespace tamsel {

namespace {

int64_t LineEnds(const char* P, size_t N) {
  return static_cast<int64_t>(CountLineEndBytes(reinterpret_cast<const unsigned char*>(P), N));
}

}  // namespace

void TTextLineCounter::Feed(const char* P, size_t N) {
  if (N == 0) return;
  size_t from = 0;
  if (FPendingCR) {
    // The CR that ended the last piece is a line end of its own unless this
    // LF completes it.
    if (P[0] == '\n') from = 1;
    ++FEnds;
    FPendingCR = false;
  }
  FAny = true;
  const char last = P[N - 1];
  FEndsAtLineEnd = last == '\n' || last == '\r';
  if (last == '\r') {
    FPendingCR = true;
    if (N - 1 > from) FEnds += LineEnds(P + from, N - 1 - from);
    // A CR just before the held one is lone: nothing counted it as an end
    // followed by an LF.
    return;
  }
  if (N > from) FEnds += LineEnds(P + from, N - from);
}

int64_t TTextLineCounter::Lines() const {
  return FEnds + (FPendingCR ? 1 : 0) + (FAny && !FEndsAtLineEnd ? 1 : 0);
}

}  // namespace tamsel
