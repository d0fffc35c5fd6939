// TCp932Converter: UTF-8 and UTF-16 to code page 932 through the table of
// cp932_table.h. Runs of ASCII are copied sixteen bytes at a time; every
// other character is decoded, checked and looked up on its own.
#include <algorithm>
#include <cstring>

#include "platform/cp932.h"
#include "platform/cp932_table.h"
#include "platform/jis_table.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define TAMSEL_SSE2 1
#endif

namespace tamsel {

namespace {

using TStep = TCp932Converter::TStep;

// How iconv judges a sequence cut by the end of its input: a byte that may
// lead a sequence of up to six bytes, followed by nothing but continuation
// bytes, fewer than its length asks for, waits for more input, whether or
// not the sequence could become a character.
bool Utf8WaitsForInput(const unsigned char* In, size_t Avail) {
  const unsigned char b = In[0];
  size_t need;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 3;
  } else if (b >= 0xF0 && b <= 0xF7) {
    need = 4;
  } else if (b >= 0xF8 && b <= 0xFB) {
    need = 5;
  } else if (b >= 0xFC && b <= 0xFD) {
    need = 6;
  } else {
    return false;
  }
  if (Avail >= need) return false;
  for (size_t i = 1; i < Avail; ++i) {
    if ((In[i] & 0xC0) != 0x80) return false;
  }
  return true;
}

// Writes the code of Cp (or 〓); false when it does not fit.
inline bool Put(const TCp932Table& T, uint32_t Cp, unsigned char* Out, size_t OutCap, TStep& S) {
  const uint16_t code = Cp < 0x10000 ? T.Code[Cp] : TCp932Table::kNone;
  if (code < 0x100) {
    if (S.Written == OutCap) return false;
    Out[S.Written++] = static_cast<unsigned char>(code);
    return true;
  }
  if (OutCap - S.Written < 2) return false;
  if (code == TCp932Table::kNone) {
    if (S.Replaced++ == 0) S.FirstReplacedAt = S.Written;
    Out[S.Written] = kReplacementLead;
    Out[S.Written + 1] = kReplacementTrail;
  } else {
    Out[S.Written] = static_cast<unsigned char>(code >> 8);
    Out[S.Written + 1] = static_cast<unsigned char>(code);
  }
  S.Written += 2;
  return true;
}

// Copies the ASCII bytes at In[S.Read] on, as many as fit.
inline void CopyAscii(const unsigned char* In, size_t InLen, unsigned char* Out, size_t OutCap,
                      TStep& S) {
#ifdef TAMSEL_SSE2
  while (InLen - S.Read >= 16 && OutCap - S.Written >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + S.Read));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + S.Written), v);
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (high != 0) {
      const unsigned n = static_cast<unsigned>(__builtin_ctz(high));
      S.Read += n;
      S.Written += n;
      return;
    }
    S.Read += 16;
    S.Written += 16;
  }
#endif
  while (S.Read < InLen && S.Written < OutCap && In[S.Read] < 0x80) Out[S.Written++] = In[S.Read++];
}

