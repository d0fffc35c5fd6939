#include "grep/notation_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TAMSEL_PAIR_AVX2 1
#endif

#include "grep/byte_count.h"
#include "platform/cp932.h"
#include "platform/cpu_features.h"
#include "platform/exception.h"

namespace tamsel {

namespace {

constexpr size_t kPull = size_t{1} << 16;  // stored bytes pulled at a time
constexpr char kFooterStart[] = "\x92\xEA\x96\x7B\x81\x46";  // 底本：

// The line ends in [P, P + N), which ends at a line end: LFs, and CRs that
// no LF follows.
int64_t LineEnds(const unsigned char* P, size_t N) {
  return static_cast<int64_t>(CountLineEndBytes(P, N));
}

// The start of the line holding P, in [B, P]: after the last LF or CR
// before P. Sixteen bytes a step, back from P: lines are short, and a call
// of memrchr for each of the two costs more than the look itself.
const unsigned char* LineStart(const unsigned char* B, const unsigned char* P) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  while (P - B >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P - 16));
    const unsigned m = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
    if (m != 0) return P - 16 + (31 - __builtin_clz(m)) + 1;
    P -= 16;
  }
#endif
  while (P > B && P[-1] != '\n' && P[-1] != '\r') --P;
  return P;
}

// The end of the line holding P (its line end's first byte), in [P, E].
const unsigned char* LineEnd(const unsigned char* P, const unsigned char* E) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (; E - P >= 16; P += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    const unsigned m = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
    if (m != 0) return P + __builtin_ctz(m);
  }
#endif
  while (P < E && *P != '\n' && *P != '\r') ++P;
  return P;
}

// Whether Line holds the bytes C. A character's trail byte is looked for
// first: lead bytes such as 0x81 and 0x82 stand in most places of Japanese
// text, so a search led by them stops at almost every character.
bool Holds(std::string_view Line, std::string_view C) {
  if (C.size() < 2) return Line.find(C) != std::string_view::npos;
  const char* b = Line.data();
  const char* e = b + Line.size();
  for (const char* p = b + 1; p < e; ++p) {
    p = static_cast<const char*>(std::memchr(p, C[1], static_cast<size_t>(e - p)));
    if (p == nullptr) return false;
    if (p[-1] == C[0] && static_cast<size_t>(e - p) >= C.size() - 1 &&
        std::memcmp(p + 1, C.data() + 2, C.size() - 2) == 0) {
      return true;
    }
  }
  return false;
}

#if defined(TAMSEL_PAIR_AVX2)
// Thirty-two places a step where the processor has AVX2: the search for a
// needle's key runs over most of each fill.
__attribute__((target("avx2"))) const unsigned char* FindPairAvx2(const unsigned char* P,
                                                                  const unsigned char* E,
                                                                  unsigned char Lead,
                                                                  unsigned char Trail) {
  const __m256i lead = _mm256_set1_epi8(static_cast<char>(Lead));
  const __m256i trail = _mm256_set1_epi8(static_cast<char>(Trail));
  for (; E - P >= 33; P += 32) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + 1));
    const unsigned m = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(v0, lead), _mm256_cmpeq_epi8(v1, trail))));
    if (m != 0) return P + __builtin_ctz(m);
  }
  return P;
}
#endif

// The first place in [P, E) where the bytes Lead, Trail stand, or E.
// Sixteen places a step (or thirty-two): a trail byte alone stands in many
// characters.
const unsigned char* FindPair(const unsigned char* P, const unsigned char* E, unsigned char Lead,
                              unsigned char Trail) {
#if defined(TAMSEL_PAIR_AVX2)
  static const bool avx2 = CpuHasAvx2();
  if (avx2) {
    P = FindPairAvx2(P, E, Lead, Trail);
    if (E - P >= 33) return P;  // found
  }
#endif
#if defined(__SSE2__)
  const __m128i lead = _mm_set1_epi8(static_cast<char>(Lead));
  const __m128i trail = _mm_set1_epi8(static_cast<char>(Trail));
  for (; E - P >= 17; P += 16) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 1));
    const int m = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(v0, lead), _mm_cmpeq_epi8(v1, trail)));
    if (m != 0) return P + __builtin_ctz(static_cast<unsigned>(m));
  }
#endif
  for (; P + 1 < E; ++P) {
    if (P[0] == Lead && P[1] == Trail) return P;
  }
  return E;
}

// The bytes of 64 places of the text, as bits (place i: bit i): line ends,
// the first two bytes of the footer's mark, and each of up to kMarkChars
// characters (its lead byte, and its trail byte after it unless it has
// one byte).
constexpr size_t kMarkChars = 8;
struct TBlockMasks {
  uint64_t Lf, Cr, Foot;
  uint64_t At[kMarkChars];
};

struct TMarkChars {
  size_t N = 0;
  unsigned char Lead[kMarkChars] = {}, Trail[kMarkChars] = {};
  bool Single[kMarkChars] = {};
};

constexpr unsigned char kFoot0 = 0x92, kFoot1 = 0xEA;  // 底

