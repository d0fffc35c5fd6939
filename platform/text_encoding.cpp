#include "platform/text_encoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/cp932_table.h"
#include "platform/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tamsel {

size_t Utf8LengthOfLead(unsigned char Lead) {
  if (Lead < 0x80) return 1;
  if (Lead >= 0xC2 && Lead <= 0xDF) return 2;
  if (Lead >= 0xE0 && Lead <= 0xEF) return 3;
  if (Lead >= 0xF0 && Lead <= 0xF4) return 4;
  return 0;
}

std::optional<TTextEncoding_t> EncodingFromName(std::string_view Name) {
  std::string n;
  for (char c : Name) n += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (n == "auto") return tenc_Auto;
  if (n == "cp932" || n == "sjis" || n == "shift_jis") return tenc_Cp932;
  if (n == "utf-8" || n == "utf8") return tenc_Utf8;
  if (n == "utf-16le") return tenc_Utf16LE;
  if (n == "utf-16be") return tenc_Utf16BE;
  if (n == "euc-jp" || n == "eucjp" || n == "euc-jp-ms" || n == "cp51932") return tenc_EucJp;
  if (n == "iso-2022-jp" || n == "iso2022jp" || n == "jis") return tenc_Iso2022Jp;
  return std::nullopt;
}

const char* EncodingName(TTextEncoding_t Encoding) {
  switch (Encoding) {
    case tenc_Cp932:
      return "CP932";
    case tenc_Utf8:
      return "UTF-8";
    case tenc_Utf16LE:
      return "UTF-16LE";
    case tenc_Utf16BE:
      return "UTF-16BE";
    case tenc_EucJp:
      return "EUC-JP";
    case tenc_Iso2022Jp:
      return "ISO-2022-JP";
    case tenc_Auto:
      break;
  }
  return "auto";
}

TTextEncoding_t EncodingOfBom(std::string_view Head, size_t& BomLength) {
  BomLength = 0;
  if (Head.substr(0, 3) == "\xEF\xBB\xBF") {
    BomLength = 3;
    return tenc_Utf8;
  }
  if (Head.substr(0, 2) == "\xFF\xFE") {
    BomLength = 2;
    return tenc_Utf16LE;
  }
  if (Head.substr(0, 2) == "\xFE\xFF") {
    BomLength = 2;
    return tenc_Utf16BE;
  }
  return tenc_Auto;
}

namespace {

constexpr size_t kCut = SIZE_MAX;

// The sequence at S with Avail bytes there: its length when whole and
// well-formed, 0 when it is not UTF-8, kCut when it is the well-formed start
// of a sequence that Avail cuts.
size_t Utf8Step(const unsigned char* S, size_t Avail) {
  const unsigned char b0 = S[0];
  const size_t n = Utf8LengthOfLead(b0);
  if (n <= 1) return n;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b0 == 0xE0) lo = 0xA0;           // no overlong forms
  if (b0 == 0xED) hi = 0x9F;           // no surrogates
  if (b0 == 0xF0) lo = 0x90;
  if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  for (size_t i = 1; i < n; ++i) {
    if (i >= Avail) return kCut;
    if (S[i] < (i == 1 ? lo : 0x80) || S[i] > (i == 1 ? hi : 0xBF)) return 0;
  }
  return n;
}

}  // namespace

size_t Utf8SequenceLength(std::string_view S) {
  const size_t n = Utf8Step(reinterpret_cast<const unsigned char*>(S.data()), S.size());
  return n == kCut ? 0 : n;
}

TUtf8Check::TUtf8Check(bool CountUnheld) : FHeld(CountUnheld ? Cp932Table().Held : nullptr) {}

