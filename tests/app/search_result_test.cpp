// The result of a search as every view reads it: its lines and the spans of
// the matches in them, found with the expression the search itself used.
#include "app/search_result.h"

#include <gtest/gtest.h>

#include "analysis/file_hits.h"
#include "grep/grep.h"
#include "platform/cp932.h"
#include "platform/string_list.h"
#include "regex/front/dbchar.h"
#include "regex/match/match_core.h"
#include "tests/support/aozora_work.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;

// The matches of a line as the text they cover.
std::vector<std::string> Matched(const TResultLine& Line) {
  std::vector<std::string> texts;
  for (const TMatchSpan& s : Line.Spans) texts.push_back(Line.Display.substr(s.Start, s.End - s.Start));
  return texts;
}

// A request for Pattern (UTF-8) over a code page 932 file read in Mode.
TSearchRequest RequestFor(const std::string& Path, TReadMode Mode, const std::string& Pattern) {
  TSearchRequest request;
  request.File = IdentifyFile(Path);
  request.Encoding = tenc_Cp932;
  request.Mode = Mode;
  request.Pattern = J(Pattern);
  return request;
}

// Every line the grep reports holds a marked match, whatever widened the
// pattern: the fuzzy dictionary, synonyms, the several codes of a character.
TEST(SearchResultTest, EveryReportedLineHasItsMatchMarked) {
  test::TempDir dir;
  const std::string file =
      dir.Write("t.txt", J("ガイド\nｶﾞｲﾄﾞと\n前のがいど\n案内\nx\n") + "\x81\xE0\n\x87\x90\n");
  auto synonyms = std::make_shared<REDictionary_t>(REDictionary_t{TStringList{J("ガイド"), J("案内")}});
  struct Case {
    const char* pattern;
    bool fuzzy, synonyms;
    std::vector<std::vector<std::string>> matches;  // per reported line
  };
  const Case cases[] = {
      {"ガイド", true, false, {{J("ガイド")}, {J("ｶﾞｲﾄﾞ")}, {J("がいど")}}},
      {"ガイド", false, true, {{J("ガイド")}, {J("案内")}}},
      {"ガイド", true, true, {{J("ガイド")}, {J("ｶﾞｲﾄﾞ")}, {J("がいど")}, {J("案内")}}},
      {"≒", false, false, {{"\x81\xE0"}, {"\x87\x90"}}},
  };
  for (const Case& c : cases) {
    TSearchRequest request;
    request.File = IdentifyFile(file);
    request.Pattern = TypedPatternToCp932(c.pattern);
    request.Fuzzy = c.fuzzy;
    request.Synonyms = c.synonyms;
    request.SynonymDic = synonyms;
    TGrep grep(nullptr);
    ApplyRequest(grep, request);
    TSearchResult result(request, 7);
    result.AddHits(CollectHitLines(grep, file, 7));
    ASSERT_EQ(result.HitCount(), c.matches.size()) << c.pattern << c.fuzzy << c.synonyms;
    for (size_t i = 0; i < result.HitCount(); ++i) {
      EXPECT_EQ(Matched(result.Line(result.HitLines()[i])), c.matches[i])
          << c.pattern << c.fuzzy << c.synonyms << " line " << result.HitLines()[i];
    }
    // The matcher and the grep expanded the pattern alike.
    EXPECT_EQ(result.Matcher()->ExpandedRegExp(request.Pattern), grep.ExpandedRegExp(request.Pattern));
  }
}

TEST(SearchResultTest, LinesAreReadInOnePassAndAMissingFileReadsEmpty) {
  test::TempDir dir;
  TSearchRequest request;
  request.File = IdentifyFile(dir.Write("t.txt", J("一の日本\n二\n日本と日本\n")));
  request.Pattern = J("日本");
  TSearchResult result(request, 3);
  std::vector<std::pair<int64_t, std::vector<std::string>>> seen;
  result.ForEachLine({1, 3}, [&](int64_t no, const TResultLine& line) { seen.emplace_back(no, Matched(line)); });
  EXPECT_EQ(seen, (std::vector<std::pair<int64_t, std::vector<std::string>>>{
                      {1, {J("日本")}}, {3, {J("日本"), J("日本")}}}));
  EXPECT_EQ(request.File.Size, 23);

  TSearchRequest gone = request;
  gone.File = IdentifyFile(request.File.Path + ".gone");
  EXPECT_EQ(gone.File.Size, -1);
  TSearchResult missing(gone, 3);
  EXPECT_TRUE(missing.Line(1).Display.empty());
}