// The bits set in X, without a call into the compiler's library where the
// build does not assume the instruction.
inline int PopCount64(uint64_t X) {
#if defined(__POPCNT__)
  return __builtin_popcountll(X);
#else
  X = X - ((X >> 1) & 0x5555555555555555ULL);
  X = (X & 0x3333333333333333ULL) + ((X >> 2) & 0x3333333333333333ULL);
  X = (X + (X >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((X * 0x0101010101010101ULL) >> 56);
#endif
}

// The masks of the places [P, P + Len) (Len at most 64), the byte after
// the last one being Next.
void MaskBlockBytes(const unsigned char* P, size_t Len, unsigned char Next, const TMarkChars& C,
                    TBlockMasks& M) {
  M = TBlockMasks{};
  for (size_t i = 0; i < Len; ++i) {
    const unsigned char b = P[i];
    const unsigned char n = i + 1 < Len ? P[i + 1] : Next;
    const uint64_t bit = uint64_t{1} << i;
    if (b == '\n') M.Lf |= bit;
    if (b == '\r') M.Cr |= bit;
    if (b == kFoot0 && n == kFoot1) M.Foot |= bit;
    for (size_t j = 0; j < C.N; ++j) {
      if (b == C.Lead[j] && (C.Single[j] || n == C.Trail[j])) M.At[j] |= bit;
    }
  }
}

#if defined(__SSE2__)
// The same for Count whole blocks of 64 from P, sixteen bytes a step; the
// byte after the last block is read.
void MaskBlocksSse2(const unsigned char* P, size_t Count, const TMarkChars& C, TBlockMasks* M) {
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i f0 = _mm_set1_epi8(static_cast<char>(kFoot0));
  const __m128i f1 = _mm_set1_epi8(static_cast<char>(kFoot1));
  __m128i vl[kMarkChars], vt[kMarkChars];
  for (size_t j = 0; j < C.N; ++j) {
    vl[j] = _mm_set1_epi8(static_cast<char>(C.Lead[j]));
    vt[j] = _mm_set1_epi8(static_cast<char>(C.Trail[j]));
  }
  auto bits = [](__m128i V) { return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(V))); };
  for (size_t k = 0; k < Count; ++k, P += 64) {
    TBlockMasks& m = M[k];
    m = TBlockMasks{};
    for (unsigned q = 0; q < 64; q += 16) {
      const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + q));
      const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + q + 1));
      m.Lf |= bits(_mm_cmpeq_epi8(v0, lf)) << q;
      m.Cr |= bits(_mm_cmpeq_epi8(v0, cr)) << q;
      m.Foot |= bits(_mm_and_si128(_mm_cmpeq_epi8(v0, f0), _mm_cmpeq_epi8(v1, f1))) << q;
      for (size_t j = 0; j < C.N; ++j) {
        const __m128i l = _mm_cmpeq_epi8(v0, vl[j]);
        m.At[j] |= bits(C.Single[j] ? l : _mm_and_si128(l, _mm_cmpeq_epi8(v1, vt[j]))) << q;
      }
    }
  }
}
#endif

#if defined(TAMSEL_PAIR_AVX2)
// The same, sixty-four bytes a step, where the processor has AVX-512.
__attribute__((target("avx512f,avx512bw"))) void MaskBlocksAvx512(const unsigned char* P, size_t Count,
                                                                  const TMarkChars& C, TBlockMasks* M) {
  const __m512i lf = _mm512_set1_epi8('\n');
  const __m512i cr = _mm512_set1_epi8('\r');
  const __m512i f0 = _mm512_set1_epi8(static_cast<char>(kFoot0));
  const __m512i f1 = _mm512_set1_epi8(static_cast<char>(kFoot1));
  __m512i vl[kMarkChars], vt[kMarkChars];
  uint64_t single[kMarkChars];
  for (size_t j = 0; j < C.N; ++j) {
    vl[j] = _mm512_set1_epi8(static_cast<char>(C.Lead[j]));
    vt[j] = _mm512_set1_epi8(static_cast<char>(C.Trail[j]));
    single[j] = C.Single[j] ? ~uint64_t{0} : 0;
  }
  for (size_t k = 0; k < Count; ++k, P += 64) {
    const __m512i v0 = _mm512_loadu_si512(P);
    const __m512i v1 = _mm512_loadu_si512(P + 1);
    TBlockMasks& m = M[k];
    m.Lf = _mm512_cmpeq_epi8_mask(v0, lf);
    m.Cr = _mm512_cmpeq_epi8_mask(v0, cr);
    m.Foot = _mm512_cmpeq_epi8_mask(v0, f0) & _mm512_cmpeq_epi8_mask(v1, f1);
    for (size_t j = 0; j < C.N; ++j) {
      m.At[j] = _mm512_cmpeq_epi8_mask(v0, vl[j]) & (_mm512_cmpeq_epi8_mask(v1, vt[j]) | single[j]);
    }
  }
}
#endif

