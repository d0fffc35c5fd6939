/*
 * Counts a file's words by dictionary form and part of speech, keeping the table as an index of
 * the file so an unchanged file is not analysed twice. CountFileWords first tries that table
 * through ReadCache; failing that, AnalyseLines reads the file's body lines in batches and hands
 * them to threads, each with its own TMorphAnalyzer and TThreadCounts. The per-thread tables are
 * merged by their text key and written back through WriteCache, but only when the file's stamp has
 * not moved. With more than one thread, a single reader fills a bounded queue that workers drain,
 * and the first failure stops every thread and is rethrown.
 */
#include "words/word_counts.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "grep/txt_file.h"
#include "platform/cp932.h"
#include "words/index_file.h"

namespace tamsel {

namespace {

// Lines go to the threads in batches of about this many bytes: large enough
// that handing them over costs nothing, small enough that both threads
// start at once and finish together.
constexpr size_t kBatchBytes = size_t{1} << 18;
// The reader waits once this many batches per thread are queued, so memory stays near
// kBatchesQueued × Threads × kBatchBytes; for 2 threads that is 8 batches of 256 KiB, about 2 MiB.
constexpr size_t kBatchesQueued = 4;  // per thread

// LineNos and Lines are parallel: entry k of one belongs to entry k of the other.
struct TBatch {
  std::vector<int64_t> LineNos;
  std::vector<std::string> Lines;
};

// Stale is kept apart from absent so the caller can report that an index existed but no longer
// matched the file.
enum TCacheState { cs_Absent, cs_Stale, cs_Read };

// Reads the cached table; anything not as written is absent.
TCacheState ReadCache(const std::string& CachePath, const std::string& FileName,
                      const std::string& Key, const TFileStamp& Stamp, TFileWords& Out) {
  // The index holds a header line with the totals, then one row per word as
  // "lemma\tpos\tfreq\tlines", then "\tend\t" and the count of rows.
  std::ifstream in;
  const TIndexState state = OpenIndex(in, CachePath, "words", FileName, Key, Stamp);
  if (state != is_Read) return state == is_Stale ? cs_Stale : cs_Absent;
  std::string line;
  auto next = [&](std::string& L) { return static_cast<bool>(std::getline(in, L)); };
  TFileWords w;
  if (!next(line) || std::sscanf(line.c_str(), "words\t%ld\tlines\t%ld", &w.Words, &w.Lines) != 2) {
    return cs_Absent;
  }
  int64_t rows = 0;
  while (next(line)) {
    if (line.rfind("\tend\t", 0) == 0) {
      // The count must equal the rows read. After 3 rows, only "\tend\t3" is accepted, so a table
      // cut off or spliced reads as absent.
      if (std::to_string(rows) != line.substr(5)) return cs_Absent;
      Out = std::move(w);
      return cs_Read;
    }
    const size_t t1 = line.find('\t');
    const size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    const size_t t3 = t2 == std::string::npos ? t2 : line.find('\t', t2 + 1);
    // A row needs at least three tabs; the counts are parsed from the text after the second one.
    if (t3 == std::string::npos) return cs_Absent;
    TWordCount c;
    if (std::sscanf(line.c_str() + t2 + 1, "%ld\t%ld", &c.Freq, &c.Lines) != 2) return cs_Absent;
    // A repeated (lemma, pos) row overwrites the earlier one.
    w.Counts[{line.substr(0, t1), line.substr(t1 + 1, t2 - t1 - 1)}] = c;
    ++rows;
  }
  // The file ended without its end line.
  return cs_Absent;  // cut off
}

std::string WriteCache(const std::string& CachePath, const std::string& FileName,
                       const std::string& Key, const TFileStamp& Stamp, const TFileWords& W) {
  auto row = W.Counts.begin();
  int64_t rows = 0;
  bool started = false;
  // WriteIndex calls this repeatedly. Because row, rows and started live outside the lambda, each
  // call resumes where the last stopped, adding rows until text holds 64 KiB. It returns true
  // while rows remain and false once the end line is written.
  return WriteIndex(CachePath, "words", FileName, Key, Stamp, [&](std::string& text) {
    if (!started) {
      text += "words\t" + std::to_string(W.Words) + "\tlines\t" + std::to_string(W.Lines) + "\n";
      started = true;
    }
    for (; row != W.Counts.end() && text.size() < (size_t{1} << 16); ++row, ++rows) {
      text += row->first.first + "\t" + row->first.second + "\t" + std::to_string(row->second.Freq) +
              "\t" + std::to_string(row->second.Lines) + "\n";
    }
    if (row != W.Counts.end()) return true;
    // Rows begin with a word, never with a tab: the end cannot be taken for
    // one (the word "end" is a row like any other).
    text += "\tend\t" + std::to_string(rows) + "\n";
    return false;
  });
}

// A word's row while a thread counts: the line it was last seen on makes
// the count of lines.
struct TCounting {
  TWordCount Count;
  // Each thread's lines arrive in ascending order: workers pop batches from the queue's front, and
  // a batch is read in order. So comparing with the last line seen counts every line once, however
  // often the word occurs in it.
  int64_t LastLine = 0;
};

// One thread's table: dictionary entries map to rows through their
// pointers (one lookup per word); unknown words, whose dictionary form is
// their surface, through their text.
struct TThreadCounts {
  // The merge splits this key at its first '\0'.
  std::unordered_map<std::string, size_t> RowOf;  // dictionary form \0 part of speech
  std::unordered_map<const TMorphEntry*, size_t> RowOfEntry;
  std::vector<std::pair<std::string, TCounting>> Rows;
  int64_t Words = 0;

