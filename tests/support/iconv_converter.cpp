/*
 * Converts text to code page 932 through iconv, the reference the table converter is checked
 * against, and encodes UTF-8 fixtures for other encodings. Convert resumes iconv past each
 * unconvertible character after writing the replacement pair, and uses CharLength to tell such a
 * character from malformed bytes.
 */
#include "tests/support/iconv_converter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace tamsel::test {

std::string IconvEncoded(const std::string& Utf8, const char* To) {
  iconv_t cd = iconv_open(To, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << To;
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  // The buffer is sized to four bytes per input byte plus 16, and the unused tail is cut off after
  // the flush.
  std::string out(Utf8.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(Utf8.data());
  size_t srcLeft = Utf8.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  EXPECT_NE(iconv(cd, &src, &srcLeft, &dst, &dstLeft), static_cast<size_t>(-1)) << To;
  // The call with null input flushes the shift state, so a stateful result such as ISO-2022-JP
  // ends with its closing sequence.
  EXPECT_NE(iconv(cd, nullptr, nullptr, &dst, &dstLeft), static_cast<size_t>(-1)) << To;
  iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return out;
}

TIconvCp932Converter::TIconvCp932Converter(TTextEncoding_t From)
    : FFrom(From), FConv(iconv_open("CP932", EncodingName(From))) {
  if (FConv == reinterpret_cast<iconv_t>(-1)) {
    throw EConvertError(std::string("iconv cannot convert from ") + EncodingName(From));
  }
}

TIconvCp932Converter::~TIconvCp932Converter() { iconv_close(FConv); }

size_t TIconvCp932Converter::CharLength(const unsigned char* In, size_t Avail) const {
  if (FFrom == tenc_Utf8) {
    return Utf8SequenceLength(std::string_view(reinterpret_cast<const char*>(In), Avail));
  }
  if (Avail < 2) return 0;
  const bool le = FFrom == tenc_Utf16LE;
  auto unit = [&](size_t i) {
    return static_cast<unsigned>(le ? In[i] | In[i + 1] << 8 : In[i] << 8 | In[i + 1]);
  };
  const unsigned u = unit(0);
  // A lone low surrogate, such as UTF-16LE bytes 00 DC, or a high surrogate not followed by a low
  // one, is no character, so 0 makes Convert stop with cs_Invalid.
  if (u >= 0xDC00 && u <= 0xDFFF) return 0;
  if (u < 0xD800 || u > 0xDBFF) return 2;
  if (Avail < 4) return 0;
  const unsigned v = unit(2);
  return v >= 0xDC00 && v <= 0xDFFF ? 4 : 0;
}

// One iconv call over all the input; a character iconv cannot convert is
// written as 〓 when it is a character of the encoding, else the end.
TCp932Converter::TStep TIconvCp932Converter::Convert(const unsigned char* In, size_t InLen,
                                                      unsigned char* Out, size_t OutCap) {
  TCp932Converter::TStep step;
  // Resets the conversion state so that a shift state left by an earlier call does not carry into
  // this one.
  iconv(FConv, nullptr, nullptr, nullptr, nullptr);
  while (step.Read < InLen) {
    char* src = const_cast<char*>(reinterpret_cast<const char*>(In + step.Read));
    size_t srcLeft = InLen - step.Read;
    char* dst = reinterpret_cast<char*>(Out + step.Written);
    size_t dstLeft = OutCap - step.Written;
    const size_t r = iconv(FConv, &src, &srcLeft, &dst, &dstLeft);
    const int err = errno;
    step.Read = InLen - srcLeft;
    step.Written = OutCap - dstLeft;
    if (r != static_cast<size_t>(-1)) break;
    if (err == E2BIG) {
      step.Stop = TCp932Converter::cs_OutputFull;
      return step;
    }
    if (err == EINVAL) {
      step.Stop = TCp932Converter::cs_NeedInput;
      return step;
    }
    // Any other failure means iconv met a sequence it would not convert: a whole character of the
    // source encoding is replaced and skipped, while malformed bytes end the step.
    const size_t n = CharLength(In + step.Read, InLen - step.Read);
    if (n == 0) {
      step.Stop = TCp932Converter::cs_Invalid;
      return step;
    }
    // Both replacement bytes must fit, else the step stops as full without consuming the
    // character.
    if (OutCap - step.Written < 2) {
      step.Stop = TCp932Converter::cs_OutputFull;
      return step;
    }
    if (step.Replaced == 0) step.FirstReplacedAt = step.Written;
    ++step.Replaced;
    Out[step.Written++] = kReplacementLead;
    Out[step.Written++] = kReplacementTrail;
    step.Read += n;
  }
  step.Stop = TCp932Converter::cs_Done;
  return step;
}

}  // namespace tamsel::test