// The masks of [P, Last) from P on, up to Max blocks (the last one may be
// short); returns how many.
size_t MaskBlocks(const unsigned char* P, const unsigned char* Last, const TMarkChars& C,
                  TBlockMasks* M, size_t Max) {
  // Whole blocks need the byte after them.
  const size_t whole = std::min(Max, Last - P >= 65 ? static_cast<size_t>(Last - P - 1) / 64 : 0);
  size_t done = 0;
#if defined(TAMSEL_PAIR_AVX2)
  static const bool avx512 = CpuHasAvx512();
  if (avx512 && whole > 0) {
    MaskBlocksAvx512(P, whole, C, M);
    done = whole;
  }
#endif
#if defined(__SSE2__)
  static const bool sse2 = CpuHasSse2();
  if (sse2 && done < whole) {
    MaskBlocksSse2(P, whole, C, M);
    done = whole;
  }
#endif
  for (; done < Max && P + 64 * done < Last; ++done) {
    const unsigned char* b = P + 64 * done;
    const size_t len = std::min<size_t>(64, static_cast<size_t>(Last - b));
    MaskBlockBytes(b, len, b + len < Last ? b[len] : 0, C, M[done]);
  }
  return done;
}

// The first line start in (B, E) that begins with Mark (two bytes or
// more), or null; B itself too when AtB: where the mark's first two bytes
// stand after a line end.
const unsigned char* FindLineStarting(const unsigned char* B, const unsigned char* E,
                                      std::string_view Mark, bool AtB) {
  const size_t n = Mark.size();
  auto at = [&](const unsigned char* P) {
    return static_cast<size_t>(E - P) >= n && std::memcmp(P, Mark.data(), n) == 0;
  };
  if (AtB && at(B)) return B;
  const auto m0 = static_cast<unsigned char>(Mark[0]);
  const auto m1 = static_cast<unsigned char>(Mark[1]);
  for (const unsigned char* p = B + 1; p < E && (p = FindPair(p, E, m0, m1)) < E; ++p) {
    if ((p[-1] == '\n' || p[-1] == '\r') && at(p)) return p;
  }
  return nullptr;
}

// The first line in [B, E) (B a line's start, E after a line end) that
// begins the footer (底本：), or null.
const unsigned char* FindFooterStart(const unsigned char* B, const unsigned char* E) {
  return FindLineStarting(B, E, kFooterStart, true);
}

}  // namespace

TNotationReader::TNotationReader(TReadingMode_t Mode, bool FromFileStart, TPull Pull,
                                 std::vector<std::string> Filter)
    : FMode(Mode), FPull(std::move(Pull)), FHeaderDone(!FromFileStart), FIn(kPull) {
  MakeNeedles(Filter);
  FFilter = std::move(Filter);
}

void TNotationReader::HandOutMatchesOnly(const std::vector<bool>& Matches) {
  // Each needle's key has a bit of its own in the pass over the lines.
  if (FNeedles.empty() || FKeepGaiji || FNeedles.size() > kMaskChars) return;
  FMatchesOnly = true;
  FWholeNeedles.clear();
  // Read as text, a needle outside every reading and annotation is read as
  // it stands; read with the readings, a ruby's base may hide it.
  if (FMode != rdm_Text) return;
  for (size_t i = 0; i < FFilter.size() && i < Matches.size(); ++i) {
    if (Matches[i] && FFilter[i].find('\n') == std::string::npos && AozoraNotationFree(FFilter[i])) {
      FWholeNeedles.push_back(FFilter[i]);
    }
  }
}

// Every character read is one the stored line holds, but those a repeat
// mark voices: a line can hold a needle as read only if it holds the
// needle's other characters as stored.
void TNotationReader::MakeNeedles(const std::vector<std::string>& Filter) {
  for (const std::string& n : Filter) {
    TNeedleChars needle;
    for (size_t i = 0; i < n.size();) {
      if (n[i] == '\n') {  // a line's head or end
        ++i;
        continue;
      }
      const size_t len = IsDBCSLeadByte(static_cast<unsigned char>(n[i])) && i + 1 < n.size() ? 2 : 1;
      const std::string c = n.substr(i, len);
      i += len;
      if (AozoraMakesCharacter(c)) continue;
      if (std::find(needle.Chars.begin(), needle.Chars.end(), c) == needle.Chars.end()) {
        needle.Chars.push_back(c);
      }
    }
    if (needle.Chars.empty()) {  // any line may hold it
      FNeedles.clear();
      return;
    }
    // Looked for first: a kanji (or any character beyond the kana and
    // punctuation of rows 0x81 to 0x83, which stand everywhere), else a
    // double-byte character.
    auto rank = [](const std::string& C) {
      if (C.size() < 2) return 0;
      const unsigned char lead = static_cast<unsigned char>(C[0]);
      return lead >= 0x81 && lead <= 0x83 ? 1 : 2;
    };
    needle.Key = needle.Chars[0];
    for (const std::string& c : needle.Chars) {
      if (rank(c) > rank(needle.Key)) needle.Key = c;
    }
    FNeedles.push_back(std::move(needle));
  }
  // The characters as bits, for the pass over whole fills; a needle with
  // more characters than there are bits is looked for by those that have
  // one (a line that holds them all may hold it).
  for (const TNeedleChars& n : FNeedles) {
    uint32_t mask = 0;
    for (const std::string& c : n.Chars) {
      auto it = std::find(FMaskChars.begin(), FMaskChars.end(), c);
      if (it == FMaskChars.end() && FMaskChars.size() < kMaskChars) {
        FMaskChars.push_back(c);
        it = FMaskChars.end() - 1;
      }
      if (it != FMaskChars.end()) {
        mask |= 1u << (it - FMaskChars.begin());
      } else {
        FMaskCoversAll = false;
      }
    }
    if (mask == 0) {  // no bit: the key search instead
      FMaskChars.clear();
      FNeedleMasks.clear();
      FMaskCoversAll = false;
      return;
    }
    FNeedleMasks.push_back(mask);
  }
}

