// A corpus: many text files taken as one study (an author's works, a year of
// a newspaper, a folder of essays). It is opened from folders (searched
// through, with a file-name filter such as "*.txt"), from files named one by
// one, or from a list file naming them; each file is measured once (its
// lines, bytes and encoding), on every core. Searching it is
// analysis/corpus_search.h.
//
// Nothing met is dropped without a word: an entry that cannot be taken (it
// cannot be read, it vanished after it was listed, it changed while it was
// measured, it is binary, it is a FIFO or device, it is a link that loops,
// it is a second name of a file already taken, it is not valid text in its
// encoding) is listed in Skipped() with the reason, in the order met.
// Opening never waits on a FIFO or device (they are not opened) and takes
// time linear in the entries and bytes of the corpus.
//
// Names and reasons are UTF-8 (file names as the file system holds them).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "grep/text_source.h"
#include "platform/text_encoding.h"

namespace tamsel {

struct TCorpusFile {
  std::string Path;  // to open
  // As shown: relative to the folder when one folder was opened, otherwise
  // as given (a folder's files under the folder's name).
  std::string Name;
  int64_t Lines = 0;  // as the grep numbers them
  uint64_t Bytes = 0;
  TTextEncoding_t Encoding = tenc_Cp932;  // as the file is read
  // The encoding was recognised, not given: a UTF-8 file is then read on as
  // code page 932 where it breaks (TTextReadOptions::SwitchToCp932).
  bool Recognised = false;
  // What the file was when it was measured, so that a search can tell that
  // it changed since.
  int64_t ModifiedNs = 0;
  uint64_t Device = 0;
  uint64_t Inode = 0;
};

struct TCorpusSkip {
  std::string Name;
  std::string Reason;
};

// The options that read File as it was measured.
TTextReadOptions CorpusReadOptions(const TCorpusFile& File);

// How far a long piece of work has come.
struct TCorpusProgress {
  size_t FilesDone = 0;
  size_t Files = 0;
  uint64_t BytesDone = 0;
  uint64_t Bytes = 0;
};

struct TCorpusEncodingCount {
  TTextEncoding_t Encoding;
  size_t Files;
};

struct TCorpusOptions {
  // The files taken from folders, by base name (fnmatch); empty: every
  // file. Files named one by one are taken whatever their names.
  std::string NameFilter = "*.txt";
  // Links met inside folders are followed; a loop is listed as skipped.
  bool FollowSymlinks = true;
  TTextEncoding_t Encoding = tenc_Auto;  // of every file; recognised per file by default
  unsigned Threads = 0;                  // 0: one per core
  // Tested between files and within them: a cancelled opening returns the
  // files measured so far, with Cancelled() set.
  const std::atomic<bool>* pCancel = nullptr;
  // Called from the threads that measure, one call at a time, now and then
  // and once at the end.
  std::function<void(const TCorpusProgress&)> OnProgress;
};

class TCorpus {
 public:
  TCorpus() = default;

  // Files and folders; a single folder names its files relative to it.
  static TCorpus Open(const std::vector<std::string>& Paths, const TCorpusOptions& Options = {});
  // The files and folders a list file names, one a line (relative names
  // from the list file's folder; empty lines and lines starting with '#'
  // are passed over), each named as the list writes it. A list that cannot
  // be read raises EInOutError.
  static TCorpus OpenListFile(const std::string& ListFile, const TCorpusOptions& Options = {});

  const std::vector<TCorpusFile>& Files() const { return FFiles; }
  const std::vector<TCorpusSkip>& Skipped() const { return FSkipped; }
  int64_t Lines() const { return FLines; }
  uint64_t Bytes() const { return FBytes; }
  // The encodings the files are read in, with how many files each, in the
  // order of TTextEncoding_t.
  std::vector<TCorpusEncodingCount> Encodings() const;
  bool Cancelled() const { return FCancelled; }

 private:
  // Operands as (path, name shown).
  static TCorpus Assemble(const std::vector<std::pair<std::string, std::string>>& Operands,
                          const TCorpusOptions& Options);

  std::vector<TCorpusFile> FFiles;
  std::vector<TCorpusSkip> FSkipped;
  int64_t FLines = 0;
  uint64_t FBytes = 0;
  bool FCancelled = false;
};

// The text of lines of a corpus file (code page 932, as the search read
// them), for the rows a view shows: Lines ascending, each a line number of
// the file. Reads the file up to the last line asked for, nothing is kept
// beyond. A line past the file's end (it changed since) raises EInOutError;
// read errors reach the caller as the reader raises them.
std::vector<std::string> ReadCorpusLines(const TCorpusFile& File, const std::vector<int64_t>& Lines);

// Runs a worker's Work(i) for i from 0 to Count - 1 on Threads threads (0:
// one per core), each index once, the indexes spread over the threads as
// they come free; returns when all are done. Each thread makes its own
// worker with MakeWorker (on that thread) first, for state of its own. An
// exception that leaves a worker ends the pool and reaches the caller.
using TPoolWork = std::function<void(size_t)>;
void RunOnPool(size_t Count, unsigned Threads, const std::function<TPoolWork()>& MakeWorker);

// Calls Report at most every few hundredths of a second, and always when
// Final, one call at a time: progress from many threads for a window.
class TProgressThrottle {
 public:
  explicit TProgressThrottle(std::function<void()> Report) : FReport(std::move(Report)) {}
  void Tick(bool Final = false);

 private:
  std::function<void()> FReport;
  std::atomic<int64_t> FLastNs{0};
  std::mutex FLock;
};

}  // namespace tamsel
