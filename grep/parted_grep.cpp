#include "grep/parted_grep.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "grep/file_cut.h"
#include "grep/open_file.h"

namespace tamsel {

namespace {

// What one part found.
struct TPartResult {
  std::vector<int64_t> Lines;  // numbered in the part
  int64_t LinesRead = -1;
  TTextSourceInfo Info;
  std::exception_ptr Error;
};

// Whether the search is to stop: an error ended the answer, or the caller
// cancelled. Asked as the search reports lines.
struct TStopped {
  const std::atomic<bool>& Stop;
  const std::atomic<bool>* pCancel;
  bool operator()() const {
    return Stop.load(std::memory_order_relaxed) ||
           (pCancel != nullptr && pCancel->load(std::memory_order_relaxed));
  }
};

// Runs Grep over Range of the cut's file (the whole file when Range is
// null), collecting the numbers of the reported lines, or handing each to
// Live as it is found; it ends at the first reported line after Stopped
// says so.
TPartResult SearchRange(TGrep& Grep, const std::string& Path, const TFileCut& Cut,
                        const TByteRange* Range, const TStopped& Stopped,
                        const std::function<void(std::span<const int64_t>)>* Live = nullptr) {
  TPartResult r;
  Grep.ReadOptions.File = Cut.File;
  if (Range != nullptr) {
    Grep.ReadOptions.Encoding = Cut.Encoding;
    Grep.ReadOptions.Start = Range->Start;
    Grep.ReadOptions.End = Range->End;
    Grep.ReadOptions.SwitchToCp932 = Cut.Recognised;
  }
  Grep.NumberLines = true;
  Grep.ReportText = false;
  struct TSink {
    const std::function<void(std::span<const int64_t>)>* Live;
    const TStopped& Stopped;
  } sink{Live, Stopped};
  if (Live != nullptr) {
    // The search copies its handler for every line: one that captures a
    // single pointer is copied without an allocation.
    Grep.OnMatch = [s = &sink](TGrep& G, RE_LineInfo_t& Info) {
      const int64_t line = Info.LineNo;
      (*s->Live)(std::span<const int64_t>(&line, 1));
      if (s->Stopped()) G.Cancel = true;
    };
  } else {
    // Collected by the search itself, which asks whether to stop every few
    // thousand lines instead of at each.
    Grep.LineSink = &r.Lines;
    Grep.SinkPoll = [s = &sink](TGrep& G) {
      if (s->Stopped()) G.Cancel = true;
    };
  }
  try {
    Grep.Grep(Path);
    r.LinesRead = Grep.LinesRead;
  } catch (...) {
    r.Error = std::current_exception();
  }
  r.Info = Grep.SourceInfo;
  Grep.ReadOptions.File.reset();
  Grep.OnMatch = nullptr;
  Grep.LineSink = nullptr;
  Grep.SinkPoll = nullptr;
  return r;
}

// Hands the parts' lines on in file order as parts end: each part's numbers
// continue from the lines of the parts before it; the first part that
// failed ends the answer.
class TInOrder {
 public:
  TInOrder(const TFileCut& Cut, TPartedHits& Hits, const TPartedGrepOptions& Options,
           std::atomic<bool>& Stop)
      : FCut(Cut), FHits(Hits), FOptions(Options), FStop(Stop), FResults(Cut.Parts.size()),
        FDone(Cut.Parts.size(), false) {}

  void PartDone(size_t K, TPartResult Result) {
    std::lock_guard<std::mutex> lock(FMutex);
    FResults[K] = std::move(Result);
    FDone[K] = true;
    for (; !FEnded && FNext < FResults.size() && FDone[FNext]; ++FNext) HandOver(FNext);
  }

  // The file's lines, when every part was handed over; -1 otherwise.
  int64_t LinesRead() const { return !FEnded && FNext == FResults.size() ? FBefore : -1; }

