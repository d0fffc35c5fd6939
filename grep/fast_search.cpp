// The search loops: the automaton over every byte, in blocks of whole lines
// walked two at a time, or a needle search that hands the automaton only the
// lines holding a needle; and a walk from every start, as the
// straightforward search does, once the lazy DFA keeps making states. Line
// ends are LF, CR LF and a lone CR; line numbers are counted only up to the
// lines reported.
#include "grep/fast_search.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "grep/byte_count.h"
#include "grep/file_bytes.h"
#include "grep/fill_reader.h"
#include "grep/grep.h"
#include "grep/lazy_dfa.h"
#include "platform/cpu_features.h"
#include "platform/events.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TAMSEL_NEEDLE_WIDE 1
#endif

namespace tamsel {

namespace {

using fastgrep::IsLeadByte;
using fastgrep::kCR;
using fastgrep::kFill;
using fastgrep::kLF;

constexpr size_t kNpos = static_cast<size_t>(-1);

// Byte frequency ranks in Japanese text (0 rare .. 255 most common), for
// choosing which bytes of a needle to look for: in code page 932 and in
// UTF-8.
constexpr uint8_t kByteRank[256] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   164, 251, 9,   10,  76,  11,  12,   //
    13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  32,  23,  24,  25,  26,  27,   //
    253, 43,  73,  45,  50,  47,  39,  85,  180, 179, 57,  46,  157, 140, 186, 169,  //
    161, 175, 167, 127, 103, 107, 101, 84,  111, 93,  124, 59,  49,  60,  55,  40,   //
    178, 244, 239, 224, 132, 197, 139, 137, 131, 206, 114, 136, 192, 138, 204, 188,  //
    172, 94,  194, 177, 193, 156, 183, 166, 200, 91,  151, 241, 185, 104, 162, 159,  //
    123, 234, 215, 220, 212, 250, 217, 235, 213, 242, 113, 144, 228, 199, 236, 246,  //
    223, 98,  237, 245, 249, 211, 205, 182, 160, 170, 105, 116, 100, 150, 69,  28,   //
    135, 252, 255, 254, 64,  118, 143, 176, 174, 216, 221, 238, 225, 240, 243, 231,  //
    233, 214, 210, 247, 181, 218, 191, 207, 96,  41,  109, 34,  51,  61,  134, 83,   //
    154, 48,  209, 44,  149, 36,  145, 53,  82,  165, 201, 173, 117, 126, 130, 128,  //
    71,  184, 75,  195, 72,  208, 190, 229, 92,  120, 122, 163, 146, 187, 133, 88,   //
    90,  153, 147, 54,  198, 219, 203, 119, 202, 222, 125, 74,  248, 226, 152, 106,  //
    99,  80,  86,  87,  142, 70,  110, 97,  112, 79,  108, 95,  196, 158, 78,  115,  //
    168, 77,  102, 155, 68,  129, 171, 148, 189, 232, 230, 67,  89,  121, 56,  58,   //
    227, 141, 35,  63,  33,  66,  42,  37,  65,  38,  81,  52,  62,  29,  30,  31,   //
};
constexpr uint8_t kUtf8ByteRank[256] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   169, 249, 9,   10,  11,  12,  13,   //
    14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  79,  24,  25,  26,  27,  28,   //
    251, 92,  121, 99,  104, 102, 88,  128, 186, 182, 115, 100, 159, 151, 191, 173,  //
    162, 177, 167, 143, 131, 133, 130, 120, 135, 125, 139, 109, 103, 116, 107, 89,   //
    98,  172, 119, 158, 142, 174, 129, 123, 126, 181, 91,  108, 170, 137, 150, 146,  //
    147, 93,  155, 164, 185, 132, 114, 117, 110, 105, 95,  124, 136, 122, 94,  144,  //
    112, 229, 163, 213, 210, 246, 188, 171, 180, 236, 101, 138, 214, 200, 227, 232,  //
    206, 106, 226, 235, 241, 196, 145, 141, 140, 149, 111, 96,  113, 97,  90,  29,   //
    248, 254, 253, 252, 220, 176, 195, 207, 240, 217, 199, 242, 245, 208, 127, 204,  //
    211, 165, 221, 198, 156, 234, 197, 233, 153, 224, 190, 187, 168, 154, 166, 201,  //
    193, 216, 175, 183, 223, 161, 218, 231, 238, 192, 228, 244, 152, 209, 247, 239,  //
    194, 157, 118, 222, 160, 148, 134, 184, 203, 212, 179, 178, 237, 189, 215, 205,  //
    30,  31,  84,  81,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  83,  80,   //
    85,  82,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,   //
    56,  57,  87,  255, 219, 250, 243, 230, 225, 202, 58,  59,  60,  61,  62,  86,   //
    63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,   //
};

// ---------------------------------------------------------------------------
// Byte scans over the buffer.

// The first LF or CR in [From, To), or kNpos.
size_t FindLineEnd(const unsigned char* Buf, size_t From, size_t To, bool HasCR) {
  if (From >= To) return kNpos;
  const void* lf = std::memchr(Buf + From, kLF, To - From);
  size_t end = lf ? static_cast<size_t>(static_cast<const unsigned char*>(lf) - Buf) : To;
  if (HasCR && end > From) {
    const void* cr = std::memchr(Buf + From, kCR, end - From);
    if (cr) end = static_cast<size_t>(static_cast<const unsigned char*>(cr) - Buf);
  }
  return end < To ? end : kNpos;
}