namespace {

// Whether code page 932 lacks the character whose well-formed sequence
// starts at Lead (a byte of 0xC2 or above).
inline bool UnheldAt(const unsigned char* Lead, const uint64_t* Held) {
  const unsigned b0 = Lead[0];
  if (b0 >= 0xF0) return true;  // nothing above U+FFFF
  const uint32_t cp = b0 >= 0xE0 ? (b0 & 0x0Fu) << 12 | (Lead[1] & 0x3Fu) << 6 | (Lead[2] & 0x3Fu)
                                 : (b0 & 0x1Fu) << 6 | (Lead[1] & 0x3Fu);
  return (Held[cp >> 6] >> (cp & 63) & 1) == 0;
}

// What a pass over whole blocks found, for the check to take over.
struct TBlockPass {
  size_t Done = 0;  // all before is UTF-8 and counted; a character starts here
  bool Multibyte = false;
  uint64_t Unheld = 0;
  size_t FirstUnheld = SIZE_MAX;
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAMSEL_AVX2 1

// The lookup check of UTF-8 in 32-byte blocks: each byte is judged by the
// high and low nibble of the byte before it and its own high nibble, which
// catches every form error but one (a sequence that lacks continuation bytes
// where the next one starts); a second test marks where the third and fourth
// bytes of a sequence must be continuation bytes.
#define TAMSEL_TARGET __attribute__((target("avx2,bmi,popcnt")))

constexpr uint8_t kTooShort = 1 << 0;   // a lead byte or ASCII, then a lead byte or ASCII
constexpr uint8_t kTooLong = 1 << 1;    // ASCII, then a continuation byte
constexpr uint8_t kOverlong3 = 1 << 2;  // 0xE0 0x80-0x9F
constexpr uint8_t kTooLarge = 1 << 3;   // above U+10FFFF
constexpr uint8_t kSurrogate = 1 << 4;  // 0xED 0xA0-0xBF
constexpr uint8_t kOverlong2 = 1 << 5;  // 0xC0, 0xC1
constexpr uint8_t kTooLarge1000 = 1 << 6;
constexpr uint8_t kOverlong4 = 1 << 6;  // 0xF0 0x80-0x8F
constexpr uint8_t kTwoConts = 1 << 7;   // a continuation byte after one
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

TAMSEL_TARGET inline __m256i Table16(uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4,
                                     uint8_t a5, uint8_t a6, uint8_t a7, uint8_t a8, uint8_t a9,
                                     uint8_t a10, uint8_t a11, uint8_t a12, uint8_t a13,
                                     uint8_t a14, uint8_t a15) {
  return _mm256_setr_epi8(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a0,
                          a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15);
}

template <int N>
TAMSEL_TARGET inline __m256i Before(__m256i In, __m256i Prev) {
  return _mm256_alignr_epi8(In, _mm256_permute2x128_si256(Prev, In, 0x21), 16 - N);
}

TAMSEL_TARGET inline __m256i BlockErrors(__m256i In, __m256i Prev) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i prev1 = Before<1>(In, Prev);
  const __m256i byte1High = _mm256_shuffle_epi8(
      Table16(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
              kTwoConts, kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
              kTooShort | kOverlong3 | kSurrogate,
              kTooShort | kTooLarge | kTooLarge1000 | kOverlong4),
      _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
  constexpr uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
  const __m256i byte1Low = _mm256_shuffle_epi8(
      Table16(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
              kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
              kLarge | kSurrogate, kLarge, kLarge),
      _mm256_and_si256(prev1, nibble));
  constexpr uint8_t kCont = kTooLong | kOverlong2 | kTwoConts;
  const __m256i byte2High = _mm256_shuffle_epi8(
      Table16(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
              kTooShort, kCont | kOverlong3 | kTooLarge1000 | kOverlong4,
              kCont | kOverlong3 | kTooLarge, kCont | kSurrogate | kTooLarge,
              kCont | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort),
      _mm256_and_si256(_mm256_srli_epi16(In, 4), nibble));
  const __m256i special = _mm256_and_si256(_mm256_and_si256(byte1High, byte1Low), byte2High);
  // The third and fourth bytes of a sequence must continue it.
  const __m256i third = _mm256_subs_epu8(Before<2>(In, Prev), _mm256_set1_epi8(0xE0 - 0x80));
  const __m256i fourth = _mm256_subs_epu8(Before<3>(In, Prev), _mm256_set1_epi8(0xF0 - 0x80));
  const __m256i must =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(char(0x80)));
  return _mm256_xor_si256(must, special);
}

// The lead bytes of a block whose last three bytes would need more bytes
// than the block holds.
TAMSEL_TARGET inline __m256i Unfinished(__m256i In) {
  const __m256i max =
      _mm256_setr_epi8(char(255), char(255), char(255), char(255), char(255), char(255), char(255),
                       char(255), char(255), char(255), char(255), char(255), char(255), char(255),
                       char(255), char(255), char(255), char(255), char(255), char(255), char(255),
                       char(255), char(255), char(255), char(255), char(255), char(255), char(255),
                       char(255), char(0xF0 - 1), char(0xE0 - 1), char(0xC0 - 1));
  return _mm256_subs_epu8(In, max);
}

constexpr size_t kGroup = 128;  // bytes judged before a verdict

TAMSEL_TARGET void PassAvx2(const unsigned char* P, size_t N, const uint64_t* Held, TBlockPass& R) {
  __m256i prev = _mm256_setzero_si256();
  __m256i prevUnfinished = _mm256_setzero_si256();
  for (size_t i = 0; N - i >= kGroup; i += kGroup) {
    __m256i err = _mm256_setzero_si256();
    uint32_t high[kGroup / 32];
    for (size_t k = 0; k < kGroup / 32; ++k) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + i + 32 * k));
      high[k] = static_cast<uint32_t>(_mm256_movemask_epi8(v));
      if (high[k] == 0) {
        err = _mm256_or_si256(err, prevUnfinished);
        prevUnfinished = _mm256_setzero_si256();
      } else {
        err = _mm256_or_si256(err, BlockErrors(v, prev));
        prevUnfinished = Unfinished(v);
      }
      prev = v;
    }
    if (!_mm256_testz_si256(err, err)) return;  // the scalar check finds the byte
    // All is UTF-8 up to a sequence the group's end may cut.
    const unsigned char* e = P + i + kGroup;
    size_t boundary = i + kGroup;
    if (e[-1] >= 0xC0) {
      boundary -= 1;
    } else if (e[-2] >= 0xE0) {
      boundary -= 2;
    } else if (e[-3] >= 0xF0) {
      boundary -= 3;
    }
    const uint32_t any = high[0] | high[1] | high[2] | high[3];
    if (any != 0 || R.Done < i) {
      if (!R.Multibyte) {
        for (size_t j = R.Done; j < boundary && !R.Multibyte; ++j) R.Multibyte = P[j] >= 0x80;
      }
      if (Held != nullptr) {
        // The sequence the last group's end cut, then the leads of this one.
        for (size_t j = R.Done; j < i; ++j) {
          if (P[j] >= 0xC0 && UnheldAt(P + j, Held)) {
            if (R.Unheld++ == 0) R.FirstUnheld = j;
          }
        }
        for (size_t k = 0; k < kGroup / 32; ++k) {
          if (high[k] == 0) continue;
          const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + i + 32 * k));
          // Lead bytes: 0xC0 and above, signed above -65.
          uint32_t leads = high[k] & static_cast<uint32_t>(_mm256_movemask_epi8(
                                         _mm256_cmpgt_epi8(v, _mm256_set1_epi8(-65))));
          const size_t base = i + 32 * k;
          if (base + 32 > boundary) leads &= (uint32_t{1} << (boundary - base)) - 1;
          while (leads != 0) {
            const unsigned char* lead = P + base + static_cast<size_t>(__builtin_ctz(leads));
            leads &= leads - 1;
            if (UnheldAt(lead, Held)) {
              if (R.Unheld++ == 0) R.FirstUnheld = static_cast<size_t>(lead - P);
            }
          }
        }
      }
    }
    R.Done = boundary;
  }
}