// Whether the stored line may hold a needle as read.
bool TNotationReader::MayMatch(std::string_view Line) const {
  if (FNeedles.empty()) return true;
  for (const TNeedleChars& n : FNeedles) {
    bool all = true;
    for (const std::string& c : n.Chars) {
      if (!Holds(Line, c)) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

// The first place in [P, E) where a needle's key may stand (its bytes,
// whether or not they start a character there), or E.
const unsigned char* TNotationReader::NextKey(const unsigned char* P, const unsigned char* E) {
  const unsigned char* best = E;
  for (TNeedleChars& n : FNeedles) {
    if (n.Next == nullptr || n.Next < P) {
      const unsigned char* k = E;
      if (n.Key.size() == 1) {
        const void* f = std::memchr(P, n.Key[0], static_cast<size_t>(E - P));
        if (f != nullptr) k = static_cast<const unsigned char*>(f);
      } else {
        k = FindPair(P, E, static_cast<unsigned char>(n.Key[0]), static_cast<unsigned char>(n.Key[1]));
      }
      n.Next = k;
    }
    best = std::min(best, n.Next);
  }
  return best;
}

bool TNotationReader::PullMore() {
  if (FInEnded) return false;
  FInPos = 0;
  FInLen = FPull(FIn.data(), FIn.size());
  if (FInLen == 0) FInEnded = true;
  for (TNeedleChars& n : FNeedles) n.Next = nullptr;
  return FInLen > 0;
}

// The next stored line and its line end, taken from the pulled text; false
// at the end of the text.
bool TNotationReader::TakeLine(std::string& Line, std::string& End) {
  Line.clear();
  End.clear();
  for (;;) {
    if (FInPos == FInLen && !PullMore()) return !Line.empty();
    const unsigned char* b = FIn.data() + FInPos;
    const unsigned char* e = LineEnd(b, FIn.data() + FInLen);
    Line.append(reinterpret_cast<const char*>(b), static_cast<size_t>(e - b));
    FInPos += static_cast<size_t>(e - b);
    if (FInPos == FInLen) continue;  // the line goes on in the next pull
    End += static_cast<char>(FIn[FInPos++]);
    if (End[0] == '\r') {
      if (FInPos == FInLen && !PullMore()) return true;
      if (FIn[FInPos] == '\n') {
        End += '\n';
        ++FInPos;
      }
    }
    return true;
  }
}

void TNotationReader::HandOutOwn(size_t From) {
  if (From == FOut.size()) return;
  if (!FPieces.empty() && FPieces.back().Own && FPieces.back().End == From) {
    FPieces.back().End = FOut.size();
  } else {
    FPieces.push_back({true, From, FOut.size()});
  }
}

void TNotationReader::HandOutStored(const unsigned char* From, const unsigned char* To) {
  if (From == To) return;
  FPieces.push_back({false, static_cast<size_t>(From - FIn.data()), static_cast<size_t>(To - FIn.data())});
}

void TNotationReader::Queue(const std::string& Line, const std::string& End) {
  ++FLines;
  if (FFooterLine == 0 && IsAozoraFooterStart(Line)) FFooterLine = FLines;
  if (FKeepGaiji && FFooterLine == 0 && MayHoldGaijiNote(Line)) FGaijiLines.emplace_back(FLines, Line);
  const size_t from = FOut.size();
  AppendRead(Line, (FOut.empty() ? FLastOut : FOut.back()) == '\r', End == "\n");
  // The last line, without a line end, read as nothing (an annotation
  // alone) would vanish from the text: it ends in a CR, which after any
  // line end makes a line of its own.
  if (End.empty() && !Line.empty() && FOut.size() == from) FOut += '\r';
  // Handing out only the lines that match, every line ends in an LF.
  if (FMatchesOnly && !End.empty()) {
    FOut += '\n';
  } else {
    FOut += End;
  }
  HandOutOwn(from);
}

void TNotationReader::AppendRead(std::string_view Line, bool AfterCR, bool EndIsLF) {
  const size_t before = FOut.size();
  AppendAozoraLine(Line, FMode, FOut);
  // A line read as nothing (an annotation alone) between a lone CR and an
  // LF would join the two into one CR LF, and the lines after it would
  // move up: it ends in CR LF instead, which keeps the two line ends.
  if (AfterCR && EndIsLF && FOut.size() == before) FOut += '\r';
}

// Reads on: more text as read into the pieces. False at the end of the text.
bool TNotationReader::Produce() {
  if (!FPieces.empty()) {
    const TPiece& p = FPieces.back();
    FLastOut = static_cast<char>(p.Own ? FOut[p.End - 1] : FIn[p.End - 1]);
  }
  FPieces.clear();
  FPiece = 0;
  FOut.clear();
  if (!FHeaderDone) {
    // The first lines wait until the header is known.
    while (!FScan.HeaderDecided() && TakeLine(FLine, FEnd)) {
      FScan.Feed(FLine);
      FHeld.emplace_back(FLine, FEnd);
    }
    FHeaderDone = true;
  }
  if (!FHeld.empty()) {
    while (!FHeld.empty() && FOut.size() < kPull) {
      Queue(FHeld.front().first, FHeld.front().second);
      FHeld.pop_front();
    }
    return true;
  }
  if (FInPos == FInLen && !PullMore()) return false;
  // The whole lines pulled: those without notation pass as they are.
  const unsigned char* b = FIn.data() + FInPos;
  const unsigned char* e = FIn.data() + FInLen;
  const unsigned char* last = e;
  while (last > b && last[-1] != '\n') --last;
  if (last == b) {
    // No whole line: it is taken with what follows.
    if (!TakeLine(FLine, FEnd)) return false;
    Queue(FLine, FEnd);
    return true;
  }
  ProduceLines(b, last);
  FInPos = static_cast<size_t>(last - FIn.data());
  return true;
}

// The whole lines [B, Last) of the pulled text: those that may match and
// hold notation are read, the others pass as they are.
void TNotationReader::ReadStoredLine(const unsigned char* B, const unsigned char*& Done,
                                     const unsigned char* Ls, const unsigned char* Le, int64_t LineNo) {
  const std::string_view line(reinterpret_cast<const char*>(Ls), static_cast<size_t>(Le - Ls));
  HandOutStored(Done, Ls);
  if (FKeepGaiji && (FFooterLine == 0 || LineNo < FFooterLine) && MayHoldGaijiNote(line)) {
    FGaijiLines.emplace_back(LineNo, std::string(line));
  }
  const size_t from = FOut.size();
  AppendRead(line, (Ls > B ? static_cast<char>(Ls[-1]) : FLastOut) == '\r', *Le == '\n');
  HandOutOwn(from);
  Done = Le;
}

void TNotationReader::AppendMatchOnly(const unsigned char* Ls, const unsigned char* Le) {
  const std::string_view line(reinterpret_cast<const char*>(Ls), static_cast<size_t>(Le - Ls));
  for (const std::string& n : FWholeNeedles) {
    if (AozoraTextKeeps(line, n)) {
      FOut += n;
      return;
    }
  }
  if (HasAozoraNotation(line)) {
    AppendRead(line, LastOut() == '\r', true);
  } else {
    FOut.append(line);
  }
}

template <size_t N>
void TNotationReader::ProduceMarkedLines(const unsigned char* B, const unsigned char* Last,
                                         const std::vector<std::string>& Chars,
                                         const std::vector<uint32_t>& Masks, bool Sure) {
  constexpr size_t chars = N;
  unsigned char lead[N], trail[N];
  bool single[N];
  for (size_t j = 0; j < chars; ++j) {
    single[j] = Chars[j].size() == 1;
    lead[j] = static_cast<unsigned char>(Chars[j][0]);
    trail[j] = single[j] ? 0 : static_cast<unsigned char>(Chars[j][1]);
  }
  const unsigned char* done = B;  // handed out up to here
  const unsigned char* ls = B;    // the line being looked at
  uint32_t flags = 0;             // the characters it holds, by bit
  auto endLine = [&](const unsigned char* E, uint32_t Flags) {
    // The LF of a CR LF: the CR ended the line.
    if (*E == '\n' && E == ls && E > B && E[-1] == '\r') {
      ls = E + 1;
      return;
    }
    ++FLines;
    if (FFooterLine == 0 && Last - ls >= 6 && ls[0] == static_cast<unsigned char>(kFooterStart[0]) &&
        std::memcmp(ls, kFooterStart, 6) == 0) {
      FFooterLine = FLines;
    }
    if (Flags != 0) {
      for (uint32_t m : Masks) {
        if ((Flags & m) != m) continue;
        const std::string_view line(reinterpret_cast<const char*>(ls), static_cast<size_t>(E - ls));
        if ((Sure || MayMatch(line)) && HasAozoraNotation(line)) ReadStoredLine(B, done, ls, E, FLines);
        break;
      }
    }
    ls = E + 1;
  };
  const unsigned char* p = B;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  __m128i vl[N], vt[N];
  for (size_t j = 0; j < chars; ++j) {
    vl[j] = _mm_set1_epi8(static_cast<char>(lead[j]));
    vt[j] = _mm_set1_epi8(static_cast<char>(trail[j]));
  }
  for (; Last - p >= 17; p += 16) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    unsigned at[N];  // where each character may start
    unsigned any = 0;
    for (size_t j = 0; j < chars; ++j) {
      const __m128i l = _mm_cmpeq_epi8(v0, vl[j]);
      at[j] = static_cast<unsigned>(
          _mm_movemask_epi8(single[j] ? l : _mm_and_si128(l, _mm_cmpeq_epi8(v1, vt[j]))));
      any |= at[j];
    }
    unsigned ends = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v0, lf), _mm_cmpeq_epi8(v0, cr))));
    unsigned from = 0;  // the first position of the block in the current line
    for (; ends != 0; ends &= ends - 1) {
      const unsigned e = static_cast<unsigned>(__builtin_ctz(ends));
      if (any != 0) {
        const unsigned part = ((1u << e) - 1) & ~((1u << from) - 1);
        for (size_t j = 0; j < chars; ++j) {
          if (at[j] & part) flags |= 1u << j;
        }
      }
      endLine(p + e, flags);
      flags = 0;
      from = e + 1;
    }
    if (any != 0 && from < 16) {
      const unsigned part = 0xFFFFu & ~((1u << from) - 1);
      for (size_t j = 0; j < chars; ++j) {
        if (at[j] & part) flags |= 1u << j;
      }
    }
  }
