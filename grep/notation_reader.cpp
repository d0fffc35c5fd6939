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

constexpr unsigned char kFoot0 = 0x92, kFoot1 = 0xEA;  // 底, the footer's first character

// The keys of a search that hands out the matching lines only.
constexpr size_t kSkipKeys = 8;
struct TSkipKeys {
  size_t N = 0;
  unsigned char Lead[kSkipKeys] = {}, Trail[kSkipKeys] = {};
  bool Single[kSkipKeys] = {};
  bool At(const unsigned char* P, const unsigned char* Last) const {
    for (size_t j = 0; j < N; ++j) {
      if (P[0] == Lead[j] && (Single[j] || (P + 1 < Last && P[1] == Trail[j]))) return true;
    }
    return false;
  }
};

#if defined(TAMSEL_PAIR_AVX2)
// The first place in [P, Last) where a key or the footer's first character
// stands (whether or not a character starts there), sixty-four bytes a
// step where the processor has AVX-512, the line ends before it counted
// into Ends (a CR LF once; the byte before P is no CR). Stops fewer than 65
// bytes before Last when there is none; Found says which.
__attribute__((target("avx512f,avx512bw,popcnt"))) const unsigned char* SkipCountingAvx512(
    const unsigned char* P, const unsigned char* Last, const TSkipKeys& K, int64_t& Ends, bool& Found) {
  __m512i vl[kSkipKeys], vt[kSkipKeys];
  uint64_t single[kSkipKeys];
  for (size_t j = 0; j < K.N; ++j) {
    vl[j] = _mm512_set1_epi8(static_cast<char>(K.Lead[j]));
    vt[j] = _mm512_set1_epi8(static_cast<char>(K.Trail[j]));
    single[j] = K.Single[j] ? ~uint64_t{0} : 0;
  }
  const __m512i lf = _mm512_set1_epi8('\n');
  const __m512i cr = _mm512_set1_epi8('\r');
  const __m512i f0 = _mm512_set1_epi8(static_cast<char>(kFoot0));
  const __m512i f1 = _mm512_set1_epi8(static_cast<char>(kFoot1));
  uint64_t afterCR = 0;
  int64_t ends = 0;
  for (; Last - P >= 65; P += 64) {
    const __m512i v0 = _mm512_loadu_si512(P);
    const __m512i v1 = _mm512_loadu_si512(P + 1);
    uint64_t hit = _mm512_cmpeq_epi8_mask(v0, f0) & _mm512_cmpeq_epi8_mask(v1, f1);
    for (size_t j = 0; j < K.N; ++j) {
      hit |= _mm512_cmpeq_epi8_mask(v0, vl[j]) & (_mm512_cmpeq_epi8_mask(v1, vt[j]) | single[j]);
    }
    const uint64_t c = _mm512_cmpeq_epi8_mask(v0, cr);
    const uint64_t e = c | (_mm512_cmpeq_epi8_mask(v0, lf) & ~(c << 1 | afterCR));
    if (hit != 0) {
      const unsigned h = static_cast<unsigned>(__builtin_ctzll(hit));
      ends += __builtin_popcountll(h == 0 ? 0 : e & (~uint64_t{0} >> (64 - h)));
      Ends += ends;
      Found = true;
      return P + h;
    }
    ends += __builtin_popcountll(e);
    afterCR = c >> 63;
  }
  Ends += ends;
  Found = false;
  return P;
}

// The line from Ls (a line's start) in [Ls, Last), which ends in a line
// end: its end (the first CR or LF) into Le, and the bits of the
// characters K (bit j for K's j-th) it holds as bytes; one pass, sixty-four
// bytes a step.
__attribute__((target("avx512f,avx512bw"))) uint32_t LineHeldAvx512(const unsigned char* Ls,
                                                                    const unsigned char* Last,
                                                                    const TSkipKeys& K,
                                                                    const unsigned char*& Le) {
  uint32_t held = 0;
  const __m512i lf = _mm512_set1_epi8('\n');
  const __m512i cr = _mm512_set1_epi8('\r');
  for (const unsigned char* p = Ls;; p += 64) {
    const size_t n = std::min<size_t>(64, static_cast<size_t>(Last - p));
    // The byte after the piece is looked at for a pair cut by its end.
    const size_t n1 = std::min<size_t>(64, static_cast<size_t>(Last - p - 1));
    const __mmask64 in = n == 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
    const __mmask64 in1 = n1 == 64 ? ~__mmask64{0} : (__mmask64{1} << n1) - 1;
    const __m512i v0 = _mm512_maskz_loadu_epi8(in, p);
    const __m512i v1 = _mm512_maskz_loadu_epi8(in1, p + 1);
    const uint64_t ends = (_mm512_cmpeq_epi8_mask(v0, lf) | _mm512_cmpeq_epi8_mask(v0, cr)) & in;
    // The places before the line end.
    const uint64_t line = ends == 0 ? in : (ends & (0 - ends)) - 1;
    for (size_t j = 0; j < K.N; ++j) {
      uint64_t m = _mm512_mask_cmpeq_epi8_mask(line, v0, _mm512_set1_epi8(static_cast<char>(K.Lead[j])));
      if (!K.Single[j]) m &= _mm512_mask_cmpeq_epi8_mask(in1, v1, _mm512_set1_epi8(static_cast<char>(K.Trail[j])));
      if (m != 0) held |= 1u << j;
    }
    if (ends != 0 || n < 64) {
      Le = ends != 0 ? p + __builtin_ctzll(ends) : Last;
      return held;
    }
  }
}
#endif