// The last LF or CR in [From, To), or kNpos.
size_t FindLastLineEnd(const unsigned char* Buf, size_t From, size_t To, bool HasCR) {
  if (From >= To) return kNpos;
  const void* lf = memrchr(Buf + From, kLF, To - From);
  size_t last = lf ? static_cast<size_t>(static_cast<const unsigned char*>(lf) - Buf) : kNpos;
  if (HasCR) {
    const size_t from = last == kNpos ? From : last + 1;
    if (from < To) {
      const void* cr = memrchr(Buf + from, kCR, To - from);
      if (cr) last = static_cast<size_t>(static_cast<const unsigned char*>(cr) - Buf);
    }
  }
  return last;
}

// The line ends that begin in [From, To): LFs, and CRs not followed by an LF.
// To is a line start, so a CR LF pair never straddles it.
int64_t CountLineEnds(const unsigned char* Buf, size_t From, size_t To, bool HasCR) {
  if (From >= To) return 0;
  if (!HasCR) return static_cast<int64_t>(CountByte(Buf + From, To - From, kLF));
  // The byte at To, which follows a CR at To - 1, is in the buffer.
  return static_cast<int64_t>(CountLineEndBytes(Buf + From, To - From, To - From + 1));
}

// ---------------------------------------------------------------------------
// Needle search.

class TNeedleSearch {
 public:
  TNeedleSearch(const std::vector<std::string>& Needles, const uint8_t (&Rank)[256]) {
    for (const std::string& s : Needles) {
      TNeedle n;
      n.Bytes = s;
      // The two rarest bytes, so that few places pass the first test.
      size_t a = 0, b = 0;
      for (size_t i = 1; i < s.size(); ++i) {
        if (Rank[static_cast<unsigned char>(s[i])] < Rank[static_cast<unsigned char>(s[a])]) {
          a = i;
        }
      }
      b = a == 0 && s.size() > 1 ? 1 : 0;
      for (size_t i = 0; i < s.size(); ++i) {
        if (i != a &&
            Rank[static_cast<unsigned char>(s[i])] < Rank[static_cast<unsigned char>(s[b])]) {
          b = i;
        }
      }
      if (s.size() == 1) b = a;
      n.OffA = std::min(a, b);
      n.OffB = std::max(a, b);
      FMaxLen = std::max(FMaxLen, s.size());
      FNeedles.push_back(std::move(n));
    }
  }

  size_t MaxLen() const { return FMaxLen; }

  // Whether a needle marked in Which lies whole at Pos before Len.
  bool MatchingNeedleAt(const unsigned char* Buf, size_t Pos, size_t Len,
                        const std::vector<bool>& Which) const {
    for (size_t k = 0; k < FNeedles.size() && k < Which.size(); ++k) {
      const std::string& b = FNeedles[k].Bytes;
      if (Which[k] && Len - Pos >= b.size() && std::memcmp(Buf + Pos, b.data(), b.size()) == 0) {
        return true;
      }
    }
    return false;
  }

  // The first position in [From, Len) where a needle lies whole before Len,
  // or kNpos. Reads up to kMargin bytes past Len, which must be zero.
  size_t Find(const unsigned char* Buf, size_t From, size_t Len) const {
    if (FNeedles.size() == 1 && FNeedles[0].Bytes.size() == 1) {
      const void* p =
          From < Len ? std::memchr(Buf + From, FNeedles[0].Bytes[0], Len - From) : nullptr;
      return p ? static_cast<size_t>(static_cast<const unsigned char*>(p) - Buf) : kNpos;
    }
    size_t x = From;
#if defined(TAMSEL_NEEDLE_WIDE)
    // Wide steps first, while their loads stay inside the text.
    if (CpuHasAvx512()) {
      const size_t p = Find64(Buf, x, Len);
      if (p != kNpos) return p;
    } else if (CpuHasAvx2()) {
      const size_t p = Find32(Buf, x, Len);
      if (p != kNpos) return p;
    }
#endif
#if defined(__SSE2__)
    if (FSse2) return Find16(Buf, x, Len);
#endif
    for (; x < Len; ++x) {
      if (MatchesAt(Buf, x, Len)) return x;
    }
    return kNpos;
  }

 private:
  struct TNeedle {
    std::string Bytes;
    size_t OffA = 0;
    size_t OffB = 0;
  };

#if defined(__SSE2__)
  // The two-byte test of Find, 16 places a step from X to the end: its loads
  // may reach kMargin bytes past Len.
  size_t Find16(const unsigned char* Buf, size_t X, size_t Len) const {
    __m128i firsts[8], seconds[8];
    const size_t count = FNeedles.size();
    for (size_t k = 0; k < count; ++k) {
      const TNeedle& n = FNeedles[k];
      firsts[k] = _mm_set1_epi8(n.Bytes[n.OffA]);
      seconds[k] = _mm_set1_epi8(n.Bytes[n.OffB]);
    }
    for (; X < Len; X += 16) {
      unsigned mask = 0;
      for (size_t k = 0; k < count; ++k) {
        const TNeedle& n = FNeedles[k];
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Buf + X + n.OffA));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Buf + X + n.OffB));
        mask |= static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(a, firsts[k]), _mm_cmpeq_epi8(b, seconds[k]))));
      }
      for (; mask != 0; mask &= mask - 1) {
        const size_t pos = X + static_cast<size_t>(__builtin_ctz(mask));
        if (pos >= Len) return kNpos;
        if (MatchesAt(Buf, pos, Len)) return pos;
      }
    }
    return kNpos;
  }