TStep ConvertUtf8(const TCp932Table& T, const unsigned char* In, size_t InLen, unsigned char* Out,
                  size_t OutCap) {
  TStep s;
  while (s.Read < InLen) {
    const unsigned char b0 = In[s.Read];
    if (b0 < 0x80) {
      CopyAscii(In, InLen, Out, OutCap, s);
      if (s.Read < InLen && In[s.Read] < 0x80) {
        s.Stop = TCp932Converter::cs_OutputFull;
        return s;
      }
      continue;
    }
    if (b0 >= 0xE0) {
      // A run of kana and kanji with room for all it may write: no bounds
      // to check per character. It leaves every other case to the steps
      // below: an overlong form, a surrogate (no code), a code of one byte,
      // a character code page 932 cannot hold.
      size_t k = std::min((InLen - s.Read) / 3, (OutCap - s.Written) / 2);
      const unsigned char* p = In + s.Read;
      unsigned char* q = Out + s.Written;
      for (; k > 0; --k, p += 3, q += 2) {
        if ((p[0] & 0xF0) != 0xE0 || ((p[1] ^ 0x80) | (p[2] ^ 0x80)) >= 0x40) break;
        const uint32_t cp = (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
        const uint16_t code = T.Code[cp];
        if (cp < 0x800 || static_cast<uint16_t>(code - 0x100) >= TCp932Table::kNone - 0x100) break;
        q[0] = static_cast<unsigned char>(code >> 8);
        q[1] = static_cast<unsigned char>(code);
      }
      s.Read = static_cast<size_t>(p - In);
      s.Written = static_cast<size_t>(q - Out);
      if (s.Read == InLen) break;
      if (In[s.Read] < 0x80) continue;
    }
    const size_t avail = InLen - s.Read;
    const unsigned char* p = In + s.Read;
    const unsigned char lead = In[s.Read];
    uint32_t cp;
    size_t len;
    // Kana and kanji first: three bytes whose code point is neither an
    // overlong form nor a surrogate.
    if (lead >= 0xE0 && lead <= 0xEF && avail >= 3 && ((p[1] ^ 0x80) | (p[2] ^ 0x80)) < 0x40 &&
        (cp = (lead & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu)) >= 0x800 &&
        cp - 0xD800 >= 0x800) {
      len = 3;
    } else if (lead >= 0xC2 && lead <= 0xDF && avail >= 2 && (p[1] ^ 0x80) < 0x40) {
      cp = (lead & 0x1Fu) << 6 | (p[1] & 0x3Fu);
      len = 2;
    } else {
      if (Utf8WaitsForInput(p, avail)) {
        s.Stop = TCp932Converter::cs_NeedInput;
        return s;
      }
      len = Utf8SequenceLength(std::string_view(reinterpret_cast<const char*>(p), avail));
      if (len != 4) {  // every shorter form was taken above
        s.Stop = TCp932Converter::cs_Invalid;
        return s;
      }
      cp = 0x10000;  // above the plane code page 932 draws from
    }
    if (!Put(T, cp, Out, OutCap, s)) {
      s.Stop = TCp932Converter::cs_OutputFull;
      return s;
    }
    s.Read += len;
  }
  s.Stop = TCp932Converter::cs_Done;
  return s;
}

template <bool BigEndian>
inline uint32_t Unit(const unsigned char* P) {
  return BigEndian ? uint32_t{P[0]} << 8 | P[1] : uint32_t{P[1]} << 8 | P[0];
}

// Copies UTF-16 units below 0x80 at In[S.Read] on as bytes, as many as fit.
template <bool BigEndian>
inline void CopyAscii16(const unsigned char* In, size_t InLen, unsigned char* Out, size_t OutCap,
                        TStep& S) {
#ifdef TAMSEL_SSE2
  // A unit below 0x80 has no bits in 0xFF80; in memory order that mask
  // reads 0x80FF for big-endian units.
  const __m128i notAscii = _mm_set1_epi16(static_cast<short>(BigEndian ? 0x80FF : 0xFF80));
  while (InLen - S.Read >= 16 && OutCap - S.Written >= 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + S.Read));
    const __m128i bad = _mm_cmpeq_epi16(_mm_and_si128(v, notAscii), _mm_setzero_si128());
    if (_mm_movemask_epi8(bad) != 0xFFFF) break;
    if (BigEndian) v = _mm_srli_epi16(v, 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + S.Written), _mm_packus_epi16(v, v));
    S.Read += 16;
    S.Written += 8;
  }
#endif
  while (InLen - S.Read >= 2 && S.Written < OutCap) {
    const uint32_t u = Unit<BigEndian>(In + S.Read);
    if (u >= 0x80) return;
    Out[S.Written++] = static_cast<unsigned char>(u);
    S.Read += 2;
  }
}

