// TLineIndex: the text of a file's lines by number, read from the file when
// asked, so that a list of a million hits keeps their numbers and not their
// lines. Lines are split as the file grep's reader splits them (CR LF, LF
// and a lone CR end a line; a last line needs no line end; NUL bytes read as
// spaces), so the number of a reported line finds that line.
//
// It remembers where every kStep-th line starts, learnt as far as a request
// has needed, so a line is found by one jump and a scan of at most kStep
// lines, and a whole pass in line order reads the file once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tamsel {

class TLineIndex {
 public:
  // Opens the file; EFileNotFound with the system's words if it cannot.
  explicit TLineIndex(const std::string& FileName);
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
  // The offset of the start of LineNo, learning checkpoints on the way;
  // false past the end.
  bool Seek(int64_t LineNo, uint64_t& Offset);

  std::string FFileName;
  int FFile = -1;
  std::vector<uint64_t> FCheckpoints;  // the start of line 1 + k * kStep
  std::vector<char> FBlock;
  uint64_t FBlockOffset = 0;
  size_t FBlockSize = 0;
};

}  // namespace tamsel
