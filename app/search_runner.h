// TSearchRunner: runs searches on a worker thread of its own, so that the
// window's handlers never run inside a search. The worker hands the lines
// it finds over in batches (a few per second, and at the end) through
// queued calls into the window's thread; each search has an id, and what
// arrives for a search that was cancelled or replaced is dropped, so a view
// never receives hits of an older question.
//
// A big file is searched in parts on every core (grep/parted_grep.h); the
// hits of a part are handed over once it and the parts before it are done,
// so they still arrive in file order.
//
// Cancel() stops the running search at its reader's next look (every fill
// of the buffer and every reported line; a part on another core at its next
// reported line or its end, a few MiB on); its Finished still arrives, with
// TSearchEnd::Cancelled, so its starter knows it is over.
//
// For tests, HoldAt(n) makes searches stop after their n-th hit until
// Release() or a cancel: what happens "during a search" then happens at a
// known point, whatever the machine's speed. The hits handed over by then
// are those the batches carried (a batch leaves at least every kBatchHits
// hits), not all n.
#pragma once

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/search_result.h"

namespace tamsel {

class TSearchRunner : public QObject {
  Q_OBJECT

 public:
  explicit TSearchRunner(QObject* Parent = nullptr);
  ~TSearchRunner() override;

  // Starts a search (cancelling one that runs); returns its id. With
  // CountLines (a comparison row) the worker first counts the file's lines
  // and recognises a work in Aozora Bunko's notation, which it searches as
  // read (TSearchEnd says so).
  uint64_t Start(const TSearchRequest& Request, bool CountLines = false);
  void Cancel();
  bool Running() const { return FRunning; }
  uint64_t CurrentId() const { return FCurrent; }

  // Hits a batch carries at most.
  static constexpr size_t kBatchHits = 4096;

  // Test hook: searches wait after their Hits-th hit (0: never).
  void HoldAt(int64_t Hits);
  void Release();

 signals:
  // Hits of the current search, in file order.
  void Found(const std::vector<int64_t>& Lines);
  // How much of its file the current search has read.
  void Progress(uint64_t Read, uint64_t Size);
  void Finished(const TSearchEnd& End);
  // The current search waits at the hit HoldAt asked for.
  void Held();

 private:
  struct TJob {
    uint64_t Id;
    TSearchRequest Request;
    bool CountLines;
  };
  class TWorker;

  void Post(uint64_t Id, const std::vector<int64_t>& Lines, uint64_t Read, uint64_t Size);
  void End(uint64_t Id, const TSearchEnd& End);

  uint64_t FNextId = 1;
  uint64_t FCurrent = 0;
  bool FRunning = false;
  bool FDropping = false;  // the current search was cancelled: its hits are dropped
  std::unique_ptr<TWorker> FWorker;
};

}  // namespace tamsel

Q_DECLARE_METATYPE(tamsel::TSearchEnd)
