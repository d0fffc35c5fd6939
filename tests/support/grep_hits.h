// The lines a file grep reports, collected for comparison: one procedure's
// reports, and the procedure TGrep chooses held against the straightforward
// ones.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "grep/grep.h"

namespace tamsel::test {

struct TGrepHit {
  TGrepHit(int64_t LineNo, std::string Line, std::string Original = {})
      : LineNo(LineNo), Line(std::move(Line)), Original(std::move(Original)) {}
  int64_t LineNo;
  std::string Line;
  std::string Original;  // the file's own bytes; empty when the reader gave none
  bool operator==(const TGrepHit&) const = default;
};
using TGrepHits = std::vector<TGrepHit>;

// Shows a hit as its number and its texts (the default dumps the bytes).
void PrintTo(const TGrepHit& Hit, std::ostream* Os);

using TGrepProc = void (TGrep::*)(const std::string&);

// Runs one search procedure on the file, adding each reported line to Hits
// as it comes, so that the lines before an exception are kept. The handler
// is removed however the search ends.
void CollectHits(TGrep& G, TGrepProc Proc, const std::string& Path, TGrepHits& Hits);
TGrepHits CollectHits(TGrep& G, TGrepProc Proc, const std::string& Path);

// The lines of the procedure TGrep chooses (Grep), which the automaton
// search and, for a plain string, the literal search must report alike.
TGrepHits GrepAll(TGrep& G, const std::string& Path);

}  // namespace tamsel::test
