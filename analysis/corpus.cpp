// A corpus: the files of folders, names or a list file, each measured once
// (lines as the grep numbers them, bytes, encoding). Every entry not taken is
// kept with its reason, in the order met, so nothing is dropped silently.

#include "analysis/corpus.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "grep/file_bytes.h"
#include "grep/file_walk.h"
#include "grep/text_source.h"
#include "grep/txt_file.h"
#include "platform/cp932.h"
#include "platform/events.h"

namespace tamsel {

namespace {

int64_t ModifiedNs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// A message "NAME: reason" without the name, which the row shows already.
std::string ReasonOf(const std::string& Message, const std::string& Name) {
  if (Message.compare(0, Name.size() + 2, Name + ": ") == 0) return Message.substr(Name.size() + 2);
  return Message;
}

// What the walk and the operands give: a file to measure, or a skip.
struct TCandidate {
  TFileEntry Entry;
  bool FromWalk = false;  // found in a folder, not named
  // Filled in by the measuring.
  bool Taken = false;
  TCorpusFile File;
  std::string Reason;
};

// Measures one file into C: its status before and after its text is read,
// its encoding and its lines. Leaves C.Taken false with a reason when the
// file cannot be taken.
void Measure(TCandidate& C, const TCorpusOptions& Options, const std::atomic<bool>* pCancel,
             std::vector<char>& Buffer) {
  const std::string& path = C.Entry.Path;
  struct stat before;
  if (::stat(path.c_str(), &before) != 0) {
    C.Reason = errno == ENOENT && C.FromWalk ? "vanished after it was listed" : std::strerror(errno);
    return;
  }
  if (!S_ISREG(before.st_mode)) {
    C.Reason = S_ISDIR(before.st_mode) ? "a folder" : "not a regular file (a FIFO, device or socket)";
    return;
  }
  try {
    TTextReadOptions read;
    read.Encoding = Options.Encoding;
    read.RawUtf8 = true;  // its line ends are where the file has them
    TTextSource source(path, read);
    TTextLineCounter counter;
    uint64_t probed = 0;
    for (;;) {
      if (pCancel != nullptr && pCancel->load(std::memory_order_relaxed)) return;
      const size_t got =
          source.Read(reinterpret_cast<unsigned char*>(Buffer.data()), Buffer.size());
      if (got == 0) break;
      // Binary as LooksBinary says, from the text as it is read: the file
      // is read once. (UTF-16 arrives converted, without its NULs.)
      if (probed < kBinaryProbe) {
        const size_t look = static_cast<size_t>(std::min<uint64_t>(got, kBinaryProbe - probed));
        if (std::memchr(Buffer.data(), 0, look) != nullptr) {
          C.Reason = "binary file (it holds NUL bytes)";
          return;
        }
        probed += look;
      }
      counter.Feed(Buffer.data(), got);
    }
    source.RaiseIfInvalid();
    C.File.Lines = counter.Lines();
    C.File.Encoding = source.Info().Encoding;
    C.File.Recognised = source.Info().Detected;
  } catch (const EInvalidText& e) {
    C.Reason = Cp932ToUtf8(e.Detail(), true);
    return;
  } catch (const EInOutError& e) {
    struct stat now;
    C.Reason = ::stat(path.c_str(), &now) != 0 && errno == ENOENT
                   ? "vanished after it was listed"
                   : ReasonOf(Cp932ToUtf8(e.Message(), true), path);
    return;
  }
  struct stat after;
  if (::stat(path.c_str(), &after) != 0) {
    C.Reason = errno == ENOENT ? "vanished while it was read" : std::strerror(errno);
    return;
  }
  if (after.st_size != before.st_size || ModifiedNs(after) != ModifiedNs(before) ||
      after.st_ino != before.st_ino) {
    C.Reason = "changed while it was read";
    return;
  }
  C.File.Path = path;
  C.File.Name = C.Entry.Shown;
  C.File.Bytes = static_cast<uint64_t>(after.st_size);
  C.File.ModifiedNs = ModifiedNs(after);
  C.File.Device = static_cast<uint64_t>(after.st_dev);
  C.File.Inode = static_cast<uint64_t>(after.st_ino);
  C.Taken = true;
}

// The entries of the operands, in order: a folder's files (filtered) and
// what its walk met, a file as it is.
std::vector<TCandidate> Gather(const std::vector<std::pair<std::string, std::string>>& Operands,
                               const TCorpusOptions& Options) {
  TWalkOptions walk;
  walk.FollowSymlinks = Options.FollowSymlinks;
  walk.ReportPassedOver = true;
  if (!Options.NameFilter.empty()) {
    walk.Accept = [&](const std::string& base) {
      return ::fnmatch(Options.NameFilter.c_str(), base.c_str(), 0) == 0;
    };
  }
  std::vector<TCandidate> candidates;
  std::vector<TFileEntry> entries;
  for (const auto& [path, shown] : Operands) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      // One folder alone: its files are named from it.
      entries.clear();
      WalkFolder(path, Operands.size() == 1 ? "" : shown, walk, entries);
      for (TFileEntry& e : entries) candidates.push_back({std::move(e), true, false, {}, ""});
    } else {
      // Measured, or skipped with why.
      candidates.push_back({{path, shown, "", false}, false, false, {}, ""});
    }
  }
  return candidates;
}

