// Code page 932 (Shift-JIS as Windows defines it): the lead-byte test and the
// one conversion module between the library's code page 932 bytes and UTF-8.
//
// Japanese literals stay readable in the UTF-8 source and are converted where
// they are defined (messages, the fuzzy dictionary); the window and the
// command line convert at their edges.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"

namespace tamsel {

// True for the lead bytes of code page 932: 0x81-0x9F and 0xE0-0xFC.
constexpr bool IsDBCSLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// A text that cannot be converted; the message is in code page 932.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// UTF-8 to code page 932. A character that code page 932 cannot hold raises
// EConvertError naming the character (U+XXXX) and its byte; bytes that are
// not UTF-8 (a stray or truncated sequence, an overlong form, a surrogate)
// raise it naming the first such byte.
//
// A few characters convert to the code of a look-alike, which converts back
// to another character: U+00A5 (yen sign) to 0x5C, U+203E (overline) to 0x7E,
// U+00AC (not sign) to 0x81CA and six more; the conversion passes them as
// iconv does, and a caller that must not take them for the look-alike checks
// what the code converts back to.
std::string Utf8ToCp932(std::string_view utf8);

// Code page 932 to UTF-8. Strict: a byte sequence that is not code page 932
// raises EConvertError. Lenient: each such byte becomes U+FFFD, so that any
// line of any file can be shown.
std::string Cp932ToUtf8(std::string_view cp932, bool lenient = false);

// Every code of code page 932 that converts to the same character as Code
// (a WChar: lead byte * 256 + trail byte, or the single byte), ascending and
// Code among them; empty when Code is the only one. Code page 932 holds some
// characters twice or three times (the NEC and IBM extensions: U+2252 is
// 0x81E0 and 0x8790, U+7E8A 0xED40 and 0xFA5C); the table is derived from
// the conversion itself, once.
const std::vector<uint16_t>& Cp932Equivalents(uint16_t Code);

// Shorthand for literals in the source: Cp932("日本語"). Throws like
// Utf8ToCp932, which for the library's own literals means a build mistake.
inline std::string Cp932(std::string_view utf8) { return Utf8ToCp932(utf8); }

}  // namespace tamsel