// The same a byte at a time, to Last; AfterCR: the byte before P is a CR.
const unsigned char* SkipCountingBytes(const unsigned char* P, const unsigned char* Last,
                                       const TSkipKeys& K, bool AfterCR, int64_t& Ends, bool& Found) {
  for (; P < Last; ++P) {
    if ((P[0] == kFoot0 && P + 1 < Last && P[1] == kFoot1) || K.At(P, Last)) {
      Found = true;
      return P;
    }
    if (*P == '\r' || (*P == '\n' && !AfterCR)) ++Ends;
    AfterCR = *P == '\r';
  }
  Found = false;
  return P;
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
  // The lines are passed over with every key at once, sixty-four bytes a
  // step: without the wide instructions the lines are read as they are.
#if defined(TAMSEL_PAIR_AVX2)
  static const bool avx512 = CpuHasAvx512();
#else
  constexpr bool avx512 = false;
#endif
  if (!avx512 || FNeedles.empty() || FKeepGaiji || FNeedles.size() > kSkipKeys) return;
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
  bool unsure = FWholeNeedles.size() < FNeedles.size();  // a needle that is no match by itself
  for (const std::string& n : FWholeNeedles) {
    switch (AozoraTextFind(line, n)) {
      case af_Yes:
        FOut += n;
        return;
      case af_Unsure:
        unsure = true;
        break;
      case af_No:
        break;
    }
  }
  if (!unsure) return;  // no needle read in it: it does not match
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

void TNotationReader::ProduceMatchesOnly(const unsigned char* B, const unsigned char* Last) {
  TSkipKeys keys;
  keys.N = FKeyChars.size();
  for (size_t j = 0; j < keys.N; ++j) {
    keys.Single[j] = FKeyChars[j].size() == 1;
    keys.Lead[j] = static_cast<unsigned char>(FKeyChars[j][0]);
    keys.Trail[j] = keys.Single[j] ? 0 : static_cast<unsigned char>(FKeyChars[j][1]);
  }
  const bool sure = std::all_of(FNeedles.begin(), FNeedles.end(),
                                [](const TNeedleChars& n) { return n.Chars.size() == 1; });
#if defined(TAMSEL_PAIR_AVX2)
  static const bool avx512 = CpuHasAvx512();
#endif
  // A line that holds a key is looked at for its end and the needles'
  // other characters in one pass, where each has a bit.
  TSkipKeys chars;
  const bool wide = !sure && FMaskCoversAll && !FMaskChars.empty();
  if (wide) {
    chars.N = FMaskChars.size();
    for (size_t j = 0; j < chars.N; ++j) {
      chars.Single[j] = FMaskChars[j].size() == 1;
      chars.Lead[j] = static_cast<unsigned char>(FMaskChars[j][0]);
      chars.Trail[j] = chars.Single[j] ? 0 : static_cast<unsigned char>(FMaskChars[j][1]);
    }
  }
  // The line from Ls: its end into Le, and whether it may match.
  auto lineMayMatch = [&](const unsigned char* Ls, const unsigned char*& Le) {
#if defined(TAMSEL_PAIR_AVX2)
    if (avx512) {
      const uint32_t held = LineHeldAvx512(Ls, Last, chars, Le);
      if (sure) return true;
      if (wide) {
        return std::any_of(FNeedleMasks.begin(), FNeedleMasks.end(), [&](uint32_t m) { return (held & m) == m; });
      }
    } else {
      Le = LineEnd(Ls, Last);
    }
#else
    Le = LineEnd(Ls, Last);
#endif
    return sure || MayMatch(std::string_view(reinterpret_cast<const char*>(Ls), static_cast<size_t>(Le - Ls)));
  };
  const size_t from = FOut.size();
  int64_t pending = 0;          // line ends not yet written to FOut
  const unsigned char* ls = B;  // the start of the line p is in
  for (const unsigned char* p = B; p < Last;) {
    // On to the next line that holds a key, or the footer's first line:
    // the lines passed cannot match.
    int64_t ends = 0;
    bool found = false;
    const unsigned char* q = p;
#if defined(TAMSEL_PAIR_AVX2)
    if (avx512) q = SkipCountingAvx512(p, Last, keys, ends, found);
#endif
    if (!found) q = SkipCountingBytes(q, Last, keys, q > p && q[-1] == '\r', ends, found);
    FLines += ends;
    pending += ends;
    if (!found) break;
    if (ends > 0) ls = LineStart(p, q);
    if (q == ls && FFooterLine == 0 && Last - q >= 6 && std::memcmp(q, kFooterStart, 6) == 0) {
      FFooterLine = FLines + 1;
    }
    if (!keys.At(q, Last)) {  // the footer's first character alone
      p = q + 1;
      continue;
    }
    // The line that holds the key: read, or handed out as a needle it
    // holds as read, where it may match.
    const unsigned char* le = nullptr;
    const bool may = lineMayMatch(ls, le);
    ++FLines;
    if (may) {
      FOut.append(static_cast<size_t>(pending), '\n');
      pending = 0;
      AppendMatchOnly(ls, le);
    }
    ++pending;
    p = le + (*le == '\r' && le + 1 < Last && le[1] == '\n' ? 2 : 1);
    ls = p;
  }
  FOut.append(static_cast<size_t>(pending), '\n');
  HandOutOwn(from);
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
        if (std::find(FKeyChars.begin(), FKeyChars.end(), n.Key) == FKeyChars.end()) {
          FKeyChars.push_back(n.Key);
        }
      }
    }
  }
  if (FMatchesOnly) return ProduceMatchesOnly(B, Last);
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
