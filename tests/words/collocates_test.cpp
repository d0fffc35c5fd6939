#include "words/collocates.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "platform/cp932.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;

// Worked by hand: O11 = 2 in the spans, C1 = 4 in the text, R1 = 10 span
// words, 3 hits, N = 100 words.
//   E11 = R1 C1 / N = 0.4
//   MI = log2(2 / 0.4) = log2 5 = 2.321928095
//   T = (2 - 0.4) / sqrt 2 = 1.131370850
//   O12 = 8, O21 = 2, O22 = 100 - 10 - 2 = 88;
//   E12 = 10 * 96 / 100 = 9.6, E21 = 90 * 4 / 100 = 3.6, E22 = 90 * 96 / 100 = 86.4
//   G2 = 2 (2 ln 5 + 8 ln(8/9.6) + 2 ln(2/3.6) + 88 ln(88/86.4))
//      = 2 (3.218875825 - 1.458572454 - 1.175573330 + 1.614724202) = 4.398908486
//   log Dice = 14 + log2(2 * 2 / (3 + 4)) = 14 + log2(4/7) = 13.19264508
TEST(CollocateMeasures, MatchHandWorkedFigures) {
  const TCollocateMeasures m = MeasureCollocate(2, 4, 10, 3, 100);
  EXPECT_NEAR(m.MI, 2.321928095, 1e-8);
  EXPECT_NEAR(m.TScore, 1.131370850, 1e-8);
  EXPECT_NEAR(m.LogLikelihood, 4.398908486, 1e-8);
  EXPECT_NEAR(m.LogDice, 13.19264508, 1e-7);
}

// A collocate exactly as frequent near the node as elsewhere: MI 0, T 0,
// G2 0 (O = E in every cell: O11 = 1, C1 = 10, R1 = 10, N = 100).
TEST(CollocateMeasures, IndependenceGivesZero) {
  const TCollocateMeasures m = MeasureCollocate(1, 10, 10, 2, 100);
  EXPECT_NEAR(m.MI, 0, 1e-12);
  EXPECT_NEAR(m.TScore, 0, 1e-12);
  EXPECT_NEAR(m.LogLikelihood, 0, 1e-12);
}

std::string Dump(const TCollocateCounts& c) {
  std::string out = std::to_string(c.Nodes) + " " + std::to_string(c.SpanWords) + ":";
  for (const auto& [lemma, f] : c.SpanFreq) out += " " + Cp932ToUtf8(lemma) + "=" + std::to_string(f);
  return out;
}

// Words: 猫 が 魚 を 食べる た 犬 も 魚 を 見る た (the 。 left out).
TEST(Collocates, SpansCountWordsBesideEachNodeOnTheLine) {
  static const auto model = std::make_shared<const TMorphModel>(TDictionaryChoice{});
  TMorphAnalyzer a(model);
  const std::string line = J("猫が魚を食べた。犬も魚を見た。");
  const std::vector<TMorpheme> ms = a.Analyse(line);
  const size_t fish1 = line.find(J("魚")), fish2 = line.rfind(J("魚"));
  const struct {
    std::vector<std::pair<size_t, size_t>> Matches;
    int64_t Left, Right;
    const char* Counts;
  } cases[] = {
      // Two words left, one right of each 魚.
      {{{fish1, fish1 + 2}, {fish2, fish2 + 2}}, 2, 1, "2 6: が=1 も=1 を=2 犬=1 猫=1"},
      // The span crosses the 。 as if it were not there, and stops at the line's end.
      {{{fish2, fish2 + 2}}, 3, 9, "1 6: た=2 も=1 を=1 犬=1 見る=1"},
      // A hit over two words makes both the node; a hit on the 。 alone is none.
      {{{fish1, fish1 + 4}, {line.find(J("。")), line.find(J("。")) + 2}}, 1, 1, "1 2: が=1 食べる=1"},
      // A hit inside a word makes that word the node.
      {{{line.find(J("べ")), line.find(J("べ")) + 2}}, 1, 0, "1 1: を=1"},
  };
  for (const auto& c : cases) {
    TCollocateCounts counts;
    AddCollocates(ms, c.Matches, c.Left, c.Right, counts);
    EXPECT_EQ(Dump(counts), c.Counts);
  }
}

// The table: the floor, each order, and ties broken by span_freq, then by
// the word.
TEST(Collocates, TableKeepsTheFloorAndOrders) {
  TCollocateCounts c;
  c.Nodes = 4;
  c.SpanWords = 20;
  c.SpanFreq = {{"a", 3}, {"b", 1}, {"c", 2}, {"d", 2}};
  const std::map<std::string, int64_t> total = {{"a", 30}, {"b", 1}, {"c", 2}, {"d", 2}};
  auto order = [&](int64_t floor, TCollocateOrder o) {
    std::string out;
    for (const TCollocateRow& r : CollocateTable(c, total, 1000, floor, o)) out += r.Lemma;
    return out;
  };
  EXPECT_EQ(order(1, co_SpanFreq), "acdb");
  EXPECT_EQ(order(2, co_SpanFreq), "acd");
  EXPECT_EQ(order(1, co_TotalFreq), "acdb");
  // a is common everywhere: last by MI (log2 5 against log2 50 for b, c
  // and d, the tie broken by span_freq) and by log Dice; by T-score it
  // comes close to c and d ((3 - 0.6) / sqrt 3 = 1.3856 against
  // (2 - 0.04) / sqrt 2 = 1.3859) and before b ((1 - 0.02) / 1).
  EXPECT_EQ(order(1, co_MI), "cdba");
  EXPECT_EQ(order(1, co_LogDice), "cdba");
  EXPECT_EQ(order(1, co_TScore), "cdab");
  // A word seen in a span but missing from the totals counts at least that.
  const std::vector<TCollocateRow> rows = CollocateTable(c, {}, 1000, 3, co_LogDice);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].TotalFreq, 3);
}

}  // namespace
}  // namespace tamsel