#endif

#if defined(TAMSEL_NEEDLE_WIDE)
  // The two-byte test of Find, 64 or 32 places a step, while the loads stay
  // inside [0, Len): the position of a needle, or kNpos with X where the
  // steps stopped.
  __attribute__((target("avx512f,avx512bw,bmi"))) size_t Find64(const unsigned char* Buf, size_t& X,
                                                                size_t Len) const {
    if (FNeedles.size() == 1) {
      // One needle, the usual case: its two bytes kept in registers.
      const TNeedle& n = FNeedles[0];
      const __m512i first = _mm512_set1_epi8(static_cast<char>(n.Bytes[n.OffA]));
      const __m512i second = _mm512_set1_epi8(static_cast<char>(n.Bytes[n.OffB]));
      for (; X + 64 + FMaxLen <= Len; X += 64) {
        uint64_t mask = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(Buf + X + n.OffA), first) &
                        _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(Buf + X + n.OffB), second);
        for (; mask != 0; mask &= mask - 1) {
          const size_t pos = X + static_cast<size_t>(__builtin_ctzll(mask));
          if (std::memcmp(Buf + pos, n.Bytes.data(), n.Bytes.size()) == 0) return pos;
        }
      }
      return kNpos;
    }
    __m512i firsts[8], seconds[8];
    const size_t count = FNeedles.size();
    for (size_t k = 0; k < count; ++k) {
      firsts[k] = _mm512_set1_epi8(static_cast<char>(FNeedles[k].Bytes[FNeedles[k].OffA]));
      seconds[k] = _mm512_set1_epi8(static_cast<char>(FNeedles[k].Bytes[FNeedles[k].OffB]));
    }
    for (; X + 64 + FMaxLen <= Len; X += 64) {
      uint64_t mask = 0;
      for (size_t k = 0; k < count; ++k) {
        const TNeedle& n = FNeedles[k];
        mask |= _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(Buf + X + n.OffA), firsts[k]) &
                _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(Buf + X + n.OffB), seconds[k]);
      }
      for (; mask != 0; mask &= mask - 1) {
        const size_t pos = X + static_cast<size_t>(__builtin_ctzll(mask));
        if (MatchesAt(Buf, pos, Len)) return pos;
      }
    }
    return kNpos;
  }
  __attribute__((target("avx2,bmi"))) size_t Find32(const unsigned char* Buf, size_t& X,
                                                    size_t Len) const {
    __m256i firsts[8], seconds[8];
    const size_t count = FNeedles.size();
    for (size_t k = 0; k < count; ++k) {
      firsts[k] = _mm256_set1_epi8(static_cast<char>(FNeedles[k].Bytes[FNeedles[k].OffA]));
      seconds[k] = _mm256_set1_epi8(static_cast<char>(FNeedles[k].Bytes[FNeedles[k].OffB]));
    }
    for (; X + 32 + FMaxLen <= Len; X += 32) {
      uint32_t mask = 0;
      for (size_t k = 0; k < count; ++k) {
        const TNeedle& n = FNeedles[k];
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Buf + X + n.OffA));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Buf + X + n.OffB));
        mask |= static_cast<uint32_t>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(a, firsts[k]), _mm256_cmpeq_epi8(b, seconds[k]))));
      }
      for (; mask != 0; mask &= mask - 1) {
        const size_t pos = X + static_cast<size_t>(__builtin_ctz(mask));
        if (MatchesAt(Buf, pos, Len)) return pos;
      }
    }
    return kNpos;
  }
#endif
  bool MatchesAt(const unsigned char* Buf, size_t Pos, size_t Len) const {
    for (const TNeedle& n : FNeedles) {
      if (Pos + n.Bytes.size() <= Len &&
          std::memcmp(Buf + Pos, n.Bytes.data(), n.Bytes.size()) == 0)
        return true;
    }
    return false;
  }

  std::vector<TNeedle> FNeedles;
  size_t FMaxLen = 0;
#if defined(__SSE2__)
  const bool FSse2 = CpuHasSse2();
#endif
};

// ---------------------------------------------------------------------------
// The search.

TTextReadOptions RawWhereNeedles(TTextReadOptions Options, const TFastGrepPlan& Plan, bool ReportText) {
  Options.RawUtf8 =
      Plan.Utf8Usable && (Plan.Mode != TFastGrepPlan::fgm_Automaton || !Plan.RawNeedles.empty());
  // Read in the notation, a line that can hold no needle as read need not
  // be read: it cannot match.
  if (Options.Notation != rdm_Stored) {
    const bool needles = Plan.Mode != TFastGrepPlan::fgm_Automaton;
    Options.NotationFilter = needles ? Plan.Needles : Plan.RawNeedles;
    // Where only the lines that match are wanted, the others need not be
    // handed on at all.
    Options.NotationMatchesOnly = !ReportText && !Options.KeepOriginal;
    if (needles) Options.NotationFilterMatches = Plan.NeedleMatches;
  }
  return Options;
}