template <bool BigEndian>
TStep ConvertUtf16(const TCp932Table& T, const unsigned char* In, size_t InLen,
                   unsigned char* Out, size_t OutCap) {
  TStep s;
  while (InLen - s.Read >= 2) {
    uint32_t cp = Unit<BigEndian>(In + s.Read);
    size_t len = 2;
    if (cp < 0x80) {
      CopyAscii16<BigEndian>(In, InLen, Out, OutCap, s);
      if (InLen - s.Read >= 2 && Unit<BigEndian>(In + s.Read) < 0x80) {
        s.Stop = TCp932Converter::cs_OutputFull;
        return s;
      }
      continue;
    }
    {
      // A run of characters of two-byte codes, with room for all of it.
      size_t k = std::min((InLen - s.Read) / 2, (OutCap - s.Written) / 2);
      const unsigned char* p = In + s.Read;
      unsigned char* q = Out + s.Written;
      for (; k > 0; --k, p += 2, q += 2) {
        const uint16_t code = T.Code[Unit<BigEndian>(p)];  // surrogates have none
        if (static_cast<uint16_t>(code - 0x100) >= TCp932Table::kNone - 0x100) break;
        q[0] = static_cast<unsigned char>(code >> 8);
        q[1] = static_cast<unsigned char>(code);
      }
      s.Read = static_cast<size_t>(p - In);
      s.Written = static_cast<size_t>(q - Out);
      if (InLen - s.Read < 2) break;
      cp = Unit<BigEndian>(In + s.Read);
      if (cp < 0x80) continue;
    }
    if (cp - 0xD800 < 0x800) {
      if (cp >= 0xDC00) {  // a low surrogate alone
        s.Stop = TCp932Converter::cs_Invalid;
        return s;
      }
      if (InLen - s.Read < 4) {
        s.Stop = TCp932Converter::cs_NeedInput;
        return s;
      }
      if (Unit<BigEndian>(In + s.Read + 2) - 0xDC00 >= 0x400) {
        s.Stop = TCp932Converter::cs_Invalid;
        return s;
      }
      cp = 0x10000;
      len = 4;
    }
    if (!Put(T, cp, Out, OutCap, s)) {
      s.Stop = TCp932Converter::cs_OutputFull;
      return s;
    }
    s.Read += len;
  }
  s.Stop = s.Read < InLen ? TCp932Converter::cs_NeedInput : TCp932Converter::cs_Done;
  return s;
}

// Writes a code of the JIS tables (or 〓 for one code page 932 lacks);
// false when it does not fit.
inline bool PutJis(uint16_t Code, unsigned char* Out, size_t OutCap, TStep& S) {
  if (Code < 0x100) {
    if (S.Written == OutCap) return false;
    Out[S.Written++] = static_cast<unsigned char>(Code);
    return true;
  }
  if (OutCap - S.Written < 2) return false;
  if (Code == TJisTable::kUnheld) {
    if (S.Replaced++ == 0) S.FirstReplacedAt = S.Written;
    Code = static_cast<uint16_t>(kReplacementLead << 8 | kReplacementTrail);
  }
  Out[S.Written] = static_cast<unsigned char>(Code >> 8);
  Out[S.Written + 1] = static_cast<unsigned char>(Code);
  S.Written += 2;
  return true;
}

inline bool InGl94(unsigned char B) { return B >= 0x21 && B <= 0x7E; }
inline bool InGr94(unsigned char B) { return B >= 0xA1 && B <= 0xFE; }

}  // namespace

TCp932Converter::TCp932Converter(TTextEncoding_t From) : FFrom(From), FTable(Cp932Table()) {
  switch (From) {
    case tenc_Utf8:
    case tenc_Utf16LE:
    case tenc_Utf16BE:
      break;
    case tenc_EucJp:
    case tenc_Iso2022Jp:
      FJis = &JisTable();
      break;
    default:
      throw EConvertError(std::string("no conversion from ") + EncodingName(From));
  }
}

TCp932Converter::~TCp932Converter() = default;

TStep TCp932Converter::ConvertEucJp(const unsigned char* In, size_t InLen, unsigned char* Out,
                                    size_t OutCap) {
  TStep s;
  while (s.Read < InLen) {
    const unsigned char b = In[s.Read];
    if (b < 0x80) {
      CopyAscii(In, InLen, Out, OutCap, s);
      if (s.Read < InLen && In[s.Read] < 0x80) {
        s.Stop = TCp932Converter::cs_OutputFull;
        return s;
      }
      continue;
    }
    // Half-width kana after 0x8E, JIS X 0212 after 0x8F, JIS X 0208 else.
    const size_t len = b == 0x8F ? 3 : 2;
    if (b != 0x8E && b != 0x8F && !InGr94(b)) {
      s.Stop = TCp932Converter::cs_Invalid;
      return s;
    }
    for (size_t k = 1; k < len; ++k) {
      if (s.Read + k >= InLen) {
        s.Stop = TCp932Converter::cs_NeedInput;
        return s;
      }
      const unsigned char c = In[s.Read + k];
      if (b == 0x8E ? c < 0xA1 || c > 0xDF : !InGr94(c)) {
        s.Stop = TCp932Converter::cs_Invalid;
        return s;
      }
    }
    uint16_t code;
    if (b == 0x8E) {
      code = In[s.Read + 1];
    } else {
      const unsigned char r = In[s.Read + len - 2], c = In[s.Read + len - 1];
      code = (b == 0x8F ? FJis->X0212 : FJis->X0208)[(r - 0xA1) * 94 + (c - 0xA1)];
    }
    if (code == TJisTable::kInvalid) {
      s.Stop = TCp932Converter::cs_Invalid;
      return s;
    }
    if (!PutJis(code, Out, OutCap, s)) {
      s.Stop = TCp932Converter::cs_OutputFull;
      return s;
    }
    s.Read += len;
  }
  s.Stop = TCp932Converter::cs_Done;
  return s;
}

