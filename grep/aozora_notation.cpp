#include "grep/aozora_notation.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <memory>

#include "platform/cp932.h"
#include "platform/cp932_table.h"
#include "platform/cpu_features.h"
#include "platform/jis_table.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TAMSEL_NOTATION_AVX512 1
#endif

namespace tamsel {

namespace {

// The notation's characters in code page 932 (checked against the
// conversion by the tests).
constexpr uint16_t kRubyOpen = 0x8173;   // 《
constexpr uint16_t kRubyClose = 0x8174;  // 》
constexpr uint16_t kBaseMark = 0x8162;   // ｜
constexpr uint16_t kBracketOpen = 0x816D;   // ［
constexpr uint16_t kBracketClose = 0x816E;  // ］
constexpr uint16_t kHash = 0x8194;          // ＃
constexpr uint16_t kRepeatTop = 0x815E;     // ／
constexpr uint16_t kRepeatEnd = 0x815F;     // ＼
constexpr uint16_t kVoiced = 0x818D;        // ″
constexpr uint16_t kGaiji = 0x81A6;         // ※
// Every character of the notation is 0x81 and one of these trail bytes.
constexpr unsigned char kLead = 0x81;

constexpr bool IsLeadByte(unsigned char B) { return (B >= 0x81 && B <= 0x9F) || (B >= 0xE0 && B <= 0xFC); }

// What the notation needs to know of code page 932's characters: which
// count as kanji for a ruby's base, and the voiced form of each kana.
struct TCharFacts {
  std::bitset<0x10000> Kanji;
  std::vector<uint16_t> Voiced = std::vector<uint16_t>(0x10000, 0);

  TCharFacts() {
    const TCp932Table& t = Cp932Table();
    auto mark = [&](uint32_t From, uint32_t To) {
      for (uint32_t cp = From; cp <= To; ++cp) {
        if (t.Code[cp] != TCp932Table::kNone && t.Code[cp] > 0xFF) Kanji.set(t.Code[cp]);
      }
    };
    mark(0x3400, 0x4DBF);  // CJK extension A
    mark(0x4E00, 0x9FFF);  // CJK unified ideographs
    mark(0xF900, 0xFAFF);  // compatibility ideographs (the IBM extensions)
    for (const char* c : {"々", "〆", "ヶ", "〇", "※"}) Kanji.set(CodeOf(c));
    static const char* const kPairs[] = {
        "かが", "きぎ", "くぐ", "けげ", "こご", "さざ", "しじ", "すず", "せぜ", "そぞ",
        "ただ", "ちぢ", "つづ", "てで", "とど", "はば", "ひび", "ふぶ", "へべ", "ほぼ",
        "カガ", "キギ", "クグ", "ケゲ", "コゴ", "サザ", "シジ", "スズ", "セゼ", "ソゾ",
        "タダ", "チヂ", "ツヅ", "テデ", "トド", "ハバ", "ヒビ", "フブ", "ヘベ", "ホボ",
        "ウヴ", "ゝゞ", "ヽヾ"};
    for (const char* pair : kPairs) {
      const std::string cp = Cp932(pair);
      Voiced[Code2(cp, 0)] = Code2(cp, 2);
    }
  }
  static uint16_t Code2(const std::string& S, size_t At) {
    return static_cast<uint16_t>(static_cast<unsigned char>(S[At]) << 8 |
                                 static_cast<unsigned char>(S[At + 1]));
  }
  static uint16_t CodeOf(const char* Utf8) { return Code2(Cp932(Utf8), 0); }
};

const TCharFacts& Facts() {
  static const TCharFacts facts;
  return facts;
}

// The first place in [P, E) where kLead stands before one of the N bytes
// Trails, or E. Sixteen bytes at a time: 0x81 is frequent in Japanese text
// (、。「」 and trail bytes), the notation much rarer.
template <size_t N>
const unsigned char* NextLeadBefore(const unsigned char* P, const unsigned char* E,
                                    const std::array<unsigned char, N>& Trails) {
#if defined(__SSE2__)
  const __m128i lead = _mm_set1_epi8(static_cast<char>(kLead));
  __m128i t[N];
  for (size_t k = 0; k < N; ++k) t[k] = _mm_set1_epi8(static_cast<char>(Trails[k]));
  while (E - P >= 17) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 1));
    __m128i trail = _mm_cmpeq_epi8(n, t[0]);
    for (size_t k = 1; k < N; ++k) trail = _mm_or_si128(trail, _mm_cmpeq_epi8(n, t[k]));
    const int m = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(v, lead), trail));
    if (m != 0) return P + __builtin_ctz(static_cast<unsigned>(m));
    P += 16;
  }
#endif
  for (; P + 1 < E; ++P) {
    if (P[0] == kLead && std::find(Trails.begin(), Trails.end(), P[1]) != Trails.end()) return P;
  }
  return E;
}