// The reader's options: a UTF-8 file is also left raw where no line needs
// converting to be answered (every line that holds a character matches) and
// the text is not wanted.
TTextReadOptions ReadOptionsOf(const TTextReadOptions& Options, const TFastGrepPlan& Plan,
                               bool ReportText, bool Converting) {
  TTextReadOptions o = RawWhereNeedles(Options, Plan, ReportText);
  if (!ReportText && Plan.Utf8Usable && Plan.Mode == TFastGrepPlan::fgm_Automaton &&
      Plan.RawNeedles.empty() && Plan.AnyCharMatches) {
    o.RawUtf8 = true;
  }
  if (Converting) o.RawUtf8 = false;
  return o;
}

// Raised by the search of a raw file that turned code page 932 where its
// UTF-8 broke: the raw reader hands those lines out in UTF-8, which does not
// say what the converting reader hands out (a byte code page 932 cannot
// decode reads as U+FFFD, and back as 〓; a character code page 932 holds
// twice comes back as the other code). The file is searched again,
// converted, and its reports after the first Reported are made. The lines
// reported before are UTF-8 (any line after the break is read after the
// switch, and the search stops at its first report after it), and the
// raw search answers those as the converted one does.
struct TSearchConverted {
  int64_t Reported;
};

class TFastSearch {
 public:
  // Converting: the file is converted, and the first Skip reports are not
  // made (a search of the raw file made them).
  TFastSearch(TGrep& Grep, const TFastGrepPlan& Plan, const std::string& FileName,
              const TTextReadOptions& Options, TLazyDFA* DFA, bool Converting = false,
              int64_t Skip = 0)
      : G(Grep),
        P(Plan),
        R(FileName, &Grep.Cancel, ReadOptionsOf(Options, Plan, Grep.ReportText, Converting)),
        FOwnDFA(DFA != nullptr ? nullptr : std::make_unique<TLazyDFA>(Plan)),
        FDFA(DFA != nullptr ? *DFA : *FOwnDFA),
        FKeepOriginal(Options.KeepOriginal),
        FNotation(Options.Notation != rdm_Stored),
        FSkip(Skip) {}

  void Run() {
    // A UTF-8 file is searched for the needles in its own bytes, and only
    // the lines holding one are converted.
    if (R.Source().Raw()) {
      // Only a file that can be read again is left raw: where it turns code
      // page 932 it is searched again, converted.
      if (P.Utf8Usable && R.Source().Rereadable()) {
        FConverter = std::make_unique<TCp932Converter>(tenc_Utf8);
        FWholeLiteral = P.Utf8WholeLiteral;
      } else {
        R.Source().ConvertInstead();
      }
    }
    // A file read in the notation reports its body's lines only, known by number.
    FCountLines = G.NumberLines || R.Source().KeepsOriginal() || FNotation;
    size_t shift;
    if (R.Fill(0, shift)) {
      if (P.Mode == TFastGrepPlan::fgm_Automaton && !R.Source().Raw()) {
        RunAutomaton();
      } else if (P.Mode == TFastGrepPlan::fgm_Automaton && P.RawNeedles.empty()) {
        RunRawLines();
      } else {
        RunNeedles();
      }
    }
    if (R.Source().Raw() && R.Source().Info().FellBack) throw TSearchConverted{FReported};
    // The text may have ended at input that is not valid in its encoding.
    R.Source().RaiseIfInvalid();
    G.LinesRead = FLinesRead;
  }

 private:
  // Reports the line [Ls, E) with the current number (a raw line: as
  // converted into FLine).
  void Report(size_t Ls, size_t E) {
    if (!R.Source().Info().Layout.InBody(FLineNo)) return;
    if (R.Source().Raw() && R.Source().Info().FellBack) throw TSearchConverted{FReported};
    if (FSkip > 0) {
      --FSkip;
      return;
    }
    ++FReported;
    if (G.LineSink != nullptr) {
      G.LineSink->push_back(FCountLines ? FLineNo : 0);
      if (FReported % TGrep::kLineSinkPoll == 0) {
        ProcessMessages();
        G.PollLineSink();
      }
      return;
    }
    ProcessMessages();
    if (G.Cancel) throw EGrepCancel();
    // One record for every report: its text keeps its room from line to
    // line instead of being allocated for each.
    RE_LineInfo_t& info = FInfo;
    info.Original.reset();
    const char* line = reinterpret_cast<const char*>(R.Data()) + Ls;
    if (!G.ReportText) {
      info.Line.clear();  // not wanted: not copied
    } else if (R.Source().Raw()) {
      info.Line = FLine;
    } else {
      info.Line.assign(line, E - Ls);
    }
    if (R.Source().Raw() && FKeepOriginal) info.Original = std::string(line, E - Ls);
    info.LineNo = FCountLines ? FLineNo : 0;
    if (R.Source().KeepsOriginal()) info.Original = R.Source().OriginalLine(FLineNo);
    // A copy, so that the handler may reassign OnMatch while it runs.
    if (TGrepOnMatch handler = G.OnMatch) handler(G, info);
  }

  // Reads on, keeping the text from Keep; the positions given move with it.
  template <typename... T>
  bool FillKeeping(size_t Keep, T&... Positions) {
    // FLineNo is the number of the line at Keep.
    R.Source().ReleaseLinesBefore(FLineNo);
    size_t shift;
    if (!R.Fill(Keep, shift)) return false;
    ((Positions -= shift), ...);
    // When the lazy DFA keeps making states after the first fill (it
    // empties its cache again and again), a walk from each start, as the
    // straightforward search does, is cheaper. Patterns that settle make a
    // few states a fill at most; making a state costs about as much as
    // walking 64 bytes from every start.
    if (FFilled && FDFA.Created() - FCreatedAtFill > kFill / 64) FWalkStarts = true;
    FFilled = true;
    FCreatedAtFill = FDFA.Created();
    return true;
  }

