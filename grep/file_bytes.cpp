#include "grep/file_bytes.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tamsel {

int64_t CountBlockLineEnds(const char* P, size_t N, size_t Got) {
  const auto loneCR = [&](size_t i) { return P[i] == '\r' && (i + 1 == Got || P[i + 1] != '\n'); };
  int64_t ends = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  // Sixteen bytes a round, a byte counter each: an LF counts, and a CR
  // where the byte after it, seen in a second load one place on, is not an
  // LF. That load needs the byte after the round.
  const __m128i zero = _mm_setzero_si128();
  const size_t limit = Got > 0 ? std::min(N, Got - 1) : 0;
  while (i + 16 <= limit) {
    __m128i acc = zero;  // up to 255 rounds before the counters are summed
    const size_t rounds = std::min<size_t>((limit - i) / 16, 255);
    for (size_t r = 0; r < rounds; ++r, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + i));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + i + 1));
      const __m128i loneCr = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(v, cr));
      acc = _mm_sub_epi8(acc, _mm_or_si128(_mm_cmpeq_epi8(v, lf), loneCr));
    }
    const __m128i sums = _mm_sad_epu8(acc, zero);
    ends += static_cast<int64_t>(_mm_cvtsi128_si32(sums)) +
            static_cast<int64_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; i < N; ++i) ends += P[i] == '\n' || loneCR(i);
  return ends;
}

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
    if (N - 1 > from) FEnds += CountBlockLineEnds(P + from, N - 1 - from, N - 1 - from);
    // A CR just before the held one is lone: nothing counted it as an end
    // followed by an LF.
    return;
  }
  if (N > from) FEnds += CountBlockLineEnds(P + from, N - from, N - from);
}

int64_t TTextLineCounter::Lines() const {
  return FEnds + (FPendingCR ? 1 : 0) + (FAny && !FEndsAtLineEnd ? 1 : 0);
}

}  // namespace tamsel
