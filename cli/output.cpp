#include "cli/output.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

namespace tamsel::cli {

namespace {

// The output of a file whose turn it is goes out in pieces of this size; a
// file that waits for its turn holds at most kWaitingCapacity.
constexpr size_t kTurnCapacity = size_t{1} << 18;
constexpr size_t kWaitingCapacity = size_t{16} << 20;

}  // namespace

void WriteAll(int Fd, std::string_view S) {
  while (!S.empty()) {
    ssize_t r = ::write(Fd, S.data(), S.size());
    if (r < 0) {
      if (errno == EINTR) continue;
      throw EWriteError(std::strerror(errno));
    }
    S.remove_prefix(static_cast<size_t>(r));
  }
}

TOutBuffer::~TOutBuffer() {
  try {
    Flush();
  } catch (const EWriteError&) {
    // Only reached on the way out of another error, which is reported.
  }
}

void TOutBuffer::Append(std::string_view s) {
  if (s.size() > kCapacity - FBuf.size()) {
    Flush();
    if (s.size() >= kCapacity) {
      WriteAll(FFd, s);
      return;
    }
  }
  FBuf.append(s);
}

void TOutBuffer::Flush() {
  std::string pending = std::move(FBuf);
  FBuf.clear();
  FBuf.reserve(kCapacity);
  WriteAll(FFd, pending);
}

void PrintError(TOutBuffer& Out, const std::string& Utf8) {
  Out.Flush();  // keep the order of the output and the messages
  std::fprintf(stderr, "%s: %s\n", kProgram, Utf8.c_str());
}

TFileOutput::TFileOutput(TOrderedWriter& Writer, size_t Index)
    : FWriter(Writer), FIndex(Index), FNextSpill(kTurnCapacity) {}

void TFileOutput::AppendNumber(int64_t n) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  (void)ec;
  Append(std::string_view(digits, static_cast<size_t>(end - digits)));
}

void TFileOutput::Message(const std::string& Utf8) {
  std::string line = std::string(kProgram) + ": " + Utf8 + "\n";
  FSize += line.size();
  FSegments.push_back({sk_Err, std::move(line)});
  Grew(0);
}

void TFileOutput::GroupStart() {
  FSegments.push_back({sk_Group, {}});
}

void TFileOutput::Grew(size_t n) {
  FSize += n;
  if (FSize < FNextSpill) return;
  // Asked again only after another piece: the writer is not troubled for
  // every line of a file that waits for its turn.
  FWriter.Spill(*this);
  FNextSpill = FSize + kTurnCapacity;
}

TOrderedWriter::TOrderedWriter(size_t Count, bool Sequential, std::string GroupSeparator)
    : FSequential(Sequential),
      FGroupSeparator(std::move(GroupSeparator)),
      FStopAfter(std::numeric_limits<size_t>::max()),
      FDone(Count, false),
      FPending(Count),
      FResults(Count) {}

void TOrderedWriter::WriteSegments(TFileOutput& Output) {
  for (TFileOutput::TSegment& s : Output.FSegments) {
    switch (s.Kind) {
      case TFileOutput::sk_Out:
        WriteAll(STDOUT_FILENO, s.Text);
        break;
      case TFileOutput::sk_Err:
        WriteAll(STDERR_FILENO, s.Text);
        break;
      case TFileOutput::sk_Group:
        if (FAnyGroup) WriteAll(STDOUT_FILENO, FGroupSeparator);
        FAnyGroup = true;
        break;
    }
  }
  Output.FSegments.clear();
  Output.FSize = 0;
}

void TOrderedWriter::Record(size_t Index, const TFileOutput& Output) {
  FResults[Index] = {true, Output.Selected, Output.Error};
}

void TOrderedWriter::Spill(TFileOutput& Output) {
  if (FSequential) {
    WriteSegments(Output);
    return;
  }
  const size_t i = Output.FIndex;
  if (FHead.load() != i && Output.FSize < kWaitingCapacity) return;
  std::unique_lock lock(FMutex);
  FChanged.wait(lock, [&] { return FHead == i || FFailed || Abandoned(i); });
  if (FFailed || Abandoned(i)) throw EAbandoned();
  lock.unlock();
  // Its turn: no one else writes until this file is finished.
  WriteSegments(Output);
}

void TOrderedWriter::Finish(TFileOutput&& Output) {
  const size_t i = Output.FIndex;
  if (FSequential) {
    WriteSegments(Output);
    Record(i, Output);
    return;
  }
  std::lock_guard lock(FMutex);
  FResults[i] = {false, Output.Selected, Output.Error};
  FPending[i] = std::move(Output.FSegments);
  FDone[i] = true;
  FChanged.notify_all();
}

void TOrderedWriter::WriteInOrder() {
  for (size_t i = 0; i < FDone.size(); ++i) {
    TFileOutput out(*this, i);
    {
      std::unique_lock lock(FMutex);
      FChanged.wait(lock, [&] { return FDone[i] || FFailed || Abandoned(i); });
      if (FFailed || Abandoned(i)) break;
      out.FSegments = std::move(FPending[i]);
    }
    try {
      WriteSegments(out);
    } catch (const EWriteError& e) {
      Fail(e.what(), true);
      break;
    }
    std::lock_guard lock(FMutex);
    FResults[i].Written = true;
    FHead = i + 1;
    FChanged.notify_all();
  }
  std::lock_guard lock(FMutex);
  if (FFailed) {
    if (FFailedWriting) throw EWriteError(FFailure);
    throw std::runtime_error(FFailure);
  }
}

void TOrderedWriter::StopAfter(size_t Index) {
  std::lock_guard lock(FMutex);
  if (Index < FStopAfter.load()) FStopAfter.store(Index);
  FChanged.notify_all();
}

void TOrderedWriter::Fail(const std::string& Message, bool WriteError) {
  std::lock_guard lock(FMutex);
  FStopped.store(true);
  if (!FFailed) {
    FFailed = true;
    FFailedWriting = WriteError;
    FFailure = Message;
  }
  FChanged.notify_all();
}

size_t TOrderedWriter::TakeNext(size_t Window) {
  std::unique_lock lock(FMutex);
  FChanged.wait(lock, [&] {
    return FFailed || FNext >= FDone.size() || Abandoned(FNext) || FNext < FHead + Window;
  });
  if (FFailed || FNext >= FDone.size() || Abandoned(FNext)) return FDone.size();
  return FNext++;
}

}  // namespace tamsel::cli