 private:
  void HandOver(size_t K) {
    TPartResult& R = FResults[K];
    for (int64_t& line : R.Lines) line += FBefore;
    // On a worker thread: what the caller's hand-over raises (or a want of
    // memory) ends the answer, as a part's own error does.
    try {
      if (FOptions.OnLines) {
        if (!R.Lines.empty()) FOptions.OnLines(R.Lines);
      } else {
        FHits.Lines.insert(FHits.Lines.end(), R.Lines.begin(), R.Lines.end());
      }
    } catch (...) {
      return End(std::current_exception());
    }
    R.Lines = {};
    TTextSourceInfo& info = FHits.Info;
    // The first part where UTF-8 broke: the file goes on as code page 932.
    if (R.Info.FellBack && !info.FellBack) {
      info.FellBack = true;
      info.NotUtf8At = R.Info.NotUtf8At;
      info.NotUtf8Line = FBefore + R.Info.NotUtf8Line;
    }
    if (R.Info.Replaced > 0 && info.Replaced == 0) {
      info.FirstReplacedLine = FBefore + R.Info.FirstReplacedLine;
    }
    info.Replaced += R.Info.Replaced;
    if (R.Error) return End(R.Error);
    // The footer of a work read in the notation begins in this part: the
    // parts after it are not the body, and the file's lines are not counted.
    if (R.Info.Layout.FooterLine > 0) return End(nullptr);
    try {
      FBefore += R.LinesRead >= 0 ? R.LinesRead : CountLineEnds(*FCut.File, FCut.Parts[K]);
    } catch (...) {
      End(std::current_exception());
    }
  }

  // Nothing after this goes out; the parts still running stop.
  void End(std::exception_ptr Error) {
    FHits.Error = std::move(Error);
    FEnded = true;
    FStop = true;
  }

  const TFileCut& FCut;
  TPartedHits& FHits;
  const TPartedGrepOptions& FOptions;
  std::atomic<bool>& FStop;
  std::mutex FMutex;
  std::vector<TPartResult> FResults;  // guarded by FMutex, as the rest
  std::vector<bool> FDone;
  size_t FNext = 0;  // the first part not handed over
  int64_t FBefore = 0;  // the lines of the parts handed over
  bool FEnded = false;
};

}  // namespace

TPartedHits GrepHitLines(const std::string& Path, const TPartedGrepOptions& Options) {
  TPartedHits hits;
  std::shared_ptr<const TOpenFile> file = TOpenFile::Open(Path);
  std::shared_ptr<TGrep> first = Options.MakeGrep();
  TFileCut cut;
  if (first->SearchesLineByLine()) {
    TCutOptions c;
    c.Threads = Options.Threads;
    c.Encoding = first->ReadOptions.Encoding;
    c.PartBytes = Options.PartBytes;
    cut = CutFile(file, c);
  }
  // Set by an error that ends the answer; the caller's cancel stops all.
  std::atomic<bool> stop{false};
  const TStopped stopped{stop, Options.pCancel};
  if (cut.Parts.empty()) {
    cut.File = file;
    TPartResult r =
        SearchRange(*first, Path, cut, nullptr, stopped, Options.OnLines ? &Options.OnLines : nullptr);
    hits.Lines = std::move(r.Lines);
    hits.LinesRead = r.LinesRead;
    hits.Info = r.Info;
    hits.Error = r.Error;
    if (Options.pBytesDone != nullptr) *Options.pBytesDone = file->Size();
    return hits;
  }
  hits.Parts = cut.Parts.size();
  hits.Info.Encoding = cut.Encoding;
  hits.Info.Detected = first->ReadOptions.Encoding == tenc_Auto;
  TInOrder inOrder(cut, hits, Options, stop);
  // Each thread takes the next part not yet taken.
  const size_t count = cut.Parts.size();
  std::atomic<size_t> next{0};
  std::atomic<bool> bom{false};
  auto work = [&](TGrep& Grep) {
    for (size_t k; (k = next.fetch_add(1)) < count;) {
      TPartResult r;
      if (stopped()) {
        r.Error = std::make_exception_ptr(EGrepCancel());
      } else {
        r = SearchRange(Grep, Path, cut, &cut.Parts[k], stopped);
        if (k == 0) bom = r.Info.Bom;
        if (Options.pBytesDone != nullptr) *Options.pBytesDone += cut.Parts[k].End - cut.Parts[k].Start;
      }
      inOrder.PartDone(k, std::move(r));
    }
  };
  const size_t threads = std::min(std::max<size_t>(Options.Threads, 1), count);
  std::vector<std::shared_ptr<TGrep>> greps;
  greps.push_back(std::move(first));
  for (size_t t = 1; t < threads; ++t) greps.push_back(Options.MakeGrep());
  {
    std::vector<std::jthread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back([&, t] { work(*greps[t]); });
    work(*greps[0]);
  }
  hits.Info.Bom = bom;
  hits.LinesRead = inOrder.LinesRead();
  return hits;
}

}  // namespace tamsel
