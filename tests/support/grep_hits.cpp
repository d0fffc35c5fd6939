/*
 * Collects the lines a TGrep search reports through a temporary OnMatch handler, and holds the
 * procedure Grep chooses against the automaton search and, for a simple pattern, the literal
 * search.
 */
#include "tests/support/grep_hits.h"

#include <gtest/gtest.h>

namespace tamsel::test {

void PrintTo(const TGrepHit& Hit, std::ostream* Os) {
  *Os << Hit.LineNo << ":" << testing::PrintToString(Hit.Line);
  if (!Hit.Original.empty()) *Os << " (" << testing::PrintToString(Hit.Original) << ")";
}

void CollectHits(TGrep& G, TGrepProc Proc, const std::string& Path, TGrepHits& Hits) {
  struct TRemoveHandler {
    TGrep& G;
    // Clearing OnMatch here, even when the search throws, keeps a later run from calling a lambda
    // whose references to Hits and G are gone.
    ~TRemoveHandler() { G.OnMatch = nullptr; }
  } remove{G};
  G.OnMatch = [&](TGrep& Sender, RE_LineInfo_t& Info) {
    EXPECT_EQ(&Sender, &G);
    Hits.emplace_back(Info.LineNo, Info.Line, Info.Original.value_or(""));
  };
  (G.*Proc)(Path);
}

TGrepHits CollectHits(TGrep& G, TGrepProc Proc, const std::string& Path) {
  TGrepHits hits;
  CollectHits(G, Proc, Path, hits);
  return hits;
}

TGrepHits GrepAll(TGrep& G, const std::string& Path) {
  const TGrepHits chosen = CollectHits(G, &TGrep::Grep, Path);
  EXPECT_EQ(CollectHits(G, &TGrep::GrepByRegExp, Path), chosen) << "the automaton search differs";
  if (G.GetRegExpIsSimple()) {
    EXPECT_EQ(CollectHits(G, &TGrep::GrepByStr, Path), chosen) << "the literal search differs";
  }
  return chosen;
}

}  // namespace tamsel::test
