#include "grep/parted_grep.h"

#include <algorithm>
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

// Runs Grep over Range of the cut's file (the whole file when Range is
// null), collecting the numbers of the reported lines.
TPartResult SearchRange(TGrep& Grep, const std::string& Path, const TFileCut& Cut,
                        const TByteRange* Range, const std::atomic<bool>* pCancel) {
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
  Grep.OnMatch = [&](TGrep& G, RE_LineInfo_t& Info) {
    r.Lines.push_back(Info.LineNo);
    if (pCancel != nullptr && pCancel->load(std::memory_order_relaxed)) G.Cancel = true;
  };
  try {
    Grep.Grep(Path);
    r.LinesRead = Grep.LinesRead;
  } catch (...) {
    r.Error = std::current_exception();
  }
  r.Info = Grep.SourceInfo;
  Grep.ReadOptions.File.reset();
  Grep.OnMatch = nullptr;
  return r;
}

}  // namespace

TPartedHits GrepHitLines(const std::string& Path, const TPartedGrepOptions& Options) {
  TPartedHits hits;
  std::shared_ptr<const TOpenFile> file = TOpenFile::Open(Path);
  std::unique_ptr<TGrep> first = Options.MakeGrep();
  TFileCut cut;
  if (first->SearchesLineByLine()) {
    TCutOptions c;
    c.Threads = Options.Threads;
    c.Encoding = first->ReadOptions.Encoding;
    c.PartBytes = Options.PartBytes;
    cut = CutFile(file, c);
  }
  if (cut.Parts.empty()) {
    cut.File = file;
    TPartResult r = SearchRange(*first, Path, cut, nullptr, Options.pCancel);
    hits.Lines = std::move(r.Lines);
    hits.LinesRead = r.LinesRead;
    hits.Info = r.Info;
    hits.Error = r.Error;
    if (Options.pBytesDone != nullptr) *Options.pBytesDone = file->Size();
    return hits;
  }
  // Each thread takes the next part not yet taken.
  const size_t count = cut.Parts.size();
  std::vector<TPartResult> results(count);
  std::atomic<size_t> next{0};
  auto work = [&](TGrep& Grep) {
    for (size_t k; (k = next.fetch_add(1)) < count;) {
      if (Options.pCancel != nullptr && Options.pCancel->load()) {
        results[k].Error = std::make_exception_ptr(EGrepCancel());
        continue;
      }
      results[k] = SearchRange(Grep, Path, cut, &cut.Parts[k], Options.pCancel);
      if (Options.pBytesDone != nullptr) {
        *Options.pBytesDone += cut.Parts[k].End - cut.Parts[k].Start;
      }
    }
  };
  const size_t threads = std::min(std::max<size_t>(Options.Threads, 1), count);
  std::vector<std::unique_ptr<TGrep>> greps;
  greps.push_back(std::move(first));
  for (size_t t = 1; t < threads; ++t) greps.push_back(Options.MakeGrep());
  {
    std::vector<std::jthread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back([&, t] { work(*greps[t]); });
    work(*greps[0]);
  }
  // In order: each part's numbers continue from the lines of the parts
  // before it; the first part that failed ends the answer.
  hits.Parts = count;
  hits.Info.Encoding = cut.Encoding;
  hits.Info.Detected = greps[0]->ReadOptions.Encoding == tenc_Auto;
  hits.Info.Bom = results[0].Info.Bom;
  int64_t before = 0;
  for (size_t k = 0; k < count; ++k) {
    const TPartResult& r = results[k];
    // The first part where UTF-8 broke: the file goes on as code page 932.
    if (r.Info.FellBack && !hits.Info.FellBack) {
      hits.Info.FellBack = true;
      hits.Info.NotUtf8At = r.Info.NotUtf8At;
      hits.Info.NotUtf8Line = before + r.Info.NotUtf8Line;
    }
    for (const int64_t line : r.Lines) hits.Lines.push_back(before + line);
    if (r.Info.Replaced > 0 && hits.Info.Replaced == 0) {
      hits.Info.FirstReplacedLine = before + r.Info.FirstReplacedLine;
    }
    hits.Info.Replaced += r.Info.Replaced;
    if (r.Error) {
      hits.Error = r.Error;
      return hits;
    }
    try {
      before += r.LinesRead >= 0 ? r.LinesRead : CountLineEnds(*cut.File, cut.Parts[k]);
    } catch (...) {
      hits.Error = std::current_exception();
      return hits;
    }
  }
  hits.LinesRead = before;
  return hits;
}

}  // namespace tamsel
