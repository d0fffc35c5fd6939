// The comparison rows without Qt: each row searched with its own pattern and
// switches, its ticks laid out relative to the file's length, and the
// measures written as CSV.
#include "app/comparison.h"

#include <gtest/gtest.h>

#include "analysis/file_hits.h"
#include "platform/cp932.h"
#include "platform/string_list.h"
#include "regex/front/preprocessor.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;

// A row's request sets up a grep with its own switches and the synonym
// dictionary it carries; the search finds what the switches widen it to.
TEST(ComparisonTest, RowsAreSearchedWithTheirOwnSwitches) {
  test::TempDir dir;
  const std::string file = dir.Write("t.txt", J("ガイド\nｶﾞｲﾄﾞ\nx\nがいど\n案内\n"));
  TGrep grep(nullptr);
  auto synonyms = std::make_shared<REDictionary_t>(REDictionary_t{TStringList{J("ガイド"), J("案内")}});
  struct Case {
    bool fuzzy, synonyms;
    std::vector<int64_t> hits;
  };
  const Case cases[] = {{false, false, {1}}, {true, false, {1, 2, 4}}, {false, true, {1, 5}},
                        {true, true, {1, 2, 4, 5}}};
  for (const Case& c : cases) {
    TSearchRequest request;
    request.File = IdentifyFile(file);
    request.Pattern = J("ガイド");
    request.Fuzzy = c.fuzzy;
    request.Synonyms = c.synonyms;
    request.SynonymDic = synonyms;
    ApplyRequest(grep, request);
    const int64_t lines = CountLines(file, nullptr, grep.ReadOptions);
    EXPECT_EQ(lines, 5);
    EXPECT_EQ(CollectHitLines(grep, file, lines), c.hits) << c.fuzzy << c.synonyms;
  }
}

std::shared_ptr<TSearchResult> Row(const std::string& pattern, const std::string& file, int64_t lines,
                                   std::vector<int64_t> hits) {
  TSearchRequest request;
  request.File.Path = file;
  request.Pattern = pattern;
  auto row = std::make_shared<TSearchResult>(request, lines);
  row->AddHits(hits);
  return row;
}

// Texts of different lengths line up: a hit halfway through either lies at
// half the width; a column counts every hit that falls in it.
TEST(ComparisonTest, HitsFallInTheColumnOfTheirPlaceInTheFile) {
  struct Case {
    int64_t lines;
    std::vector<int64_t> hits;
    int width;
    std::vector<std::pair<int, int64_t>> used;  // column, hits
  };
  const Case cases[] = {
      {10, {1, 6, 10}, 100, {{0, 1}, {50, 1}, {90, 1}}},
      {1000, {1, 501, 1000}, 100, {{0, 1}, {50, 1}, {99, 1}}},
      {1000, {500, 501, 502, 503}, 10, {{4, 1}, {5, 3}}},  // many hits, one column
      {0, {}, 100, {}},
      {3, {2}, 0, {}},
  };
  for (const Case& c : cases) {
    const std::vector<int64_t> columns = HitsPerColumn(*Row("x", "f", c.lines, c.hits), c.width);
    std::vector<std::pair<int, int64_t>> used;
    for (size_t x = 0; x < columns.size(); ++x) {
      if (columns[x] > 0) used.emplace_back(static_cast<int>(x), columns[x]);
    }
    EXPECT_EQ(used, c.used) << c.lines << " lines";
    EXPECT_EQ(columns.size(), c.lines > 0 ? static_cast<size_t>(c.width) : 0u);
  }
}

// Dense and sparse stretches differ: the shade grows with the hits of the
// column, none is blank, the fullest is full.
TEST(ComparisonTest, ColumnsAreShadedByTheirHits) {
  EXPECT_EQ(ColumnShade(0, 100), 0);
  EXPECT_EQ(ColumnShade(100, 100), 255);
  int last = 0;
  for (int64_t hits : {1, 2, 5, 20, 60, 100}) {
    const int shade = ColumnShade(hits, 100);
    EXPECT_GT(shade, last) << hits;
    last = shade;
  }
  EXPECT_GE(ColumnShade(1, 1000000), 85);  // a lone hit stays visible
}

TEST(ComparisonTest, MeasuresAsCsv) {
  const std::string csv =
      MeasuresCsv({Row(J("日本"), "a,b.txt", 10, {1, 6}), Row("x", "c.txt", 4, {})}, 2);
  // Two parts of 5 lines, a hit in each: DP 0, DPnorm 0, D 1; v = 5, the
  // distances 1 + 10 - 6 = 5 and 5, ARF = (5 + 5) / 5 = 2.
  EXPECT_EQ(csv,
            "pattern,file,lines,hits,per_1000_lines,parts,DP,DPnorm,Juilland_D,ARF\n"
            "日本,\"a,b.txt\",10,2,200,2,0,0,1,2\n"
            "x,c.txt,4,0,0,2,,,,0\n");
}

}  // namespace
}  // namespace tamsel