// Where the processor has AVX-512 (with VBMI), the check and the count are
// one pass of 64-byte blocks. The check is the lookup check above, a block
// at a time. The leads of a block are counted once the next block is
// checked, since a sequence may end in it. Kana and the CJK punctuation
// (U+3000-U+30FF, four in five characters of Japanese text) are looked up
// for the whole block at once in a register holding their bits; any other
// character on its own in the bitmap of held characters (a gather, on
// these processors, costs more per lane than a lookup). Sequences of four
// bytes are never held.
#define TAMSEL_TARGET512 __attribute__((target("avx512f,avx512bw,avx512vbmi,bmi,bmi2,popcnt")))
// GCC 12 warns of the undefined vectors its own AVX-512 intrinsics start from.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Whether code page 932 lacks the character of three bytes at Lead: its
// code point taken out of the bytes in one step.
TAMSEL_TARGET512 inline uint64_t Unheld3At(const unsigned char* Lead, const uint8_t* Unheld) {
  uint32_t w;
  std::memcpy(&w, Lead, 4);
  return Unheld[_pext_u32(__builtin_bswap32(w), 0x0F3F3F00u)];
}

// The positions in the 64 bytes at B (checked, with the bytes after them)
// of the leads of characters code page 932 cannot hold. Kana and the CJK
// punctuation (U+3000-U+30FF: lead 0xE3, then 0x80-0x83) are looked up for
// all 64 positions at once in Kana, their 256 bits; any other character
// of three bytes (kanji, a fifth of Japanese text) on its own in Unheld,
// one of two bytes in Held.
TAMSEL_TARGET512 inline uint64_t UnheldLeads(const unsigned char* B, __m512i V0,
                                             const uint64_t* Held, const uint8_t* Unheld,
                                             __m512i Kana) {
  const __mmask64 ge2 = _mm512_cmpge_epu8_mask(V0, _mm512_set1_epi8(static_cast<char>(0xC0)));
  const __mmask64 ge3 = _mm512_cmpge_epu8_mask(V0, _mm512_set1_epi8(static_cast<char>(0xE0)));
  const __mmask64 m4 = _mm512_cmpge_epu8_mask(V0, _mm512_set1_epi8(static_cast<char>(0xF0)));
  const __mmask64 m3 = ge3 & ~m4;
  uint64_t unheldAt = m4;
  const __m512i v1 = _mm512_loadu_si512(B + 1);
  const __m512i v2 = _mm512_loadu_si512(B + 2);
  const __mmask64 kana =
      _mm512_mask_cmpeq_epi8_mask(m3, V0, _mm512_set1_epi8(static_cast<char>(0xE3))) &
      _mm512_cmple_epu8_mask(v1, _mm512_set1_epi8(static_cast<char>(0x83)));
  {
    // Bit (b1 & 3) * 64 + (b2 & 63) of Kana: byte (b1 & 3) * 8 + (b2 & 63) / 8.
    const __m512i byteAt =
        _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(v1, _mm512_set1_epi8(3)), 3),
                        _mm512_and_si512(_mm512_srli_epi16(v2, 3), _mm512_set1_epi8(7)));
    const __m512i bytes = _mm512_permutexvar_epi8(byteAt, Kana);
    const __m512i bit =
        _mm512_permutexvar_epi8(_mm512_and_si512(v2, _mm512_set1_epi8(7)),
                                _mm512_set1_epi64(static_cast<long long>(0x8040201008040201ull)));
    unheldAt |= _mm512_mask_testn_epi8_mask(kana, bytes, bit);
  }
  // Seven lookups without a branch that depends on how many there are (a
  // loop's end mispredicted costs more than a lookup; nine blocks in ten of
  // Japanese text hold no more), then the rest. Past the last, the lookup
  // reads the next block's first bytes and is dropped.
  uint64_t others = m3 & ~kana;
  for (int r = 0; r < 7; ++r) {
    const uint64_t j = _tzcnt_u64(others);
    const uint64_t live = others != 0 ? 1 : 0;
    unheldAt |= (Unheld3At(B + j, Unheld) & live) << (j & 63);
    others &= others - 1;
  }
  for (; others != 0; others &= others - 1) {
    const size_t j = static_cast<size_t>(__builtin_ctzll(others));
    unheldAt |= Unheld3At(B + j, Unheld) << j;
  }
  for (uint64_t twos = ge2 & ~ge3; twos != 0; twos &= twos - 1) {
    const size_t j = static_cast<size_t>(__builtin_ctzll(twos));
    unheldAt |= static_cast<uint64_t>(UnheldAt(B + j, Held)) << j;
  }
  return unheldAt;
}