// The first place in [P, E) that may start a character of the notation that
// changes what is read (0x81 and the trail byte of 《, ｜, ［ or ／), or E.
const unsigned char* NextCandidate(const unsigned char* P, const unsigned char* E) {
  static constexpr std::array<unsigned char, 4> kTrails = {kRubyOpen & 0xFF, kBaseMark & 0xFF,
                                                           kBracketOpen & 0xFF, kRepeatTop & 0xFF};
  return NextLeadBefore(P, E, kTrails);
}

// Whether the byte at P of [Begin, P] starts a character: the lead-range
// bytes right before it pair up as characters from the last byte that
// cannot be a lead byte.
bool StartsCharacter(const unsigned char* Begin, const unsigned char* P) {
  size_t run = 0;
  while (P - run > Begin && IsLeadByte(P[-1 - static_cast<ptrdiff_t>(run)])) ++run;
  return run % 2 == 0;
}

// The character at S[I] (of N bytes) and its length.
inline uint16_t CharAt(const unsigned char* S, size_t I, size_t N, size_t& Len) {
  if (IsLeadByte(S[I]) && I + 1 < N) {
    Len = 2;
    return static_cast<uint16_t>(S[I] << 8 | S[I + 1]);
  }
  Len = 1;
  return S[I];
}

// The reader of one line. Text between the notation's characters is copied
// in runs; where the notation needs the characters read before it (a ruby's
// base, a repeat), they are found by scanning forward from a place known to
// start one: the line's start, the end of the last ruby, the start of each
// run and of each character the notation made (FMarks).
class TLineReader {
 public:
  TLineReader(std::string_view Stored, TReadingMode_t Mode, std::string& Out,
              std::vector<TStoredSpan>* Map)
      : S(reinterpret_cast<const unsigned char*>(Stored.data())),
        N(Stored.size()),
        FMode(Mode),
        FOut(Out),
        FMap(Map),
        FOrigin(Out.size()) {
    FMarks.clear();
    FMarks.push_back(FOrigin);
    FRubyEnd = FOrigin;
  }

  void Run() {
    size_t i = 0;
    size_t run = 0;  // the stored start of the run not yet copied (a character's)
    for (;;) {
      const unsigned char* f = NextCandidate(S + i, S + N);
      if (f + 1 >= S + N) break;
      const size_t p = static_cast<size_t>(f - S);
      const unsigned char t = S[p + 1];
      if (!StartsCharacter(S + run, f)) {
        i = p + 1;
        continue;
      }
      Copy(run, p);
      switch (t) {
        case kBracketOpen & 0xFF:
          i = Annotation(p);
          break;
        case kBaseMark & 0xFF:
          FBar = FOut.size();
          Emit(p, 2, p, p + 2);
          i = p + 2;
          break;
        case kRubyOpen & 0xFF:
          i = Ruby(p);
          break;
        default:
          i = Repeat(p);
          break;
      }
      run = i;
    }
    Copy(run, N);
  }

