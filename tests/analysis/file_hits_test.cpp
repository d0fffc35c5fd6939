/*
 * Checks CountLines and CollectHitLines against TGrep itself. The line count must match what a "^"
 * search reports, in both number and last line number, over many line-end cases. Errors from the
 * reader reach the caller of CountLines unchanged. CollectHitLines must return each hit line once
 * and in order, and must always put the caller's OnMatch handler back. If a hit falls beyond the
 * counted lines, it must raise an EInOutError that names the file.
 */
#include "analysis/file_hits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;
using test::TempDir;

// The lines "^" reports: every line of the file, as the grep numbers them.
std::vector<int64_t> EveryLineReported(const std::string& path) {
  TGrep grep(nullptr);
  grep.SetRegExp("^");
  std::vector<int64_t> lines;
  // Every line start matches "^", so a correct grep reports 1..n, each number once.
  grep.OnMatch = [&](TGrep&, RE_LineInfo_t& info) { lines.push_back(info.LineNo); };
  grep.Grep(path);
  return lines;
}

TEST(FileHits, CountLinesCountsTheLinesTheGrepReports) {
  TempDir dir;
  // Lines that cross fills, with a CR LF cut by a fill boundary.
  std::string long_text;
  while (long_text.size() < 250000) long_text += J("日本語の行") + "\r\n" + "x\r" + "\n";
  long_text.insert(102399, "\r\n");
  struct Case {
    const char* Name;
    std::string Bytes;
    // A negative value means no fixed count is expected; only agreement with the grep is checked.
    int64_t Lines;
  };
  const std::vector<Case> cases = {
      {"empty", "", 0},
      {"one line without an end", "a", 1},
      {"LF", "a\n", 1},
      {"CR LF", "a\r\n", 1},
      {"lone CR", "a\r", 1},
      {"CR then LF line", "x\ry\n", 2},
      {"CR, CR LF", "x\r\r\ny", 3},
      {"empty lines", "\n\n", 2},
      {"a NUL is a space, not an end", std::string("a\0b\nc", 5), 2},
      {"lead byte before the line end", "\x93\n\x93", 2},
      {"across fills", long_text, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir.Write("f.txt", c.Bytes);
    const std::vector<int64_t> reported = EveryLineReported(path);
    const int64_t lines = CountLines(path);
    // Checking the size and the last number together catches a grep report that repeats or skips a
    // line.
    EXPECT_EQ(lines, static_cast<int64_t>(reported.size()));
    // An empty file reports nothing, so only the size comparison applies to it.
    if (!reported.empty()) {
      EXPECT_EQ(lines, reported.back());
    }
    if (c.Lines >= 0) {
      EXPECT_EQ(lines, c.Lines);
    }
  }
}

TEST(FileHits, CountLinesRaisesTheReadersErrors) {
  TempDir dir;
  EXPECT_THROW(CountLines((dir.path() / "missing.txt").string()), EFileNotFound);
  EXPECT_THROW(CountLines(dir.path().string()), EFileNotFound);  // a directory
  const std::string path = dir.Write("a.txt", "a\nb\n");
  const bool cancel = true;
  // With the cancel flag already set, the count stops with EGrepCancel instead of returning a
  // number.
  EXPECT_THROW(CountLines(path, &cancel), EGrepCancel);
}

TEST(FileHits, CollectsTheReportedLinesAndRestoresTheHandler) {
  TempDir dir;
  const std::string path =
      dir.Write("a.txt", J("前書き\n日本語と日本語\n\nにほんご\n最後の日本語"));
  TGrep grep(nullptr);
  grep.SetRegExp(J("日本語"));
  int callerCalls = 0;
  grep.OnMatch = [&](TGrep&, RE_LineInfo_t&) { ++callerCalls; };

  EXPECT_EQ(CollectHitLines(grep, path, CountLines(path)), (std::vector<int64_t>{2, 5}));
  ASSERT_TRUE(grep.OnMatch);
  RE_LineInfo_t info;
  // Calling the handler afterwards shows the caller's lambda was restored, not left replaced.
  grep.OnMatch(grep, info);
  EXPECT_EQ(callerCalls, 1);

  grep.SetUseFuzzyCharDic(true);
  grep.SetRegExp(J("ニホンゴ"));
  EXPECT_EQ(CollectHitLines(grep, path, 5), (std::vector<int64_t>{4}));

  const std::string empty = dir.Write("empty.txt", "");
  EXPECT_TRUE(CollectHitLines(grep, empty, 0).empty());
  EXPECT_THROW(CollectHitLines(grep, (dir.path() / "none").string(), 0), EFileNotFound);
  // Still 1: no collection, not even the failing one, called the caller's handler.
  EXPECT_EQ(callerCalls, 1);
}

// A file that grew between the count and the search: the hit beyond the
// count is an error, not a measure over the wrong number of lines.
TEST(FileHits, AHitBeyondTheCountedLinesIsAnError) {
  TempDir dir;
  const std::string path = dir.Write("a.txt", "x\ny\nx\n");
  const int64_t lines = CountLines(path);
  dir.Write("a.txt", "x\ny\nx\ny\nx\n");
  TGrep grep(nullptr);
  grep.SetRegExp("x");
  bool callerCalled = false;
  grep.OnMatch = [&](TGrep&, RE_LineInfo_t&) { callerCalled = true; };
  try {
    CollectHitLines(grep, path, lines);
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("changed"), std::string::npos) << e.Message();
  }
  RE_LineInfo_t info;
  // The handler is restored even when the collection throws.
  grep.OnMatch(grep, info);
  EXPECT_TRUE(callerCalled);
}

}  // namespace
}  // namespace tamsel
