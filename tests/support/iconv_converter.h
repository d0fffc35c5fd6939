// The conversion to code page 932 done by iconv itself, piece by piece, with
// the same contract as TCp932Converter::Convert: the reference the table
// converter is checked against.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <string>

#include "platform/cp932.h"
#include "platform/text_encoding.h"

namespace tamsel::test {

// UTF-8 text in another encoding (an iconv name: "EUC-JP-MS",
// "ISO-2022-JP", ...), by the C library's own encoder; a failure fails the
// test that asked.
std::string IconvEncoded(const std::string& Utf8, const char* To);

class TIconvCp932Converter {
 public:
  explicit TIconvCp932Converter(TTextEncoding_t From);
  ~TIconvCp932Converter();
  TIconvCp932Converter(const TIconvCp932Converter&) = delete;
  TIconvCp932Converter& operator=(const TIconvCp932Converter&) = delete;

  TCp932Converter::TStep Convert(const unsigned char* In, size_t InLen, unsigned char* Out,
                                 size_t OutCap);

 private:
  // The length of the character at In, 0 when it is not one.
  size_t CharLength(const unsigned char* In, size_t Avail) const;

  TTextEncoding_t FFrom;
  iconv_t FConv;
};

}  // namespace tamsel::test
