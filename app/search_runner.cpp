#include "app/search_runner.h"

#include <atomic>
#include <chrono>
#include <new>

#include "analysis/file_hits.h"
#include "grep/grep.h"
#include "platform/component.h"
#include "platform/cp932.h"
#include "platform/events.h"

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

  void Poll() {
    if (Cancelled()) FGrep->Cancel = true;
    if (std::chrono::steady_clock::now() - FLastPost >= kBatchInterval) PostBatch();
  }

  void PostBatch() {
    FLastPost = std::chrono::steady_clock::now();
    auto lines = std::make_shared<std::vector<int64_t>>(std::move(FBatch));
    FBatch.clear();
    const uint64_t id = FJob, read = BytesRead(), size = FSize;
    TSearchRunner* runner = &FRunner;
    QMetaObject::invokeMethod(
        runner, [runner, id, lines, read, size] { runner->Post(id, *lines, read, size); },
        Qt::QueuedConnection);
  }

  void OnHit(int64_t LineNo) {
    FBatch.push_back(LineNo);
    ++FHits;
    const int64_t hold = FHoldAt.load();
    if (hold > 0 && FHits == hold) {
      // What was handed over before stays as it was: a test sees what a
      // user would have seen by then.
      TSearchRunner* runner = &FRunner;
      const uint64_t id = FJob;
      QMetaObject::invokeMethod(
          runner, [runner, id] { if (id == runner->FCurrent && !runner->FDropping) emit runner->Held(); },
          Qt::QueuedConnection);
      std::unique_lock<std::mutex> lock(FMutex);
      const uint64_t releases = FReleases;
      FWake.wait(lock, [&] { return FReleases != releases || Cancelled() || FStop; });
    } else if (FBatch.size() >= TSearchRunner::kBatchHits ||
               std::chrono::steady_clock::now() - FLastPost >= kBatchInterval) {
      PostBatch();
    }
  }

  void Loop() {
    tWorker = this;
    // The worker's own grep, made on its thread: its cache of compiled
    // patterns serves search after search.
    TComponent owner(nullptr);
    FGrep = new TGrep(&owner);
    FGrep->ReadOptions.CheckAside = true;  // a UTF-8 file is checked beside the search
    FGrep->ReportText = false;             // the views take the numbers of the lines
    FGrep->OnMatch = [this](TGrep&, RE_LineInfo_t& Info) { OnHit(Info.LineNo); };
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
    FGrep->OnMatch = nullptr;
    tWorker = nullptr;
  }

  void Run(const TJob& Job) {
    FJob = Job.Id;
    FBatch.clear();
    FHits = 0;
    FSize = Job.Request.File.Size > 0 ? static_cast<uint64_t>(Job.Request.File.Size) : 0;
    FLastPost = std::chrono::steady_clock::now();
    SetBytesRead(0);
    TSearchEnd end;
    try {
      if (Cancelled()) throw EGrepCancel();
      FGrep->Cancel = false;
      FGrep->ReadOptions.Encoding = Job.Request.Encoding;
      ApplyRequest(*FGrep, Job.Request);
      if (Job.CountLines) end.Lines = CountLines(Job.Request.File.Path, &FGrep->Cancel, FGrep->ReadOptions);
      SetBytesRead(0);
      FGrep->Grep(Job.Request.File.Path);
      PostBatch();
    } catch (const EGrepCancel&) {
      end.Kind = TSearchEnd::Cancelled;
    } catch (const Exception& e) {
      PostBatch();  // the hits found before the error stay
      end.Kind = TSearchEnd::Failed;
      end.Message = e.Message();
    } catch (const std::bad_alloc&) {
      end.Kind = TSearchEnd::Failed;
      end.Message = Cp932("メモリが足りないため、検索を続けられません。");
    } catch (const std::exception& e) {
      end.Kind = TSearchEnd::Failed;
      end.Message = e.what();
    }
    // The job's dictionary goes with it: the grep keeps no pointer to it.
    FGrep->GetListOfSynonymDic().clear();
    TSearchRunner* runner = &FRunner;
    const uint64_t id = Job.Id;
    QMetaObject::invokeMethod(runner, [runner, id, end] { runner->End(id, end); },
                              Qt::QueuedConnection);
  }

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
  TGrep* FGrep = nullptr;
  uint64_t FJob = 0;
  std::vector<int64_t> FBatch;
  int64_t FHits = 0;
  uint64_t FSize = 0;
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