#endif
  for (; p < Last; ++p) {
    if (*p == '\n' || *p == '\r') {
      endLine(p, flags);
      flags = 0;
      continue;
    }
    for (size_t j = 0; j < chars; ++j) {
      if (*p == lead[j] && (single[j] || (p + 1 < Last && p[1] == trail[j]))) flags |= 1u << j;
    }
  }
  HandOutStored(done, Last);
}

template <size_t N>
void TNotationReader::ProduceMatchesOnly(const unsigned char* B, const unsigned char* Last,
                                         const std::vector<std::string>& Chars,
                                         const std::vector<uint32_t>& Masks, uint32_t Keys,
                                         bool Sure) {
  TMarkChars c;
  c.N = N;
  for (size_t j = 0; j < N; ++j) {
    c.Single[j] = Chars[j].size() == 1;
    c.Lead[j] = static_cast<unsigned char>(Chars[j][0]);
    c.Trail[j] = c.Single[j] ? 0 : static_cast<unsigned char>(Chars[j][1]);
  }
  const size_t from = FOut.size();
  const unsigned char* ls = B;  // the line being looked at
  uint32_t flags = 0;           // the characters it holds, by bit
  size_t pending = 0;           // line ends not yet written to FOut
  // The line [ls, E) ends at E (a CR, or an LF that no CR is before).
  auto endLine = [&](const unsigned char* E) {
    ++FLines;
    if (flags != 0) {
      for (uint32_t m : Masks) {
        if ((flags & m) != m) continue;
        if (Sure || MayMatch(std::string_view(reinterpret_cast<const char*>(ls), static_cast<size_t>(E - ls)))) {
          FOut.append(pending, '\n');
          pending = 0;
          AppendMatchOnly(ls, E);
        }
        break;
      }
      flags = 0;
    }
    ++pending;
    ls = E + (*E == '\r' && E + 1 < Last && E[1] == '\n' ? 2 : 1);
  };
  // The bits of the characters among the places Where.
  auto gather = [&](const TBlockMasks& M, uint64_t Where) {
    uint32_t f = 0;
#pragma GCC unroll 8
    for (size_t j = 0; j < N; ++j) f |= (M.At[j] & Where) != 0 ? 1u << j : 0u;
    return f;
  };
  constexpr size_t kBatch = 64;  // blocks of 64 bytes masked at a time
  TBlockMasks masks[kBatch];
  uint64_t afterCR = 0;    // the byte before the block is a CR
  uint64_t afterEnd = 1;   // the byte before the block ends a line (B starts one)
  for (const unsigned char* p = B; p < Last;) {
    const size_t n = MaskBlocks(p, Last, c, masks, kBatch);
    for (size_t k = 0; k < n; ++k, p += 64) {
      const TBlockMasks& m = masks[k];
      // A CR LF ends its line at the CR.
      const uint64_t ends = m.Cr | (m.Lf & ~(m.Cr << 1 | afterCR));
      const uint64_t starts = (m.Lf | m.Cr) << 1 | afterEnd;
      afterCR = m.Cr >> 63;
      afterEnd = (m.Lf | m.Cr) >> 63;
      if (FFooterLine == 0 && (m.Foot & starts) != 0) {
        for (uint64_t f = m.Foot & starts; f != 0; f &= f - 1) {
          const unsigned at = static_cast<unsigned>(__builtin_ctzll(f));
          if (Last - (p + at) >= 6 && std::memcmp(p + at, kFooterStart, 6) == 0) {
            const uint64_t before = at == 0 ? 0 : ends & (~uint64_t{0} >> (64 - at));
            FFooterLine = FLines + PopCount64(before) + 1;
            break;
          }
        }
      }
      uint64_t key = 0, any = 0;
#pragma GCC unroll 8
      for (size_t j = 0; j < N; ++j) {
        key |= (Keys >> j & 1) != 0 ? m.At[j] : 0;
        any |= m.At[j];
      }
      if ((flags & Keys) == 0 && key == 0) {
        // No line that ends here can match: a line end for each. The line
        // that goes on past the block keeps the characters it holds here.
        if (ends == 0) {
          if (any != 0) flags |= gather(m, ~uint64_t{0});
          continue;
        }
        const int count = PopCount64(ends);
        FLines += count;
        pending += static_cast<size_t>(count);
        const unsigned last = 63 - static_cast<unsigned>(__builtin_clzll(ends));
        const unsigned char* e = p + last;
        ls = e + (*e == '\r' && e + 1 < Last && e[1] == '\n' ? 2 : 1);
        flags = 0;
        if (last < 63 && any != 0) flags = gather(m, ~uint64_t{0} << (last + 1));
        continue;
      }
      uint64_t rest = ~uint64_t{0};  // the places in the current line and after
      for (uint64_t e = ends; e != 0; e &= e - 1) {
        const unsigned at = static_cast<unsigned>(__builtin_ctzll(e));
        const uint64_t part = rest & ((uint64_t{1} << at) - 1);
        if ((any & part) != 0) flags |= gather(m, part);
        endLine(p + at);
        rest = at == 63 ? 0 : ~uint64_t{0} << (at + 1);
      }
      if ((any & rest) != 0) flags |= gather(m, rest);
    }
  }
  FOut.append(pending, '\n');
  HandOutOwn(from);
}

