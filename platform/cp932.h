// Code page 932 (Shift-JIS as Windows defines it): the lead-byte test and the
// one conversion module between the library's code page 932 bytes and UTF-8.
//
// Japanese literals stay readable in the UTF-8 source and are converted where
// they are defined (messages, the fuzzy dictionary); the window and the
// command line convert at their edges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"
#include "platform/text_encoding.h"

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

// The code page 932 code the conversion gives Ch (one byte, or lead byte *
// 256 + trail byte), or none when code page 932 cannot hold it. Look-alikes
// included: U+00A5 gives 0x5C.
std::optional<uint16_t> Cp932CodeOf(char32_t Ch);

// Every character whose conversion gives Code, ascending: 0x5C comes from
// U+005C and U+00A5, 0x82A0 from U+3042 alone, a code that is no character
// from none.
std::vector<char32_t> Cp932SourcesOf(uint16_t Code);

// The character that stands for one that code page 932 cannot hold when a
// file is read: 〓 (U+3013, 0x81AC).
constexpr unsigned char kReplacementLead = 0x81;
constexpr unsigned char kReplacementTrail = 0xAC;

struct TCp932Table;
struct TJisTable;

// Converts text in UTF-8, UTF-16 (LE, BE), EUC-JP or ISO-2022-JP to code
// page 932 piece by piece, as a file is read: whole characters only, a character cut by the end of
// the input left for the next call. A character code page 932 cannot hold
// becomes one 〓 and is counted; input that is not text in the encoding
// stops the conversion at its first byte.
//
// The codes are those iconv gives, looked up in a table built from it once;
// iconv is not called per piece. Two differences from iconv, both for the
// reader's sake: the tag characters U+E0000-U+E007F, which iconv drops
// without a word, become 〓 like every other character above U+FFFF; and a
// sequence cut by the end of the input is reported as iconv reports it
// (cs_NeedInput also for the start of a form that cannot be completed to a
// character, such as 0xF5, so that the verdict comes with the next byte).
// With no room left at all, a four- to six-byte form beyond U+10FFFF is
// cs_Invalid here where iconv says cs_OutputFull: the same byte either way.
class TCp932Converter {
 public:
  explicit TCp932Converter(TTextEncoding_t From);
  ~TCp932Converter();
  TCp932Converter(const TCp932Converter&) = delete;
  TCp932Converter& operator=(const TCp932Converter&) = delete;

  enum TStop_t {
    cs_Done,        // all the input was converted
    cs_NeedInput,   // the input ends inside a character
    cs_OutputFull,  // the next character does not fit
    cs_Invalid,     // the input at Read is not text in the encoding
  };
  struct TStep {
    size_t Read = 0;     // input bytes converted
    size_t Written = 0;  // output bytes
    size_t Replaced = 0;         // characters written as 〓
    size_t FirstReplacedAt = 0;  // the output offset of the first of them
    TStop_t Stop = cs_Done;
  };
  TStep Convert(const unsigned char* In, size_t InLen, unsigned char* Out, size_t OutCap);

  // ISO-2022-JP keeps the character set its escapes chose from one piece to
  // the next; a line end returns it to ASCII, so that each line reads on
  // its own. An escape cut by the end of the input waits for the next.
  enum TIsoSet_t { iso_Ascii, iso_Kana, iso_X0208, iso_X0212 };

 private:
  TStep ConvertEucJp(const unsigned char* In, size_t InLen, unsigned char* Out, size_t OutCap);
  TStep ConvertIso2022Jp(const unsigned char* In, size_t InLen, unsigned char* Out,
                         size_t OutCap);

  TTextEncoding_t FFrom;
  const TCp932Table& FTable;
  const TJisTable* FJis = nullptr;
  TIsoSet_t FIsoSet = iso_Ascii;
};

// UTF-16 to UTF-8, for showing a line of a UTF-16 file; a unit that is no
// character (a lone surrogate) becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view Utf16, bool BigEndian);

// Shorthand for literals in the source: Cp932("日本語"). Throws like
// Utf8ToCp932, which for the library's own literals means a build mistake.
inline std::string Cp932(std::string_view utf8) { return Utf8ToCp932(utf8); }

}  // namespace tamsel
