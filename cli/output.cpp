#include "cli/output.h"

#include <unistd.h>

#include <algorithm>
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

namespace {

void AppendDecimal(std::string& S, int64_t n) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  (void)ec;
  S.append(digits, static_cast<size_t>(end - digits));
}

}  // namespace

TFileOutput::TFileOutput(TOrderedWriter& Writer, size_t Index)
    : FWriter(Writer), FIndex(Index), FParts(Writer.PartsOf(Index)), FNextSpill(kTurnCapacity) {}

void TFileOutput::AppendNumber(int64_t n) {
  const size_t before = Text().size();
  AppendDecimal(Text(), n);
  Grew(Text().size() - before);
}

void TFileOutput::AppendLineNumber(int64_t LineNo) {
  // The first part's numbers are the file's already.
  if (FParts == nullptr || FIndex == FParts->First) {
    AppendNumber(LineNo);
    return;
  }
  std::string& text = Text();
  FSegments.back().Marks.push_back({text.size(), LineNo});
  Grew(8);
}

void TFileOutput::EndSelectedLine() {
  if (FParts == nullptr || !FParts->MarksSelected) return;
  std::string& text = Text();
  FSegments.back().Marks.push_back({text.size(), 0});
}

void TFileOutput::Message(const std::string& Utf8) {
  std::string line = std::string(kProgram) + ": " + Utf8 + "\n";
  FSize += line.size();
  FSegments.push_back({sk_Err, std::move(line), {}});
  Grew(0);
}