// Byte i of the result: In[i - N], or Prev[64 - N + i] for the first N.
template <int N>
TAMSEL_TARGET512 inline __m512i Before512(__m512i In, __m512i Prev, __m512i Iota) {
  // VPERMT2B reads seven bits of each index: i - N wraps into Prev's half.
  return _mm512_permutex2var_epi8(In, _mm512_sub_epi8(Iota, _mm512_set1_epi8(N)), Prev);
}

TAMSEL_TARGET512 inline __m512i Table16x4(__m128i T) {
  return _mm512_broadcast_i32x4(T);
}

// The errors of block In after Prev, as BlockErrors judges 32 bytes.
TAMSEL_TARGET512 inline __m512i BlockErrors512(__m512i In, __m512i Prev, __m512i Iota) {
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  const __m512i prev1 = Before512<1>(In, Prev, Iota);
  const __m512i byte1High = _mm512_shuffle_epi8(
      Table16x4(
          _mm_setr_epi8(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
                        kTooLong, kTwoConts, kTwoConts, kTwoConts, kTwoConts,
                        kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
                        static_cast<char>(kTooShort | kTooLarge | kTooLarge1000 | kOverlong4))),
      _mm512_and_si512(_mm512_srli_epi16(prev1, 4), nibble));
  constexpr uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
  const __m512i byte1Low = _mm512_shuffle_epi8(
      Table16x4(_mm_setr_epi8(static_cast<char>(kCarry | kOverlong3 | kOverlong2 | kOverlong4),
                              static_cast<char>(kCarry | kOverlong2), static_cast<char>(kCarry),
                              static_cast<char>(kCarry), static_cast<char>(kCarry | kTooLarge),
                              static_cast<char>(kLarge), static_cast<char>(kLarge),
                              static_cast<char>(kLarge), static_cast<char>(kLarge),
                              static_cast<char>(kLarge), static_cast<char>(kLarge),
                              static_cast<char>(kLarge), static_cast<char>(kLarge),
                              static_cast<char>(kLarge | kSurrogate), static_cast<char>(kLarge),
                              static_cast<char>(kLarge))),
      _mm512_and_si512(prev1, nibble));
  constexpr uint8_t kCont = kTooLong | kOverlong2 | kTwoConts;
  const __m512i byte2High = _mm512_shuffle_epi8(
      Table16x4(_mm_setr_epi8(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                              kTooShort, kTooShort,
                              static_cast<char>(kCont | kOverlong3 | kTooLarge1000 | kOverlong4),
                              static_cast<char>(kCont | kOverlong3 | kTooLarge),
                              static_cast<char>(kCont | kSurrogate | kTooLarge),
                              static_cast<char>(kCont | kSurrogate | kTooLarge), kTooShort,
                              kTooShort, kTooShort, kTooShort)),
      _mm512_and_si512(_mm512_srli_epi16(In, 4), nibble));
  const __m512i special = _mm512_and_si512(_mm512_and_si512(byte1High, byte1Low), byte2High);
  // The third and fourth bytes of a sequence must continue it.
  const __m512i third = _mm512_subs_epu8(Before512<2>(In, Prev, Iota),
                                         _mm512_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m512i fourth = _mm512_subs_epu8(Before512<3>(In, Prev, Iota),
                                          _mm512_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m512i must =
      _mm512_and_si512(_mm512_or_si512(third, fourth), _mm512_set1_epi8(static_cast<char>(0x80)));
  return _mm512_xor_si512(must, special);
}

// The check (and, with Held, the count) of whole 64-byte blocks of P[0, N),
// which starts at a character. Stops before a block with an error, for the
// sequence by sequence check to find the byte.
TAMSEL_TARGET512 void PassAvx512(const unsigned char* P, size_t N, const uint64_t* Held,
                                 TBlockPass& R) {
  alignas(64) static constexpr unsigned char kIota[64] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
      22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
      44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
  const __m512i iota = _mm512_load_si512(kIota);
  const __m512i kana = Held != nullptr ? _mm512_castsi256_si512(_mm256_loadu_si256(
                                             reinterpret_cast<const __m256i*>(Held + 0x3000 / 64)))
                                       : _mm512_setzero_si512();
  const uint8_t* unheldBytes = Held != nullptr ? Cp932Table().Unheld : nullptr;
  __m512i prev = _mm512_setzero_si512();
  uint64_t prevHigh = 0;  // the high bytes of the block before
  for (size_t i = 0; N - i >= 64; i += 64) {
    const __m512i v = _mm512_loadu_si512(P + i);
    const uint64_t high = _mm512_movepi8_mask(v);
    // Every block, ASCII too: a branch on it would be mispredicted where
    // ASCII and Japanese alternate, and the check of an ASCII block also
    // finds a sequence the block before left unfinished.
    const __m512i err = BlockErrors512(v, prev, iota);
    if (_mm512_test_epi8_mask(err, err) != 0) break;
    // The block before is checked to its last sequence's end: its leads
    // count now.
    R.Multibyte |= prevHigh != 0;
    if (Held != nullptr && prevHigh != 0) {
      const uint64_t unheld = UnheldLeads(P + i - 64, prev, Held, unheldBytes, kana);
      if (unheld != 0) {
        if (R.Unheld == 0) R.FirstUnheld = i - 64 + static_cast<size_t>(__builtin_ctzll(unheld));
        R.Unheld += static_cast<uint64_t>(__builtin_popcountll(unheld));
      }
    }
    // A character starts after the continuation bytes that begin this
    // block, and everything before it is checked and counted.
    const uint64_t conts =
        high & ~_mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(0xC0)));
    R.Done = i + static_cast<size_t>(__builtin_ctzll(~conts));
    prev = v;
    prevHigh = high;
  }
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

size_t TUtf8Check::CheckBlocks(const unsigned char* P, size_t N, uint64_t At) {
#ifdef TAMSEL_AVX2
  if (N >= kGroup && CpuHasAvx2()) {
    TBlockPass r;
    if (CpuHasAvx512()) {
      PassAvx512(P, N, FHeld, r);
    } else {
      PassAvx2(P, N, FHeld, r);
    }
    FMultibyte |= r.Multibyte;
    if (r.Unheld > 0) {
      if (FUnheld == 0) FFirstUnheldAt = At + r.FirstUnheld;
      FUnheld += r.Unheld;
    }
    return r.Done;
  }
#endif
  (void)P;
  (void)N;
  (void)At;
  return 0;
}

void TUtf8Check::CountUnheld(const unsigned char* Lead, uint64_t At) {
  if (FHeld != nullptr && UnheldAt(Lead, FHeld)) {
    if (FUnheld++ == 0) FFirstUnheldAt = At;
  }
}

bool TUtf8Check::CheckSequence(const unsigned char* P, size_t N, uint64_t At) {
#ifdef __SSE2__
  const bool sse2 = CpuHasSse2();
#endif
  size_t i = 0;
  while (i < N) {
    // Runs of ASCII go sixteen bytes at a time.
#ifdef __SSE2__
    while (sse2 && N - i >= 16) {
      const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P + i)));
      if (high != 0) {
        i += static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(high)));
        break;
      }
      i += 16;
    }
