// TNotationReader: a stage between a file's code page 932 text and its
// reader that hands out each line as read (grep/aozora_notation.h), with its
// line end exactly as stored, so that the lines and their numbers stay the
// file's. It learns the file's layout on the way: the header is decided
// before the first line is handed out (the first lines are held until then,
// a bounded number), the footer once its first line has been read.
//
// Memory: one line, the text pulled but not yet read, and the header's
// lines while they are held; not the file.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "grep/aozora_notation.h"
#include "grep/open_file.h"
#include "grep/text_source.h"
#include "platform/text_encoding.h"

namespace tamsel {

class TNotationReader {
 public:
  // Pull reads up to N bytes of the stored text into D, 0 at its end.
  // FromFileStart: the text starts at the file's first line, where the
  // header is looked for.
  using TPull = std::function<size_t(unsigned char* D, size_t N)>;
  // Filter: see TTextReadOptions::NotationFilter.
  TNotationReader(TReadingMode_t Mode, bool FromFileStart, TPull Pull,
                  std::vector<std::string> Filter = {});

  // The search wants the text of the lines that match, and no other (it
  // counts or lists them): a line that cannot match is handed out as its
  // line end alone, and one that holds, outside the notation, a filter
  // needle that is a match by itself (Matches, one flag per needle) as that
  // needle alone. Line numbers stay the file's. Only with a filter.
  void HandOutMatchesOnly(const std::vector<bool>& Matches);

  // Up to N bytes of the text as read into D; 0 only at its end.
  size_t Read(unsigned char* D, size_t N);
  // Whether the text as read has ended.
  bool AtEnd();

  // The layout learned so far: the header's end is known before the first
  // read returns; the footer's line once the reads have reached it.
  TAozoraLayout Layout() const;

  // Keeps, from the first read on, the stored lines that may hold a ※ with
  // its note (MayHoldGaijiNote) that the reads hand out as read, for
  // GaijiLine: where a line is shown, such a ※ shows the character its note
  // names. Lines past the footer's first are not kept.
  void KeepGaijiLines() {
    FKeepGaiji = true;
    FMatchesOnly = false;
  }
  // Line LineNo of the text (the first = 1) as stored, when it was kept;
  // empty otherwise. Lines are asked for in order: those before LineNo are
  // dropped.
  std::string GaijiLine(int64_t LineNo);
  // The lines before LineNo will not be asked for.
  void ReleaseLinesBefore(int64_t LineNo);

 private:
  bool PullMore();
  bool TakeLine(std::string& Line, std::string& End);
  void Queue(const std::string& Line, const std::string& End);
  // Appends the stored line as read to FOut; AfterCR: the byte handed out
  // before it is a lone CR; EndIsLF: its own line end is an LF alone.
  void AppendRead(std::string_view Line, bool AfterCR, bool EndIsLF);
  bool Produce();
  void ProduceLines(const unsigned char* B, const unsigned char* Last);
  // The output: FOut's bytes [From, FOut.size()), or FIn's [From, To).
  void HandOutOwn(size_t From);
  void HandOutStored(const unsigned char* From, const unsigned char* To);

  // The filter's needles, each as the characters a stored line must hold
  // for the needle to be read in it, and the one looked for first.
  struct TNeedleChars {
    std::vector<std::string> Chars;
    std::string Key;
    const unsigned char* Next = nullptr;  // the next place Key may stand
  };
  void MakeNeedles(const std::vector<std::string>& Filter);
  void ChooseKeys(const unsigned char* B, const unsigned char* Last);
  bool FKeysChosen = false;
  // The lines [B, Last) looked at in one pass, sixteen bytes a step, for the
  // needles' N characters (each a bit) and the line ends; each line that
  // holds all of one needle's is read, if it holds notation.
  // Chars and Masks: the characters looked for and each needle's bits;
  // Sure: a line that holds a needle's bits holds all its characters.
  template <size_t N>
  void ProduceMarkedLines(const unsigned char* B, const unsigned char* Last,
                          const std::vector<std::string>& Chars, const std::vector<uint32_t>& Masks,
                          bool Sure);
  // The same with HandOutMatchesOnly: the lines go into FOut, each that
  // cannot match as its line end (an LF) alone. The lines without a key are
  // passed over many bytes a step, counted.
  void ProduceMatchesOnly(const unsigned char* B, const unsigned char* Last);
  // With HandOutMatchesOnly: the stored line [Ls, Le) that may match,
  // appended to FOut as read, or as a needle that it holds as read.
  void AppendMatchOnly(const unsigned char* Ls, const unsigned char* Le);
  char LastOut() const { return FOut.empty() ? FLastOut : FOut.back(); }
  // A stored line [Ls, Le) of number LineNo, to be read.
  void ReadStoredLine(const unsigned char* B, const unsigned char*& Done, const unsigned char* Ls,
                      const unsigned char* Le, int64_t LineNo);
  static constexpr size_t kMaskChars = 8;
  std::vector<std::string> FMaskChars;  // the characters the bits stand for
  std::vector<uint32_t> FNeedleMasks;   // per needle, the bits of its characters
  // Sure: a line that holds a needle's bits holds all its characters.
  bool FMaskCoversAll = true;
  // HandOutMatchesOnly: the needles' keys, and the needles that match by
  // themselves, read as text.
  bool FMatchesOnly = false;
  std::vector<std::string> FKeyChars;
  std::vector<std::string> FWholeNeedles;
  std::vector<std::string> FFilter;
  const unsigned char* NextKey(const unsigned char* P, const unsigned char* E);
  bool MayMatch(std::string_view Line) const;

  TReadingMode_t FMode;
  TPull FPull;
  std::vector<TNeedleChars> FNeedles;  // empty: every line may match
  TAozoraLayoutScan FScan;  // of the first lines, for the header
  bool FHeaderDone;
  // Lines handed on (counted until the footer is found).
  int64_t FLines = 0;
  int64_t FFooterLine = 0;

  std::vector<unsigned char> FIn;  // stored text pulled, from FInPos to FInLen
  size_t FInPos = 0;
  size_t FInLen = 0;
  bool FInEnded = false;

  std::string FLine, FEnd;  // the line being taken, and its line end
  std::deque<std::pair<std::string, std::string>> FHeld;  // lines held until the header is known
  // The text as read, ready to hand out: pieces of FOut (lines read) and of
  // FIn (lines that read as stored, passed without a copy).
  struct TPiece {
    bool Own;
    size_t Begin, End;
  };
  std::vector<TPiece> FPieces;
  size_t FPiece = 0;        // the next piece to hand out
  std::string FOut;
  char FLastOut = 0;        // the last byte handed out before the pieces

  bool FKeepGaiji = false;
  std::deque<std::pair<int64_t, std::string>> FGaijiLines;  // kept: number, stored line
};

// Whether the file is in the notation, and its layout: its stored lines
// (read as Options say, Notation aside) fed to a scan, in constant memory
// but for the longest line. Lines() is the file's line count. Raises what
// the reader raises.
TAozoraLayoutScan ScanAozoraFile(const std::string& FileName, TTextReadOptions Options = {});


}  // namespace tamsel