// Read in the notation, a line shows as read (or with its readings), its
// matches marked there, the stored line kept beside it.
TEST(SearchResultTest, AWorkInTheNotationShowsItsLinesAsRead) {
  test::TempDir dir;
  const std::string path = dir.Write("w.txt", J(test::AozoraWork()));
  struct Case {
    TReadMode mode;
    const char* pattern;
    const char* display;
    std::vector<std::string> matched;
  } cases[] = {
      {TReadMode::Text, "外套を", "　外套を着て、五階立の家を出た。", {"外套を"}},
      {TReadMode::Readings, "がいとうを", "　がいとうを着て、五階だての家を出た。", {"がいとうを"}},
      {TReadMode::Stored, "外套", "　外套《がいとう》を着て、五階｜立《だて》の家を出た。", {"外套"}},
  };
  for (const Case& c : cases) {
    TSearchResult result(RequestFor(path, c.mode, c.pattern), 12);
    const TResultLine line = result.Line(8);
    EXPECT_EQ(line.Display, J(c.display)) << c.pattern;
    EXPECT_EQ(line.Stored, J("　外套《がいとう》を着て、五階｜立《だて》の家を出た。")) << c.pattern;
    std::vector<std::string> expected;
    for (const std::string& m : c.matched) expected.push_back(J(m));
    EXPECT_EQ(Matched(line), expected) << c.pattern;
  }
}

// A ※ whose note names its character shows that character where the line
// is shown, the match's piece included, while the search sees the ※.
TEST(SearchResultTest, AGaijiNoteShowsItsCharacter) {
  test::TempDir dir;
  const std::string path =
      dir.Write("w.txt", J("獣※［＃「けものへん＋廣」、第4水準2-80-55］と※［＃「木＋世」、第3水準1-85-56］の木\n"
                           "米※印※［＃「木＋世」］の字\n"));
  struct Case {
    TReadMode mode;
    const char* pattern;
    int64_t lineNo;
    const char* shown;
    const char* match;  // shown
  } cases[] = {
      {TReadMode::Text, "と※", 1, "獣獷と枻の木", "と枻"},
      {TReadMode::Readings, "と※", 1, "獣獷と枻の木", "と枻"},
      {TReadMode::Text, "※の", 2, "米※印※の字", "※の"},  // a plain ※, a note naming none
  };
  for (const Case& c : cases) {
    TSearchResult result(RequestFor(path, c.mode, c.pattern), 2);
    const TResultLine line = result.Line(c.lineNo);
    EXPECT_EQ(line.ShownUtf8(), c.shown);
    ASSERT_EQ(line.Spans.size(), 1u);
    EXPECT_EQ(Matched(line), std::vector<std::string>{J(c.pattern)});
    EXPECT_EQ(line.ShownUtf8(line.Spans[0].Start, line.Spans[0].End), c.match);
  }
  // As stored, the note is text.
  EXPECT_EQ(TSearchResult(RequestFor(path, TReadMode::Stored, "木"), 2).Line(1).ShownUtf8(),
            "獣※［＃「けものへん＋廣」、第4水準2-80-55］と※［＃「木＋世」、第3水準1-85-56］の木");
}

TEST(SearchResultTest, OrdinalsCountRepeatsOfALineInARow) {
  TSearchResult result(TSearchRequest{}, 10);
  result.AddHits({2, 4, 4, 4, 7, 4});
  const std::vector<int32_t> expected{1, 1, 2, 3, 1, 1};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(result.Ordinal(i), expected[i]) << i;
}

}  // namespace
}  // namespace tamsel