void TFileOutput::GroupStart() {
  FSegments.push_back({sk_Group, {}, {}});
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
      FInteractive(::isatty(STDOUT_FILENO) == 1),
      FWriteBelow(std::numeric_limits<size_t>::max()),
      FDone(Count, false),
      FPending(Count),
      FResults(Count),
      FPartsOf(Count, nullptr),
      FFound(Count, 0),
      FEndsBody(Count, 0),
      FLines(Count, 0),
      FReplaced(Count, {0, 0}) {}

void TOrderedWriter::SetParts(TFileParts& Parts) {
  for (size_t i = Parts.First; i < Parts.First + Parts.Count; ++i) FPartsOf[i] = &Parts;
}

void TOrderedWriter::WriteSegments(TFileOutput& Output) {
  TFileParts* parts = Output.FParts;
  for (TFileOutput::TSegment& s : Output.FSegments) {
    if (parts != nullptr && parts->Ended.load(std::memory_order_relaxed)) break;
    switch (s.Kind) {
      case TFileOutput::sk_Out:
        if (parts != nullptr && !s.Marks.empty()) {
          WriteMarked(s, *parts, Output.FIndex);
        } else {
          Out(s.Text);
        }
        break;
      case TFileOutput::sk_Err:
        FlushOut();  // the messages stay where they fall among the lines
        WriteAll(STDERR_FILENO, s.Text);
        // A part's search reports only the error that ended it.
        if (parts != nullptr) EndParts(*parts, Output.FIndex, true);
        break;
      case TFileOutput::sk_Group:
        if (FAnyGroup) Out(FGroupSeparator);
        FAnyGroup = true;
        break;
    }
  }
  Output.FSegments.clear();
  Output.FSize = 0;
  if (FInteractive) FlushOut();
}

void TOrderedWriter::Out(std::string_view S) {
  FOut.append(S);
  if (FOut.size() >= kTurnCapacity) FlushOut();
}

void TOrderedWriter::FlushOut() {
  if (FOut.empty()) return;
  std::string pending = std::move(FOut);
  FOut.clear();
  WriteAll(STDOUT_FILENO, pending);
}

void TOrderedWriter::Flush() { FlushOut(); }

void TOrderedWriter::WriteMarked(const TFileOutput::TSegment& Segment, TFileParts& Parts,
                                 size_t Index) {
  std::string text;
  text.reserve(Segment.Text.size() + 8 * Segment.Marks.size());
  size_t at = 0;
  for (const TFileOutput::TMark& m : Segment.Marks) {
    text.append(Segment.Text, at, m.At - at);
    at = m.At;
    if (m.LineNo > 0) {
      AppendDecimal(text, Parts.LineOffset + m.LineNo);
    } else if (++Parts.Selected >= Parts.Budget) {
      Out(text);
      EndParts(Parts, Index, false);
      return;
    }
  }
  text.append(Segment.Text, at, std::string::npos);
  Out(text);
}

void TOrderedWriter::EndParts(TFileParts& Parts, size_t Index, bool Error) {
  Parts.Error = Error;
  Parts.EndedAt = Index;
  Parts.Ended.store(true);
  StopPartsAfter(Index);
}

void TOrderedWriter::PartWritten(TFileOutput& Output) {
  TFileParts& p = *Output.FParts;
  const size_t i = Output.FIndex;
  const bool endedBefore = p.Ended.load() && p.EndedAt < i;
  // A part that ended the output with its error still counts its lines.
  const bool failedHere = p.Ended.load() && p.EndedAt == i && p.Error;
  if (!p.Ended.load() || failedHere) {
    if (!p.MarksSelected) p.Selected += std::min(Output.Found, p.Budget - p.Selected);
    if (Output.Replaced > 0 && p.Replaced == 0) {
      int64_t before = p.LineOffset;
      if (p.LinesBefore) {
        try {
          before = p.LinesBefore(i - p.First);
        } catch (const std::exception&) {
          // The file cannot be read again: its note names the part's line.
        }
      }
      p.FirstReplacedLine = before + Output.FirstReplacedLine;
    }
    p.Replaced += Output.Replaced;
    p.LineOffset += Output.Lines;
    // Past the work's body (its footer begins in this part) nothing counts.
    if (!failedHere && (p.Selected >= p.Budget || Output.EndsBody)) EndParts(p, i, false);
  }
  {
    std::lock_guard lock(FMutex);
    FResults[i] = {!endedBefore, !endedBefore && Output.Selected, p.Error && p.EndedAt == i};
  }
  if (p.TrailerDone || !(p.Ended.load() || i + 1 == p.First + p.Count)) return;
  p.TrailerDone = true;
  if (!p.Trailer) return;
  TFileOutput trailer(*this, i);
  trailer.FParts = nullptr;
  p.Trailer(trailer, p.Selected, p.Error);
  WriteSegments(trailer);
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
  ++FWaiters;
  FChanged.wait(lock, [&] { return FHead == i || FFailed || Abandoned(i); });
  --FWaiters;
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
  std::unique_lock lock(FMutex);
  FResults[i] = {false, Output.Selected, Output.Error};
  FFound[i] = Output.Found;
  FEndsBody[i] = Output.EndsBody;
  FLines[i] = Output.Lines;
  FReplaced[i] = {Output.Replaced, Output.FirstReplacedLine};
  FPending[i] = std::move(Output.FSegments);
  FDone[i] = true;
  // The file whose turn it was: its worker writes it and the finished files
  // after it, so that no thread is woken for each file's output.
  if (i == FHead.load() && !FWriting) WriteFinished(lock);
}

bool TOrderedWriter::OutputEnded() const {
  const size_t head = FHead.load();
  return FFailed || head >= FDone.size() || AllAbandoned(head);
}

void TOrderedWriter::WriteFinished(std::unique_lock<std::mutex>& Lock) {
  FWriting = true;
  while (!OutputEnded()) {
    const size_t i = FHead.load();
    // A part after the end of its file's output may never finish.
    const bool skip = !FDone[i];
    if (skip && !PartAbandoned(i)) break;
    TFileOutput out(*this, i);
    if (!skip) {
      out.FSegments = std::move(FPending[i]);
      out.Found = FFound[i];
      out.EndsBody = FEndsBody[i] != 0;
      out.Lines = FLines[i];
      out.Replaced = FReplaced[i].first;
      out.FirstReplacedLine = FReplaced[i].second;
      out.Selected = FResults[i].Selected;
      Lock.unlock();
      try {
        WriteSegments(out);
        if (out.FParts != nullptr) PartWritten(out);
      } catch (const EWriteError& e) {
        Lock.lock();
        FailLocked(e.what(), true);
        break;
      } catch (const std::exception& e) {
        Lock.lock();
        FailLocked(e.what(), false);
        break;
      }
      Lock.lock();
    }
    if (out.FParts == nullptr) FResults[i].Written = true;
    FHead = i + 1;
  }
  FWriting = false;
  // Woken only when there is something to wait for: no thread is woken for
  // each file.
  if (FWaiters > 0) FChanged.notify_all();
  if (OutputEnded()) FEnded.notify_all();
}

void TOrderedWriter::WriteInOrder() {
  std::unique_lock lock(FMutex);
  // The first file may be skipped before any worker finishes one.
  if (!FWriting) WriteFinished(lock);
  FEnded.wait(lock, [&] { return !FWriting && OutputEnded(); });
  if (!FFailed) {
    lock.unlock();
    try {
      FlushOut();
    } catch (const EWriteError& e) {
      lock.lock();
      FailLocked(e.what(), true);
    }
    if (!lock.owns_lock()) lock.lock();
  }
  if (FFailed) {
    if (FFailedWriting) throw EWriteError(FFailure);
    throw std::runtime_error(FFailure);
  }
}

void TOrderedWriter::StopAfter(size_t Index) {
  StopBefore(Index + 1);
}

void TOrderedWriter::StopBefore(size_t Index) {
  std::lock_guard lock(FMutex);
  if (Index < FWriteBelow.load()) FWriteBelow.store(Index);
  FChanged.notify_all();
  FEnded.notify_all();
}

void TOrderedWriter::StopPartsAfter(size_t Index) {
  TFileParts* parts = FPartsOf[Index];
  if (parts == nullptr) return;
  std::lock_guard lock(FMutex);
  if (Index < parts->StopAfter.load()) parts->StopAfter.store(Index);
  FChanged.notify_all();
}

void TOrderedWriter::Fail(const std::string& Message, bool WriteError) {
  std::lock_guard lock(FMutex);
  FailLocked(Message, WriteError);
}

void TOrderedWriter::FailLocked(const std::string& Message, bool WriteError) {
  FStopped.store(true);
  if (!FFailed) {
    FFailed = true;
    FFailedWriting = WriteError;
    FFailure = Message;
  }
  FChanged.notify_all();
  FEnded.notify_all();
}

size_t TOrderedWriter::TakeNext(size_t Window) {
  std::unique_lock lock(FMutex);
  ++FWaiters;
  FChanged.wait(lock, [&] {
    while (FNext < FDone.size() && PartAbandoned(FNext)) ++FNext;
    return FFailed || FNext >= FDone.size() || AllAbandoned(FNext) || FNext < FHead + Window;
  });
  --FWaiters;
  if (FFailed || FNext >= FDone.size() || AllAbandoned(FNext)) return FDone.size();
  return FNext++;
}

}  // namespace tamsel::cli