#endif
    while (i + 8 <= N) {
      uint64_t w;
      std::memcpy(&w, P + i, 8);
      if ((w & 0x8080808080808080ull) != 0) break;
      i += 8;
    }
    if (i >= N) break;
    const unsigned char b = P[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    // The usual sequences first: three bytes without the lead bytes' special
    // ranges (kana and kanji), and two bytes.
    if (((b >= 0xE1 && b <= 0xEC) || b >= 0xEE) && b <= 0xEF && i + 2 < N &&
        ((P[i + 1] ^ 0x80) | (P[i + 2] ^ 0x80)) < 0x40) {
      FMultibyte = true;
      CountUnheld(P + i, At + i);
      i += 3;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF && i + 1 < N && (P[i + 1] ^ 0x80) < 0x40) {
      FMultibyte = true;
      CountUnheld(P + i, At + i);
      i += 2;
      continue;
    }
    const size_t n = Utf8Step(P + i, N - i);
    if (n == kCut) {
      std::memcpy(FCarry, P + i, N - i);
      FCarryLen = N - i;
      return true;
    }
    if (n == 0) {
      FBad = true;
      FBadAt = At + i;
      return false;
    }
    FMultibyte = true;
    CountUnheld(P + i, At + i);
    i += n;
  }
  return true;
}