void TNotationReader::ProduceMatchesOnlyOf(const unsigned char* B, const unsigned char* Last,
                                           const std::vector<std::string>& Chars,
                                           const std::vector<uint32_t>& Masks, uint32_t Keys,
                                           bool Sure) {
  switch (Chars.size()) {
    case 1: return ProduceMatchesOnly<1>(B, Last, Chars, Masks, Keys, Sure);
    case 2: return ProduceMatchesOnly<2>(B, Last, Chars, Masks, Keys, Sure);
    case 3: return ProduceMatchesOnly<3>(B, Last, Chars, Masks, Keys, Sure);
    case 4: return ProduceMatchesOnly<4>(B, Last, Chars, Masks, Keys, Sure);
    case 5: return ProduceMatchesOnly<5>(B, Last, Chars, Masks, Keys, Sure);
    case 6: return ProduceMatchesOnly<6>(B, Last, Chars, Masks, Keys, Sure);
    case 7: return ProduceMatchesOnly<7>(B, Last, Chars, Masks, Keys, Sure);
    default: return ProduceMatchesOnly<8>(B, Last, Chars, Masks, Keys, Sure);
  }
}

// Each needle's key: its character that stands least often in the first
// whole lines pulled (the body's, past the header), the guess by kind
// breaking ties. A rare key leaves most lines unlooked at.
void TNotationReader::ChooseKeys(const unsigned char* B, const unsigned char* Last) {
  FKeysChosen = true;
  for (TNeedleChars& n : FNeedles) {
    if (n.Chars.size() < 2) continue;
    size_t fewest = SIZE_MAX;
    for (const std::string& c : n.Chars) {
      size_t count = 0;
      if (c.size() == 1) {
        count = static_cast<size_t>(std::count(B, Last, static_cast<unsigned char>(c[0])));
      } else {
        const auto lead = static_cast<unsigned char>(c[0]);
        const auto trail = static_cast<unsigned char>(c[1]);
        for (const unsigned char* p = B; (p = FindPair(p, Last, lead, trail)) < Last; p += 2) ++count;
      }
      if (count < fewest || (count == fewest && c == n.Key)) {
        fewest = count;
        n.Key = c;
      }
    }
    n.Next = nullptr;
  }
}