  // The start of the line after the line end at E (a CR LF pair is one line
  // end); reads on when a CR ends the data.
  size_t AfterLineEnd(size_t& Ls, size_t& E) {
    if (R.Data()[E] == kCR && E + 1 == R.Len()) FillKeeping(Ls, Ls, E);
    return E + 1 + (R.Data()[E] == kCR && R.Data()[E + 1] == kLF ? 1 : 0);
  }

  // The end of the line that holds From: reads on until it is in the buffer.
  size_t LineEndFrom(size_t& Ls, size_t From) {
    for (;;) {
      const size_t e = FindLineEnd(R.Data(), From, R.Len(), R.HasCR());
      if (e != kNpos) return e;
      From = R.Len();
      // Not reached: at the end of the file the data ends with an LF.
      if (!FillKeeping(Ls, Ls, From)) return R.Len();
    }
  }

  void RunAutomaton();
  void RunBlock(size_t From, size_t To, uint32_t S);
  void RunNeedles();
  void RunRawLines();
  bool VerifyLine(const unsigned char* buf, size_t Ls, size_t E);
  bool VerifyAround(size_t Ls, size_t C, size_t E, bool& Whole);
  bool WalkStarts(const unsigned char* buf, size_t Ls, size_t E) const;
  void ConvertLine(size_t Ls, size_t E);
  void RunWalks(size_t Ls);

  TGrep& G;
  const TFastGrepPlan& P;
  TFillReader R;
  std::unique_ptr<TLazyDFA> FOwnDFA;  // when none was lent
  TLazyDFA& FDFA;
  int64_t FLineNo = 1;
  size_t FCounted = 0;       // the automaton search: line ends before it are in FLineNo
  bool FWalkStarts = false;  // lines are searched by WalkStarts from here on
  uint64_t FCreatedAtFill = 0;
  bool FFilled = false;    // a fill has been searched
  int64_t FLinesRead = 0;  // at the end: the lines of the file
  // The needle search counts line ends only for callers that want the
  // numbers (or for the file's own lines, which are found by number).
  bool FCountLines = true;
  const bool FKeepOriginal;
  const bool FNotation;
  int64_t FSkip;          // reports not to be made again
  int64_t FReported = 0;  // reports made
  // A raw UTF-8 file (searched for the plan's needles in UTF-8): the
  // converter of the lines holding one, and the line last converted.
  std::unique_ptr<TCp932Converter> FConverter;
  // Every UTF-8 needle reads as the whole plain string: a line that holds
  // one matches, with no automaton to run.
  bool FWholeLiteral = false;
  std::string FLine;
  std::string FWindow;  // the characters around a needle, converted
  RE_LineInfo_t FInfo;  // the record handed to OnMatch
};

// The start of the line that holds Pos: after the last line end in
// [From, Pos), or From.
size_t LineStartOf(const unsigned char* Buf, size_t From, size_t Pos, bool HasCR) {
  const size_t last = FindLastLineEnd(Buf, From, Pos, HasCR);
  return last == kNpos ? From : last + 1;
}

// Every byte through the lazy DFA. Whole lines go by blocks (RunBlock); the
// rest of the buffer, the start of a line that goes on in the next fill, is
// walked here. FCounted is where the line numbers have been counted to.
void TFastSearch::RunAutomaton() {
  if (FDFA.LineStart() == TLazyDFA::kMatch) {
    // The LF before a line completes a match: every line is reported.
    for (size_t ls = 0;;) {
      size_t e = LineEndFrom(ls, ls);
      Report(ls, e);
      ls = AfterLineEnd(ls, e);
      ++FLineNo;
      while (ls == R.Len()) {
        if (!FillKeeping(ls, ls)) {
          FLinesRead = FLineNo - 1;
          return;
        }
      }
    }
  }
  size_t p = 0;
  uint32_t s = FDFA.LineStart();
  for (;;) {
    if (FWalkStarts) {
      // The current line has not been reported: it is searched again from
      // its start.
      const size_t ls = LineStartOf(R.Data(), FCounted, p, R.HasCR());
      FLineNo += CountLineEnds(R.Data(), FCounted, ls, R.HasCR());
      RunWalks(ls);
      return;
    }
    // A CR at the very end may still be followed by its LF.
    const size_t lim = R.Eof() ? R.Len() : R.Len() - 1;
    const size_t last = FindLastLineEnd(R.Data(), p, lim, R.HasCR());
    if (last != kNpos && last - p >= 4096) {
      size_t to = last + 1;
      if (R.Data()[last] == kCR && R.Data()[to] == kLF) ++to;
      RunBlock(p, to, s);
      p = to;
      s = FDFA.LineStart();
    }
    const unsigned char* buf = R.Data();
    const size_t len = R.Len();
    const uint32_t* table = FDFA.Table();
    uint32_t next = 0;
    while (p < len) {
      next = table[s + buf[p]];
      if (next >= TLazyDFA::kSpecial) break;
      s = next;
      ++p;
    }
    if (p == len) {
      // Keep the current line (from its CR when a CR ends the data, so that
      // an LF after it is known as its pair).
      size_t keep =
          len > 0 && buf[len - 1] == kCR ? len - 1 : LineStartOf(buf, FCounted, len, R.HasCR());
      keep = std::max(keep, FCounted);
      FLineNo += CountLineEnds(buf, FCounted, keep, R.HasCR());
      FCounted = keep;
      if (!FillKeeping(keep, p, FCounted)) {
        FLinesRead = FLineNo - 1 + CountLineEnds(R.Data(), FCounted, R.Len(), R.HasCR());
        return;
      }
      continue;
    }
    if (next == TLazyDFA::kUnknown) {
      next = FDFA.Resolve(s, buf[p]);
      if (next < TLazyDFA::kSpecial) {
        s = next;
        ++p;
        continue;
      }
    }
    if (next == TLazyDFA::kEol && buf[p] == kLF && p > 0 && buf[p - 1] == kCR) {
      ++p;  // the LF of a CR LF pair whose CR has been read
      continue;
    }
    size_t ls = LineStartOf(buf, FCounted, p, R.HasCR());
    FLineNo += CountLineEnds(buf, FCounted, ls, R.HasCR());
    FCounted = ls;
    size_t e = next == TLazyDFA::kEol ? p : LineEndFrom(FCounted, p);
    Report(FCounted, e);
    p = AfterLineEnd(FCounted, e);
    s = FDFA.LineStart();
    // The reported line's end is counted here, not again by the next report
    // (a line at a time, where most lines match).
    if (p <= R.Len()) {
      FCounted = p;
      ++FLineNo;
    }
  }
}

