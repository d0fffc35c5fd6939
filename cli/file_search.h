// The search of the files of a run and what is printed for each, by one
// thread or by a small pool of workers (one per core by default, -j), each
// with its own compiled grep; a large file is searched in parts side by side. The output is the same, byte for byte and in
// the same order, however many threads search (cli/output.h).
//
// What the workers share is read-only while they run: the options, the
// pattern text, the synonym dictionary, the built-in fuzzy-character
// dictionary (a constant made once) and the printer. Each builds its own
// TGrep (with its cache of automata and fast-search plan) and TMatchCORE;
// the library keeps no other state between components: the bytes-read
// counter is per thread, the code conversions keep per-thread converters, and
// the only other statics are constants initialised once (thread-safe in
// C++). The events hook is installed before the workers start and only read
// while they run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/file_list.h"
#include "cli/line_printer.h"
#include "cli/options.h"
#include "regex/front/preprocessor.h"

namespace tamsel {
class TGrep;
}

namespace tamsel::cli {

// Chooses among the lines the pattern reports, for a search by words
// (cli/words.h); one per thread.
class TLineSelector {
 public:
  virtual ~TLineSelector() = default;
  // Whether Line (code page 932) is selected; with NeedSpans, Spans
  // receives the byte ranges -o prints and --color marks (otherwise it may
  // stay empty).
  virtual bool Select(const std::string& Line, std::vector<std::pair<size_t, size_t>>& Spans,
                      bool NeedSpans = true) = 0;
  // False when the file (a path to open) is known to hold no line to
  // select: it need not be searched.
  virtual bool FileMayHold(const std::string& /*Path*/) { return true; }
};

struct TSearchSetup {
  const TCliOptions* Options = nullptr;
  std::string Pattern;                      // code page 932, the patterns combined
  // What -o and --color mark in a selected line: the patterns without the
  // word boundaries of -w around them (those are checked on each match);
  // empty: Pattern.
  std::string MatchPattern;
  const REDictionary_t* Synonyms = nullptr;  // null: none
  const TLinePrinter* Printer = nullptr;
  bool Highlight = false;  // colour the matches of selected lines
  // The pattern is searched a line at a time: a large file may be searched
  // in parts on several threads (cli/file_parts.h).
  bool LineByLine = false;
  uint64_t PartBytes = 0;  // the size of such a part; 0: chosen by size
  // Say on standard error, before the search, into which byte ranges each
  // file cut into parts was cut ("FILE: N parts: 0-A A-B ...").
  bool ShowParts = false;
  // Set: the lines the pattern reports are only candidates, and a selector
  // made by this (once per thread) decides.
  std::function<std::unique_ptr<TLineSelector>()> MakeSelector;
  // The grep the pattern was compiled on to check it, with the run's
  // dictionaries and switches: the first searcher takes it (and sets it to
  // null) instead of compiling the pattern again, which for 100 000 words
  // of -f costs more than half a second. Null: every searcher compiles.
  std::atomic<TGrep*>* Compiled = nullptr;
};

// Searches every item in order and prints what the options ask for. Returns
// the exit status (0 a line was selected, 1 none was, 2 an error occurred;
// with -q a selected line gives 0 all the same). Raises EWriteError when
// standard output cannot be written, std::runtime_error when a worker
// cannot start its search.
int SearchFiles(const TSearchSetup& Setup, const std::vector<TFileItem>& Items);

}  // namespace tamsel::cli
