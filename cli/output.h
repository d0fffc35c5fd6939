// Output of tamsel-grep: standard output through a large buffer, and the
// output of each searched file kept in order. Files may be searched by
// several threads at once, yet the output is byte for byte that of a search
// of one file after the other: each file's output (its lines on standard
// output, its messages on standard error, the places where a context group
// begins) is held until every earlier file's output has been written; the
// file whose turn it is writes as it goes, so a file with much output needs
// no more memory than a buffer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// What the search of one file prints, in order, and how it went.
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
  // A message for standard error ("tamsel-grep: " is put before it).
  void Message(const std::string& Utf8);
  // A context group begins here: "--" goes before it if any group was
  // printed before it, in this file or an earlier one.
  void GroupStart();

  bool Selected = false;  // a line was selected (exit status 0)
  bool Error = false;     // an error was reported (exit status 2)

 private:
  friend class TOrderedWriter;
  enum TKind_t { sk_Out, sk_Err, sk_Group };
  struct TSegment {
    TKind_t Kind;
    std::string Text;
  };
  std::string& Text() {
    if (FSegments.empty() || FSegments.back().Kind != sk_Out) FSegments.push_back({sk_Out, {}});
    return FSegments.back().Text;
  }
  void Grew(size_t n);

  TOrderedWriter& FWriter;
  size_t FIndex;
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

  // Output holds much: written now if it is its file's turn; otherwise, once
  // it holds very much, the caller waits for its turn. Raises EWriteError,
  // or EAbandoned when the file's output will never be written.
  void Spill(TFileOutput& Output);
  // The file's search has ended: its output is written in its turn.
  void Finish(TFileOutput&& Output);

  // Main thread, with workers: writes the outputs in order as they finish,
  // up to the last file to write. Raises EWriteError, or std::runtime_error
  // with a worker's message, after Fail.
  void WriteInOrder();

  // No file after Index is written (-q after a selected line). The searches
  // of later files may stop.
  void StopAfter(size_t Index);
  bool Abandoned(size_t Index) const {
    return FStopped.load(std::memory_order_relaxed) ||
           Index > FStopAfter.load(std::memory_order_relaxed);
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
  void WriteSegments(TFileOutput& Output);
  void Record(size_t Index, const TFileOutput& Output);

  const bool FSequential;
  const std::string FGroupSeparator;
  bool FAnyGroup = false;  // touched only by the thread that writes

  std::mutex FMutex;
  std::condition_variable FChanged;
  std::atomic<size_t> FHead{0};  // the file whose output is written now
  size_t FNext = 0;  // the next file for a worker
  std::atomic<size_t> FStopAfter;
  std::atomic<bool> FStopped{false};  // after Fail: nothing more is written
  bool FFailed = false;
  bool FFailedWriting = false;
  std::string FFailure;
  std::vector<bool> FDone;
  std::vector<std::vector<TFileOutput::TSegment>> FPending;
  std::vector<TResult> FResults;
};

}  // namespace tamsel::cli
