// The window's questions about words, with the real MeCab and ipadic: a
// search by a word marks its inflected forms and sorts by them, the
// collocates of a search's hits with the lines each was found near, the
// word list's order and the tables' CSV.
#include "app/word_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "grep/txt_file.h"
#include "platform/cp932.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;

// 書く in three forms (lines 1, 3 and 4), 手紙 on lines 1 and 4.
const char* const kLetters =
    "手紙を書いた。\n"
    "今日は雨です。\n"
    "本を書かない人もいる。\n"
    "友達に手紙を書きます。\n";

class WordTablesTest : public ::testing::Test {
 protected:
  void SetUp() override { path = dir.Write("letters.txt", J(kLetters)); }

  TSearchRequest Search(const std::string& Word, bool Lemma) {
    TSearchRequest request;
    request.File = IdentifyFile(path);
    request.Pattern = J(Word);
    if (Lemma) MakeLemmaRequest(request, J(Word));
    return request;
  }

  test::TempDir dir;
  std::string path;
};

TEST_F(WordTablesTest, LemmaRequestMarksTheFormsAsWritten) {
  const TSearchRequest request = Search("書く", true);
  EXPECT_EQ(request.Lemma, J("書く"));
  EXPECT_FALSE(request.Fuzzy || request.Synonyms);
  // The stem is what the grep looks for first.
  EXPECT_NE(request.Pattern.find(J("書")), std::string::npos);

  TSearchResult result(request, 4);
  result.AddHits({1, 3, 4});
  EXPECT_EQ(result.Matcher(), nullptr);  // the pattern's stems are not what a row marks
  struct Case {
    int64_t line;
    const char* before;
    const char* form;
  };
  for (const Case& c : {Case{1, "手紙を", "書い"}, Case{3, "本を", "書か"}, Case{4, "友達に手紙を", "書き"}}) {
    const TResultLine line = result.Line(c.line);
    const size_t start = J(c.before).size();
    EXPECT_EQ(line.Spans, (std::vector<TMatchSpan>{{start, start + J(c.form).size()}})) << c.line;
  }
  // A line without the word marks nothing (雨 is no form of 書く).
  EXPECT_TRUE(result.Line(2).Spans.empty());
}

TEST_F(WordTablesTest, LemmaResultSortsByTheContextOfTheForms) {
  TSearchResult result(Search("書く", true), 4);
  result.AddHits({1, 3, 4});
  // Read leftwards from each form: を紙手 < を紙手に達友 < を本.
  EXPECT_EQ(result.SortedHits(TConcordanceOrder::LeftContext), (std::vector<size_t>{0, 2, 1}));
}

TEST_F(WordTablesTest, CollocatesOfALemmaSearchAndTheLinesOfEach) {
  TCollocatesQuery query;
  query.Search = Search("書く", true);
  query.Lines = {1, 3, 4};
  query.SpanLeft = 1;
  query.SpanRight = 1;
  TWorkControl control;
  const TCollocatesAnswer a = FindCollocates(query, WordsModel(), control);
  EXPECT_EQ(a.Counts.Nodes, 3);
  EXPECT_EQ(a.Counts.SpanWords, 6);
  // Left of each form を; right of them た, ない and ます (the symbol 。
  // is no word).
  const std::map<std::string, int64_t> expected = {{J("を"), 3}, {J("た"), 1}, {J("ない"), 1}, {J("ます"), 1}};
  EXPECT_EQ(a.Counts.SpanFreq, expected);
  EXPECT_EQ(a.LinesOf.at(J("を")), (std::vector<int64_t>{1, 3, 4}));
  EXPECT_EQ(a.LinesOf.at(J("ない")), (std::vector<int64_t>{3}));
  EXPECT_EQ(a.TotalFreq.at(J("を")), 3);
  EXPECT_EQ(a.TotalFreq.at(J("書く")), 3);
  EXPECT_GT(a.Words, 0);

  // The table over these counts has every collocate once, with its total.
  const std::vector<TCollocateRow> rows = CollocateTable(a.Counts, a.TotalFreq, a.Words, 2, co_SpanFreq);
  ASSERT_EQ(rows.size(), 1u);  // only を reaches the floor of 2
  EXPECT_EQ(rows[0].Lemma, J("を"));
  EXPECT_EQ(rows[0].TotalFreq, 3);
}

TEST_F(WordTablesTest, CollocatesOfAPatternSearch) {
  TCollocatesQuery query;
  query.Search = Search("手紙", false);
  query.Lines = {1, 4};
  query.SpanLeft = 0;
  query.SpanRight = 2;
  TWorkControl control;
  const TCollocatesAnswer a = FindCollocates(query, WordsModel(), control);
  // Right of 手紙: を 書く twice; nothing on the left.
  const std::map<std::string, int64_t> expected = {{J("を"), 2}, {J("書く"), 2}};
  EXPECT_EQ(a.Counts.SpanFreq, expected);
  EXPECT_EQ(a.LinesOf.at(J("書く")), (std::vector<int64_t>{1, 4}));
}

TEST_F(WordTablesTest, CancelledWorkStops) {
  TCollocatesQuery query;
  query.Search = Search("手紙", false);
  query.Lines = {1, 4};
  TWorkControl control;
  control.Cancel = true;
  EXPECT_THROW(FindCollocates(query, WordsModel(), control), EGrepCancel);
  EXPECT_THROW(FindFileWords(path, tenc_Cp932, rdm_Stored, WordsModel(), control), EGrepCancel);
}

TEST_F(WordTablesTest, WordRowsMostFrequentFirst) {
  TWorkControl control;
  const std::vector<TWordRow> rows = WordRows(FindFileWords(path, tenc_Cp932, rdm_Stored, WordsModel(), control));
  ASSERT_FALSE(rows.empty());
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_GE(rows[i - 1].Freq, rows[i].Freq);
  const auto kaku = std::find_if(rows.begin(), rows.end(), [](const TWordRow& r) { return r.Lemma == J("書く"); });
  ASSERT_NE(kaku, rows.end());
  EXPECT_EQ(kaku->Freq, 3);
  EXPECT_EQ(kaku->Lines, 3);
  EXPECT_EQ(kaku->Pos.rfind(J("動詞"), 0), 0u);
}

TEST(WordTablesCsv, QuotesWhatNeedsItAndLeavesNoValueEmpty) {
  EXPECT_EQ(CsvField("plain"), "plain");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("say \"x\""), "\"say \"\"x\"\"\"");
  TCollocateRow row;
  row.Lemma = J("見る");
  row.SpanFreq = 2;
  row.TotalFreq = 5;
  row.Measures = {1.5, 0.25, std::nan(""), -2};
  EXPECT_EQ(CollocatesCsv({row}),
            "collocate,span_freq,total_freq,MI,T-score,log-likelihood,log_Dice\n"
            "見る,2,5,1.5,0.25,,-2\n");
  EXPECT_EQ(WordListCsv({{J("見る"), J("動詞,自立"), 4, 3}}), "word,pos,freq,lines\n見る,\"動詞,自立\",4,3\n");
}

}  // namespace
}  // namespace tamsel
