/*
 * Encodes UTF-8 text into another encoding with one iconv call and a flush, failing the calling
 * test through gtest expectations rather than throwing.
 */
#include "tests/support/iconv_encoded.h"

#include <gtest/gtest.h>
#include <iconv.h>

namespace tamsel::test {

std::string IconvEncoded(const std::string& Utf8, const char* To) {
  iconv_t cd = iconv_open(To, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << To;
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(Utf8.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(Utf8.data());
  size_t srcLeft = Utf8.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  EXPECT_NE(iconv(cd, &src, &srcLeft, &dst, &dstLeft), static_cast<size_t>(-1)) << To;
  // Flushing with null input writes any closing shift sequence a stateful encoding needs.
  EXPECT_NE(iconv(cd, nullptr, nullptr, &dst, &dstLeft), static_cast<size_t>(-1)) << To;
  iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return out;
}

}  // namespace tamsel::test
