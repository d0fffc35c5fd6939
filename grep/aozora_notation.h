// The notation of Aozora Bunko texts, read as a reader reads it: one line of
// code page 932 text in, the line as read out, with a map from every byte
// read back to the stored bytes it comes from. Nothing here spans lines, so
// a file read through it has the same lines, with the same numbers.
//
// The rules, as the files explain them in their opening block:
// - ruby BASE《READING》: the reading is dropped (text), or replaces the base
//   (readings). ｜ marks where a base starts (五階｜立《だて》: 五階立 /
//   五階だて); without it the base is the run of kanji right before 《
//   (々 〆 ヶ 〇 ※ count as kanji), never reaching back into an earlier ruby.
// - annotations ［＃…］ are dropped, nested ［］ included; ※［＃…］ (a
//   character JIS X 0208 lacks) reads as the one character ※.
// - the repeat marks ／＼ and ／″＼ read as the two characters before them
//   (いろ／＼: いろいろ), the second form with the first of them voiced
//   (さま／″＼: さまざま).
// - broken notation (an unclosed 《 or ［＃, a ｜ that no ruby follows) reads
//   as it is stored.
//
// A file's layout: the header (the title lines and the block between two
// lines of hyphens that explains the symbols) and the footer (from the line
// that begins 底本：) are not the work's body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel {

// How a file's text is handed to the search.
enum TReadingMode_t {
  rdm_Stored,    // as the file stores it
  rdm_Text,      // the notation read: rubies' readings and annotations dropped
  rdm_Readings,  // the same, with each ruby's reading in place of its base
};

// The names the command line takes and shows: "stored", "text", "reading".
const char* ReadingModeName(TReadingMode_t Mode);

// The stored bytes [Begin, End) of the line that one byte read comes from.
// Every byte of a character read carries its character's span; a character
// that the notation makes (a repeated kana, ※ for ※［＃…］) carries the span
// of the notation that makes it.
struct TStoredSpan {
  uint32_t Begin = 0;
  uint32_t End = 0;
  bool operator==(const TStoredSpan&) const = default;
};

// The stored line read under Mode (rdm_Stored: unchanged) into Out; with Map,
// one span per byte of Out. Lines longer than 4 GiB are not mapped.
void AozoraReadLine(std::string_view Stored, TReadingMode_t Mode, std::string& Out,
                    std::vector<TStoredSpan>* Map = nullptr);
std::string AozoraReadLine(std::string_view Stored, TReadingMode_t Mode,
                           std::vector<TStoredSpan>* Map = nullptr);

// The stored line read under Mode, appended to Out (no map): for a reader
// that reads many lines into one buffer.
void AppendAozoraLine(std::string_view Stored, TReadingMode_t Mode, std::string& Out);

// The stored bytes that the read bytes [Begin, End) of a line come from, by
// its map: from the first's start to the last's end (Begin < End <= size).
TStoredSpan StoredSpanOf(const std::vector<TStoredSpan>& Map, size_t Begin, size_t End);

// The character that the note ［＃…］ of a ※ names, in UTF-8: by its JIS X
// 0213 plane-row-cell (「木＋世」、第3水準1-85-56) or by its code point
// (U+6798); empty when the note names none the C library knows.
std::string AozoraGaijiUtf8(std::string_view Note);

// A ※ of a line read whose note names its character, which is shown in its
// place while the search sees the ※.
struct TGaijiShown {
  size_t At = 0;     // the ※'s first byte in the line read
  std::string Utf8;  // the character shown
  bool operator==(const TGaijiShown&) const = default;
};

// The ※s of a line read (Read, with its Map from AozoraReadLine of Stored)
// whose notes name their characters, in order.
std::vector<TGaijiShown> AozoraGaijiShown(std::string_view Read, const std::vector<TStoredSpan>& Map,
                                          std::string_view Stored);
