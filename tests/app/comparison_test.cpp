// The comparison rows without Qt: each row searched with its own pattern and
// switches, its ticks laid out relative to the file's length, and the
// measures written as CSV.
#include "app/comparison.h"

#include <gtest/gtest.h>

#include "platform/cp932.h"
#include "regex/front/preprocessor.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;

TEST(ComparisonTest, RowsAreSearchedWithTheirOwnSwitches) {
  test::TempDir dir;
  const std::string file = dir.Write("t.txt", J("ガイド\nｶﾞｲﾄﾞ\nx\nがいど\n案内\n"));
  TGrep grep(nullptr);
  REDictionary_t synonyms{TStringList{J("ガイド"), J("案内")}};
  grep.GetListOfSynonymDic().push_back(&synonyms);
  struct Case {
    bool fuzzy, synonyms;
    std::vector<int64_t> hits;
  };
  const Case cases[] = {{false, false, {1}}, {true, false, {1, 2, 4}}, {false, true, {1, 5}},
                        {true, true, {1, 2, 4, 5}}};
  for (const Case& c : cases) {
    TComparisonRow row{J("ガイド"), file, c.fuzzy, c.synonyms};
    SearchComparisonRow(row, grep);
    EXPECT_EQ(row.Lines, 5);
    EXPECT_EQ(row.HitLines, c.hits) << c.fuzzy << c.synonyms;
  }
  TComparisonRow missing{J("ガイド"), dir.Write("m.txt", "") + ".gone"};
  EXPECT_THROW(SearchComparisonRow(missing, grep), EInOutError);
  EXPECT_TRUE(missing.HitLines.empty());
}

// Texts of different lengths line up: a hit halfway through either lies at
// half the width.
TEST(ComparisonTest, TicksStandAtTheHitsPlaceInTheirFile) {
  struct Case {
    int64_t lines;
    std::vector<int64_t> hits;
    int width;
    std::vector<int> columns;
  };
  const Case cases[] = {
      {10, {1, 6, 10}, 100, {0, 50, 90}},
      {1000, {1, 501, 1000}, 100, {0, 50, 99}},
      {1000, {500, 501, 502, 503}, 10, {4, 5}},  // many hits, one tick a column
      {0, {}, 100, {}},
      {3, {2}, 0, {}},
  };
  for (const Case& c : cases) {
    TComparisonRow row;
    row.Lines = c.lines;
    row.HitLines = c.hits;
    EXPECT_EQ(TickColumns(row, c.width), c.columns) << c.lines << " lines";
  }
}

TEST(ComparisonTest, MeasuresAsCsv) {
  TComparisonRow even{J("日本"), "a,b.txt", false, false, 10, {1, 6}};
  TComparisonRow none{J("x"), "c.txt", false, false, 4, {}};
  const std::string csv = MeasuresCsv({even, none}, 2);
  // Two parts of 5 lines, a hit in each: DP 0, DPnorm 0, D 1; v = 5, the
  // distances 1 + 10 - 6 = 5 and 5, ARF = (5 + 5) / 5 = 2.
  EXPECT_EQ(csv,
            "pattern,file,lines,hits,per_1000_lines,parts,DP,DPnorm,Juilland_D,ARF\n"
            "日本,\"a,b.txt\",10,2,200,2,0,0,1,2\n"
            "x,c.txt,4,0,0,2,,,,0\n");
}

}  // namespace
}  // namespace tamsel