void Build(std::vector<TCandidate> Candidates, const TCorpusOptions& Options,
              std::vector<TCorpusFile>& Files, std::vector<TCorpusSkip>& Skipped,
              bool& Cancelled) {
  std::atomic<size_t> filesDone{0};
  std::atomic<uint64_t> bytesDone{0};
  uint64_t bytes = 0;
  for (const TCandidate& c : Candidates) {
    struct stat st;
    if (c.Entry.Message.empty() && ::stat(c.Entry.Path.c_str(), &st) == 0) {
      bytes += static_cast<uint64_t>(st.st_size);
    }
  }
  TProgressThrottle progress([&] {
    if (Options.OnProgress) {
      Options.OnProgress({filesDone.load(), Candidates.size(), bytesDone.load(), bytes});
    }
  });
  RunOnPool(Candidates.size(), Options.Threads, [&]() -> TPoolWork {
    auto buffer = std::make_shared<std::vector<char>>(size_t{1} << 18);
    return [&, buffer](size_t i) {
      TCandidate& c = Candidates[i];
      if (c.Entry.Message.empty() &&
          !(Options.pCancel != nullptr && Options.pCancel->load(std::memory_order_relaxed))) {
        Measure(c, Options, Options.pCancel, *buffer);
      }
      ++filesDone;
      bytesDone += c.File.Bytes;
      progress.Tick();
    };
  });
  progress.Tick(true);
  Cancelled = Options.pCancel != nullptr && Options.pCancel->load();

  // A file reached by two names (a link, a folder named twice) is taken once.
  std::map<std::pair<uint64_t, uint64_t>, std::string> seen;
  for (TCandidate& c : Candidates) {
    if (!c.Entry.Message.empty()) {
      Skipped.push_back({c.Entry.Shown, ReasonOf(c.Entry.Message, c.Entry.Shown)});
    } else if (c.Taken) {
      const auto [at, fresh] = seen.emplace(std::make_pair(c.File.Device, c.File.Inode), c.File.Name);
      if (fresh) {
        Files.push_back(std::move(c.File));
      } else {
        Skipped.push_back({c.Entry.Shown, "the same file as " + at->second});
      }
    } else if (!Cancelled || !c.Reason.empty()) {
      Skipped.push_back({c.Entry.Shown, c.Reason});
    }
  }
}

}  // namespace

TCorpus TCorpus::Open(const std::vector<std::string>& Paths, const TCorpusOptions& Options) {
  std::vector<std::pair<std::string, std::string>> operands;
  for (const std::string& path : Paths) operands.emplace_back(path, path);
  return Assemble(operands, Options);
}