void TNotationReader::ProduceLines(const unsigned char* B, const unsigned char* Last) {
  if (!FKeysChosen) {
    ChooseKeys(B, Last);
    if (FMatchesOnly) {
      for (const TNeedleChars& n : FNeedles) {
        auto it = std::find(FKeyChars.begin(), FKeyChars.end(), n.Key);
        if (it == FKeyChars.end()) {
          FKeyChars.push_back(n.Key);
          it = FKeyChars.end() - 1;
        }
        FKeyMasks.push_back(1u << (it - FKeyChars.begin()));
      }
    }
  }
  if (FMatchesOnly) {
    // Every line end is handed out, so the lines are looked at in one pass:
    // a line that holds no key cannot match (most lines, where the keys are
    // rare). The needles' characters are looked for in the same pass where
    // each has a bit; else a line that holds a key is looked at further.
    if (FMaskCoversAll && !FMaskChars.empty()) {
      uint32_t keys = 0;
      for (const TNeedleChars& n : FNeedles) {
        keys |= 1u << (std::find(FMaskChars.begin(), FMaskChars.end(), n.Key) - FMaskChars.begin());
      }
      return ProduceMatchesOnlyOf(B, Last, FMaskChars, FNeedleMasks, keys, true);
    }
    const bool sure = std::all_of(FNeedles.begin(), FNeedles.end(),
                                  [](const TNeedleChars& n) { return n.Chars.size() == 1; });
    return ProduceMatchesOnlyOf(B, Last, FKeyChars, FKeyMasks, (1u << FKeyChars.size()) - 1, sure);
  }
  // A needle of one character, which stands in many lines (の): one pass
  // over the lines. With more characters the key's search and a look at
  // each line that holds it cost less (measured: two are even, three lose).
  if (!FNeedleMasks.empty() && FMaskChars.size() == 1) {
    return ProduceMarkedLines<1>(B, Last, FMaskChars, FNeedleMasks, FMaskCoversAll);
  }
  const int64_t linesBefore = FLines;
  const bool counting = FFooterLine == 0;
  if (FFooterLine == 0) {
    // The footer's first line, if it is among them.
    if (const unsigned char* f = FindFooterStart(B, Last)) {
      FFooterLine = FLines + LineEnds(B, static_cast<size_t>(f - B)) + 1;
    }
    FLines += LineEnds(B, static_cast<size_t>(Last - B));
  }
  // Lines kept for GaijiLine are numbered as they are met.
  const unsigned char* counted = B;
  int64_t countedLines = linesBefore;
  const unsigned char* done = B;  // handed out up to here
  const bool filtered = !FNeedles.empty();
  for (const unsigned char* p = B;
       (p = filtered ? NextKey(p, Last) : NextAozoraCandidate(p, Last)) < Last;) {
    const unsigned char* ls = LineStart(done, p);
    const unsigned char* le = LineEnd(p, Last);
    const std::string_view line(reinterpret_cast<const char*>(ls), static_cast<size_t>(le - ls));
    p = le;
    if (!MayMatch(line) || !HasAozoraNotation(line)) continue;
    HandOutStored(done, ls);
    if (FKeepGaiji && counting && MayHoldGaijiNote(line)) {
      countedLines += LineEnds(counted, static_cast<size_t>(ls - counted));
      counted = ls;
      if (FFooterLine == 0 || countedLines + 1 < FFooterLine) {
        FGaijiLines.emplace_back(countedLines + 1, std::string(line));
      }
    }
    const size_t from = FOut.size();
    AppendRead(line, (ls > B ? static_cast<char>(ls[-1]) : FLastOut) == '\r', *le == '\n');
    HandOutOwn(from);
    done = le;
  }
  HandOutStored(done, Last);
}

