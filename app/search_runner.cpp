#include "app/search_runner.h"

#include <atomic>
#include <chrono>
#include <new>
#include <span>

#include "grep/grep.h"
#include "grep/notation_reader.h"
#include "grep/parted_grep.h"
#include "platform/component.h"
#include "platform/cp932.h"
#include "platform/events.h"
#include "words/lemma_search.h"

namespace tamsel {

namespace {

// How often the worker hands its hits over: often enough that points
// appear as they are found, seldom enough that the window is not redrawn
// for every line.
constexpr auto kBatchInterval = std::chrono::milliseconds(60);

}  // namespace

class TSearchRunner::TWorker {
 public:
  explicit TWorker(TSearchRunner& Runner) : FRunner(Runner) {
    InstallHook();
    FThread = std::thread([this] { Loop(); });
  }

  ~TWorker() {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStop = true;
      FQueue.clear();
    }
    FCancelBelow.store(UINT64_MAX);
    FWake.notify_all();
    FThread.join();
  }

  void Push(TJob Job) {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      // Only the newest job counts; one still waiting is never started.
      FQueue.clear();
      FQueue.push_back(std::move(Job));
    }
    FWake.notify_all();
  }

  // Cancels every job whose id is below Id.
  void CancelBelow(uint64_t Id) {
    uint64_t now = FCancelBelow.load();
    while (now < Id && !FCancelBelow.compare_exchange_weak(now, Id)) {
    }
    // The running search's parts on other cores look at this flag.
    FCancel = true;
    std::lock_guard<std::mutex> lock(FMutex);  // wakes a held search
    FWake.notify_all();
  }

  void HoldAt(int64_t Hits) { FHoldAt.store(Hits); }
  void Release() {
    std::lock_guard<std::mutex> lock(FMutex);
    ++FReleases;
    FWake.notify_all();
  }

 private:
  // The library's reader calls its event hook at every fill and reported
  // line, on the thread that reads: there, the worker of that thread looks
  // at its cancel flag and hands over what it found. Other threads keep the
  // hook that was installed before.
  static thread_local TWorker* tWorker;
  static void InstallHook() {
    static std::once_flag once;
    std::call_once(once, [] {
      static TProcessMessagesHook previous;
      previous = SetProcessMessagesHook([] {
        if (tWorker) {
          tWorker->Poll();
        } else if (previous) {
          previous();
        }
      });
    });
  }

  bool Cancelled() const { return FJob < FCancelBelow.load(); }

  // On the worker's thread, inside its part of the search.
  void Poll() {
    if (Cancelled()) {
      FCancel = true;
      if (FThreadGrep) FThreadGrep->Cancel = true;  // the part searched on this thread stops at once
    }
    // Called at every reported line: the clock, dearer than a line, is
    // looked at every 16th call.
    if ((++FPolls & 15) != 0) return;
    std::unique_lock<std::mutex> lock(FBatchMutex, std::try_to_lock);
    if (lock.owns_lock() && std::chrono::steady_clock::now() - FLastPost >= kBatchInterval) PostBatch();
  }

  // With FBatchMutex held.
  void PostBatch() {
    FLastPost = std::chrono::steady_clock::now();
    auto lines = std::make_shared<std::vector<int64_t>>(std::move(FBatch));
    FBatch.clear();
    // What the parts that ended read, and what this thread's part has read
    // so far; never less than shown before.
    FRead = std::max(FRead, std::min(FSize, FBytesDone.load() + BytesRead()));
    const uint64_t id = FJob, read = FRead, size = FSize;
    TSearchRunner* runner = &FRunner;
    QMetaObject::invokeMethod(
        runner, [runner, id, lines, read, size] { runner->Post(id, *lines, read, size); },
        Qt::QueuedConnection);
  }

  // The search's lines, in file order, from whichever thread found them
  // (never two at once).
  void OnLines(std::span<const int64_t> Lines) {
    std::unique_lock<std::mutex> lock(FBatchMutex);
    const int64_t hold = FHoldAt.load();
    if (hold <= FHits || hold > FHits + static_cast<int64_t>(Lines.size())) {
      // No hold among them (a part hands over millions at once).
      FBatch.insert(FBatch.end(), Lines.begin(), Lines.end());
      FHits += static_cast<int64_t>(Lines.size());
    } else {
      for (const int64_t line : Lines) {
        FBatch.push_back(line);
        if (++FHits == hold) {
          lock.unlock();
          Hold();
          lock.lock();
        }
      }
    }
    if (FBatch.size() >= TSearchRunner::kBatchHits ||
        std::chrono::steady_clock::now() - FLastPost >= kBatchInterval) {
      PostBatch();
    }
  }

  // Waits at the hit HoldAt asked for. What was handed over before stays as
  // it was: a test sees what a user would have seen by then.
  void Hold() {
    TSearchRunner* runner = &FRunner;
    const uint64_t id = FJob;
    // The releases are counted before Held goes out: a release that answers
    // it at once is then not missed.
    std::unique_lock<std::mutex> lock(FMutex);
    const uint64_t releases = FReleases;
    QMetaObject::invokeMethod(
        runner, [runner, id] { if (id == runner->FCurrent && !runner->FDropping) emit runner->Held(); },
        Qt::QueuedConnection);
    FWake.wait(lock, [&] { return FReleases != releases || Cancelled() || FStop; });
    if (Cancelled()) FCancel = true;
  }

  // The worker's greps, one per thread that searches, made on its thread
  // and kept: their caches of compiled patterns serve search after search.
  std::shared_ptr<TGrep> GrepFor(size_t Thread, const TSearchRequest& Request) {
    if (Thread >= FGreps.size()) FGreps.push_back(std::make_shared<TGrep>(nullptr));
    const std::shared_ptr<TGrep>& grep = FGreps[Thread];
    grep->Cancel = false;
    grep->ReadOptions = TTextReadOptions{};
    grep->ReadOptions.Encoding = Request.Encoding;
    grep->ReadOptions.CheckAside = true;  // a UTF-8 file is checked beside the search
    grep->ReadOptions.Notation = NotationOf(Request.Mode);
    ApplyRequest(*grep, Request);
    return grep;
  }

  void Loop() {
    tWorker = this;
    for (;;) {
      TJob job;
      {
        std::unique_lock<std::mutex> lock(FMutex);
        FWake.wait(lock, [&] { return FStop || !FQueue.empty(); });
        if (FStop) break;
        job = std::move(FQueue.front());
        FQueue.pop_front();
      }
      Run(job);
    }
    FGreps.clear();
    tWorker = nullptr;
  }

  void Run(const TJob& Job) {
    FJob = Job.Id;
    {
      std::lock_guard<std::mutex> lock(FBatchMutex);
      FBatch.clear();
      FHits = 0;
      FRead = 0;
      FLastPost = std::chrono::steady_clock::now();
    }
    FSize = Job.Request.File.Size > 0 ? static_cast<uint64_t>(Job.Request.File.Size) : 0;
    FCancel = false;
    FBytesDone = 0;
    SetBytesRead(0);
    TSearchEnd end;
    auto postLast = [&] {
      std::lock_guard<std::mutex> lock(FBatchMutex);
      PostBatch();
    };
    try {
      if (Cancelled()) throw EGrepCancel();
      TSearchRequest request = Job.Request;
      if (Job.CountLines && request.Mode == TReadMode::Stored) {
        // A comparison row: a work in Aozora Bunko's notation is searched
        // as read, and measured over its body.
        TTextReadOptions read;
        read.Encoding = request.Encoding;
        const TAozoraLayoutScan scan = ScanAozoraFile(request.File.Path, read);
        end.Lines = scan.Lines();
        if (scan.InNotation()) {
          request.Mode = TReadMode::Text;
          end.InNotation = true;
          end.BodyFrom = scan.Layout().HeaderLines;
          end.BodyLines = scan.Layout().BodyLines(scan.Lines());
        }
      }
      if (!request.Lemma.empty()) {
        // Each candidate line is decided by its analysis, which the parts
        // searched side by side cannot carry: a word is searched on this
        // thread alone.
        SearchWord(request);
        postLast();
      } else {
        size_t made = 0;
        TPartedGrepOptions options;
        options.Threads = kThreads;
        options.MakeGrep = [&] {
          std::shared_ptr<TGrep> grep = GrepFor(made++, request);
          if (made == 1) FThreadGrep = grep.get();  // the first searches on this thread
          return grep;
        };
        options.OnLines = [this](std::span<const int64_t> Lines) { OnLines(Lines); };
        options.pCancel = &FCancel;
        options.pBytesDone = &FBytesDone;
        const TPartedHits hits = GrepHitLines(Job.Request.File.Path, options);
        postLast();
        if (hits.Error) std::rethrow_exception(hits.Error);
      }
    } catch (...) {
      EndByCurrentException(end, Cp932("メモリが足りないため、検索を続けられません。"));
    }
    FThreadGrep = nullptr;
    // The job's dictionary goes with it: no grep keeps a pointer to it.
    for (const std::shared_ptr<TGrep>& grep : FGreps) grep->GetListOfSynonymDic().clear();
    TSearchRunner* runner = &FRunner;
    const uint64_t id = Job.Id;
    QMetaObject::invokeMethod(runner, [runner, id, end] { runner->End(id, end); },
                              Qt::QueuedConnection);
  }

  // The pattern finds the candidates, which are analysed: a line is a hit
  // when one of its words has the dictionary form asked for.
  void SearchWord(const TSearchRequest& Request) {
    std::shared_ptr<TGrep> grep = GrepFor(0, Request);
    FThreadGrep = grep.get();
    TMorphAnalyzer analyzer(Request.Model);
    grep->ReportText = true;
    grep->OnMatch = [&](TGrep&, RE_LineInfo_t& Info) {
      if (LemmaSpans(analyzer, Info.Line, Request.Lemma).empty()) return;
      const int64_t line = Info.LineNo;
      OnLines(std::span<const int64_t>(&line, 1));
      if (FCancel) grep->Cancel = true;  // a hold ended by a cancel
    };
    struct TRestore {
      TGrep& Grep;
      ~TRestore() { Grep.OnMatch = nullptr; }
    } restore{*grep};
    grep->Grep(Request.File.Path);
  }

  // Both cores: a big file is searched in parts side by side.
  const size_t kThreads = std::max(1u, std::thread::hardware_concurrency());

  TSearchRunner& FRunner;
  std::thread FThread;
  std::mutex FMutex;
  std::condition_variable FWake;
  std::deque<TJob> FQueue;  // guarded by FMutex
  bool FStop = false;       // guarded by FMutex
  uint64_t FReleases = 0;   // guarded by FMutex
  std::atomic<uint64_t> FCancelBelow{0};
  std::atomic<int64_t> FHoldAt{0};
  // The worker thread's own.
  std::vector<std::shared_ptr<TGrep>> FGreps;
  TGrep* FThreadGrep = nullptr;  // the grep searching on the worker's thread
  uint32_t FPolls = 0;
  uint64_t FJob = 0;
  uint64_t FSize = 0;
  std::atomic<bool> FCancel{false};
  std::atomic<uint64_t> FBytesDone{0};
  // The lines found and not yet handed over, from any searching thread.
  std::mutex FBatchMutex;
  std::vector<int64_t> FBatch;  // guarded by FBatchMutex, as the three below
  int64_t FHits = 0;
  uint64_t FRead = 0;
  std::chrono::steady_clock::time_point FLastPost;
};

