// One pattern searched through every file of a corpus (analysis/corpus.h) on
// every core, with the per-file counts, rows and measures a corpus view
// shows.
//
// The search hands its hits over as they are found, in batches of line
// numbers of one file (never the lines' text: a corpus view holds text only
// for the rows it shows, so a million hits cost a million numbers, not a
// million lines); it reports its progress over files and bytes; it stops
// soon after the cancel flag is set, between files and within a file (at
// the reader's next fill). The callbacks come from the search's threads,
// one call at a time; a window forwards them to its own thread.
//
// A file is searched as it was when the corpus was opened. One that vanished
// or changed since (its size, time or identity differ), or changes during
// the search (checked again after it, and by a hit beyond its lines), or
// cannot be read, is Skipped with the reason: its hits handed over already
// are void, and it counts in no measure. Nothing waits on a file that does
// not end: the corpus holds only regular files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/corpus.h"
#include "analysis/dispersion.h"
#include "regex/front/preprocessor.h"

namespace tamsel {

// The pattern and the switches of the search, as a window's grep has them.
struct TCorpusPattern {
  TCorpusPattern() = default;
  TCorpusPattern(std::string P) : Pattern(std::move(P)) {}  // the switches off

  std::string Pattern;  // code page 932
  bool UseFuzzyCharDic = false;
  bool UseSynonymDic = false;
  std::vector<const REDictionary_t*> SynonymDics;  // read while the search runs
  bool UseEquivalentCodes = false;
};

// Hits found in one file, in ascending order, after those handed over
// before for the file.
struct TCorpusHits {
  size_t File = 0;  // index into the corpus's Files()
  std::vector<int64_t> Lines;
};

// A file that ends NotSearched or Skipped counts in no measure, and hits of
// it handed over already are void.
enum class TCorpusFileState {
  NotSearched,  // the search was cancelled before it came to the file, or in it
  Searched,
  Skipped,
};

struct TCorpusFileResult {
  TCorpusFileState State = TCorpusFileState::NotSearched;
  int64_t Hits = 0;    // reported lines
  std::string Reason;  // Skipped: why (UTF-8)
};

struct TCorpusSearchProgress {
  size_t FilesDone = 0;
  size_t Files = 0;
  uint64_t BytesDone = 0;
  uint64_t Bytes = 0;
  int64_t Hits = 0;
};

struct TCorpusSearchResult {
  std::vector<TCorpusFileResult> Files;  // one per corpus file, in its order
  // Per file, the lines of its hits (empty unless Searched), for the
  // measures and a file's chart.
  std::vector<std::vector<int64_t>> HitLines;
  int64_t Hits = 0;  // over the files searched
  bool Cancelled = false;
};

class TCorpusSearch {
 public:
  // Compiles the pattern once here, so that a pattern error (ERegExpParser)
  // reaches the caller before any thread starts. Corpus must outlive the
  // search; the result keeps the hits' line numbers (8 bytes a hit).
  TCorpusSearch(const TCorpus& Corpus, TCorpusPattern Pattern);

  unsigned Threads = 0;             // 0: one per core
  size_t BatchLines = 1024;         // a batch holds at most this many lines
  std::function<void(TCorpusHits&&)> OnHits;
  std::function<void(const TCorpusSearchProgress&)> OnProgress;  // now and then, and at the end
  std::function<void(size_t File, const TCorpusFileResult&)> OnFileDone;

  // Searches every file; pCancel (may be null) stops it. OnFileDone comes
  // once for every file searched or skipped, after the file's last batch.
  // Searches may run at once, and beside other searches on other threads:
  // the first installs, once, a hook of platform/events.h that serves the
  // threads of corpus searches and passes every other thread's call to the
  // hook installed before it.
  TCorpusSearchResult Run(const std::atomic<bool>* pCancel = nullptr);

 private:
  const TCorpus& FCorpus;
  TCorpusPattern FPattern;
};

// A row of a corpus view: a file with its counts.
struct TCorpusRow {
  size_t File = 0;
  std::string Name;
  int64_t Lines = 0;
  int64_t Hits = 0;
  std::optional<double> PerThousandLines;  // none for a file without lines
  TCorpusFileState State = TCorpusFileState::NotSearched;
  std::string Reason;
};

enum class TCorpusRowOrder { Name, Hits, Rate };

// The rows in the corpus's order.
std::vector<TCorpusRow> CorpusRows(const TCorpus& Corpus, const TCorpusSearchResult& Result);
// Sorted by name (ascending), by hits or by rate (descending, rows without a
// rate last); ties keep the corpus's order.
void SortCorpusRows(std::vector<TCorpusRow>& Rows, TCorpusRowOrder Order);

// The measures over the files searched, each a part of its own size
// (ComputeDispersionOverParts), in the corpus's order.
Dispersion_t CorpusDispersion(const TCorpus& Corpus, const TCorpusSearchResult& Result);

}  // namespace tamsel