// Whole lines [From, To) through the lazy DFA, starting in state S, in two
// parts walked side by side (each step waits for a load from the table, and
// two independent walks overlap their waits); the lines found are reported
// afterwards, in order.
void TFastSearch::RunBlock(size_t From, size_t To, uint32_t S) {
  const unsigned char* buf = R.Data();
  const bool hasCR = R.HasCR();
  struct TWalk {
    size_t Pos, End, Bound;  // Bound: a line start (or CR) at or before Pos
    uint32_t State;
    std::vector<std::pair<size_t, size_t>> Found;  // matching lines
  };
  size_t mid = FindLineEnd(buf, From + (To - From) / 2, To, hasCR);
  mid = mid == kNpos ? To : mid + 1 + (buf[mid] == kCR && buf[mid + 1] == kLF ? 1 : 0);
  TWalk walks[2] = {{From, mid, FCounted, S, {}}, {mid, To, mid, FDFA.LineStart(), {}}};
  // One step of a walk that the fast loop below could not take.
  auto slowStep = [&](TWalk& w, TWalk& other) {
    uint32_t next = FDFA.Table()[w.State + buf[w.Pos]];
    if (next == TLazyDFA::kUnknown) next = FDFA.Resolve(w.State, buf[w.Pos], other.State);
    if (next < TLazyDFA::kSpecial) {
      w.State = next;
      ++w.Pos;
      return;
    }
    if (next == TLazyDFA::kEol && buf[w.Pos] == kLF && w.Pos > 0 && buf[w.Pos - 1] == kCR) {
      ++w.Pos;  // the LF of a CR LF pair whose CR has been read
      return;
    }
    const size_t ls = LineStartOf(buf, w.Bound, w.Pos, hasCR);
    const size_t e = next == TLazyDFA::kEol ? w.Pos : FindLineEnd(buf, w.Pos, w.End, hasCR);
    w.Found.emplace_back(ls, e);
    w.Pos = w.Bound = e + 1 + (buf[e] == kCR && buf[e + 1] == kLF ? 1 : 0);
    w.State = FDFA.LineStart();
  };
  TWalk& a = walks[0];
  TWalk& b = walks[1];
  while (a.Pos < a.End && b.Pos < b.End) {
    const uint32_t* table = FDFA.Table();
    uint32_t sa = a.State, sb = b.State;
    size_t pa = a.Pos, pb = b.Pos;
    const size_t steps = std::min(a.End - pa, b.End - pb);
    for (size_t i = 0; i < steps; ++i) {
      const uint32_t na = table[sa + buf[pa]];
      const uint32_t nb = table[sb + buf[pb]];
      if ((na | nb) >= TLazyDFA::kSpecial) break;
      sa = na;
      sb = nb;
      ++pa;
      ++pb;
    }
    a.State = sa;
    b.State = sb;
    a.Pos = pa;
    b.Pos = pb;
    if (a.Pos < a.End) slowStep(a, b);
    if (b.Pos < b.End) slowStep(b, a);
  }
  for (TWalk* w : {&a, &b}) {
    while (w->Pos < w->End) slowStep(*w, w == &a ? b : a);
  }
  // The reports, with the line numbers counted between them; a reported
  // line's own end is counted with it (a line at a time, where most match).
  for (const TWalk& w : walks) {
    for (const auto& [ls, e] : w.Found) {
      FLineNo += CountLineEnds(buf, FCounted, ls, hasCR);
      FCounted = ls;
      Report(ls, e);
      FCounted = e + 1 + (buf[e] == kCR && buf[e + 1] == kLF ? 1 : 0);
      ++FLineNo;
    }
  }
  FLineNo += CountLineEnds(buf, FCounted, To, hasCR);
  FCounted = To;
}

