// UTF-8 text in another encoding by the C library's own encoder, for
// fixtures in the older Japanese encodings.
#pragma once

#include <string>

namespace tamsel::test {

// Utf8 in To (an iconv name: "EUC-JP-MS", "ISO-2022-JP", ...); a failure
// fails the test that asked.
std::string IconvEncoded(const std::string& Utf8, const char* To);

}  // namespace tamsel::test