 private:
  // The stored bytes [From, To), whole characters, read as they are.
  void Copy(size_t From, size_t To) {
    if (From >= To) return;
    FMarks.push_back(FOut.size());
    FOut.append(reinterpret_cast<const char*>(S) + From, To - From);
    FLastEnd = To;
    FLastGaiji = To - From >= 2 && S[To - 2] == kLead && S[To - 1] == (kGaiji & 0xFF) &&
                 CharStartsAt(From, To - 2);
    if (FMap) {
      size_t len;
      for (size_t k = From; k < To; k += len) {
        CharAt(S, k, To, len);
        for (size_t m = 0; m < len; ++m) {
          FMap->push_back({static_cast<uint32_t>(k), static_cast<uint32_t>(k + len)});
        }
      }
    }
  }
  // Whether a character of the stored run from From starts at At.
  bool CharStartsAt(size_t From, size_t At) const {
    return StartsCharacter(S + From, S + At);
  }
  // Appends the stored bytes [From, From + Len) as one character read from
  // the stored bytes [Begin, End).
  void Emit(size_t From, size_t Len, size_t Begin, size_t End) {
    FMarks.push_back(FOut.size());
    FOut.append(reinterpret_cast<const char*>(S) + From, Len);
    FLastEnd = End;
    FLastGaiji = Len == 2 && S[From] == kLead && S[From + 1] == (kGaiji & 0xFF);
    if (FMap) {
      for (size_t k = 0; k < Len; ++k) {
        FMap->push_back({static_cast<uint32_t>(Begin), static_cast<uint32_t>(End)});
      }
    }
  }
  void EmitCode(uint16_t C, size_t Begin, size_t End) {
    FMarks.push_back(FOut.size());
    const size_t len = C > 0xFF ? 2 : 1;
    if (len == 2) FOut += static_cast<char>(C >> 8);
    FOut += static_cast<char>(C & 0xFF);
    FLastEnd = End;
    FLastGaiji = C == kGaiji;
    if (FMap) {
      for (size_t k = 0; k < len; ++k) {
        FMap->push_back({static_cast<uint32_t>(Begin), static_cast<uint32_t>(End)});
      }
    }
  }
  uint16_t ReadCharAt(size_t At, size_t& Len) const {
    return CharAt(reinterpret_cast<const unsigned char*>(FOut.data()), At, FOut.size(), Len);
  }
  // The starts of the characters read from From (a character's start) on.
  void StartsFrom(size_t From, std::vector<size_t>& Starts) const {
    Starts.clear();
    size_t len;
    for (size_t k = From; k < FOut.size(); k += len) {
      Starts.push_back(k);
      ReadCharAt(k, len);
    }
  }
  // The start of the run of kanji that ends at FOut's end, not before From
  // (a character's start). Found back from the end: a byte of the lead
  // bytes' range that follows a byte outside it starts a character, so the
  // characters are known back to the last such byte, and past it one more
  // is known by the parity of the run before it. Each byte is looked at
  // once or twice, however long the text since From.
  size_t KanjiRunStart(size_t From) const {
    const auto* b = reinterpret_cast<const unsigned char*>(FOut.data());
    const std::bitset<0x10000>& kanji = FFacts.Kanji;
    auto pairAt = [b](size_t K) { return static_cast<uint16_t>(b[K] << 8 | b[K + 1]); };
    size_t k = FOut.size();  // the run found so far starts here
    // [r, k): bytes of the lead bytes' range, pairs from r.
    size_t r = k;
    while (r > From && IsLeadByte(b[r - 1])) --r;
    if ((k - r) % 2 != 0) return WalkedKanjiRunStart(From);  // a lone lead byte: not from the line
    for (;;) {
      while (k > r && kanji.test(pairAt(k - 2))) k -= 2;
      if (k > r || r == From) return k;
      // The byte before r ends a character: a single byte (no kanji), or
      // the trail byte of a pair when an odd run of lead-range bytes ends
      // right before it.
      size_t r2 = r - 1;
      while (r2 > From && IsLeadByte(b[r2 - 1])) --r2;
      if ((r - 1 - r2) % 2 == 0 || !kanji.test(pairAt(r - 2))) return k;
      k = r - 2;
      r = r2;
    }
  }
  // The same, walked forward from From.
  size_t WalkedKanjiRunStart(size_t From) const {
    const std::bitset<0x10000>& kanji = FFacts.Kanji;
    size_t base = FOut.size();
    size_t len;
    for (size_t k = From; k < FOut.size(); k += len) {
      if (!kanji.test(ReadCharAt(k, len))) {
        base = FOut.size();
      } else if (base == FOut.size()) {
        base = k;
      }
    }
    return base;
  }

  // Drops what was read from At on.
  void Truncate(size_t At) {
    FOut.resize(At);
    if (FMap) FMap->resize(At - FOrigin);
    while (FMarks.size() > 1 && FMarks.back() >= At) FMarks.pop_back();
  }

  // ［＃…］ at I (nested ［］ included): dropped, or the ※ before it
  // stands for it. Returns where reading goes on.
  size_t Annotation(size_t I) {
    size_t len;
    const size_t j = I + 2;
    const size_t close = j < N && CharAt(S, j, N, len) == kHash ? ClosingBracket(I) : kNone;
    if (close == kNone) {  // not an annotation, or unclosed: as stored
      Emit(I, 2, I, I + 2);
      return I + 2;
    }
    const size_t end = close + 2;
    // ※［＃…］: the ※ read just before, from the stored bytes right before.
    if (FLastGaiji && FLastEnd == I) {
      if (FMap) {
        for (size_t k = FOut.size() - 2 - FOrigin; k < FMap->size(); ++k) {
          (*FMap)[k].End = static_cast<uint32_t>(end);
        }
      }
      FLastEnd = end;
    }
    return end;
  }

  // 《…》 at I. Returns where reading goes on.
  size_t Ruby(size_t I) {
    size_t len;
    // The first 》 after I; what was found for an earlier 《 holds while it
    // lies after I (and none after an earlier one means none after this).
    if (FRubyClose == kNone || (FRubyClose != kNever && FRubyClose < I)) {
      size_t j = I + 2;
      while (j < N && CharAt(S, j, N, len) != kRubyClose) j += len;
      FRubyClose = j < N ? j : kNever;
    }
    const size_t j = FRubyClose;
    if (j == kNever) {  // unclosed: as stored
      Emit(I, 2, I, I + 2);
      return I + 2;
    }
    size_t base;  // where the base starts in FOut
    if (FBar != kNone) {
      // The ｜ goes; the base is what was read after it.
      FOut.erase(FBar, 2);
      if (FMap) {
        FMap->erase(FMap->begin() + static_cast<ptrdiff_t>(FBar - FOrigin),
                    FMap->begin() + static_cast<ptrdiff_t>(FBar - FOrigin + 2));
      }
      // The marks after it (they ascend): those in the base alone.
      for (size_t k = FMarks.size(); k > 0 && FMarks[k - 1] > FBar; --k) FMarks[k - 1] -= 2;
      base = FBar;
    } else {
      // The run of kanji read since the last ruby that reaches here.
      base = KanjiRunStart(FRubyEnd);
    }
    if (FMode == rdm_Readings) {
      Truncate(base);
      for (size_t k = I + 2; k < j; k += len) {
        CharAt(S, k, j, len);
        Emit(k, len, k, k + len);
      }
    }
    FRubyEnd = FOut.size();
    FMarks.push_back(FRubyEnd);
    FBar = kNone;
    return j + 2;
  }