// Whether a walk of the automaton from some start of the line [Ls, E) (the
// LF before it, or one of its characters) accepts, the characters read as
// the reader hands them out: the straightforward search, on one line.
bool TFastSearch::WalkStarts(const unsigned char* buf, size_t Ls, size_t E) const {
  // The character at I, and I moved past it; the LF at E ends the line.
  auto read = [&](size_t& I) -> WChar {
    if (I >= E) {
      I = E + 1;
      return kLF;
    }
    const unsigned char b = buf[I++];
    if (IsLeadByte(b) && I < E) return static_cast<WChar>((b << 8) | buf[I++]);
    return b;
  };
  // A walk in state S, reading on at I.
  auto walk = [&](int32_t S, size_t I) {
    while (S >= 0) {
      if (P.Accepting[static_cast<size_t>(S)]) return true;
      if (I > E) return false;  // nothing can follow the line end
      S = P.Step(S, read(I));
    }
    return false;
  };
  if (walk(P.Step(0, kLF), Ls)) return true;
  for (size_t i = Ls; i < E;) {
    const WChar c = read(i);
    if (walk(P.Step(0, c), i)) return true;
  }
  return false;
}

// The rest of the file, line by line, by WalkStarts; FLineNo is the number
// of the line at Ls.
void TFastSearch::RunWalks(size_t Ls) {
  for (;;) {
    while (Ls == R.Len()) {
      if (!FillKeeping(Ls, Ls)) {
        FLinesRead = FLineNo - 1;
        return;
      }
    }
    size_t e = LineEndFrom(Ls, Ls);
    if (WalkStarts(R.Data(), Ls, e)) Report(Ls, e);
    Ls = AfterLineEnd(Ls, e);
    ++FLineNo;
  }
}

// The lazy DFA over one whole line [Ls, E), E its line end.
bool TFastSearch::VerifyLine(const unsigned char* buf, size_t Ls, size_t E) {
  uint32_t s = FDFA.LineStart();
  if (s == TLazyDFA::kMatch) return true;
  for (size_t p = Ls; p < E; ++p) {
    uint32_t next = FDFA.Table()[s + buf[p]];
    if (next == TLazyDFA::kUnknown) next = FDFA.Resolve(s, buf[p]);
    if (next == TLazyDFA::kMatch) return true;
    s = next;
  }
  return FDFA.EolMatch(s);
}

// Whether a match of the raw UTF-8 line [Ls, E) lies within reach of the
// needle at C: a match holds a needle and reads at most P.MaxMatchChars
// characters, so only the characters that far around C are converted and
// walked, from walks that begin among them (and at the LF before the line
// when they reach its start). Whole: they are the whole line, which is then
// decided.
bool TFastSearch::VerifyAround(size_t Ls, size_t C, size_t E, bool& Whole) {
  const unsigned char* buf = R.Data();
  const int32_t reach = P.MaxMatchChars;
  size_t from = C;
  // A match holds the needle's first character: it begins fewer than
  // reach characters before it, and ends within reach characters of it.
  for (int32_t k = 1; k < reach && from > Ls; ++k) {
    do {
      --from;
    } while (from > Ls && (buf[from] & 0xC0) == 0x80);
  }
  size_t to = C;
  for (int32_t k = 0; k < reach && to < E; ++k) {
    do {
      ++to;
    } while (to < E && (buf[to] & 0xC0) == 0x80);
  }
  Whole = from == Ls && to == E;
  ConvertAsLine(*FConverter, buf + from, to - from, FWindow);
  uint32_t s = from == Ls ? FDFA.LineStart() : FDFA.InnerStart();
  if (s == TLazyDFA::kMatch) return true;
  for (const char ch : FWindow) {
    const unsigned char b = static_cast<unsigned char>(ch);
    uint32_t next = FDFA.Table()[s + b];
    if (next == TLazyDFA::kUnknown) next = FDFA.Resolve(s, b);
    if (next == TLazyDFA::kMatch) return true;
    s = next;
  }
  return to == E && FDFA.EolMatch(s);
}

// The raw UTF-8 line [Ls, E) in code page 932, into FLine. The line holds
// whole characters, checked as the file was read.
void TFastSearch::ConvertLine(size_t Ls, size_t E) {
  ConvertAsLine(*FConverter, R.Data() + Ls, E - Ls, FLine);
}

// A raw UTF-8 file with no needle to look for, line by line: a line that
// holds a character matches when every character does, so only the lines
// whose answer depends on their text are converted.
void TFastSearch::RunRawLines() {
  const uint32_t start = FDFA.LineStart();
  const bool emptyMatches = start == TLazyDFA::kMatch || FDFA.EolMatch(start);
  const bool anyMatches = start == TLazyDFA::kMatch || P.AnyCharMatches;
  size_t ls = 0;  // the current line's start; FLineNo is its number
  for (;;) {
    while (ls == R.Len()) {
      if (!FillKeeping(ls, ls)) {
        FLinesRead = FLineNo - 1;
        return;
      }
    }
    size_t e = LineEndFrom(ls, ls);
    FLine.clear();
    bool match;
    if (e == ls) {
      match = emptyMatches;
    } else if (anyMatches && !G.ReportText) {
      match = true;
    } else {
      ConvertLine(ls, e);
      const auto* line = reinterpret_cast<const unsigned char*>(FLine.data());
      match = anyMatches ||
              (FWalkStarts ? WalkStarts(line, 0, FLine.size()) : VerifyLine(line, 0, FLine.size()));
    }
    if (match) Report(ls, e);
    ls = AfterLineEnd(ls, e);
    ++FLineNo;
  }
}

