// TWordsRunner: runs one piece of work about words (a file's words, the
// collocates of a search) on a thread of its own, so that the window stays
// live while MeCab analyses; progress comes back through the event loop, and
// Cancel stops the work at its next look. Only the newest work counts: a new
// Start cancels the one before, whose end is then not reported.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <thread>

#include "app/search_result.h"
#include "app/word_tables.h"

namespace tamsel {

class TWordsRunner : public QObject {
  Q_OBJECT

 public:
  // The work: runs on the runner's thread, reports through its control and
  // raises what goes wrong (EGrepCancel once cancelled).
  using TWork = std::function<void(TWorkControl& Control)>;

  explicit TWordsRunner(QObject* Parent = nullptr);
  // Cancels the work and waits for it.
  ~TWordsRunner() override;

  void Start(TWork Work);
  void Cancel();
  // Cancels the work and forgets it: its end is not reported.
  void Drop();
  bool Running() const { return FRunning; }

 signals:
  void Progress(uint64_t Done, uint64_t Size);
  // The newest work ended; a failure's message is in code page 932.
  void Finished(const TSearchEnd& End);

 private:
  struct TJob {
    uint64_t Id = 0;
    TWorkControl Control;
    std::thread Thread;
  };
  void Ended(uint64_t Id, const TSearchEnd& End);

  std::list<std::unique_ptr<TJob>> FJobs;  // the newest last; older ones are ending
  uint64_t FNextId = 1;
  bool FRunning = false;
};

}  // namespace tamsel