  // ／＼ or ／″＼ at I: the two characters read before, again.
  size_t Repeat(size_t I) {
    size_t len;
    size_t j = I + 2;
    bool voiced = false;
    uint16_t c = j < N ? CharAt(S, j, N, len) : 0;
    if (c == kVoiced) {
      voiced = true;
      j += 2;
      c = j < N ? CharAt(S, j, N, len) : 0;
    }
    if (c != kRepeatEnd || FOut.size() == FOrigin) {
      Emit(I, 2, I, I + 2);
      return I + 2;
    }
    const size_t end = j + 2;
    // The last two characters: scanned from the latest mark before them.
    std::vector<size_t>& starts = Scratch();
    for (size_t m = FMarks.size(); m-- > 0;) {
      StartsFrom(FMarks[m], starts);
      if (starts.size() >= 2 || m == 0) break;
    }
    const size_t count = std::min<size_t>(2, starts.size());
    uint16_t chars[2];
    for (size_t k = 0; k < count; ++k) chars[k] = ReadCharAt(starts[starts.size() - count + k], len);
    if (voiced && FFacts.Voiced[chars[0]] != 0) chars[0] = FFacts.Voiced[chars[0]];
    for (size_t k = 0; k < count; ++k) EmitCode(chars[k], I, end);
    return end;
  }

  // The ］ that closes the ［ at I (nested pairs matched), or kNone; the
  // pairs of the whole line are matched once, when first asked for.
  size_t ClosingBracket(size_t I) {
    if (FClosing.empty()) {
      FClosing.assign(N, kNone);
      std::vector<size_t> open;
      size_t len;
      for (size_t k = 0; k < N; k += len) {
        const uint16_t c = CharAt(S, k, N, len);
        if (c == kBracketOpen) open.push_back(k);
        if (c == kBracketClose && !open.empty()) {
          FClosing[open.back()] = k;
          open.pop_back();
        }
      }
    }
    return FClosing[I];
  }

  static std::vector<size_t>& Scratch() {
    thread_local std::vector<size_t> scratch;
    return scratch;
  }
  static std::vector<size_t>& Marks() {
    thread_local std::vector<size_t> marks;
    return marks;
  }

  static constexpr size_t kNone = SIZE_MAX;
  static constexpr size_t kNever = SIZE_MAX - 1;
  const unsigned char* S;
  const size_t N;
  const TReadingMode_t FMode;
  std::string& FOut;
  std::vector<TStoredSpan>* FMap;
  const size_t FOrigin;          // where the line read starts in FOut
  const TCharFacts& FFacts = Facts();
  // Places in FOut known to start a character (its room kept for the next line).
  std::vector<size_t>& FMarks = Marks();
  size_t FBar = kNone;           // where a ｜ waiting for its ruby stands in FOut
  size_t FRubyEnd;               // FOut's end after the last ruby
  size_t FLastEnd = SIZE_MAX;    // the stored end of the character read last
  bool FLastGaiji = false;       // the character read last is ※
  size_t FRubyClose = kNone;     // the 》 found last (kNever: none is left)
  std::vector<size_t> FClosing;  // where the ［ at each byte is closed
};

// Whether the 0x81 at P (of [B, E)) begins a character of the notation that
// changes what is read.
inline bool NotationAt(const unsigned char* B, const unsigned char* P, const unsigned char* E) {
  if (P + 1 >= E) return false;
  const unsigned char t = P[1];
  bool candidate = false;
  switch (t) {
    case kRubyOpen & 0xFF:
    case kBaseMark & 0xFF:
      candidate = true;
      break;
    case kBracketOpen & 0xFF:
      candidate = P + 3 < E && P[2] == (kHash >> 8) && P[3] == (kHash & 0xFF);
      break;
    case kRepeatTop & 0xFF:
      candidate = P + 3 < E && P[2] == kLead &&
                  (P[3] == (kRepeatEnd & 0xFF) || P[3] == (kVoiced & 0xFF));
      break;
    default:
      break;
  }
  return candidate && StartsCharacter(B, P);
}

}  // namespace

const char* ReadingModeName(TReadingMode_t Mode) {
  switch (Mode) {
    case rdm_Text:
      return "text";
    case rdm_Readings:
      return "reading";
    case rdm_Stored:
      break;
  }
  return "stored";
}