thread_local TSearchRunner::TWorker* TSearchRunner::TWorker::tWorker = nullptr;

TSearchRunner::TSearchRunner(QObject* Parent)
    : QObject(Parent), FWorker(std::make_unique<TWorker>(*this)) {}

TSearchRunner::~TSearchRunner() {
  FWorker.reset();  // cancels and joins before the runner's members go
}

uint64_t TSearchRunner::Start(const TSearchRequest& Request, bool CountLines) {
  const uint64_t id = FNextId++;
  FWorker->CancelBelow(id);
  FCurrent = id;
  FRunning = true;
  FDropping = false;
  FWorker->Push({id, Request, CountLines});
  return id;
}

void TSearchRunner::Cancel() {
  if (!FRunning) return;
  FDropping = true;
  FWorker->CancelBelow(FCurrent + 1);
}

void TSearchRunner::HoldAt(int64_t Hits) {
  FWorker->HoldAt(Hits);
}

void TSearchRunner::Release() {
  FWorker->Release();
}

void TSearchRunner::Post(uint64_t Id, const std::vector<int64_t>& Lines, uint64_t Read, uint64_t Size) {
  if (Id != FCurrent || FDropping) return;
  if (!Lines.empty()) emit Found(Lines);
  emit Progress(Read, Size);
}

void TSearchRunner::End(uint64_t Id, const TSearchEnd& End) {
  if (Id != FCurrent || !FRunning) return;
  FRunning = false;
  TSearchEnd end = End;
  // Hits after the cancel were dropped: the result is not the whole answer.
  if (FDropping) end.Kind = TSearchEnd::Cancelled;
  FDropping = false;
  emit Finished(end);
}

}  // namespace tamsel
