#include "grep/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/exception.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tamsel {

TFd::TFd(const std::string& Path) : FFd(::open(Path.c_str(), O_RDONLY | O_CLOEXEC)) {}

TFd::~TFd() {
  if (FFd >= 0) ::close(FFd);
}

size_t ReadAt(int Fd, const std::string& Path, char* D, size_t N, uint64_t Offset) {
  size_t got = 0;
  while (got < N) {
    const ssize_t r = ::pread(Fd, D + got, N - got, static_cast<off_t>(Offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(Path + ": " + std::strerror(errno));
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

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

int64_t CountLineEnds(const std::string& Path, uint64_t Start, uint64_t End) {
  const TFd fd(Path);
  if (fd.Get() < 0) throw EInOutError(Path + ": " + std::strerror(errno));
  constexpr size_t kBlock = size_t{1} << 18;  // stays in the cache while counted
  std::unique_ptr<char[]> buf(new char[kBlock + 1]);
  int64_t ends = 0;
  for (uint64_t at = Start; at < End;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock + 1, End - at));
    const size_t got = ReadAt(fd.Get(), Path, buf.get(), want, at);
    if (got == 0) break;
    // The block's last byte is read again with the next block, so that a CR
    // there sees what follows it; the range's last byte ends a line.
    const size_t n = got == want && at + got < End ? got - 1 : got;
    ends += CountBlockLineEnds(buf.get(), n, got);
    at += n;
  }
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

bool LooksBinary(const std::string& Path, TTextEncoding_t Encoding) {
  if (Encoding == tenc_Utf16LE || Encoding == tenc_Utf16BE) return false;
  const TFd fd(Path);
  if (fd.Get() < 0) return false;
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string buf(kBinaryProbe, '\0');
  size_t got = 0;
  try {
    got = ReadAt(fd.Get(), Path, buf.data(), buf.size(), 0);
  } catch (const EInOutError&) {
    return false;
  }
  size_t bom = 0;
  const TTextEncoding_t marked = EncodingOfBom(std::string_view(buf.data(), got), bom);
  return marked != tenc_Utf16LE && marked != tenc_Utf16BE &&
         std::memchr(buf.data(), 0, got) != nullptr;
}

}  // namespace tamsel