namespace {

// The number written in ASCII digits (Base 10 or 16) at S[I], moving I past
// it; -1 when none is there or it is too long to be a cell or code point.
long NumberAt(std::string_view S, size_t& I, int Base) {
  long n = 0;
  size_t digits = 0;
  for (; I < S.size() && digits < 7; ++I, ++digits) {
    const char c = S[I];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (Base == 16 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')) {
      d = (c | 0x20) - 'a' + 10;
    } else {
      break;
    }
    n = n * Base + d;
  }
  return digits == 0 || digits == 7 ? -1 : n;
}

// The UTF-8 bytes of the code point Cp (a scalar value).
std::string Utf8Of(long Cp) {
  std::string s;
  if (Cp < 0x80) {
    s += static_cast<char>(Cp);
  } else if (Cp < 0x800) {
    s += static_cast<char>(0xC0 | Cp >> 6);
    s += static_cast<char>(0x80 | (Cp & 0x3F));
  } else if (Cp < 0x10000) {
    s += static_cast<char>(0xE0 | Cp >> 12);
    s += static_cast<char>(0x80 | (Cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (Cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | Cp >> 18);
    s += static_cast<char>(0x80 | (Cp >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (Cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (Cp & 0x3F));
  }
  return s;
}

}  // namespace

std::string AozoraGaijiUtf8(std::string_view Note) {
  // 水準P-R-C: the level's plane, row and cell.
  for (size_t at = Note.find("\x90\x85\x8F\x80"); at != std::string_view::npos;
       at = Note.find("\x90\x85\x8F\x80", at + 1)) {
    size_t i = at + 4;
    const long plane = NumberAt(Note, i, 10);
    if (plane < 0 || i >= Note.size() || Note[i++] != '-') continue;
    const long row = NumberAt(Note, i, 10);
    if (row < 0 || i >= Note.size() || Note[i++] != '-') continue;
    const long cell = NumberAt(Note, i, 10);
    if (cell < 0) continue;
    std::string c = JisX0213Utf8(static_cast<int>(plane), static_cast<int>(row),
                                 static_cast<int>(cell));
    if (!c.empty()) return c;
  }
  // U+XXXX, the code point itself.
  for (size_t at = Note.find("U+"); at != std::string_view::npos; at = Note.find("U+", at + 1)) {
    size_t i = at + 2;
    const long cp = NumberAt(Note, i, 16);
    if (cp >= 0x20 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && i - at >= 6) {
      return Utf8Of(cp);
    }
  }
  return {};
}

std::vector<TGaijiShown> AozoraGaijiShown(std::string_view Read, const std::vector<TStoredSpan>& Map,
                                          std::string_view Stored) {
  std::vector<TGaijiShown> shown;
  const auto* r = reinterpret_cast<const unsigned char*>(Read.data());
  size_t len;
  for (size_t i = 0; i < Read.size(); i += len) {
    const uint16_t c = CharAt(r, i, Read.size(), len);
    if (c != kGaiji || i + 1 >= Map.size()) continue;
    const TStoredSpan span = Map[i];
    // The ※ of ※［＃…］ spans its note: the ※'s two bytes and the note.
    if (span.End > Stored.size() || span.End - span.Begin <= 2) continue;
    std::string utf8 = AozoraGaijiUtf8(Stored.substr(span.Begin + 2, span.End - span.Begin - 2));
    if (!utf8.empty()) shown.push_back({i, std::move(utf8)});
  }
  return shown;
}

bool MayHoldGaijiNote(std::string_view Stored) {
  // ※［＃
  return Stored.find(std::string_view("\x81\xA6\x81\x6D\x81\x94", 6)) != std::string_view::npos;
}

std::vector<TGaijiShown> AozoraGaijiShown(std::string_view Stored, TReadingMode_t Mode) {
  if (Mode == rdm_Stored || !MayHoldGaijiNote(Stored)) return {};
  std::vector<TStoredSpan> map;
  const std::string read = AozoraReadLine(Stored, Mode, &map);
  return AozoraGaijiShown(read, map, Stored);
}

std::string AozoraShownUtf8(std::string_view Read, const std::vector<TGaijiShown>& Gaiji, size_t From,
                            size_t To) {
  To = std::min(To, Read.size());
  if (From >= To) return {};
  std::string out;
  for (const TGaijiShown& g : Gaiji) {
    if (g.At < From) continue;
    if (g.At + 2 > To) break;
    // Shown only where the line read holds the ※.
    if (Read.substr(g.At, 2) != std::string_view("\x81\xA6", 2)) continue;
    out += Cp932ToUtf8(Read.substr(From, g.At - From), true);
    out += g.Utf8;
    From = g.At + 2;
  }
  if (From < To) out += Cp932ToUtf8(Read.substr(From, To - From), true);
  return out;
}

std::string AozoraShownUtf8(std::string_view Read, const std::vector<TStoredSpan>& Map,
                            std::string_view Stored) {
  return AozoraShownUtf8(Read, AozoraGaijiShown(Read, Map, Stored));
}

bool AozoraMakesCharacter(std::string_view C) {
  if (C.size() != 2) return false;
  static const std::bitset<0x10000> made = [] {
    std::bitset<0x10000> m;
    for (uint16_t v : Facts().Voiced) {
      if (v != 0) m.set(v);
    }
    return m;
  }();
  return made.test(static_cast<uint16_t>(static_cast<unsigned char>(C[0]) << 8 | static_cast<unsigned char>(C[1])));
}

bool AozoraNotationFree(std::string_view S) {
  const auto* b = reinterpret_cast<const unsigned char*>(S.data());
  size_t len;
  for (size_t i = 0; i < S.size(); i += len) {
    switch (CharAt(b, i, S.size(), len)) {
      case kRubyOpen:
      case kRubyClose:
      case kBaseMark:
      case kBracketOpen:
      case kBracketClose:
      case kHash:
      case kRepeatTop:
      case kRepeatEnd:
      case kVoiced:
      case kGaiji:
        return false;
      default:
        break;
    }
  }
  return true;
}

namespace {

// The first place in [P, E) that may start a character of the notation
// that changes what is read, or closes a ruby or a bracket: 0x81 and the
// trail byte of 《, 》, ［, ］, ｜ or ／.
const unsigned char* NextNotationEvent(const unsigned char* P, const unsigned char* E) {
  static constexpr std::array<unsigned char, 6> kTrails = {
      kRubyOpen & 0xFF, kRubyClose & 0xFF, kBracketOpen & 0xFF, kBracketClose & 0xFF,
      kBaseMark & 0xFF, kRepeatTop & 0xFF};
  return NextLeadBefore(P, E, kTrails);
}

#if defined(TAMSEL_NOTATION_AVX512)
// The places in [P, P + 64) (fewer before E) where NextNotationEvent would
// stop, as bits.
__attribute__((target("avx512f,avx512bw"))) uint64_t NotationEventsAvx512(const unsigned char* P,
                                                                          const unsigned char* E) {
  const size_t n = std::min<size_t>(64, static_cast<size_t>(E - P));
  const size_t n1 = std::min<size_t>(64, static_cast<size_t>(E - P - 1));
  const __mmask64 in = n == 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
  const __mmask64 in1 = n1 == 64 ? ~__mmask64{0} : (__mmask64{1} << n1) - 1;
  const __m512i v = _mm512_maskz_loadu_epi8(in, P);
  const __m512i t = _mm512_maskz_loadu_epi8(in1, P + 1);
#define TAMSEL_TRAIL_IS(C) _mm512_cmpeq_epi8_mask(t, _mm512_set1_epi8(static_cast<char>((C) & 0xFF)))
  const uint64_t trail = TAMSEL_TRAIL_IS(kRubyOpen) | TAMSEL_TRAIL_IS(kRubyClose) |
                         TAMSEL_TRAIL_IS(kBracketOpen) | TAMSEL_TRAIL_IS(kBracketClose) |
                         TAMSEL_TRAIL_IS(kBaseMark) | TAMSEL_TRAIL_IS(kRepeatTop);
#undef TAMSEL_TRAIL_IS
  return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(kLead))) & trail & in1;
}
#endif

// The places of the notation's characters in [S, E), at character starts,
// in order, into Marks.
void NotationMarks(const unsigned char* S, const unsigned char* E, std::vector<size_t>& Marks) {
  Marks.clear();
  const unsigned char* known = S;  // a character starts here
  auto take = [&](const unsigned char* P) {
    if (P < known || !StartsCharacter(known, P)) return;
    Marks.push_back(static_cast<size_t>(P - S));
    known = P + 2;
  };
#if defined(TAMSEL_NOTATION_AVX512)
  static const bool avx512 = CpuHasAvx512();
  if (avx512) {
    for (const unsigned char* b = S; b + 1 < E; b += 64) {
      for (uint64_t m = NotationEventsAvx512(b, E); m != 0; m &= m - 1) take(b + __builtin_ctzll(m));
    }
    return;
  }
#endif
  for (const unsigned char* p = NextNotationEvent(S, E); p < E; p = NextNotationEvent(p + 1, E)) take(p);
}

// Where the character C (one byte or two) first stands in [P, E), whether
// or not a character starts there; E when nowhere.
const unsigned char* FindChar(const unsigned char* P, const unsigned char* E, std::string_view C) {
  if (C.size() == 1) {
    const void* f = std::memchr(P, C[0], static_cast<size_t>(E - P));
    return f != nullptr ? static_cast<const unsigned char*>(f) : E;
  }
  // By the trail byte: lead bytes such as 0x82 stand in most places.
  const auto lead = static_cast<unsigned char>(C[0]);
  for (const unsigned char* p = P + 1; p < E; ++p) {
    p = static_cast<const unsigned char*>(std::memchr(p, C[1], static_cast<size_t>(E - p)));
    if (p == nullptr) return E;
    if (p[-1] == lead) return p - 1;
  }
  return E;
}

// What reading as text does at a place of a stored line.
struct TTextEvent {
  size_t At;
  enum TKind { ek_Dropped, ek_Bar, ek_Repeat, ek_Char } Kind;
  size_t End;  // ek_Dropped: where the dropped stretch ends
};

}  // namespace

TAozoraFind AozoraTextFind(std::string_view Stored, std::string_view Needle) {
  if (Needle.empty()) return af_Unsure;
  const auto* s = reinterpret_cast<const unsigned char*>(Stored.data());
  const size_t n = Stored.size();
  const auto* e = s + n;
  // The notation's characters, at character starts, in order.
  thread_local std::vector<size_t> marks;
  NotationMarks(s, e, marks);
  // The brackets paired over the whole line, as the reader pairs them.
  thread_local std::vector<size_t> closing, open;
  closing.assign(marks.size(), SIZE_MAX);
  open.clear();
  for (size_t k = 0; k < marks.size(); ++k) {
    const unsigned char t = s[marks[k] + 1];
    if (t == (kBracketOpen & 0xFF)) open.push_back(k);
    if (t == (kBracketClose & 0xFF) && !open.empty()) {
      closing[open.back()] = marks[k];
      open.pop_back();
    }
  }
  // What the reader does at each, in its order: a ruby's reading and an
  // annotation are dropped (what lies in them is not looked at), the last
  // ｜ before a ruby goes, a repeat mark makes characters.
  thread_local std::vector<TTextEvent> events;
  events.clear();
  bool repeats = false;
  size_t bar = SIZE_MAX;  // the index in events of the ｜ a ruby would take
  size_t pos = 0;         // the end of the last stretch dropped
  auto charAt = [&](size_t At) {
    size_t len;
    return CharAt(s, At, n, len);
  };
  for (size_t k = 0; k < marks.size(); ++k) {
    const size_t at = marks[k];
    if (at < pos) continue;
    switch (s[at + 1]) {
      case kRubyOpen & 0xFF: {
        size_t close = SIZE_MAX;
        for (size_t c = k + 1; c < marks.size(); ++c) {
          if (s[marks[c] + 1] == (kRubyClose & 0xFF)) {
            close = marks[c];
            break;
          }
        }
        if (close == SIZE_MAX) {  // unclosed: read as stored
          events.push_back({at, TTextEvent::ek_Char, 0});
          break;
        }
        if (bar != SIZE_MAX) events[bar].Kind = TTextEvent::ek_Bar;
        bar = SIZE_MAX;
        events.push_back({at, TTextEvent::ek_Dropped, close + 2});
        pos = close + 2;
        break;
      }
      case kBracketOpen & 0xFF:
        if (at + 3 < n && charAt(at + 2) == kHash && closing[k] != SIZE_MAX) {
          events.push_back({at, TTextEvent::ek_Dropped, closing[k] + 2});
          pos = closing[k] + 2;
        } else {
          events.push_back({at, TTextEvent::ek_Char, 0});
        }
        break;
      case kBaseMark & 0xFF:
        // Stays unless a ruby takes it.
        bar = events.size();
        events.push_back({at, TTextEvent::ek_Char, 0});
        break;
      case kRepeatTop & 0xFF: {
        size_t j = at + 2;
        if (j + 1 < n && charAt(j) == kVoiced) j += 2;
        if (j + 1 < n && charAt(j) == kRepeatEnd) {
          repeats = true;
          events.push_back({at, TTextEvent::ek_Repeat, 0});
        } else {
          events.push_back({at, TTextEvent::ek_Char, 0});
        }
        break;
      }
      default:  // a lone 》 or ］
        events.push_back({at, TTextEvent::ek_Char, 0});
        break;
    }
  }
  // Each place the needle's first character stands, outside what is
  // dropped: the needle read from there, the notation passed over.
  bool unsure = false;
  const std::string_view first = Needle.substr(0, IsLeadByte(static_cast<unsigned char>(Needle[0])) && Needle.size() > 1 ? 2 : 1);
  size_t ev = 0;  // the first event at or after the place looked at
  for (size_t from = 0;;) {
    const size_t at = static_cast<size_t>(FindChar(s + from, e, first) - s);
    if (at >= n) break;
    from = at + 1;
    if (!StartsCharacter(s, s + at)) continue;
    while (ev < events.size() && events[ev].At < at &&
           !(events[ev].Kind == TTextEvent::ek_Dropped && events[ev].End > at)) {
      ++ev;
    }
    if (ev < events.size() && events[ev].Kind == TTextEvent::ek_Dropped && events[ev].At < at) continue;
    size_t i = at, k = 0, v = ev;
    bool stopped = false;
    while (k < Needle.size()) {
      while (v < events.size() && events[v].At < i) ++v;
      if (v < events.size() && events[v].At == i && events[v].Kind != TTextEvent::ek_Char) {
        if (events[v].Kind == TTextEvent::ek_Dropped) {
          i = events[v].End;
          continue;
        }
        if (events[v].Kind == TTextEvent::ek_Bar) {
          i += 2;
          continue;
        }
        unsure = true;  // a repeat mark: its characters are the reader's
        stopped = true;
        break;
      }
      if (i >= n) {
        stopped = true;
        break;
      }
      size_t len;
      CharAt(s, i, n, len);
      if (k + len > Needle.size() || s[i] != static_cast<unsigned char>(Needle[k]) ||
          (len == 2 && s[i + 1] != static_cast<unsigned char>(Needle[k + 1]))) {
        stopped = true;
        break;
      }
      i += len;
      k += len;
    }
    if (!stopped) return af_Yes;
  }
  // A repeat mark makes characters that may begin or hold the needle.
  return unsure || repeats ? af_Unsure : af_No;
}

bool HasAozoraNotation(std::string_view Stored) {
  const auto* b = reinterpret_cast<const unsigned char*>(Stored.data());
  const auto* e = b + Stored.size();
  for (const unsigned char* p = b; (p = NextCandidate(p, e)) < e; ++p) {
    if (NotationAt(b, p, e)) return true;
  }
  return false;
}

const unsigned char* NextAozoraCandidate(const unsigned char* P, const unsigned char* E) {
  return NextCandidate(P, E);
}

void AppendAozoraLine(std::string_view Stored, TReadingMode_t Mode, std::string& Out) {
  if (Mode == rdm_Stored) {
    Out.append(Stored);
    return;
  }
  TLineReader(Stored, Mode, Out, nullptr).Run();
}

void AozoraReadLine(std::string_view Stored, TReadingMode_t Mode, std::string& Out,
                    std::vector<TStoredSpan>* Map) {
  Out.clear();
  if (Map) Map->clear();
  if (Map && Stored.size() > UINT32_MAX) Map = nullptr;
  if (Mode == rdm_Stored || !HasAozoraNotation(Stored)) {
    Out.assign(Stored);
    if (Map) {
      const auto* s = reinterpret_cast<const unsigned char*>(Stored.data());
      Map->reserve(Stored.size());
      size_t len;
      for (size_t i = 0; i < Stored.size(); i += len) {
        CharAt(s, i, Stored.size(), len);
        for (size_t k = 0; k < len; ++k) {
          Map->push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(i + len)});
        }
      }
    }
    return;
  }
  TLineReader(Stored, Mode, Out, Map).Run();
}

