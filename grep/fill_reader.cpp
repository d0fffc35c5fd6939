// The fill reader: each fill is read whole, its NUL bytes made spaces and
// its CRs noticed in one pass, and the kept text moved to where the next
// read lands on a cache line boundary.
#include "grep/fill_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "grep/fast_plan.h"
#include "grep/txt_file.h"
#include "platform/cpu_features.h"
#include "platform/events.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace tamsel {

using fastgrep::kCR;
using fastgrep::kFill;
using fastgrep::kLF;
using fastgrep::kMargin;

namespace {

// NUL bytes in [D, D + N) read as spaces (with NulToSpace); true when a CR
// is there (looked for only with LookForCR). One pass over the fill.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAMSEL_FILL_AVX2 1
// Thirty-two bytes a round where the processor has AVX2 (the pass runs over
// every byte of a search); Done: the bytes passed.
__attribute__((target("avx2"))) bool NormalizeFillAvx2(unsigned char* D, size_t N, bool NulToSpace,
                                                       bool LookForCR, size_t& Done) {
  bool cr = false;
  size_t i = 0;
  const __m256i crs = _mm256_set1_epi8(LookForCR ? static_cast<char>(kCR) : 0);
  const __m256i zero = NulToSpace ? _mm256_setzero_si256() : crs;
  for (; i + 32 <= N; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(D + i));
    if (_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_cmpeq_epi8(v, zero), _mm256_cmpeq_epi8(v, crs))) == 0) {
      continue;
    }
    for (size_t j = i; j < i + 32; ++j) {
      if (NulToSpace && D[j] == 0) D[j] = ' ';
      cr = cr || (LookForCR && D[j] == kCR);
    }
  }
  Done = i;
  return cr;
}
#endif

bool NormalizeFill(unsigned char* D, size_t N, bool NulToSpace, bool LookForCR) {
  if (!NulToSpace && !LookForCR) return false;
  // CRs only (a file read as it is): the C library's search is the fastest.
  if (!NulToSpace) return std::memchr(D, kCR, N) != nullptr;
  bool cr = false;
  size_t i = 0;
#if defined(TAMSEL_FILL_AVX2)
  if (CpuHasAvx2()) cr = NormalizeFillAvx2(D, N, NulToSpace, LookForCR, i);
#endif
#if defined(__SSE2__)
  // Without NulToSpace, CRs only; without LookForCR, NULs only.
  const __m128i crs = _mm_set1_epi8(LookForCR ? static_cast<char>(kCR) : 0);
  const __m128i zero = NulToSpace ? _mm_setzero_si128() : crs;
  const bool sse2 = CpuHasSse2();
  for (; sse2 && i + 16 <= N; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(D + i));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, crs))) == 0) {
      continue;
    }
    for (size_t j = i; j < i + 16; ++j) {
      if (NulToSpace && D[j] == 0) D[j] = ' ';
      cr = cr || (LookForCR && D[j] == kCR);
    }
  }
#endif
  for (; i < N; ++i) {
    if (NulToSpace && D[i] == 0) D[i] = ' ';
    cr = cr || (LookForCR && D[i] == kCR);
  }
  return cr;
}

}  // namespace

bool TFillReader::Fill(size_t Keep, size_t& Shift) {
  Shift = 0;
  if (FEof) return false;
  // The text kept moves to where the next read lands on a cache line
  // boundary, which the system copies into fastest.
  const size_t carry = FLen - Keep;
  if (carry > FMaxKeep) RaiseLineTooLong(FSource.FileName(), FDropped + Keep, FMaxKeep);
  FDropped += Keep;
  const size_t need = kAlign + carry + kFill + kMargin + 1;
  if (FBuf.size() < need) FBuf.resize(std::max(FBuf.size() * 2, need));
  const uintptr_t at = reinterpret_cast<uintptr_t>(FBuf.data()) + carry;
  const size_t base = (kAlign - at % kAlign) % kAlign;
  std::memmove(FBuf.data() + base, FBuf.data() + FBase + Keep, carry);
  FBase = base;
  FLen = carry;
  Shift = Keep;
  unsigned char* d = FBuf.data() + FBase + FLen;
  size_t n = 0;
  while (n < kFill) {
    const size_t r = FSource.Read(d + n, kFill - n);
    if (r == 0) {
      FEof = true;
      break;
    }
    n += r;
  }
  if (n == 0 && !FAnyByte) return false;  // an empty file
  if (n > 0) {
    FAnyByte = true;
    if (NormalizeFill(d, n, !FSource.Raw(), !FHasCR)) FHasCR = true;
    FLastByte = d[n - 1];
    FLen += n;
  }
  unsigned char* data = FBuf.data() + FBase;
  if (FEof && FLastByte != kLF) {
    data[FLen++] = kLF;
    FLastByte = kLF;
  }
  std::memset(data + FLen, 0, kMargin);
  if (n > 0) {
    ProcessMessages();
    if (FpCancel != nullptr && *FpCancel) throw EGrepCancel();
  }
  return true;
}

}  // namespace tamsel
