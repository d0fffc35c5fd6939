#include "grep/byte_count.h"

#include <algorithm>
#include <cstring>

#include "platform/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TAMSEL_COUNT_AVX2 1
#endif

namespace tamsel {

namespace {

#if defined(TAMSEL_COUNT_AVX2)
// Thirty-two bytes a round where the processor has AVX2: the count runs
// over every fill of a search, so its speed shows in the search's.
__attribute__((target("avx2"))) size_t CountByteAvx2(const unsigned char* P, size_t N,
                                                     unsigned char B, size_t& Done) {
  size_t count = 0;
  size_t i = 0;
  const __m256i needle = _mm256_set1_epi8(static_cast<char>(B));
  const __m256i zero = _mm256_setzero_si256();
  while (i + 32 <= N) {
    // Up to 255 rounds of byte counters before they are summed.
    __m256i acc = zero;
    const size_t rounds = std::min<size_t>((N - i) / 32, 255);
    for (size_t r = 0; r < rounds; ++r, i += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + i));
      acc = _mm256_sub_epi8(acc, _mm256_cmpeq_epi8(v, needle));
    }
    const __m256i sums = _mm256_sad_epu8(acc, zero);
    count += static_cast<size_t>(_mm256_extract_epi64(sums, 0)) +
             static_cast<size_t>(_mm256_extract_epi64(sums, 1)) +
             static_cast<size_t>(_mm256_extract_epi64(sums, 2)) +
             static_cast<size_t>(_mm256_extract_epi64(sums, 3));
  }
  Done = i;
  return count;
}

#endif

}  // namespace

size_t CountByte(const unsigned char* P, size_t N, unsigned char B) {
  size_t count = 0;
  size_t i = 0;
#if defined(TAMSEL_COUNT_AVX2)
  if (CpuHasAvx2()) count = CountByteAvx2(P, N, B, i);
#endif
#if defined(__SSE2__)
  const __m128i needle = _mm_set1_epi8(static_cast<char>(B));
  const __m128i zero = _mm_setzero_si128();
  const bool sse2 = CpuHasSse2();
  while (sse2 && i + 16 <= N) {
    // Up to 255 rounds of byte counters before they are summed.
    __m128i acc = zero;
    const size_t rounds = std::min<size_t>((N - i) / 16, 255);
    for (size_t r = 0; r < rounds; ++r, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + i));
      acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(v, needle));
    }
    const __m128i sums = _mm_sad_epu8(acc, zero);
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; i < N; ++i) count += P[i] == B;
  return count;
}

size_t CountLineEndBytes(const unsigned char* P, size_t N, size_t Got) {
  if (std::memchr(P, '\r', N) == nullptr) return CountByte(P, N, '\n');
  size_t count = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes a round, a byte counter each: an LF counts, and a CR where
  // the byte after it, seen in a second load one place on, is not an LF.
  // That load needs the byte after the round.
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i zero = _mm_setzero_si128();
  const size_t limit = CpuHasSse2() && Got > 0 ? std::min(N, Got - 1) : 0;
  while (i + 16 <= limit) {
    __m128i acc = zero;  // up to 255 rounds before the counters are summed
    const size_t rounds = std::min<size_t>((limit - i) / 16, 255);
    for (size_t r = 0; r < rounds; ++r, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + i));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + i + 1));
      const __m128i loneCR = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(v, cr));
      acc = _mm_sub_epi8(acc, _mm_or_si128(_mm_cmpeq_epi8(v, lf), loneCR));
    }
    const __m128i sums = _mm_sad_epu8(acc, zero);
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; i < N; ++i) {
    count += P[i] == '\n' || (P[i] == '\r' && (i + 1 == Got || P[i + 1] != '\n'));
  }
  return count;
}

}  // namespace tamsel
