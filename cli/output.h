// Output of tamsel-grep: standard output through a large buffer, and the
// output of each searched file kept in order. Files may be searched by
// several threads at once, yet the output is byte for byte that of a search
// of one file after the other: each file's output (its lines on standard
// output, its messages on standard error, the places where a context group
// begins) is held until every earlier file's output has been written; the
// file whose turn it is writes as it goes, so a file with much output needs
// no more memory than a buffer.
//
// A large file may be searched in parts, each part an item of its own
// (TFileParts): the parts' outputs are then written as the one output of
// the file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text_encoding.h"

namespace tamsel::cli {

inline constexpr const char* kProgram = "tamsel-grep";

// Standard output could not be written: the run ends at once.
class EWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes all of S to the descriptor; raises EWriteError.
void WriteAll(int Fd, std::string_view S);

// Standard output through one large buffer, for what the run prints outside
// the search of files (help, statistics). A failed write raises EWriteError.
class TOutBuffer {
 public:
  explicit TOutBuffer(int fd) : FFd(fd) { FBuf.reserve(kCapacity); }
  ~TOutBuffer();
  TOutBuffer(const TOutBuffer&) = delete;
  TOutBuffer& operator=(const TOutBuffer&) = delete;

  void Append(std::string_view s);
  void Flush();

 private:
  static constexpr size_t kCapacity = size_t{1} << 18;
  int FFd;
  std::string FBuf;
};

// "tamsel-grep: TEXT" on standard error, after what OUT holds.
void PrintError(TOutBuffer& Out, const std::string& Utf8);

class TOrderedWriter;
class TFileOutput;

// The parts of one file, consecutive items of the writer, each a run of
// whole lines searched on its own. They are written as the file's output:
// a part numbers its lines from 1 and the writer adds the lines of the parts
// before it; the file shows at most Budget selected lines (-m; 1 for -l, -L
// and -q), so the part that reaches it ends the file's output and the later
// parts are not needed; what follows the lines (a count, the file's name, a
// note) is written once, after the part where the output ends, also when
// a part's error ended it (a count is then of the lines found before the
// error). The writing state is touched only by the thread that writes, a
// part at a time, in order.
struct TFileParts {
  size_t First = 0;  // the parts are the items [First, First + Count)
  size_t Count = 0;
  int64_t Budget = std::numeric_limits<int64_t>::max();
  // The parts mark where each selected line's output ends, so that the
  // budget can end the output inside a part (lines printed with -m).
  bool MarksSelected = false;
  // What follows the file's lines, given the number of selected lines and
  // whether a part's error ended them.
  std::function<void(TFileOutput& Out, int64_t Selected, bool Error)> Trailer;

  // The line ends before part k (from 0), counted in the file, for parts
  // that do not count their own; null when they do (LineOffset holds them).
  std::function<int64_t(size_t Part)> LinesBefore;

  // Written so far.
  int64_t LineOffset = 0;                 // the line ends of the parts written
  TTextEncoding_t Encoding = tenc_Cp932;  // the parts are read in it
  // Characters read as 〓 in the parts written, and the file's line of the
  // first.
  int64_t Replaced = 0;
  int64_t FirstReplacedLine = 0;
  // The first byte of the file where a part read as UTF-8 broke (and went on
  // as code page 932); UINT64_MAX for none.
  std::atomic<uint64_t> NotUtf8At{UINT64_MAX};
  int64_t Selected = 0;
  bool Error = false;
  bool TrailerDone = false;
  size_t EndedAt = 0;  // once Ended: the part where the output ended
  std::atomic<bool> Ended{false};
  // The parts after this one are not needed.
  std::atomic<size_t> StopAfter{std::numeric_limits<size_t>::max()};
};

// What the search of one file (or of one part of a file) prints, in order,
// and how it went.
class TFileOutput {
 public:
  TFileOutput(TOrderedWriter& Writer, size_t Index);

  void Append(std::string_view s) {
    Text().append(s);
    Grew(s.size());
  }
  void Append(char c) {
    Text().push_back(c);
    Grew(1);
  }
  void AppendNumber(int64_t n);
  // The number of line LineNo; a part's lines are numbered from 1 and the
  // writer turns the number into the file's.
  void AppendLineNumber(int64_t LineNo);
  // A selected line's output ends here.
  void EndSelectedLine();
  // A message for standard error ("tamsel-grep: " is put before it).
  void Message(const std::string& Utf8);
  // A context group begins here: "--" goes before it if any group was
  // printed before it, in this file or an earlier one.
  void GroupStart();

  bool Selected = false;  // a line was selected (exit status 0)
  bool Error = false;     // an error was reported (exit status 2)
  int64_t Found = 0;      // a part: the selected lines it found
  bool EndsBody = false;  // a part: the body of a work read in the notation ends in it
  int64_t Lines = 0;      // a part: its line ends, when line numbers need them
  // A part: its characters read as 〓, and the line (in the part) of the
  // first.
  int64_t Replaced = 0;
  int64_t FirstReplacedLine = 0;

 private:
  friend class TOrderedWriter;
  enum TKind_t { sk_Out, sk_Err, sk_Group };
  // In a part's text: at At, a line number to add the earlier parts' lines
  // to, or (LineNo 0) the end of a selected line.
  struct TMark {
    size_t At;
    int64_t LineNo;
  };
  struct TSegment {
    TKind_t Kind;
    std::string Text;
    std::vector<TMark> Marks;
  };
  std::string& Text() {
    if (FSegments.empty() || FSegments.back().Kind != sk_Out) FSegments.push_back({sk_Out, {}, {}});
    return FSegments.back().Text;
  }
  void Grew(size_t n);