std::string AozoraReadLine(std::string_view Stored, TReadingMode_t Mode,
                           std::vector<TStoredSpan>* Map) {
  std::string out;
  AozoraReadLine(Stored, Mode, out, Map);
  return out;
}

TStoredSpan StoredSpanOf(const std::vector<TStoredSpan>& Map, size_t Begin, size_t End) {
  if (Begin >= End || End > Map.size()) return {};
  TStoredSpan span = Map[Begin];
  for (size_t k = Begin; k < End; ++k) {
    span.Begin = std::min(span.Begin, Map[k].Begin);
    span.End = std::max(span.End, Map[k].End);
  }
  return span;
}

int64_t TAozoraLayout::BodyLines(int64_t Lines) const {
  const int64_t last = FooterLine > 0 ? std::min(Lines, FooterLine - 1) : Lines;
  return std::max<int64_t>(0, last - HeaderLines);
}

bool IsAozoraRule(std::string_view Line) {
  size_t hyphens = 0;
  size_t i = 0;
  while (i < Line.size() && Line[i] == '-') ++i, ++hyphens;
  while (i < Line.size() && (Line[i] == ' ' || Line[i] == '\t')) ++i;
  return hyphens >= 10 && i == Line.size();
}

bool IsAozoraFooterStart(std::string_view Line) {
  // 底本：
  return Line.size() >= 6 && std::memcmp(Line.data(), "\x92\xEA\x96\x7B\x81\x46", 6) == 0;
}

void TAozoraLayoutScan::Feed(std::string_view Line) {
  ++FLines;
  if (FLayout.FooterLine == 0 && IsAozoraFooterStart(Line)) FLayout.FooterLine = FLines;
  if (!FRubies && FLayout.FooterLine == 0) {
    const auto* b = reinterpret_cast<const unsigned char*>(Line.data());
    const auto* e = b + Line.size();
    for (const unsigned char* p = b;
         (p = static_cast<const unsigned char*>(std::memchr(p, kLead, e - p))) != nullptr; ++p) {
      if (p + 1 < e && p[1] == (kRubyOpen & 0xFF) && StartsCharacter(b, p)) {
        FRubies = true;
        break;
      }
    }
  }
  if (FHeaderDecided) return;
  if (IsAozoraRule(Line)) {
    if (FFirstRule == 0 && FLines <= kAozoraHeaderStart) {
      FFirstRule = FLines;
    } else if (FFirstRule != 0) {
      FLayout.HeaderLines = FLines;
      FHeaderDecided = true;
    }
  }
  if ((FFirstRule == 0 && FLines >= kAozoraHeaderStart) || FLines >= kAozoraHeaderLines) {
    FHeaderDecided = true;
  }
}

}  // namespace tamsel
