/*
 * Keeps a list of jobs, each with its own id, control and thread; Start cancels the newest job and
 * appends a new one. Progress and ends come back to this object's thread by queued calls, and each
 * checks the job id so only the newest job reaches the signals. Ended joins and erases the
 * finished job whatever its age.
 */
#include "app/words_runner.h"

#include <chrono>
#include <new>

#include "grep/txt_file.h"
#include "platform/cp932.h"

namespace tamsel {

TWordsRunner::TWordsRunner(QObject* Parent) : QObject(Parent) {}

TWordsRunner::~TWordsRunner() {
  // Every job is told to stop before any join, so the threads wind down together.
  for (auto& job : FJobs) job->Control.Cancel = true;
  for (auto& job : FJobs) job->Thread.join();
}

void TWordsRunner::Start(TWork Work) {
  Cancel();
  auto job = std::make_unique<TJob>();
  TJob* j = job.get();
  j->Id = FNextId++;
  const uint64_t id = j->Id;
  // Progress is handed over a few times a second at most.
  auto last = std::make_shared<std::chrono::steady_clock::time_point>();
  j->Control.Progress = [this, id, last](uint64_t Done, uint64_t Size) {
    const auto now = std::chrono::steady_clock::now();
    // At most one report per 100 ms; the first passes, since last starts at the clock's epoch.
    if (now - *last < std::chrono::milliseconds(100)) return;
    *last = now;
    QMetaObject::invokeMethod(
        this, [this, id, Done, Size] { if (FRunning && id == FJobs.back()->Id) emit Progress(Done, Size); },
        Qt::QueuedConnection);
  };
  FJobs.push_back(std::move(job));
  FRunning = true;
  j->Thread = std::thread([this, j, work = std::move(Work)] {
    TSearchEnd end;
    try {
      work(j->Control);
    } catch (...) {
      EndByCurrentException(end, Cp932("メモリが足りないため、語の解析を続けられません。"));
    }
    const uint64_t id = j->Id;
    QMetaObject::invokeMethod(this, [this, id, end] { Ended(id, end); }, Qt::QueuedConnection);
  });
}

void TWordsRunner::Cancel() {
  if (!FRunning) return;
  FJobs.back()->Control.Cancel = true;
}

void TWordsRunner::Drop() {
  Cancel();
  FRunning = false;
}

void TWordsRunner::Ended(uint64_t Id, const TSearchEnd& End) {
  for (auto it = FJobs.begin(); it != FJobs.end(); ++it) {
    if ((*it)->Id != Id) continue;
    const bool newest = std::next(it) == FJobs.end();
    (*it)->Thread.join();  // it has ended: the join is at once
    const bool cancelled = (*it)->Control.Cancel;
    FJobs.erase(it);
    // An older or dropped job is only cleaned up; its end is not reported.
    if (!newest || !FRunning) return;
    FRunning = false;
    TSearchEnd end = End;
    // Asked to stop: what it found may not be the whole answer.
    if (cancelled && end.Kind == TSearchEnd::Done) end.Kind = TSearchEnd::Cancelled;
    emit Finished(end);
    return;
  }
}

}  // namespace tamsel