bool TUtf8Check::Feed(const unsigned char* P, size_t N) {
  if (FBad) return false;
  size_t used = 0;
  if (FCarryLen > 0) {
    // The sequence the last piece cut, with what this piece adds to it.
    const size_t had = FCarryLen;
    const size_t take = std::min(Utf8LengthOfLead(FCarry[0]) - had, N);
    unsigned char seq[4];
    std::memcpy(seq, FCarry, had);
    std::memcpy(seq + had, P, take);
    FCarryLen = 0;
    if (!CheckSequence(seq, had + take, FOffset - had)) return false;
    used = FCarryLen > 0 ? N : take;  // still cut: the piece was too short
  }
  const size_t fast = CheckBlocks(P + used, N - used, FOffset + used);
  const bool ok = CheckSequence(P + used + fast, N - used - fast, FOffset + used + fast);
  FOffset += N;
  return ok;
}

bool TUtf8Check::Finish() {
  if (!FBad && FCarryLen > 0) {
    FBad = true;
    FBadAt = FOffset - FCarryLen;
    FCarryLen = 0;
  }
  return !FBad;
}

void TJapaneseLegacyCheck::Feed(const unsigned char* P, size_t N) {
  for (size_t i = 0; i < N; ++i) {
    // Past a byte above 0x7F that is not EUC-JP nothing can change the
    // verdicts (the escapes count only where no such byte is): the rest of
    // the sample, most of a code page 932 or UTF-8 file, is not looked at.
    if (FEucBad && FHigh) break;
    const unsigned char b = P[i];
    if (b >= 0x80 && !FHigh) {
      FHigh = true;
      FFirstHighAt = FOffset + i;
    }
    // The escapes: ESC $ @, ESC $ B, ESC $ ( D, ESC ( I.
    if (!FEscape && (b == '@' || b == 'B' || b == 'D' || b == 'I')) {
      const unsigned char* l = FLast;  // the three bytes before b, oldest first
      FEscape = (l[1] == 0x1B && l[2] == '$' && (b == '@' || b == 'B')) ||
                (l[1] == 0x1B && l[2] == '(' && b == 'I') ||
                (l[0] == 0x1B && l[1] == '$' && l[2] == '(' && b == 'D');
    }
    FLast[0] = FLast[1];
    FLast[1] = FLast[2];
    FLast[2] = b;
    if (FEucBad) continue;
    if (FEucNeed > 0) {
      const bool ok = FEucLead == 0x8E ? b >= 0xA1 && b <= 0xDF : b >= 0xA1 && b <= 0xFE;
      if (!ok) {
        FEucBad = true;
        continue;
      }
      if (--FEucNeed == 0) ++FEucChars;
      continue;
    }
    if (b < 0x80) continue;
    if (b == 0x8E || (b >= 0xA1 && b <= 0xFE)) {
      FEucLead = b;
      FEucNeed = 1;
    } else if (b == 0x8F) {
      FEucLead = b;
      FEucNeed = 2;
    } else {
      FEucBad = true;
    }
  }
  FOffset += N;
}

void TJapaneseLegacyCheck::Finish() {
  if (FEucNeed > 0) FEucBad = true;
}

}  // namespace tamsel
