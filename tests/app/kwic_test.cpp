// The concordance's pieces without Qt: lines read back by number exactly as
// the file grep reports them, the matches of a reported line, and the sort
// orders.
#include "app/kwic.h"

#include <gtest/gtest.h>

#include <map>

#include "app/line_index.h"
#include "grep/grep.h"
#include "regex/match/match_core.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;

// Every line of the file as the grep reports it for "^".
std::map<int64_t, std::string> ReportedLines(const std::string& Path) {
  TGrep grep(nullptr);
  grep.SetRegExp("^");
  std::map<int64_t, std::string> lines;
  grep.OnMatch = [&](TGrep&, RE_LineInfo_t& info) { lines[info.LineNo] = info.Line; };
  grep.Grep(Path);
  return lines;
}

TEST(LineIndexTest, LinesByNumberAreTheLinesTheGrepReports) {
  test::TempDir dir;
  std::string many;
  for (int i = 1; i <= 3 * TLineIndex::kStep + 7; ++i) {
    many += std::to_string(i) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
  }
  const std::string files[] = {
      "",
      "a",
      "a\n",
      "a\n\n",
      "\r\r\n\n",
      J("日本語\r\nか") + std::string(1, '\0') + J("な\rend"),
      std::string(70000, 'x') + "\r" + "\n" + std::string(70000, 'y'),  // CR LF across blocks
      many,
  };
  for (const std::string& text : files) {
    const std::string path = dir.Write("f.txt", text);
    const std::map<int64_t, std::string> expected = ReportedLines(path);
    TLineIndex index(path);
    // Backwards first, so that every line is found from a checkpoint.
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) {
      ASSERT_EQ(index.Line(it->first), it->second) << "line " << it->first;
    }
    for (const auto& [no, line] : expected) ASSERT_EQ(index.Line(no), line) << "line " << no;
    EXPECT_EQ(index.Line(static_cast<int64_t>(expected.size()) + 1), "");
    EXPECT_EQ(index.Line(0), "");

    std::vector<int64_t> numbers;
    for (const auto& [no, line] : expected) numbers.push_back(no);
    if (!numbers.empty()) numbers.insert(numbers.begin() + numbers.size() / 2, numbers[numbers.size() / 2]);
    std::vector<std::pair<int64_t, std::string>> visited;
    index.ForEach(numbers, [&](int64_t no, const std::string& line) { visited.emplace_back(no, line); });
    ASSERT_EQ(visited.size(), numbers.size());
    for (const auto& [no, line] : visited) EXPECT_EQ(line, expected.at(no)) << no;
  }
}

// A file in UTF-8 or UTF-16 gives the lines the grep reports for it, in code
// page 932, with 〓 for the characters code page 932 lacks.
TEST(LineIndexTest, LinesOfOtherEncodingsAreTheGrepsToo) {
  test::TempDir dir;
  std::string text;
  for (int i = 1; i <= 2 * TLineIndex::kStep + 3; ++i) {
    // 上 (U+4E0A) holds the byte 0x0A in UTF-16: no line end.
    text += std::to_string(i) + (i % 4 == 0 ? "上😀" : "日本") + (i % 3 == 0 ? "\r\n" : "\r");
  }
  text += std::string(40000, 'z') + "終";  // a line across blocks, unended
  struct Case {
    std::string bytes;
    TTextEncoding_t encoding;
  } cases[] = {
      {text, tenc_Utf8},
      {"\xEF\xBB\xBF" + text, tenc_Utf8},
      {test::Utf16("\uFEFF" + text, false), tenc_Utf16LE},
      {test::Utf16(text, true), tenc_Utf16BE},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write("f.txt", c.bytes);
    std::map<int64_t, std::string> expected;
    {
      TGrep grep(nullptr);
      grep.ReadOptions.Encoding = c.encoding;
      grep.SetRegExp("^");
      grep.OnMatch = [&](TGrep&, RE_LineInfo_t& info) { expected[info.LineNo] = info.Line; };
      grep.Grep(path);
    }
    ASSERT_EQ(expected.size(), 2 * TLineIndex::kStep + 4u);
    ASSERT_EQ(expected[4], "4" + J("上") + "\x81\xAC");
    TLineIndex index(path, c.encoding);
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) {
      ASSERT_EQ(index.Line(it->first), it->second) << EncodingName(c.encoding) << " line " << it->first;
    }
  }
}

TEST(LineIndexTest, MissingFileNamesIt) {
  test::TempDir dir;
  try {
    TLineIndex index((dir.path() / "none.txt").string());
    ADD_FAILURE() << "no error";
  } catch (const EFileNotFound& e) {
    EXPECT_NE(e.Message().find("none.txt"), std::string::npos);
  }
}

struct MatchCase {
  const char* pattern;  // UTF-8
  const char* line;     // UTF-8
  std::vector<TMatchSpan> spans;
};

TEST(KwicTest, EveryMatchOfTheLineLeftmostLongest) {
  const MatchCase cases[] = {
      {"日本", "日本語と日本", {{0, 4}, {8, 12}}},
      {"a+", "baaab a", {{1, 4}, {6, 7}}},
      {"a|ab", "xab ab", {{1, 3}, {4, 6}}},
      {"^a", "aaa", {{0, 1}}},             // the line's start only
      {"a$", "aaa", {{2, 3}}},
      {"x*", "abc", {}},                   // empty matches show nothing
      {"b*", "abba", {{1, 3}}},
      {"本", "日本日本", {{2, 4}, {6, 8}}},  // never inside a character
      {"a\\nb", "a", {}},                 // runs over a line end
  };
  TMatchCORE matcher(nullptr);
  for (const MatchCase& c : cases) {
    matcher.SetRegExp(J(c.pattern));
    EXPECT_EQ(FindMatches(matcher, J(c.line)), c.spans) << c.pattern << " in " << c.line;
  }
}

TEST(KwicTest, SortKeysAndOrders) {
  TMatchCORE matcher(nullptr);
  matcher.SetRegExp(J("語"));
  EXPECT_EQ(ConcordanceKey(matcher, J("日本語です"), TConcordanceOrder::RightContext), J("です"));
  EXPECT_EQ(ConcordanceKey(matcher, J("日本語です"), TConcordanceOrder::LeftContext), J("本日"));
  EXPECT_EQ(ConcordanceKey(matcher, J("なし"), TConcordanceOrder::RightContext), "");
  const std::string longRight = ConcordanceKey(
      matcher, J("語") + std::string(100, 'z'), TConcordanceOrder::RightContext);
  EXPECT_EQ(longRight, std::string(kKeyBytes, 'z'));

  test::TempDir dir;
  const std::string path =
      dir.Write("k.txt", J("c語b\nx\nb語a\na語c\nなし\n"));  // hits on 1, 3, 4 (and 5: none)
  TLineIndex lines(path);
  const std::vector<int64_t> hits{1, 3, 4, 5};
  EXPECT_EQ(SortConcordance(hits, TConcordanceOrder::LineNo, matcher, lines),
            (std::vector<size_t>{0, 1, 2, 3}));
  // Right: (none) < a < b < c.
  EXPECT_EQ(SortConcordance(hits, TConcordanceOrder::RightContext, matcher, lines),
            (std::vector<size_t>{3, 1, 0, 2}));
  // Left: (none) < a < b < c.
  EXPECT_EQ(SortConcordance(hits, TConcordanceOrder::LeftContext, matcher, lines),
            (std::vector<size_t>{3, 2, 1, 0}));
}

}  // namespace
}  // namespace tamsel
