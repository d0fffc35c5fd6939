// The search of a corpus: every file on a pool made once per search, hits
// handed over as line numbers in batches (never line text), so memory follows
// the rows shown, not the hits. A file that changes or vanishes is skipped
// with why and voids the batches it handed over.

#include "analysis/corpus_search.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <utility>

#include "grep/grep.h"
#include "platform/cp932.h"
#include "platform/events.h"

namespace tamsel {

namespace {

// A hit beyond the lines the file had when it was measured.
class EFileGrew : public Exception {
 public:
  EFileGrew() : Exception("changed during the search") {}
};

void Configure(TGrep& Grep, const TCorpusPattern& P) {
  for (const REDictionary_t* dic : P.SynonymDics) Grep.GetListOfSynonymDic().push_back(dic);
  Grep.SetUseSynonymDic(P.UseSynonymDic);
  Grep.SetUseFuzzyCharDic(P.UseFuzzyCharDic);
  Grep.SetUseEquivalentCodes(P.UseEquivalentCodes);
  Grep.SetRegExp(P.Pattern);
  // Only the numbers of the lines are wanted.
  Grep.NumberLines = true;
  Grep.ReportText = false;
}

int64_t ModifiedNs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Why the file is no longer the one measured; "" when it is.
std::string Difference(const TCorpusFile& F, const char* When) {
  struct stat st;
  if (::stat(F.Path.c_str(), &st) != 0) {
    return errno == ENOENT ? std::string("vanished ") + When : std::string(std::strerror(errno));
  }
  if (static_cast<uint64_t>(st.st_size) != F.Bytes || ModifiedNs(st) != F.ModifiedNs ||
      static_cast<uint64_t>(st.st_ino) != F.Inode || static_cast<uint64_t>(st.st_dev) != F.Device) {
    return std::string("changed ") + When + " (open the corpus again to search it)";
  }
  return "";
}

// What one thread of the search shares with the hook: its grep, the cancel
// flag, how far into its file it has read, and where progress goes.
struct TSlot {
  TGrep* Grep = nullptr;
  const std::atomic<bool>* pCancel = nullptr;
  TProgressThrottle* Progress = nullptr;
  std::atomic<uint64_t> Bytes{0};
};

// Set on a search's thread while it reads a file.
thread_local TSlot* tlSlot = nullptr;

// The library's reader calls its event hook at every fill, on the thread
// that reads: there, a corpus search's thread looks at its cancel flag and
// notes how far it has read. Other threads reach the hook installed before.
// Installed once and never taken away, so that no search on another thread
// ever sees the hook change under it.
void InstallHook() {
  static std::once_flag once;
  std::call_once(once, [] {
    static TProcessMessagesHook previous;
    previous = SetProcessMessagesHook([] {
      TSlot* slot = tlSlot;
      if (slot == nullptr) {
        if (previous) previous();
        return;
      }
      if (slot->pCancel != nullptr && slot->pCancel->load(std::memory_order_relaxed)) {
        slot->Grep->Cancel = true;
      }
      slot->Bytes.store(BytesRead(), std::memory_order_relaxed);
      slot->Progress->Tick();
    });
  });
}

}  // namespace

TCorpusSearch::TCorpusSearch(const TCorpus& Corpus, TCorpusPattern Pattern)
    : FCorpus(Corpus), FPattern(std::move(Pattern)) {
  TGrep check(nullptr);
  Configure(check, FPattern);
}

TCorpusSearchResult TCorpusSearch::Run(const std::atomic<bool>* pCancel) {
  const std::vector<TCorpusFile>& files = FCorpus.Files();
  TCorpusSearchResult result;
  result.Files.resize(files.size());
  result.HitLines.resize(files.size());
  const auto cancelled = [&] { return pCancel != nullptr && pCancel->load(std::memory_order_relaxed); };

  std::mutex lock;  // the callbacks, one at a time, and the slots
  std::deque<TSlot> slots;
  std::atomic<size_t> filesDone{0};
  std::atomic<uint64_t> bytesDone{0};
  std::atomic<int64_t> hits{0};
  TProgressThrottle progress([&] {
    if (!OnProgress) return;
    const std::lock_guard<std::mutex> hold(lock);
    uint64_t bytes = bytesDone.load();
    for (const TSlot& s : slots) bytes += s.Bytes.load(std::memory_order_relaxed);
    OnProgress({filesDone.load(), files.size(), std::min(bytes, FCorpus.Bytes()), FCorpus.Bytes(),
                hits.load()});
  });

  InstallHook();  // within a file: cancel and progress at every fill

  const auto deliver = [&](size_t file, std::vector<int64_t>& lines, size_t& sent) {
    if (sent == lines.size()) return;
    TCorpusHits batch{file, std::vector<int64_t>(lines.begin() + static_cast<ptrdiff_t>(sent),
                                                 lines.end())};
    sent = lines.size();
    if (OnHits) {
      const std::lock_guard<std::mutex> hold(lock);
      OnHits(std::move(batch));
    }
  };

  RunOnPool(files.size(), Threads, [&]() -> TPoolWork {
    auto grep = std::make_shared<TGrep>(nullptr);
    Configure(*grep, FPattern);
    TSlot* slot;
    {
      const std::lock_guard<std::mutex> hold(lock);
      slot = &slots.emplace_back();
    }
    slot->Grep = grep.get();
    slot->pCancel = pCancel;
    slot->Progress = &progress;
    return [&, grep, slot](size_t i) {
      if (cancelled()) return;
      const TCorpusFile& f = files[i];
      TCorpusFileResult r;
      std::vector<int64_t> lines;
      size_t sent = 0;
      r.Reason = Difference(f, "since the corpus was opened");
      if (r.Reason.empty()) {
        const TTextReadOptions read = CorpusReadOptions(f);
        grep->ReadOptions.Encoding = read.Encoding;
        grep->ReadOptions.SwitchToCp932 = read.SwitchToCp932;
        grep->OnMatch = [&](TGrep&, RE_LineInfo_t& info) {
          if (info.LineNo > f.Lines) throw EFileGrew();
          lines.push_back(info.LineNo);
          if (lines.size() - sent >= BatchLines) deliver(i, lines, sent);
        };
        tlSlot = slot;
        // Cleared however the search ends: the slot outlives no search.
        struct TClearSlot {
          ~TClearSlot() { tlSlot = nullptr; }
        } clearSlot;
        slot->Bytes = 0;
        try {
          grep->Grep(f.Path);
          r.State = TCorpusFileState::Searched;
        } catch (const EGrepCancel&) {
        } catch (const EFileGrew& e) {
          r.Reason = e.Message();
        } catch (const EInvalidText& e) {
          r.Reason = Cp932ToUtf8(e.Detail(), true);
        } catch (const EInOutError& e) {
          r.Reason = Difference(f, "during the search");
          if (r.Reason.empty()) {
            r.Reason = Cp932ToUtf8(e.Message(), true);
            if (r.Reason.compare(0, f.Path.size() + 2, f.Path + ": ") == 0) {
              r.Reason.erase(0, f.Path.size() + 2);
            }
          }
        } catch (const std::bad_alloc&) {
          r.Reason = "not enough memory to search it (a line too long to hold)";
        }
        tlSlot = nullptr;
        slot->Bytes = 0;
        grep->OnMatch = nullptr;
        if (r.State == TCorpusFileState::Searched) {
          r.Reason = Difference(f, "during the search");
          if (!r.Reason.empty()) r.State = TCorpusFileState::Skipped;
        }
      }
      if (r.State == TCorpusFileState::Searched) {
        deliver(i, lines, sent);
        r.Hits = static_cast<int64_t>(lines.size());
        hits += r.Hits;
        result.HitLines[i] = std::move(lines);
      } else if (!r.Reason.empty()) {
        r.State = TCorpusFileState::Skipped;
      }
      result.Files[i] = r;
      ++filesDone;
      bytesDone += f.Bytes;
      if (OnFileDone) {
        const std::lock_guard<std::mutex> hold(lock);
        OnFileDone(i, r);
      }
      progress.Tick();
    };
  });
  result.Hits = hits.load();
  result.Cancelled = cancelled();
  progress.Tick(true);
  return result;
}

std::vector<TCorpusRow> CorpusRows(const TCorpus& Corpus, const TCorpusSearchResult& Result) {
  std::vector<TCorpusRow> rows;
  const std::vector<TCorpusFile>& files = Corpus.Files();
  rows.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    TCorpusRow row;
    row.File = i;
    row.Name = files[i].Name;
    row.Lines = files[i].Lines;
    if (i < Result.Files.size()) {
      const TCorpusFileResult& r = Result.Files[i];
      row.State = r.State;
      row.Reason = r.Reason;
      row.Hits = r.Hits;
      if (r.State == TCorpusFileState::Searched && row.Lines > 0) {
        row.PerThousandLines =
            1000.0 * static_cast<double>(row.Hits) / static_cast<double>(row.Lines);
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void SortCorpusRows(std::vector<TCorpusRow>& Rows, TCorpusRowOrder Order) {
  const auto before = [Order](const TCorpusRow& a, const TCorpusRow& b) {
    switch (Order) {
      case TCorpusRowOrder::Name:
        return a.Name < b.Name;
      case TCorpusRowOrder::Hits:
        return a.Hits > b.Hits;
      case TCorpusRowOrder::Rate:
        if (!a.PerThousandLines || !b.PerThousandLines) {
          return a.PerThousandLines.has_value() && !b.PerThousandLines.has_value();
        }
        return *a.PerThousandLines > *b.PerThousandLines;
    }
    return false;
  };
  std::stable_sort(Rows.begin(), Rows.end(), before);
}

Dispersion_t CorpusDispersion(const TCorpus& Corpus, const TCorpusSearchResult& Result) {
  std::vector<TPartHits> parts;
  const std::vector<TCorpusFile>& files = Corpus.Files();
  for (size_t i = 0; i < files.size() && i < Result.Files.size(); ++i) {
    if (Result.Files[i].State == TCorpusFileState::Searched) {
      parts.push_back({files[i].Lines, Result.HitLines[i]});
    }
  }
  return ComputeDispersionOverParts(parts);
}

}  // namespace tamsel
