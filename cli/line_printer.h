// How tamsel-grep prints what it found, in grep's formats: a selected line as
// [FILE:][LINENO:]LINE, a context line with "-" for ":", with -o each match
// of a line on a line of its own, with -c [FILE:]COUNT, with -l and -L the
// file's name; with colour, grep's escape sequences around the name, the
// number, the separators and the matches (GREP_COLORS may change them).
//
// The parts of a line that match are found in memory by TMatchCORE on the
// line alone, leftmost-longest, the same pattern with the same dictionaries:
// a match that runs over a line end ("a\nb") has no part within the line, so
// its line is printed whole but nothing in it is highlighted, and -o prints
// nothing for it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/output.h"
#include "grep/aozora_notation.h"
#include "platform/text_encoding.h"
#include "regex/match/match_core.h"

namespace tamsel::cli {

// The escape sequences of grep's colours, by GREP_COLORS's names; an empty
// one leaves its part uncoloured.
struct TColors {
  std::string Match = "01;31";  // ms (and mt)
  std::string FileName = "35";  // fn
  std::string LineNo = "32";    // ln
  std::string Separator = "36";  // se
  bool EraseLine = true;         // "\33[K" after each sequence; ne turns it off

  // Defaults changed by a GREP_COLORS value ("ms=01;32:fn=34:ne"); unknown or
  // malformed entries are ignored, as grep does.
  static TColors FromGrepColors(const char* Value);
};

// Byte ranges [first, second) of the non-empty matches in a line, left to
// right: MatchEX on the line, then MatchEX_Inside from the end of each match;
// an empty match moves the next try one character on.
std::vector<std::pair<size_t, size_t>> LineMatches(TMatchCORE& Matcher, const std::string& Line);

// A line of a converted file as the file holds it, beside its code page 932
// text: every character of the one is a character of the other, in order.
struct TOriginalLine {
  const std::string* Bytes = nullptr;  // null: the file is code page 932
  TTextEncoding_t Encoding = tenc_Cp932;
  // Or, for a line read in Aozora Bunko's notation, the ※s that show the
  // characters their notes name (in UTF-8: code page 932 lacks them).
  const std::vector<TGaijiShown>* Gaiji = nullptr;
};

class TLinePrinter {
 public:
  TLinePrinter(bool Raw, bool LineNumbers, bool WithFileNames, const TColors* Colors)
      : FRaw(Raw), FLineNumbers(LineNumbers), FWithFileNames(WithFileNames), FColors(Colors) {}

  // -Z: a NUL byte ends each file name, instead of the separator after it
  // (or the line end after a name alone), so that any name can be read back.
  bool NullAfterName = false;

  // A line as the file holds it (code page 932), as it is printed.
  std::string ShownText(std::string_view Cp932) const;

  // A selected line (Separator ':') or a context line ('-'); Matches, if
  // given, are highlighted. Text is the line in code page 932, as searched;
  // what is printed comes from Original when there is one.
  // OffsetOf (-b): the file offset of a byte index of the line, printed
  // after the line number (of the line's start; with -o, of each match).
  using TOffsetOf = std::function<uint64_t(size_t)>;
  void Line(TFileOutput& Out, const std::string& Name, int64_t LineNo, const std::string& Text,
            char Separator, const std::vector<std::pair<size_t, size_t>>* Matches,
            const TOriginalLine& Original = {}, const TOffsetOf* OffsetOf = nullptr) const;
  // -o: every match of a selected line on a line of its own.
  void OnlyMatching(TFileOutput& Out, const std::string& Name, int64_t LineNo,
                    const std::string& Text,
                    const std::vector<std::pair<size_t, size_t>>& Matches,
                    const TOriginalLine& Original = {}, const TOffsetOf* OffsetOf = nullptr) const;
  void Count(TFileOutput& Out, const std::string& Name, int64_t Count) const;
  void FileName(TFileOutput& Out, const std::string& Name) const;
  // The "--" between context groups, coloured as a separator.
  std::string GroupSeparator() const;

 private:
  void Prefix(TFileOutput& Out, const std::string& Name, int64_t LineNo, char Separator,
              const TOffsetOf* OffsetOf = nullptr, size_t At = 0) const;
  void Colored(TFileOutput& Out, const std::string& Color, std::string_view Text) const;
  // The escape sequences around a coloured piece.
  void ColorOn(TFileOutput& Out, const std::string& Color) const;
  void ColorOff(TFileOutput& Out) const;
  // Bytes [From, To) of the code page 932 Text as printed: from Original's
  // same characters when there is one.
  std::string Shown(const std::string& Text, size_t From, size_t To,
                    const TOriginalLine& Original) const;

  bool FRaw;
  bool FLineNumbers;
  bool FWithFileNames;
  const TColors* FColors;  // null: no colour
};

}  // namespace tamsel::cli