// Needles first: only the lines that hold one are looked at closely.
void TFastSearch::RunNeedles() {
  const bool raw = R.Source().Raw();
  const TNeedleSearch needles(raw ? P.Utf8Needles : P.Needles, raw ? kUtf8ByteRank : kByteRank);
  const std::vector<bool>& matching = raw ? P.Utf8NeedleMatches : P.NeedleMatches;
  const bool literal = !raw && P.Mode == TFastGrepPlan::fgm_Literal;
  const size_t needleLen = literal ? P.Needles[0].size() : 0;
  size_t ls = 0;       // the current line's start; FLineNo is its number
  size_t scanned = 0;  // [ls, scanned) holds no line end
  size_t known = 0;    // a character boundary in the current line
  size_t q = 0;        // where the needle search goes on
  for (;;) {
    const size_t c = needles.Find(R.Data(), q, R.Len());
    if (c == kNpos) {
      if (R.Eof()) {
        FLinesRead =
            FCountLines ? FLineNo - 1 + CountLineEnds(R.Data(), ls, R.Len(), R.HasCR()) : -1;
        return;
      }
      // Keep only the last, unfinished line; a CR at the very end may still
      // be followed by its LF.
      const size_t lim = R.Len() - 1;
      const size_t last = FindLastLineEnd(R.Data(), std::max(ls, scanned), lim, R.HasCR());
      if (last != kNpos) {
        size_t next = last + 1;
        if (R.Data()[last] == kCR && R.Data()[next] == kLF) ++next;
        if (FCountLines) FLineNo += CountLineEnds(R.Data(), ls, next, R.HasCR());
        ls = known = next;
      }
      scanned = std::max(ls, lim);
      // A needle the fill cut is looked for again, from where it may start.
      // Needles found there before (inside a character) may be found again:
      // the boundary they are judged from must lie before them.
      q = std::max(ls, R.Len() - std::min(R.Len(), needles.MaxLen() - 1));
      if (known > q) known = ls;
      FillKeeping(ls, ls, scanned, known, q);
      continue;
    }
    // The line that holds the needle.
    const size_t last = FindLastLineEnd(R.Data(), std::max(ls, scanned), c, R.HasCR());
    if (last != kNpos) {
      if (FCountLines) FLineNo += CountLineEnds(R.Data(), ls, last + 1, R.HasCR());
      ls = known = last + 1;
    }
    scanned = c;
    // Only a needle at a character boundary can be part of a match. The
    // lead bytes right before it decide: from a byte that is not one (it
    // ends a character) or from a known boundary, they pair up.
    // (In UTF-8 every needle begins a character.)
    size_t k = c;
    while (!raw && k > known && IsLeadByte(R.Data()[k - 1])) --k;
    if ((c - k) % 2 != 0) {
      known = c + 1;
      q = c + 1;
      continue;
    }
    known = c;
    const size_t offset = c - ls;  // fills move the buffer, not the text
    size_t e = LineEndFrom(ls, c);
    bool match;
    if (!G.ReportText && !literal && needles.MatchingNeedleAt(R.Data(), c, R.Len(), matching)) {
      // A needle that is a match: the line's text is not wanted.
      FLine.clear();
      match = true;
    } else if (raw && !FWholeLiteral && P.MaxMatchChars >= 0 && !FWalkStarts) {
      bool whole;
      match = VerifyAround(ls, ls + offset, e, whole);
      if (!match && !whole) {
        // The other needles of the line may be part of a match.
        scanned = ls + offset;
        known = q = scanned + 1;
        continue;
      }
      if (match && G.ReportText) ConvertLine(ls, e);
    } else if (raw) {
      ConvertLine(ls, e);
      const auto* line = reinterpret_cast<const unsigned char*>(FLine.data());
      match = FWholeLiteral ||
              (FWalkStarts ? WalkStarts(line, 0, FLine.size()) : VerifyLine(line, 0, FLine.size()));
    } else if (!literal) {
      match = FWalkStarts ? WalkStarts(R.Data(), ls, e) : VerifyLine(R.Data(), ls, e);
    } else if (P.AnchorTail) {
      // Only the string that ends the line can match; it begins at or after
      // this boundary.
      const size_t from = ls + offset;
      const size_t at = e - needleLen;
      size_t b = at;
      while (b > from && IsLeadByte(R.Data()[b - 1])) --b;
      match = (at - b) % 2 == 0 &&
              std::memcmp(R.Data() + at, P.Needles[0].data(), needleLen) == 0 &&
              (!P.AnchorHead || at == ls);
    } else {
      match = !P.AnchorHead || offset == 0;
    }
    if (match) Report(ls, e);
    q = ls = known = scanned = AfterLineEnd(ls, e);
    ++FLineNo;
  }
}

}  // namespace

void FastGrep(TGrep& Grep, const TFastGrepPlan& Plan, const std::string& FileName,
              const TTextReadOptions& Options, TLazyDFA* DFA) {
  try {
    TFastSearch(Grep, Plan, FileName, Options, DFA).Run();
  } catch (const TSearchConverted& c) {
    TFastSearch(Grep, Plan, FileName, Options, DFA, true, c.Reported).Run();
  }
}

}  // namespace tamsel