// The same for the stored line read under Mode; cheap for a line without a
// ※［＃ (most lines), which has none.
std::vector<TGaijiShown> AozoraGaijiShown(std::string_view Stored, TReadingMode_t Mode);

// Whether the stored line may hold a ※ with its note (※［＃): only such a
// line shows a character other than the one the search sees.
bool MayHoldGaijiNote(std::string_view Stored);

// The bytes [From, To) of a line read (character boundaries; To past the end
// means the end) in UTF-8 as shown: each ※ of Gaiji among them shows its
// character.
std::string AozoraShownUtf8(std::string_view Read, const std::vector<TGaijiShown>& Gaiji,
                            size_t From = 0, size_t To = std::string_view::npos);
// A line read (Read, with its Map from AozoraReadLine of Stored) in UTF-8
// as it is shown.
std::string AozoraShownUtf8(std::string_view Read, const std::vector<TStoredSpan>& Map,
                            std::string_view Stored);

// Whether reading can make the character C (its code page 932 bytes) where
// the stored line does not hold it: the voiced kana that ／″＼ makes of the
// kana it repeats. Every other character read is one the stored line holds.
bool AozoraMakesCharacter(std::string_view C);

// Whether the stored line read as text (rdm_Text) holds Needle (stored
// bytes holding no character of the notation, AozoraNotationFree): found
// without reading the line where the notation allows; af_Unsure where a
// repeat mark makes characters that may hold it (the line must be read).
enum TAozoraFind { af_No, af_Yes, af_Unsure };
TAozoraFind AozoraTextFind(std::string_view Stored, std::string_view Needle);
// Whether the stored bytes S hold no character of the notation.
bool AozoraNotationFree(std::string_view S);

// Whether the line holds anything of the notation (《 》 ｜ ［＃ ／＼ ※):
// a line without reads as itself.
bool HasAozoraNotation(std::string_view Stored);

// The first byte in [P, E) where a character of the notation may start
// (whether one does depends on the bytes before it), or E: for a reader
// that skips the lines without notation.
const unsigned char* NextAozoraCandidate(const unsigned char* P, const unsigned char* E);

// The parts of a file: lines 1 to HeaderLines are the header, lines from
// FooterLine on the footer (0: none); the body lies between.
struct TAozoraLayout {
  int64_t HeaderLines = 0;
  int64_t FooterLine = 0;
  bool InBody(int64_t LineNo) const {
    return LineNo > HeaderLines && (FooterLine == 0 || LineNo < FooterLine);
  }
  // The lines of the body of a file of Lines lines.
  int64_t BodyLines(int64_t Lines) const;
};

// The header is looked for this far into a file: its first line of hyphens
// among the first kAozoraHeaderStart lines, its second among the first
// kAozoraHeaderLines.
constexpr int64_t kAozoraHeaderStart = 30;
constexpr int64_t kAozoraHeaderLines = 200;

// A line of ten or more hyphens (trailing blanks allowed): the rules that
// open and close the header's block.
bool IsAozoraRule(std::string_view Line);
// The line that begins the footer: it starts with 底本：.
bool IsAozoraFooterStart(std::string_view Line);

// Learns a file's layout, and whether it is in the notation, from its stored
// lines fed in order (the header's end is known once the block's second rule
// is fed; it is never looked for past kAozoraHeaderLines).
class TAozoraLayoutScan {
 public:
  void Feed(std::string_view Line);
  const TAozoraLayout& Layout() const { return FLayout; }
  // Whether the header has been decided: found, or no longer looked for.
  bool HeaderDecided() const { return FHeaderDecided; }
  // The file is in the notation: it has the header's block, or rubies
  // together with a footer.
  bool InNotation() const { return FLayout.HeaderLines > 0 || (FRubies && FLayout.FooterLine > 0); }
  int64_t Lines() const { return FLines; }

 private:
  TAozoraLayout FLayout;
  int64_t FLines = 0;
  int64_t FFirstRule = 0;
  bool FHeaderDecided = false;
  bool FRubies = false;
};

}  // namespace tamsel