  // An unknown-word entry can stand for many surfaces, so only entries with their own dictionary
  // form are keyed by pointer. Those pointers stay fixed for the life of the thread's analyser.
  size_t Row(const TMorpheme& M) {
    if (!M.Entry->Lemma.empty()) {
      auto it = RowOfEntry.find(M.Entry);
      if (it != RowOfEntry.end()) return it->second;
      const size_t r = RowByText(M);
      RowOfEntry.emplace(M.Entry, r);
      return r;
    }
    return RowByText(M);
  }
  size_t RowByText(const TMorpheme& M) {
    std::string key(M.Lemma);
    key += '\0';
    key += M.Entry->Pos;
    auto [it, added] = RowOf.emplace(std::move(key), Rows.size());
    // Rows keeps its own copy of the key, and RowOf maps that key to the row's index.
    if (added) Rows.emplace_back(it->first, TCounting{});
    return it->second;
  }
  void Add(const std::vector<TMorpheme>& Ms, int64_t LineNo) {
    for (const TMorpheme& m : Ms) {
      // Symbols count neither as rows nor in Words.
      if (m.Entry->Symbol) continue;
      TCounting& c = Rows[Row(m)].second;
      ++c.Count.Freq;
      if (c.LastLine != LineNo) {
        ++c.Count.Lines;
        c.LastLine = LineNo;
      }
      ++Words;
    }
  }
};

}  // namespace

std::string IndexKey(const TMorphModel& Model, TTextEncoding_t Encoding, TReadingMode_t Mode) {
  // The key changes with the dictionary's identity, the encoding and any reading mode other than
  // rdm_Stored, so tables built under different settings never stand in for one another.
  std::string key = Model.Identity() + " encoding " + std::to_string(static_cast<int>(Encoding));
  if (Mode != rdm_Stored) key += " read " + std::to_string(static_cast<int>(Mode));
  return key;
}

void AnalyseLines(const std::string& FileName, std::shared_ptr<const TMorphModel> Model,
                  const TWordsOptions& Options, size_t Threads,
                  const std::function<void(size_t Thread, TMorphAnalyzer& Analyzer,
                                           const std::string& Line, int64_t LineNo)>& Analyse) {
  TTextReadOptions read = Options.Read;
  // The whole file is counted, whatever range the options name.
  read.Start = 0;
  read.End = UINT64_MAX;
  TTxtFile reader(FileName, Options.pCancel, read);
  const uint64_t size = static_cast<uint64_t>(StampOf(FileName).Size);
  uint64_t lastProgress = 0;
  // The next batch of the file; false at its end.
  auto readBatch = [&](TBatch& B) {
    B.Lines.clear();
    B.LineNos.clear();
    size_t bytes = 0;
    try {
      while (bytes < kBatchBytes) {
        reader.AdvanceBase();
        RE_LineInfo_t info = reader.GetThisLine();
        // Read in the notation, the header and footer are not the work.
        if (!reader.SourceInfo().Layout.InBody(info.LineNo)) continue;
        // The +1 counts the line end toward the batch size.
        bytes += info.Line.size() + 1;
        B.LineNos.push_back(info.LineNo);
        B.Lines.push_back(std::move(info.Line));
      }
    } catch (const EEndOfFile&) {
    }
    // Progress is reported roughly every 4 MiB of the file and clamped to the size taken at the
    // start.
    if (Options.Progress && reader.BasePosition() - lastProgress > (uint64_t{1} << 22)) {
      lastProgress = reader.BasePosition();
      Options.Progress(std::min(lastProgress, size), size);
    }
    return !B.Lines.empty();
  };

  // With one thread there is no queue: analysis runs in the caller, and exceptions pass straight
  // through.
  if (Threads <= 1) {
    TMorphAnalyzer analyzer(Model);
    TBatch b;
    while (readBatch(b)) {
      for (size_t k = 0; k < b.Lines.size(); ++k) {
        Analyse(0, analyzer, b.Lines[k], b.LineNos[k]);
      }
    }
    return;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<TBatch> queue;
  bool ended = false;
  std::exception_ptr failure;
  auto worker = [&](size_t t) {
    try {
      TMorphAnalyzer analyzer(Model);
      for (;;) {
        TBatch b;
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return !queue.empty() || ended || failure; });
          // A worker stops on any failure, or when the reader has ended and the queue is empty.
          if (failure || queue.empty()) return;
          b = std::move(queue.front());
          queue.pop_front();
        }
        // This wakes a reader waiting for room in the queue.
        changed.notify_all();
        for (size_t k = 0; k < b.Lines.size(); ++k) {
          Analyse(t, analyzer, b.Lines[k], b.LineNos[k]);
        }
      }
    } catch (...) {
      std::lock_guard lock(mutex);
      // Only the first exception is kept. The notification wakes the reader and the other workers
      // so that they stop.
      if (!failure) failure = std::current_exception();
      changed.notify_all();
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(Threads);
  // The destructor sets ended and joins every thread on every way out of the block, including an
  // exception from readBatch or from starting a thread. A std::thread still joinable when
  // destroyed calls std::terminate.
  struct TJoin {
    std::vector<std::thread>& Pool;
    std::mutex& Mutex;
    std::condition_variable& Changed;
    bool& Ended;
    ~TJoin() {
      {
        std::lock_guard lock(Mutex);
        Ended = true;
      }
      Changed.notify_all();
      for (std::thread& t : Pool) t.join();
    }
  };
  std::exception_ptr readFailure;
  {
    TJoin join{pool, mutex, changed, ended};
    for (size_t t = 0; t < Threads; ++t) pool.emplace_back(worker, t);
    try {
      for (;;) {
        TBatch b;
        if (!readBatch(b)) break;
        std::unique_lock lock(mutex);
        // The reader blocks until the queue has room, or a worker has failed.
        changed.wait(lock, [&] { return queue.size() < kBatchesQueued * Threads || failure; });
        if (failure) break;
        queue.push_back(std::move(b));
        lock.unlock();
        changed.notify_all();
      }
    } catch (...) {
      readFailure = std::current_exception();
      std::lock_guard lock(mutex);
      // Setting failure stops the workers. A worker's earlier failure takes precedence over the
      // read error.
      if (!failure) failure = readFailure;
    }
  }
  // This runs only after every thread is joined, so the exception is raised with no thread still
  // using the locals.
  if (failure) std::rethrow_exception(failure);
}

std::string WordsCachePath(const std::string& FileName, const TMorphModel& Model,
                           TTextEncoding_t Encoding, TReadingMode_t Mode) {
  return IndexPath("words", FileName, IndexKey(Model, Encoding, Mode));
}

std::optional<TFileWords> CachedFileWords(const std::string& FileName, const TMorphModel& Model,
                                          TTextEncoding_t Encoding, TReadingMode_t Mode) {
  const TFileStamp stamp = StampOf(FileName);
  // Only regular files have a table; a pipe has none.
  if (!stamp.Regular) return std::nullopt;
  const std::string cachePath = WordsCachePath(FileName, Model, Encoding, Mode);
  if (cachePath.empty()) return std::nullopt;
  TFileWords words;
  if (ReadCache(cachePath, FileName, IndexKey(Model, Encoding, Mode), stamp, words) != cs_Read) {
    return std::nullopt;
  }
  return words;
}

TFileWords CountFileWords(const std::string& FileName, std::shared_ptr<const TMorphModel> Model,
                          const TWordsOptions& Options, TCacheReport* pReport) {
  TCacheReport report;
  const TFileStamp before = StampOf(FileName);
  const std::string key = IndexKey(*Model, Options.Read.Encoding, Options.Read.Notation);
  std::string cachePath;
  if (Options.UseCache && before.Regular) {
    cachePath = WordsCachePath(FileName, *Model, Options.Read.Encoding, Options.Read.Notation);
  }
  TFileWords words;
  if (!cachePath.empty()) {
    const TCacheState state = ReadCache(cachePath, FileName, key, before, words);
    if (state == cs_Read) {
      report.Used = true;
      if (pReport != nullptr) *pReport = report;
      return words;
    }
    report.Stale = state == cs_Stale;
  }

  // Zero threads is taken as one.
  const size_t threads = std::max(1u, Options.Threads);
  std::vector<TThreadCounts> counts(threads);
  std::vector<int64_t> lastLine(threads, 0);
  AnalyseLines(FileName, Model, Options, threads,
               [&](size_t t, TMorphAnalyzer& a, const std::string& line, int64_t lineNo) {
                 // The highest body line number seen becomes the file's line count. It is recorded
                 // before analysis, so a line with no morphemes still counts.
                 lastLine[t] = std::max(lastLine[t], lineNo);
                 try {
                   counts[t].Add(a.Analyse(line), lineNo);
                 } catch (const EWordsError& e) {
                   // The message is code page 932; so is the name in it.
                   std::string name = FileName;
                   try {
                     name = Utf8ToCp932(FileName);
                   } catch (const EConvertError&) {
                   }
                   // The message becomes "name:line: message", with the name in code page 932 when
                   // it converts.
                   throw EWordsError(name + ":" + std::to_string(lineNo) + ": " + e.Message());
                 }
               });
  for (size_t t = 0; t < threads; ++t) {
    words.Lines = std::max(words.Lines, lastLine[t]);
    words.Words += counts[t].Words;
    // A line goes to only one thread, so the per-thread line counts can simply be added.
    for (auto& [key, c] : counts[t].Rows) {
      const size_t zero = key.find('\0');
      TWordCount& w = words.Counts[{key.substr(0, zero), key.substr(zero + 1)}];
      w.Freq += c.Count.Freq;
      w.Lines += c.Count.Lines;
    }
    // Each thread's table is freed once merged, so two full copies never coexist for long.
    counts[t] = {};
  }
  // A file that changed while it was read is not kept: its table may mix
  // the old text and the new.
  if (!cachePath.empty() && StampOf(FileName) == before) {
    // Warning is the write's error text, empty when the table was kept.
    report.Warning = WriteCache(cachePath, FileName, key, before, words);
  }
  if (pReport != nullptr) *pReport = report;
  return words;
}

}  // namespace tamsel