  TOrderedWriter& FWriter;
  size_t FIndex;
  TFileParts* FParts;  // null: a whole file
  std::vector<TSegment> FSegments;
  size_t FSize = 0;
  size_t FNextSpill;  // FSize at which to ask the writer again
};

// Writes the outputs of files 0, 1, 2 ... in that order, whichever thread
// makes them. Sequential: each file is searched and written in turn by the
// calling thread. Otherwise workers call Spill and Finish, and the main
// thread calls WriteInOrder.
class TOrderedWriter {
 public:
  TOrderedWriter(size_t Count, bool Sequential, std::string GroupSeparator);

  // Items [Parts.First, + Count) are the parts of one file. Before the run;
  // Parts outlives it.
  void SetParts(TFileParts& Parts);
  TFileParts* PartsOf(size_t Index) const { return FPartsOf[Index]; }

  // Output holds much: written now if it is its file's turn; otherwise, once
  // it holds very much, the caller waits for its turn. Raises EWriteError,
  // or EAbandoned when the file's output will never be written.
  void Spill(TFileOutput& Output);
  // The file's search has ended: its output is written in its turn.
  void Finish(TFileOutput&& Output);

  // Main thread, with workers: waits while the workers write the outputs in
  // order as they finish (the worker of the file whose turn it is writes it
  // and the finished ones after it), up to the last file to write. Raises
  // EWriteError, or std::runtime_error with a worker's message, after Fail.
  void WriteInOrder();
  // One thread, after the last Finish: what standard output holds goes out.
  void Flush();

  // No file after Index is written (-q after a selected line). The searches
  // of later files may stop.
  void StopAfter(size_t Index);
  // No file from Index on is written (the run is to go on from there
  // anew). The searches of those files may stop.
  void StopBefore(size_t Index);
  // Whether a context group was written: the first of a run that goes on
  // after this one is then preceded by the separator.
  bool AnyGroup() const { return FAnyGroup; }
  void SetAnyGroup(bool Any) { FAnyGroup = Any; }
  // The parts of Index's file after Index are not needed (it found all the
  // lines the file may show).
  void StopPartsAfter(size_t Index);
  bool Abandoned(size_t Index) const { return AllAbandoned(Index) || PartAbandoned(Index); }
  // Abandoned, or a part whose file's output has ended: its search may stop.
  bool Unwanted(size_t Index) const {
    return Abandoned(Index) ||
           (FPartsOf[Index] != nullptr && FPartsOf[Index]->Ended.load(std::memory_order_relaxed));
  }
  // A worker failed: a write error (EWriteError's text) or another error
  // (the message to print). The run ends; WriteInOrder raises it.
  void Fail(const std::string& Message, bool WriteError);
  // Index of the next file a worker may take, or Count when there is none
  // (all taken, stopped or failed). Waits while too many files are ahead of
  // the output.
  size_t TakeNext(size_t Window);

  // Per file, in order, after the run: selected, error.
  struct TResult {
    bool Written = false;
    bool Selected = false;
    bool Error = false;
  };
  const std::vector<TResult>& Results() const { return FResults; }
  size_t Count() const { return FResults.size(); }

  // Thrown into a worker's search whose output will never be written.
  class EAbandoned {};

 private:
  bool AllAbandoned(size_t Index) const {
    return FStopped.load(std::memory_order_relaxed) ||
           Index >= FWriteBelow.load(std::memory_order_relaxed);
  }
  bool PartAbandoned(size_t Index) const {
    return FPartsOf[Index] != nullptr &&
           Index > FPartsOf[Index]->StopAfter.load(std::memory_order_relaxed);
  }
  void WriteSegments(TFileOutput& Output);
  void WriteMarked(const TFileOutput::TSegment& Segment, TFileParts& Parts, size_t Index);
  // The file's output ends with part Index.
  void EndParts(TFileParts& Parts, size_t Index, bool Error);
  // Part Index has been written to its end: the file's state moves on.
  void PartWritten(TFileOutput& Output);
  void Record(size_t Index, const TFileOutput& Output);
  // Standard output is gathered in FOut and written in large pieces (a
  // terminal gets each file's output at once).
  void Out(std::string_view S);
  void FlushOut();
  // Under FMutex: nothing more will be written.
  bool OutputEnded() const;
  // Under FMutex, the lock held: writes the finished outputs from FHead on.
  void WriteFinished(std::unique_lock<std::mutex>& Lock);
  void FailLocked(const std::string& Message, bool WriteError);

  const bool FSequential;
  const std::string FGroupSeparator;
  bool FAnyGroup = false;  // touched only by the thread that writes
  const bool FInteractive;
  std::string FOut;       // touched only by the thread that writes
  bool FWriting = false;  // under FMutex: a thread writes the outputs

  std::mutex FMutex;
  std::condition_variable FChanged;  // for a worker waiting for its turn or for room
  size_t FWaiters = 0;               // workers waiting on FChanged
  std::condition_variable FEnded;    // for the main thread: nothing more to write
  std::atomic<size_t> FHead{0};  // the file whose output is written now
  size_t FNext = 0;              // the next file for a worker
  std::atomic<size_t> FWriteBelow;    // no file from this one on is written
  std::atomic<bool> FStopped{false};  // after Fail: nothing more is written
  bool FFailed = false;
  bool FFailedWriting = false;
  std::string FFailure;
  std::vector<bool> FDone;
  std::vector<std::vector<TFileOutput::TSegment>> FPending;
  std::vector<TResult> FResults;
  std::vector<TFileParts*> FPartsOf;
  std::vector<int64_t> FFound;  // per part, from Finish
  std::vector<char> FEndsBody;  // per part, from Finish
  std::vector<int64_t> FLines;
  std::vector<std::pair<int64_t, int64_t>> FReplaced;  // characters read as 〓, first line
};

}  // namespace tamsel::cli