TStep TCp932Converter::ConvertIso2022Jp(const unsigned char* In, size_t InLen,
                                        unsigned char* Out, size_t OutCap) {
  TStep s;
  while (s.Read < InLen) {
    const unsigned char b = In[s.Read];
    if (b == 0x1B) {
      // ESC ( B / ( J: ASCII (JIS-Roman read as ASCII); ESC ( I: kana;
      // ESC $ @ / $ B / $ ( B: JIS X 0208; ESC $ ( D: JIS X 0212.
      static const struct {
        const char* Seq;
        TIsoSet_t Set;
      } kEscapes[] = {{"(B", iso_Ascii},  {"(J", iso_Ascii},   {"(I", iso_Kana},
                      {"$@", iso_X0208},  {"$B", iso_X0208},   {"$(B", iso_X0208},
                      {"$(D", iso_X0212}};
      bool cut = false, known = false;
      for (const auto& e : kEscapes) {
        const size_t n = std::strlen(e.Seq);
        const size_t avail = std::min(n, InLen - s.Read - 1);
        if (std::memcmp(In + s.Read + 1, e.Seq, avail) != 0) continue;
        if (avail < n) {
          cut = true;
          continue;
        }
        FIsoSet = e.Set;
        s.Read += 1 + n;
        known = true;
        break;
      }
      if (known) continue;
      s.Stop = cut ? TCp932Converter::cs_NeedInput : TCp932Converter::cs_Invalid;
      return s;
    }
    if (b == 0x0E || b == 0x0F) {  // SO and SI: kana in and out
      FIsoSet = b == 0x0E ? iso_Kana : iso_Ascii;
      ++s.Read;
      continue;
    }
    if (b >= 0x80) {
      s.Stop = TCp932Converter::cs_Invalid;
      return s;
    }
    if (!InGl94(b) || FIsoSet == iso_Ascii) {
      // ASCII, a space or a control byte, whatever the set; a line end
      // returns to ASCII.
      if (s.Written == OutCap) {
        s.Stop = TCp932Converter::cs_OutputFull;
        return s;
      }
      if (b == '\n' || b == '\r') FIsoSet = iso_Ascii;
      Out[s.Written++] = b;
      ++s.Read;
      continue;
    }
    uint16_t code;
    size_t len = 1;
    if (FIsoSet == iso_Kana) {
      if (b > 0x5F) {
        s.Stop = TCp932Converter::cs_Invalid;
        return s;
      }
      code = static_cast<uint16_t>(b + 0x80);
    } else {
      len = 2;
      if (s.Read + 1 >= InLen) {
        s.Stop = TCp932Converter::cs_NeedInput;
        return s;
      }
      const unsigned char c = In[s.Read + 1];
      if (!InGl94(c)) {
        s.Stop = TCp932Converter::cs_Invalid;
        return s;
      }
      code = (FIsoSet == iso_X0212 ? FJis->X0212 : FJis->X0208)[(b - 0x21) * 94 + (c - 0x21)];
      if (code == TJisTable::kInvalid) {
        s.Stop = TCp932Converter::cs_Invalid;
        return s;
      }
    }
    if (!PutJis(code, Out, OutCap, s)) {
      s.Stop = TCp932Converter::cs_OutputFull;
      return s;
    }
    s.Read += len;
  }
  s.Stop = TCp932Converter::cs_Done;
  return s;
}

TCp932Converter::TStep TCp932Converter::Convert(const unsigned char* In, size_t InLen,
                                                 unsigned char* Out, size_t OutCap) {
  switch (FFrom) {
    case tenc_Utf16LE:
      return ConvertUtf16<false>(FTable, In, InLen, Out, OutCap);
    case tenc_Utf16BE:
      return ConvertUtf16<true>(FTable, In, InLen, Out, OutCap);
    case tenc_EucJp:
      return ConvertEucJp(In, InLen, Out, OutCap);
    case tenc_Iso2022Jp:
      return ConvertIso2022Jp(In, InLen, Out, OutCap);
    default:
      return ConvertUtf8(FTable, In, InLen, Out, OutCap);
  }
}

}  // namespace tamsel
