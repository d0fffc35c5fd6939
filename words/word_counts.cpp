#include "words/word_counts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

namespace tamsel {

namespace {

// Lines go to the threads in batches of about this many bytes: large enough
// that handing them over costs nothing, small enough that both threads
// start at once and finish together.
constexpr size_t kBatchBytes = size_t{1} << 18;
constexpr size_t kBatchesQueued = 4;  // per thread

struct TBatch {
  int64_t FirstLine = 0;
  std::vector<std::string> Lines;
};

// The file's identity for the cache: its size and modification time.
struct TFileStamp {
  bool Regular = false;
  int64_t Size = 0;
  int64_t MtimeSec = 0;
  int64_t MtimeNsec = 0;
  bool operator==(const TFileStamp&) const = default;
};

TFileStamp StampOf(const std::string& FileName) {
  TFileStamp s;
  struct stat st;
  if (::stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return s;
  s.Regular = true;
  s.Size = st.st_size;
  s.MtimeSec = st.st_mtim.tv_sec;
  s.MtimeNsec = st.st_mtim.tv_nsec;
  return s;
}

std::string CacheFolder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/tamsel";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/tamsel";
  return "";
}

std::string AbsolutePath(const std::string& FileName) {
  char buf[PATH_MAX];
  if (::realpath(FileName.c_str(), buf) == nullptr) return "";
  return buf;
}

uint64_t Fnv1a(const std::string& S) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : S) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Makes the folder and its parents; false when it cannot be made.
bool MakeFolders(const std::string& Folder) {
  for (size_t slash = 1; slash != std::string::npos;) {
    slash = Folder.find('/', slash + 1);
    const std::string part = Folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

constexpr const char* kCacheMagic = "tamsel words 2";

// What else the table depends on: the dictionary, and the encoding the file
// was read in (given, or recognised: auto).
std::string CacheKey(const TMorphModel& Model, TTextEncoding_t Encoding) {
  return Model.Identity() + " encoding " + std::to_string(static_cast<int>(Encoding));
}

std::string StampText(const TFileStamp& S) {
  return std::to_string(S.Size) + "\t" + std::to_string(S.MtimeSec) + "\t" + std::to_string(S.MtimeNsec);
}

enum TCacheState { cs_Absent, cs_Stale, cs_Read };

// Reads the cached table of Absolute; anything not as written is absent.
TCacheState ReadCache(const std::string& CachePath, const std::string& Absolute,
                      const std::string& Identity, const TFileStamp& Stamp, TFileWords& Out) {
  std::ifstream in(CachePath, std::ios::binary);
  if (!in) return cs_Absent;
  std::string line;
  auto next = [&](std::string& L) { return static_cast<bool>(std::getline(in, L)); };
  if (!next(line) || line != kCacheMagic) return cs_Absent;
  if (!next(line) || line != "path\t" + Absolute) return cs_Absent;
  if (!next(line) || line != "dictionary\t" + Identity) return cs_Absent;
  if (!next(line)) return cs_Absent;
  if (line != "file\t" + StampText(Stamp)) return cs_Stale;
  TFileWords w;
  if (!next(line) || std::sscanf(line.c_str(), "words\t%ld\tlines\t%ld", &w.Words, &w.Lines) != 2) {
    return cs_Absent;
  }
  int64_t rows = 0;
  while (next(line)) {
    if (line.rfind("\tend\t", 0) == 0) {
      if (std::to_string(rows) != line.substr(5)) return cs_Absent;
      Out = std::move(w);
      return cs_Read;
    }
    const size_t t1 = line.find('\t');
    const size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    const size_t t3 = t2 == std::string::npos ? t2 : line.find('\t', t2 + 1);
    if (t3 == std::string::npos) return cs_Absent;
    TWordCount c;
    if (std::sscanf(line.c_str() + t2 + 1, "%ld\t%ld", &c.Freq, &c.Lines) != 2) return cs_Absent;
    w.Counts[{line.substr(0, t1), line.substr(t1 + 1, t2 - t1 - 1)}] = c;
    ++rows;
  }
  return cs_Absent;  // cut off
}

// Writes the table beside its final name and renames it into place, so that
// a reader never sees half a table; on failure nothing is left behind.
// Returns what went wrong, empty for nothing.
std::string WriteCache(const std::string& CachePath, const std::string& Absolute,
                       const std::string& Identity, const TFileStamp& Stamp, const TFileWords& W) {
  const std::string folder = CachePath.substr(0, CachePath.rfind('/'));
  if (!MakeFolders(folder)) return folder + ": " + std::strerror(errno);
  std::string temp = CachePath + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return folder + ": " + std::strerror(errno);
  std::string text;
  text += std::string(kCacheMagic) + "\npath\t" + Absolute + "\ndictionary\t" + Identity + "\nfile\t" +
          StampText(Stamp) + "\nwords\t" + std::to_string(W.Words) + "\tlines\t" +
          std::to_string(W.Lines) + "\n";
  int64_t rows = 0;
  std::string error;
  auto flush = [&]() {
    size_t done = 0;
    while (done < text.size() && error.empty()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = temp + ": " + std::strerror(errno);
      done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    text.clear();
  };
  for (const auto& [key, c] : W.Counts) {
    text += key.first + "\t" + key.second + "\t" + std::to_string(c.Freq) + "\t" +
            std::to_string(c.Lines) + "\n";
    ++rows;
    if (text.size() > (size_t{1} << 16)) flush();
  }
  // Rows begin with a word, never with a tab: the end cannot be taken for
  // one (the word "end" is a row like any other).
  text += "\tend\t" + std::to_string(rows) + "\n";
  flush();
  if (::close(fd) != 0 && error.empty()) error = temp + ": " + std::strerror(errno);
  if (error.empty() && ::rename(temp.c_str(), CachePath.c_str()) != 0) {
    error = CachePath + ": " + std::strerror(errno);
  }
  if (!error.empty()) ::unlink(temp.c_str());
  return error;
}

// A word's row while a thread counts: the line it was last seen on makes
// the count of lines.
struct TCounting {
  TWordCount Count;
  int64_t LastLine = 0;
};

// One thread's table: dictionary entries map to rows through their
// pointers (one lookup per word); unknown words, whose dictionary form is
// their surface, through their text.
struct TThreadCounts {
  std::unordered_map<std::string, size_t> RowOf;  // dictionary form \0 part of speech
  std::unordered_map<const TMorphEntry*, size_t> RowOfEntry;
  std::vector<std::pair<std::string, TCounting>> Rows;
  int64_t Words = 0;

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
    if (added) Rows.emplace_back(it->first, TCounting{});
    return it->second;
  }
  void Add(const std::vector<TMorpheme>& Ms, int64_t LineNo) {
    for (const TMorpheme& m : Ms) {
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

void AnalyseLines(const std::string& FileName, std::shared_ptr<const TMorphModel> Model,
                  const TWordsOptions& Options, size_t Threads,
                  const std::function<void(size_t Thread, TMorphAnalyzer& Analyzer,
                                           const std::string& Line, int64_t LineNo)>& Analyse) {
  TTextReadOptions read = Options.Read;
  read.Start = 0;
  read.End = UINT64_MAX;
  TTxtFile reader(FileName, Options.pCancel, read);
  const uint64_t size = static_cast<uint64_t>(StampOf(FileName).Size);
  uint64_t lastProgress = 0;
  // The next batch of the file; false at its end.
  auto readBatch = [&](TBatch& B) {
    B.Lines.clear();
    size_t bytes = 0;
    try {
      while (bytes < kBatchBytes) {
        reader.AdvanceBase();
        RE_LineInfo_t info = reader.GetThisLine();
        if (B.Lines.empty()) B.FirstLine = info.LineNo;
        bytes += info.Line.size() + 1;
        B.Lines.push_back(std::move(info.Line));
      }
    } catch (const EEndOfFile&) {
    }
    if (Options.Progress && reader.BasePosition() - lastProgress > (uint64_t{1} << 22)) {
      lastProgress = reader.BasePosition();
      Options.Progress(std::min(lastProgress, size), size);
    }
    return !B.Lines.empty();
  };

  if (Threads <= 1) {
    TMorphAnalyzer analyzer(Model);
    TBatch b;
    while (readBatch(b)) {
      for (size_t k = 0; k < b.Lines.size(); ++k) {
        Analyse(0, analyzer, b.Lines[k], b.FirstLine + static_cast<int64_t>(k));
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
          if (failure || queue.empty()) return;
          b = std::move(queue.front());
          queue.pop_front();
        }
        changed.notify_all();
        for (size_t k = 0; k < b.Lines.size(); ++k) {
          Analyse(t, analyzer, b.Lines[k], b.FirstLine + static_cast<int64_t>(k));
        }
      }
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
      changed.notify_all();
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(Threads);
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
        changed.wait(lock, [&] { return queue.size() < kBatchesQueued * Threads || failure; });
        if (failure) break;
        queue.push_back(std::move(b));
        lock.unlock();
        changed.notify_all();
      }
    } catch (...) {
      readFailure = std::current_exception();
      std::lock_guard lock(mutex);
      if (!failure) failure = readFailure;
    }
  }
  if (failure) std::rethrow_exception(failure);
}

std::string WordsCachePath(const std::string& FileName, const TMorphModel& Model,
                           TTextEncoding_t Encoding) {
  const std::string folder = CacheFolder();
  const std::string absolute = AbsolutePath(FileName);
  if (folder.empty() || absolute.empty()) return "";
  char name[40];
  std::snprintf(name, sizeof name, "%016llx.tsv",
                static_cast<unsigned long long>(Fnv1a(absolute + "\n" + CacheKey(Model, Encoding))));
  return folder + "/words/" + name;
}

std::optional<TFileWords> CachedFileWords(const std::string& FileName, const TMorphModel& Model,
                                          TTextEncoding_t Encoding) {
  const TFileStamp stamp = StampOf(FileName);
  if (!stamp.Regular) return std::nullopt;
  const std::string cachePath = WordsCachePath(FileName, Model, Encoding);
  if (cachePath.empty()) return std::nullopt;
  TFileWords words;
  if (ReadCache(cachePath, AbsolutePath(FileName), CacheKey(Model, Encoding), stamp, words) != cs_Read) {
    return std::nullopt;
  }
  return words;
}

TFileWords CountFileWords(const std::string& FileName, std::shared_ptr<const TMorphModel> Model,
                          const TWordsOptions& Options, TCacheReport* pReport) {
  TCacheReport report;
  const TFileStamp before = StampOf(FileName);
  std::string cachePath, absolute;
  if (Options.UseCache && before.Regular) {
    cachePath = WordsCachePath(FileName, *Model, Options.Read.Encoding);
    absolute = AbsolutePath(FileName);
  }
  TFileWords words;
  if (!cachePath.empty()) {
    const TCacheState state = ReadCache(cachePath, absolute, CacheKey(*Model, Options.Read.Encoding), before, words);
    if (state == cs_Read) {
      report.Used = true;
      if (pReport != nullptr) *pReport = report;
      return words;
    }
    report.Stale = state == cs_Stale;
  }

  const size_t threads = std::max(1u, Options.Threads);
  std::vector<TThreadCounts> counts(threads);
  std::vector<int64_t> lastLine(threads, 0);
  AnalyseLines(FileName, Model, Options, threads,
               [&](size_t t, TMorphAnalyzer& a, const std::string& line, int64_t lineNo) {
                 lastLine[t] = std::max(lastLine[t], lineNo);
                 try {
                   counts[t].Add(a.Analyse(line), lineNo);
                 } catch (const EWordsError& e) {
                   throw EWordsError(FileName + ":" + std::to_string(lineNo) + ": " + e.Message());
                 }
               });
  for (size_t t = 0; t < threads; ++t) {
    words.Lines = std::max(words.Lines, lastLine[t]);
    words.Words += counts[t].Words;
    for (auto& [key, c] : counts[t].Rows) {
      const size_t zero = key.find('\0');
      TWordCount& w = words.Counts[{key.substr(0, zero), key.substr(zero + 1)}];
      w.Freq += c.Count.Freq;
      w.Lines += c.Count.Lines;
    }
    counts[t] = {};
  }
  // A file that changed while it was read is not kept: its table may mix
  // the old text and the new.
  if (!cachePath.empty() && StampOf(FileName) == before) {
    report.Warning = WriteCache(cachePath, absolute, CacheKey(*Model, Options.Read.Encoding), before, words);
  }
  if (pReport != nullptr) *pReport = report;
  return words;
}

}  // namespace tamsel
