// TTextLines: the loaded file's lines as the window uses them, that is only
// their number. It splits the file exactly as TStringList::LoadFromFile does
// (CR LF, LF and a lone CR each end a line, a last line without a line end
// counts, the text ends at its first NUL byte) and fails the same way, but
// reads the file in blocks and keeps no line, so a file of millions of lines
// loads in a fraction of a second and in little memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "grep/aozora_notation.h"
#include "grep/file_bytes.h"
#include "grep/text_source.h"

namespace tamsel {

class TTextLines {
 public:
  int64_t Count() const { return FCount; }
  // How the file was read: its encoding, characters read as 〓.
  const TTextSourceInfo& Info() const { return FInfo; }
  // Whether the file is written in Aozora Bunko's notation (its opening
  // block, or rubies together with a 底本： footer), and where its header
  // and footer lie.
  bool InNotation() const { return FInNotation; }
  const TAozoraLayout& Layout() const { return FLayout; }

  // Replaces the count by the file's, read in Encoding (tenc_Auto:
  // recognised) and converted as the grep's readers convert it, so both count
  // the same lines. An unopenable file raises EInOutError with the system's
  // words, a failed read the stream's error, text not valid in the encoding
  // EInvalidText; each leaves the count unchanged.
  void LoadFromFile(const std::string& Path, TTextEncoding_t Encoding = tenc_Auto);

 private:
  int64_t FCount = 0;
  TTextSourceInfo FInfo;
  bool FInNotation = false;
  TAozoraLayout FLayout;
};

// Watches text fed in pieces for a line that begins 底本：, the start of an
// Aozora Bunko footer.
class TFooterWatch {
 public:
  void Feed(const char* Text, size_t Size);
  bool Found() const { return FFound; }

 private:
  bool FFound = false;
  uint64_t FFed = 0;  // bytes fed before the current piece
  std::string FTail;  // the last bytes fed, for a start cut between pieces
};

// Hands the lines of text fed in pieces to a layout scan, split as
// TLineCounter splits them.
class TLineSplitter {
 public:
  explicit TLineSplitter(TAozoraLayoutScan& Scan) : FScan(Scan) {}
  void Feed(const char* Text, size_t Size);
  // The end of the text: a last line without a line end.
  void Finish();

 private:
  TAozoraLayoutScan& FScan;
  std::string FLine;  // the line begun in an earlier piece
  bool FOpen = false;
  bool FAfterCR = false;  // the last piece ended with a CR
  bool FEnded = false;    // a NUL ended the text
};

// Counts lines over text fed in pieces, with the splitting above; the pieces
// may cut a CR LF in two.
class TLineCounter {
 public:
  void Feed(const char* Text, size_t Size);
  // The number of lines of everything fed so far.
  int64_t Lines() const { return FCounter.Lines(); }

 private:
  TTextLineCounter FCounter;  // the lines before the NUL, as the readers count them
  bool FEndedByNul = false;   // the text ended at a NUL; what follows is ignored
};

}  // namespace tamsel
