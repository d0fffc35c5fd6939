// The encodings a text file may be in, how a file's encoding is recognised,
// and a UTF-8 check that takes the text in pieces. The library reads every
// file as code page 932; a file in another encoding is converted on the way
// in (grep/text_source.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tamsel {

enum TTextEncoding_t {
  tenc_Auto,  // recognised when the file is opened
  tenc_Cp932,
  tenc_Utf8,
  tenc_Utf16LE,
  tenc_Utf16BE,
  tenc_EucJp,      // EUC-JP, with code page 932's extensions (as EUC-JP-MS)
  tenc_Iso2022Jp,  // ISO-2022-JP (mail), with JIS X 0212 and half-width kana
};

// Every encoding a file may be read in, in the order they are offered.
constexpr TTextEncoding_t kTextEncodings[] = {tenc_Auto,    tenc_Cp932,   tenc_Utf8,
                                              tenc_Utf16LE, tenc_Utf16BE, tenc_EucJp,
                                              tenc_Iso2022Jp};

// "auto", "cp932", "utf-8", "utf-16le", "utf-16be", "euc-jp", "iso-2022-jp":
// the names the command line takes (any case; "utf8", "sjis", "shift_jis",
// "eucjp", "euc-jp-ms", "cp51932", "iso2022jp" and "jis" are taken too).
std::optional<TTextEncoding_t> EncodingFromName(std::string_view Name);
// The name shown to the user: "CP932", "UTF-8", "UTF-16LE", "UTF-16BE",
// "EUC-JP", "ISO-2022-JP" ("auto").
const char* EncodingName(TTextEncoding_t Encoding);

// The encoding a byte-order mark at the start of Head names (UTF-8, UTF-16
// LE or BE), and the mark's length; tenc_Auto and 0 for none. Head must hold
// the file's first three bytes, or the whole file when it is shorter.
TTextEncoding_t EncodingOfBom(std::string_view Head, size_t& BomLength);

// The length a UTF-8 sequence starting with Lead has, 0 when no sequence
// starts so (a continuation byte, 0xC0, 0xC1, 0xF5 and above).
size_t Utf8LengthOfLead(unsigned char Lead);

// The length of the well-formed UTF-8 sequence at the start of S, or 0 when
// it is not one (a stray continuation byte, a truncated sequence, an overlong
// form, a surrogate, a code point above U+10FFFF). S must not be empty.
size_t Utf8SequenceLength(std::string_view S);

// Checks text piece by piece for UTF-8; a sequence may be cut between pieces.
// Stops at the first byte that cannot be UTF-8. Optionally counts, in the
// same pass, the characters that code page 932 cannot hold: those that
// TCp932Converter writes as 〓.
class TUtf8Check {
 public:
  explicit TUtf8Check(bool CountUnheld = false);

  // False once a byte is found that is not UTF-8 (in this piece or before).
  bool Feed(const unsigned char* P, size_t N);
  // The end of the text: a sequence cut off by it is not UTF-8.
  bool Finish();

  bool Valid() const { return !FBad; }
  // Offset of the first byte of the first sequence that is not UTF-8.
  uint64_t BadOffset() const { return FBadAt; }
  // Whether a well-formed sequence of more than one byte came before it.
  bool SawMultibyte() const { return FMultibyte; }
  // When counting: the characters before the first bad byte that code page
  // 932 cannot hold, and the offset of the first of them (0 when none).
  uint64_t Unheld() const { return FUnheld; }
  uint64_t FirstUnheldAt() const { return FFirstUnheldAt; }
  // The bytes at the end of what was fed that start a sequence the next
  // piece must complete.
  size_t Pending() const { return FCarryLen; }
  const unsigned char* PendingBytes() const { return FCarry; }

 private:
  // Checks P[0, N), which starts at a character, sequence by sequence.
  bool CheckSequence(const unsigned char* P, size_t N, uint64_t At);
  // Checks a prefix of P[0, N) in wide blocks; returns where it stopped, at
  // a character, for CheckSequence to go on from.
  size_t CheckBlocks(const unsigned char* P, size_t N, uint64_t At);
  void CountUnheld(const unsigned char* Lead, uint64_t At);

  const uint64_t* FHeld = nullptr;  // the bitmap of held characters, when counting
  uint64_t FOffset = 0;             // bytes fed
  unsigned char FCarry[4] = {};
  size_t FCarryLen = 0;  // the start of a sequence that the last piece cut
  bool FBad = false;
  uint64_t FBadAt = 0;
  bool FMultibyte = false;
  uint64_t FUnheld = 0;
  uint64_t FFirstUnheldAt = 0;
};

// Checks a sample of text piece by piece for the older Japanese encodings:
// whether it is EUC-JP in form (and holds one of its characters), and
// whether it is 7-bit text that escapes into one of ISO-2022-JP's sets.
class TJapaneseLegacyCheck {
 public:
  void Feed(const unsigned char* P, size_t N);
  // The end of the text: a character cut off by it is not EUC-JP.
  void Finish();
  // EUC-JP in form from the start, with a character of two or three bytes.
  // Japanese text in code page 932 is not: its kana and most kanji have
  // lead bytes (0x81-0x9F) that EUC-JP never holds.
  bool EucJp() const { return !FEucBad && FEucChars > 0; }
  // No byte above 0x7F, and an escape to JIS X 0208, JIS X 0212 or kana.
  bool Iso2022Jp() const { return !FHigh && FEscape; }
  // Whether a byte above 0x7F has been fed, and the offset of the first.
  bool SawHigh() const { return FHigh; }
  uint64_t FirstHighAt() const { return FFirstHighAt; }

 private:
  uint64_t FOffset = 0;
  bool FHigh = false;
  uint64_t FFirstHighAt = 0;
  bool FEucBad = false;
  uint64_t FEucChars = 0;
  unsigned char FEucLead = 0;  // the first byte of a character not yet whole
  size_t FEucNeed = 0;         // the bytes it still needs
  bool FEscape = false;
  unsigned char FLast[3] = {};  // the last bytes fed, for an escape cut between pieces
};

}  // namespace tamsel
