// TLineIndex: the text of a file's lines by number, read from the file when
// asked, so that a list of a million hits keeps their numbers and not their
// lines. Lines are split as the file grep's reader splits them (CR LF, LF
// and a lone CR end a line; a last line needs no line end; NUL bytes read as
// spaces), so the number of a reported line finds that line.
//
// A file in UTF-8 or UTF-16 is split by its own line ends and each line
// converted to code page 932 as the grep's reader converts it (a character
// code page 932 lacks reads as 〓), so the lines are those the search numbered.
//
// It remembers where every kStep-th line starts, learnt as far as a request
// has needed, so a line is found by one jump and a scan of at most kStep
// lines, and a whole pass in line order reads the file once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "platform/text_encoding.h"

namespace tamsel {

class TLineIndex {
 public:
  // Opens the file, read in Encoding (not tenc_Auto: as the search read it);
  // EFileNotFound with the system's words if it cannot.
  explicit TLineIndex(const std::string& FileName, TTextEncoding_t Encoding = tenc_Cp932);
  ~TLineIndex();
  TLineIndex(const TLineIndex&) = delete;
  TLineIndex& operator=(const TLineIndex&) = delete;

  // Line LineNo (1-based) without its line end; empty past the end of the
  // file. A read error raises EInOutError.
  std::string Line(int64_t LineNo);

  // Calls Visit with each of the lines numbered in LineNos (ascending,
  // repeats allowed) in one pass over the file.
  void ForEach(const std::vector<int64_t>& LineNos,
               const std::function<void(int64_t LineNo, const std::string& Line)>& Visit);

  static constexpr int64_t kStep = 256;

 private:
  // Reads [Offset, Offset + Size) into FBlock; false at the end of the file.
  bool ReadBlock(uint64_t Offset);
  // From the start of line From at Offset, moves to the start of line To
  // (To >= From), noting the checkpoints passed; false past the end.
  bool Skip(int64_t From, uint64_t& Offset, int64_t To);
  // The line starting at Offset; Offset moves to the next line's start.
  std::string TakeLine(uint64_t& Offset);
  // Past the line starting at Offset, appending its bytes to Line if given.
  void PassLine(uint64_t& Offset, std::string* Line);
  // The first line end (LF or CR, a whole unit) in [P, End), or End.
  const char* LineEnd(const char* P, const char* End) const;
  bool IsUnit(const char* P, char C) const;
  // The offset of the start of LineNo, learning checkpoints on the way;
  // false past the end.
  bool Seek(int64_t LineNo, uint64_t& Offset);

  std::string FFileName;
  int FFile = -1;
  TTextEncoding_t FEncoding;
  size_t FUnit = 1;  // bytes per code unit: 2 in UTF-16
  std::unique_ptr<TCp932Converter> FConverter;  // null for code page 932
  std::vector<uint64_t> FCheckpoints;  // the start of line 1 + k * kStep
  std::vector<char> FBlock;
  uint64_t FBlockOffset = 0;
  size_t FBlockSize = 0;
};

}  // namespace tamsel