size_t TNotationReader::Read(unsigned char* D, size_t N) {
  size_t out = 0;
  while (out < N) {
    if (FPiece == FPieces.size() && !Produce()) break;
    if (FPiece == FPieces.size()) continue;
    TPiece& p = FPieces[FPiece];
    const unsigned char* src = p.Own ? reinterpret_cast<const unsigned char*>(FOut.data()) : FIn.data();
    const size_t n = std::min(N - out, p.End - p.Begin);
    std::memcpy(D + out, src + p.Begin, n);
    p.Begin += n;
    out += n;
    if (p.Begin == p.End) ++FPiece;
  }
  return out;
}

bool TNotationReader::AtEnd() {
  while (FPiece == FPieces.size()) {
    if (!Produce()) return true;
  }
  return false;
}

std::string TNotationReader::GaijiLine(int64_t LineNo) {
  ReleaseLinesBefore(LineNo);
  if (FGaijiLines.empty() || FGaijiLines.front().first != LineNo) return {};
  return FGaijiLines.front().second;
}

void TNotationReader::ReleaseLinesBefore(int64_t LineNo) {
  while (!FGaijiLines.empty() && FGaijiLines.front().first < LineNo) FGaijiLines.pop_front();
}

TAozoraLayout TNotationReader::Layout() const {
  TAozoraLayout layout = FScan.Layout();
  layout.FooterLine = FFooterLine;
  return layout;
}

}  // namespace tamsel

namespace tamsel {

uint64_t FindAozoraFooter(const TOpenFile& File, TTextEncoding_t Encoding, uint64_t Start,
                          uint64_t End) {
  const std::string_view mark = Encoding == tenc_Utf8 ? std::string_view("\xE5\xBA\x95\xE6\x9C\xAC\xEF\xBC\x9A")
                                                      : std::string_view(kFooterStart);
  End = std::min<uint64_t>(End, File.Size());
  if (Start >= End) return End;
  // Read a window at a time through the search's own descriptor (a file
  // replaced meanwhile is not looked at; one cut short is an error, never
  // a fault of a mapping). Each window comes with the byte before it (is it
  // a line end?) and the mark's length after it.
  constexpr uint64_t kWindow = uint64_t{1} << 22;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kWindow + 1 + mark.size()]);
  for (uint64_t at = Start; at < End;) {
    const uint64_t from = at > Start ? at - 1 : at;
    const uint64_t to = std::min<uint64_t>(End, at + kWindow + mark.size());
    const size_t want = static_cast<size_t>(to - from);
    const size_t got = File.ReadAt(buffer.get(), want, from);
    if (got < want) File.CheckEndAt(from + got, to);
    // A line start in the window, its first byte when it is Start itself
    // (one in the overlap with the window before would have been found there).
    const unsigned char* f = FindLineStarting(buffer.get(), buffer.get() + got, mark, from == Start);
    if (f != nullptr) return from + static_cast<uint64_t>(f - buffer.get());
    if (to == End) break;
    at = to - mark.size();
  }
  return End;
}

TAozoraLayoutScan ScanAozoraFile(const std::string& FileName, TTextReadOptions Options) {
  Options.Notation = rdm_Stored;
  Options.KeepOriginal = false;
  Options.RawUtf8 = false;
  TTextSource source(FileName, Options);
  TAozoraLayoutScan scan;
  std::vector<unsigned char> buf(kPull);
  std::string line;
  bool afterCR = false;  // an LF right after a CR ends no line
  while (size_t n = source.Read(buf.data(), buf.size())) {
    for (size_t i = 0; i < n;) {
      const unsigned char* b = buf.data() + i;
      const unsigned char* e = LineEnd(b, buf.data() + n);
      if (afterCR && b == e && *e == '\n') {
        afterCR = false;
        ++i;
        continue;
      }
      line.append(reinterpret_cast<const char*>(b), static_cast<size_t>(e - b));
      i += static_cast<size_t>(e - b);
      if (i == n) break;  // the line goes on
      afterCR = buf[i] == '\r';
      ++i;
      scan.Feed(line);
      line.clear();
    }
  }
  source.RaiseIfInvalid();
  if (!line.empty()) scan.Feed(line);
  return scan;
}

}  // namespace tamsel