TCorpus TCorpus::Assemble(const std::vector<std::pair<std::string, std::string>>& Operands,
                          const TCorpusOptions& Options) {
  TCorpus corpus;
  Build(Gather(Operands, Options), Options, corpus.FFiles, corpus.FSkipped, corpus.FCancelled);
  for (const TCorpusFile& f : corpus.FFiles) {
    corpus.FLines += f.Lines;
    corpus.FBytes += f.Bytes;
  }
  return corpus;
}

TCorpus TCorpus::OpenListFile(const std::string& ListFile, const TCorpusOptions& Options) {
  std::ifstream in(ListFile, std::ios::binary);
  if (!in) throw EInOutError(ListFile + ": " + std::strerror(errno));
  const size_t slash = ListFile.rfind('/');
  const std::string base = slash == std::string::npos ? "" : ListFile.substr(0, slash + 1);
  std::vector<std::pair<std::string, std::string>> operands;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    operands.emplace_back(line[0] == '/' ? line : base + line, line);
  }
  if (in.bad()) throw EInOutError(ListFile + ": " + std::strerror(errno));
  return Assemble(operands, Options);
}

std::vector<TCorpusEncodingCount> TCorpus::Encodings() const {
  std::map<TTextEncoding_t, size_t> counts;
  for (const TCorpusFile& f : FFiles) ++counts[f.Encoding];
  std::vector<TCorpusEncodingCount> out;
  for (const auto& [encoding, files] : counts) out.push_back({encoding, files});
  return out;
}

TTextReadOptions CorpusReadOptions(const TCorpusFile& File) {
  TTextReadOptions options;
  options.Encoding = File.Encoding;
  options.SwitchToCp932 = File.Recognised && File.Encoding == tenc_Utf8;
  return options;
}

std::vector<std::string> ReadCorpusLines(const TCorpusFile& File,
                                         const std::vector<int64_t>& Lines) {
  std::vector<std::string> text;
  text.reserve(Lines.size());
  if (Lines.empty()) return text;
  TTxtFile reader(File.Path, nullptr, CorpusReadOptions(File));
  size_t k = 0;
  try {
    // Each base step onto a line's leading LF begins the next line.
    while (k < Lines.size()) {
      reader.AdvanceBase();
      const RE_LineInfo_t line = reader.GetThisLine();
      for (; k < Lines.size() && Lines[k] == line.LineNo; ++k) text.push_back(line.Line);
      if (k < Lines.size() && Lines[k] < line.LineNo) {
        throw EInOutError(File.Name + ": lines asked for out of order");
      }
    }
  } catch (const EEndOfFile&) {
    throw EInOutError(File.Name + ": line " + std::to_string(Lines[k]) +
                      " is past the end of the file (it changed since the corpus was opened)");
  }
  return text;
}

void RunOnPool(size_t Count, unsigned Threads, const std::function<TPoolWork()>& MakeWorker) {
  size_t threads = Threads != 0 ? Threads : std::max(1u, std::thread::hardware_concurrency());
  threads = std::min(threads, Count);
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureLock;
  const auto run = [&] {
    try {
      const TPoolWork work = MakeWorker();
      for (;;) {
        const size_t i = next.fetch_add(1);
        if (i >= Count) return;
        work(i);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failureLock);
      if (!failure) failure = std::current_exception();
      next = Count;  // the others stop at their next step
    }
  };
  if (threads <= 1) {
    run();
  } else {
    std::vector<std::thread> pool;
    pool.reserve(threads);
    try {
      for (size_t t = 0; t < threads; ++t) pool.emplace_back(run);
    } catch (...) {
      // Fewer threads than asked for: those that started do the work.
      if (pool.empty()) throw;
    }
    for (std::thread& t : pool) t.join();
  }
  if (failure) std::rethrow_exception(failure);
}

void TProgressThrottle::Tick(bool Final) {
  constexpr int64_t kEveryNs = 40'000'000;
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  if (!Final && now - FLastNs.load(std::memory_order_relaxed) < kEveryNs) return;
  const std::lock_guard<std::mutex> hold(FLock);
  if (!Final && now - FLastNs.load(std::memory_order_relaxed) < kEveryNs) return;
  FLastNs = now;
  FReport();
}

}  // namespace tamsel
