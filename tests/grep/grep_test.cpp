/*
 * These tests drive TGrep over files written to a temporary folder and check the line numbers and
 * text it reports through OnMatch, through a LineSink, or by the procedure it throws from. Each
 * test builds one TGrep, sets a pattern with SetRegExp, and then calls Grep, GrepByRegExp or
 * GrepByStr; a TGrep is reused across patterns and searches, so state such as Cancel and the
 * pattern cache must carry over correctly between calls. Files are laid out around kFill so that
 * needles, lines and cancels fall on either side of a fill's end. HookGuard counts or acts on the
 * events a search raises while it reads.
 */
#include "grep/grep.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/events.h"
#include "regex/front/preprocessor.h"
#include "tests/support/grep_hits.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;
using test::HookGuard;
using test::TempDir;

// The tests take 102400 bytes as one fill the search reads, and place needles, long lines and
// cancels relative to that boundary.
constexpr size_t kFill = 102400;

using Hits = test::TGrepHits;
using test::CollectHits;
using test::GrepAll;

// Keeps every reported number in order, duplicates included, so a line reported twice or out of
// order fails the comparison.
std::vector<int64_t> Numbers(const Hits& hits) {
  std::vector<int64_t> n;
  for (const auto& h : hits) n.push_back(h.LineNo);
  return n;
}

const std::vector<std::string> kLines = {
    "abc def",            // 1
    "",                   // 2
    J("日本語の日本語"),  // 3
    "xabc",               // 4
    "abcx",               // 5
    "",                   // 6
    J("これも日本語"),    // 7
    "a b",                // 8
};

// Puts the line end after every line, the last included, so each file built this way ends in a
// line end.
std::string Join(const std::vector<std::string>& lines, const std::string& end) {
  std::string s;
  for (const std::string& l : lines) s += l + end;
  return s;
}

struct PatternCase {
  std::string pattern;
  std::vector<int64_t> lines;
  bool simple;  // chosen procedure is the literal search
};

// Every pattern must give the same line numbers in all four files, whatever their line ends.
TEST(GrepTest, ReportsEachMatchingLineOnceInOrder) {
  const std::vector<PatternCase> cases = {
      {J("日本語"), {3, 7}, true},
      {"^", {1, 2, 3, 4, 5, 6, 7, 8}, true},
      {"$", {1, 2, 3, 4, 5, 6, 7, 8}, true},  // the LF before each line
      {"^$", {2, 6}, true},
      {"", {}, true},
      {"^abc", {1, 5}, true},
      {"abc$", {4}, true},
      {"^a", {1, 5, 8}, true},
      {J("語$"), {3, 7}, true},
      {"a*", {1, 4, 5, 8}, false},
      {"a|b", {1, 4, 5, 8}, false},
      {"b+c", {1, 4, 5}, false},
      {"c.*x", {5}, false},
      {"[x-z]$", {5}, false},
      {J("(日本)+語の"), {3}, false},
      {"zzz", {}, true},
  };
  TempDir dir;
  // LF, CR LF and lone CR line ends, with and without a final line end.
  const std::vector<std::string> files = {
      dir.Write("lf.txt", Join(kLines, "\n")),
      dir.Write("crlf.txt", Join(kLines, "\r\n")),
      dir.Write("cr.txt", Join(kLines, "\r")),
      dir.Write("nofinal.txt", Join(kLines, "\n") + "a b"),
  };
  // One TGrep serves every pattern, so each SetRegExp must fully replace the previous procedure.
  TGrep g(nullptr);
  for (const PatternCase& c : cases) {
    SCOPED_TRACE("pattern \"" + c.pattern + "\"");
    g.SetRegExp(c.pattern);
    EXPECT_EQ(g.GetRegExpIsSimple(), c.simple);
    for (size_t f = 0; f < files.size(); ++f) {
      SCOPED_TRACE(files[f]);
      Hits hits = GrepAll(g, files[f]);
      std::vector<int64_t> want = c.lines;
      // The extra last line "a b" of nofinal.txt.
      if (f == 3 && (c.pattern == "^" || c.pattern == "$" || c.pattern == "^a" ||
                     c.pattern == "a*" || c.pattern == "a|b")) {
        want.push_back(9);
      }
      EXPECT_EQ(Numbers(hits), want);
      // A reported line holds no line end, so a CR LF line must compare equal to its bare kLines
      // entry.
      for (const auto& h : hits) EXPECT_EQ(h.Line, h.LineNo <= 8 ? kLines[h.LineNo - 1] : "a b");
    }
  }
}

TEST(GrepTest, EmptyFirstLineMatchesLineHeadAndTail) {
  TempDir dir;
  std::string path = dir.Write("e.txt", "\nx\n\n");
  TGrep g(nullptr);
  g.SetRegExp("^$");
  EXPECT_EQ(Numbers(GrepAll(g, path)), (std::vector<int64_t>{1, 3}));
  g.SetRegExp("^x$");
  EXPECT_EQ(GrepAll(g, path), (Hits{{2, "x"}}));
}

// A match that starts in one fill and ends in the next: split inside each
// double-byte character and between characters.
TEST(GrepTest, MatchAcrossAFillIsFoundWithItsWholeLine) {
  TempDir dir;
  const std::string needle = J("針") + "NEEDLE" + J("糸");  // 10 bytes
  TGrep g(nullptr);
  // The needle's bytes lie at kFill + shift to kFill + shift + 9.
  for (int shift : {-10, -9, -8, -5, -2, -1, 0}) {
    SCOPED_TRACE("shift " + std::to_string(shift));
    std::string content = "first\n";
    // "first\n" is 6 bytes, so the needle begins at kFill + shift. With shift -5, five bytes (the
    // first character and "NEE") fall in the first fill; -1 and -9 split a double-byte character,
    // -2 and -8 fall between characters, -10 ends exactly at the boundary and 0 starts on it.
    std::string line = std::string(kFill + shift - content.size(), 'h') + needle + "tail";
    content += line + "\nlast\n";
    std::string path = dir.Write("cross.txt", content);
    // The same line must be found by the plain literal, by a pattern with a class, and by an
    // anchored run that reaches back across the boundary.
    for (const std::string& pattern : {needle, J("針") + "NEE[D]LE" + J("糸"), "^h+" + J("針")}) {
      SCOPED_TRACE(pattern);
      g.SetRegExp(pattern);
      EXPECT_EQ(GrepAll(g, path), (Hits{{2, line}}));
    }
  }
}

TEST(GrepTest, LineLongerThanAFillIsReportedWhole) {
  TempDir dir;
  // The line spans three fills and ends in a double-byte character, which "w終$" must still match.
  std::string line = std::string(2 * kFill + 33, 'w') + J("終");
  std::string path = dir.Write("long.txt", "a\n" + line + "\nb\n");
  TGrep g(nullptr);
  for (const std::string& pattern : {J("終"), J("w終$"), std::string("ww")}) {
    g.SetRegExp(pattern);
    EXPECT_EQ(GrepAll(g, path), (Hits{{2, line}}));
  }
}

TEST(GrepTest, ZerosPastTheEndEndTheSearch) {
  TempDir dir;
  std::string path = dir.Write("z.txt", "xa\nya");
  TGrep g(nullptr);
  // Only a reader past the end of the file hands out the code 0.
  g.SetRegExp("a\\n\\0*b");
  EXPECT_EQ(GrepAll(g, path), Hits{});
  g.SetRegExp("a\\n\\0\\0*");
  // Only the "a" of the last line is followed by a line end and then the zeros given past the end.
  EXPECT_EQ(Numbers(GrepAll(g, path)), (std::vector<int64_t>{2}));
  g.SetRegExp("a\\n\\0");
  EXPECT_EQ(Numbers(GrepAll(g, path)), (std::vector<int64_t>{2}));
  g.SetRegExp("(\\0\\0)*\\0q");
  EXPECT_EQ(GrepAll(g, path), Hits{});
}

TEST(GrepTest, FilesThatAreEmptyMissingOrNotFiles) {
  TempDir dir;
  TGrep g(nullptr);
  g.SetRegExp("a");
  std::string empty = dir.Write("empty.txt", "");
  EXPECT_EQ(GrepAll(g, empty), Hits{});
  std::string missing = (dir.path() / "missing.txt").string();
  // Both procedures report a missing file by throwing EFileNotFound, not by finding nothing.
  EXPECT_THROW(CollectHits(g, &TGrep::Grep, missing), EFileNotFound);
  EXPECT_THROW(CollectHits(g, &TGrep::GrepByRegExp, missing), EFileNotFound);
  std::string sub = (dir.path() / "sub").string();
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  // A folder in place of a file is refused the same way.
  EXPECT_THROW(CollectHits(g, &TGrep::Grep, sub), EFileNotFound);
  // Without a handler the file is not even opened.
  g.OnMatch = nullptr;
  // None of these calls may throw, although the file is missing.
  g.Grep(missing);
  g.GrepByRegExp(missing);
  g.GrepByStr(missing);
}

TEST(GrepTest, BinaryAndOddBytes) {
  TempDir dir;
  std::string bytes;
  // Multiplying by 7, which shares no factor with 256, makes each run of 256 bytes hold every byte
  // value once.
  for (int i = 0; i < 3 * 256; ++i) bytes += static_cast<char>(i * 7 % 256);
  bytes += "\x81\nmark\x82";  // a lead byte before an LF and at the end
  std::string path = dir.Write("bin.txt", bytes);
  TGrep g(nullptr);
  g.SetRegExp("^mark");
  Hits hits = GrepAll(g, path);
  ASSERT_EQ(hits.size(), 1u);
  // The trailing lead byte with nothing after it is kept as the last byte of the line.
  EXPECT_EQ(hits[0].Line, "mark\x82");
  g.SetRegExp("\\x81$");
  EXPECT_FALSE(GrepAll(g, path).empty());
  std::string nul = dir.Write("nul.txt", std::string(300000, '\0'));
  g.SetRegExp("  ");
  // The 300000 zero bytes form one line, handed out as spaces, which is why two spaces match.
  EXPECT_EQ(GrepAll(g, nul), (Hits{{1, std::string(300000, ' ')}}));
}

// Both searches compare characters: a character code given by an escape is
// not re-read from its bytes.
TEST(GrepTest, EscapedCodesCompareAsCharacters) {
  TempDir dir;
  // Three lines: "4", a lead byte followed by "a", and three lead bytes.
  std::string path = dir.Write("x.txt",
                               "4\n\x81"
                               "a\n\x81\x81\x81\n");
  const std::vector<PatternCase> cases = {
      {"\\x1234", {}, true},  // no text holds this code
      {"\\x81a", {}, true},   // the text holds one character 0x8161
      {"\\x8161", {2}, true},
      {"\\x81$", {3}, true},  // a lead byte before a line end stands alone
      {"\\x81\\x81", {}, true},
      {"\\x8181", {3}, true},
  };
  // The expected simple flag shows that each escape still leaves the literal search chosen.
  TGrep g(nullptr);
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(c.pattern);
    g.SetRegExp(c.pattern);
    EXPECT_EQ(g.GetRegExpIsSimple(), c.simple);
    EXPECT_EQ(Numbers(GrepAll(g, path)), c.lines);
  }
}

TEST(GrepTest, GrepWorksBeforeAnyPatternIsSet) {
  TempDir dir;
  std::string path = dir.Write("a.txt", "abc\n");
  TGrep g(nullptr);
  // With no pattern set, the search finds nothing, yet a missing file still throws.
  EXPECT_TRUE(GrepAll(g, path).empty());
  EXPECT_THROW(CollectHits(g, &TGrep::Grep, (dir.path() / "none").string()), EFileNotFound);
}

TEST(GrepTest, FailedPatternKeepsTheProcedureOnTheEmptyPattern) {
  TempDir dir;
  std::string path = dir.Write("a.txt", "abc\n");
  TGrep g(nullptr);
  g.SetRegExp("a*");
  EXPECT_EQ(GrepAll(g, path).size(), 1u);
  // The failed parse clears the pattern instead of keeping "a*", and the empty pattern matches no
  // line.
  EXPECT_THROW(g.SetRegExp("(a"), ERegExpParser);
  EXPECT_EQ(g.RegExp(), "");
  EXPECT_TRUE(CollectHits(g, &TGrep::Grep, path).empty());
}

TEST(GrepTest, FuzzyDictionaryWidensThePattern) {
  TempDir dir;
  std::string path = dir.Write("f.txt", J("ＡＢＣ\nabc\nxyz\n"));
  TGrep g(nullptr);
  g.SetRegExp("abc");
  EXPECT_EQ(Numbers(GrepAll(g, path)), (std::vector<int64_t>{2}));
  g.SetUseFuzzyCharDic(true);
  EXPECT_EQ(Numbers(GrepAll(g, path)), (std::vector<int64_t>{1, 2}));
}

TEST(GrepTest, CancelFromTheHandlerStopsAtTheNextLine) {
  TempDir dir;
  std::string path = dir.Write("c.txt", "a1\na2\na3\n");
  for (auto proc : {&TGrep::GrepByStr, &TGrep::GrepByRegExp}) {
    TGrep g(nullptr);
    g.SetRegExp("a");
    Hits hits;
    g.OnMatch = [&](TGrep& sender, RE_LineInfo_t& info) {
      hits.emplace_back(info.LineNo, info.Line);
      sender.Cancel = true;
    };
    EXPECT_THROW((g.*proc)(path), EGrepCancel);
    EXPECT_EQ(hits, (Hits{{1, "a1"}}));
    // The next search starts with Cancel cleared.
    g.OnMatch = [&](TGrep&, RE_LineInfo_t& info) { hits.emplace_back(info.LineNo, info.Line); };
    (g.*proc)(path);
    // 1 hit from the cancelled search plus 3 from the full one; a Cancel left set would have
    // thrown again.
    EXPECT_EQ(hits.size(), 4u);
  }
}

// A line sink takes the numbers every procedure would hand OnMatch, in
// order, and OnMatch is not raised; with no handler the sink alone is
// reason enough to search.
TEST(GrepTest, ALineSinkTakesTheNumbersOnMatchWouldHave) {
  TempDir dir;
  const std::vector<std::string> files = {
      dir.Write("lf.txt", Join(kLines, "\n")),
      dir.Write("crlf.txt", Join(kLines, "\r\n")),
      // Dense hits over more than one fill and past a thousand lines.
      dir.Write("many.txt", [] {
        std::string s;
        // Every third line is empty; the other 20000 lines each match "abc" and span several
        // fills.
        for (int i = 0; i < 30000; ++i) s += i % 3 == 0 ? "\n" : "abc def " + std::to_string(i) + "\n";
        return s;
      }()),
  };
  for (const char* pattern : {"abc", "^", "a|b", "c.*x", "[x-z]$"}) {
    for (auto proc : {&TGrep::Grep, &TGrep::GrepByRegExp, &TGrep::GrepByStr}) {
      for (const std::string& f : files) {
        TGrep g(nullptr);
        g.SetRegExp(pattern);
        // GrepByStr is tried only for patterns the literal search takes.
        if (proc == &TGrep::GrepByStr && !g.GetRegExpIsSimple()) continue;
        SCOPED_TRACE(std::string(pattern) + " in " + f);
        // The numbers a plain OnMatch search reports, gathered before the sink is set, are the
        // reference.
        const std::vector<int64_t> want = Numbers(CollectHits(g, proc, f));
        std::vector<int64_t> got;
        g.LineSink = &got;
        int raised = 0;
        // With a sink set, the handler stays in place but must never be raised.
        g.OnMatch = [&](TGrep&, RE_LineInfo_t&) { ++raised; };
        (g.*proc)(f);
        EXPECT_EQ(got, want);
        EXPECT_EQ(raised, 0);
        got.clear();
        g.OnMatch = nullptr;
        (g.*proc)(f);
        EXPECT_EQ(got, want);
      }
    }
  }
}

// Into a sink a search asks whether to stop every kLineSinkPoll lines: a
// cancel there ends it with the lines up to that point.
TEST(GrepTest, ALineSinkIsPolledAndCancelledEveryThousandLines) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "hit\n";
  const std::string path = dir.Write("h.txt", text);
  for (auto proc : {&TGrep::Grep, &TGrep::GrepByRegExp, &TGrep::GrepByStr}) {
    TGrep g(nullptr);
    g.SetRegExp("hit");
    std::vector<int64_t> got;
    g.LineSink = &got;
    std::vector<size_t> polledAt;
    // The second poll sets Cancel, which must end the search at once with 2k lines in the sink.
    g.SinkPoll = [&](TGrep& G) {
      polledAt.push_back(got.size());
      if (polledAt.size() == 2) G.Cancel = true;
    };
    EXPECT_THROW((g.*proc)(path), EGrepCancel);
    const size_t k = TGrep::kLineSinkPoll;
    EXPECT_EQ(polledAt, (std::vector<size_t>{k, 2 * k}));
    ASSERT_EQ(got.size(), 2 * k);
    EXPECT_EQ(got.back(), static_cast<int64_t>(2 * k));
    // Not cancelled: every line, polled at every thousand.
    polledAt.clear();
    got.clear();
    g.SinkPoll = [&](TGrep&) { polledAt.push_back(got.size()); };
    (g.*proc)(path);
    EXPECT_EQ(got.size(), 5000u);
    EXPECT_EQ(polledAt, (std::vector<size_t>{k, 2 * k, 3 * k, 4 * k}));
  }
}

TEST(GrepTest, CancelFromTheHandlerStopsAtTheNextFill) {
  TempDir dir;
  // One match in the first fill, none after: the second fill raises.
  std::string path = dir.Write("c.txt", "hit\n" + std::string(2 * kFill, 'x') + "\nhit\n");
  TGrep g(nullptr);
  g.SetRegExp("hit");
  int fills = 0;
  // The hook runs for each event the search raises, so fills counts events during Grep only.
  HookGuard guard([&] { ++fills; });
  int hits = 0;
  g.OnMatch = [&](TGrep& sender, RE_LineInfo_t&) {
    ++hits;
    sender.Cancel = true;
  };
  // Resets the count so that only events raised by this Grep are counted.
  fills = 0;
  EXPECT_THROW(g.Grep(path), EGrepCancel);
  EXPECT_EQ(hits, 1);
  EXPECT_EQ(fills, 3);  // first fill, the reported line, the second fill
}

TEST(GrepTest, CancelFromAnEventHandlerDuringTheSearch) {
  TempDir dir;
  // The only match lies after three fills of "x", so a cancel at the second event comes before any
  // hit.
  std::string path = dir.Write("c.txt", std::string(3 * kFill, 'x') + "\nhit\n");
  TGrep g(nullptr);
  g.SetRegExp("hit");
  int hits = 0;
  g.OnMatch = [&](TGrep&, RE_LineInfo_t&) { ++hits; };
  int events = 0;
  HookGuard guard([&] {
    if (++events == 2) g.Cancel = true;
  });
  EXPECT_THROW(g.Grep(path), EGrepCancel);
  EXPECT_EQ(hits, 0);
}

// The window shows how far a search has read: every procedure counts the
// bytes it has read by the time it hands the window its events, from 0 for
// each search to the file's size.
TEST(GrepTest, EveryProcedureCountsTheBytesItHasRead) {
  TempDir dir;
  const std::string text = std::string(3 * kFill, 'x') + "\nhit\n" + std::string(kFill / 2, 'y');
  std::string path = dir.Write("p.txt", text);
  for (const char* pattern : {"hit", "h[i]t|zz"}) {
    for (auto proc : {&TGrep::Grep, &TGrep::GrepByRegExp, &TGrep::GrepByStr}) {
      TGrep g(nullptr);
      g.SetRegExp(pattern);
      if (proc == &TGrep::GrepByStr && !g.GetRegExpIsSimple()) continue;
      // A stale count must be reset by each procedure, or the first value seen would be 12345 or
      // more.
      SetBytesRead(12345);  // left over from an earlier search
      std::vector<uint64_t> seen;
      HookGuard guard([&] { seen.push_back(BytesRead()); });
      EXPECT_EQ(Numbers(CollectHits(g, proc, path)), std::vector<int64_t>{2}) << pattern;
      ASSERT_FALSE(seen.empty()) << pattern;
      EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << pattern;
      EXPECT_GT(seen.front(), 0u) << pattern;
      // The first event comes within the first two fills, and the last one reports the whole file
      // read.
      EXPECT_LE(seen.front(), 2 * kFill) << pattern;
      EXPECT_EQ(seen.back(), text.size()) << pattern;
      EXPECT_EQ(BytesRead(), text.size()) << pattern;
    }
  }
}

TEST(GrepTest, HandlerMaySetOtherPatternsDuringTheSearch) {
  TempDir dir;
  std::string content;
  for (int i = 1; i <= 40; ++i)
    content += (i % 3 == 0 ? "abcd " : "xyz ") + std::to_string(i) + "\n";
  std::string path = dir.Write("p.txt", content);
  for (const std::string& pattern : {std::string("abcd"), std::string("ab+cd")}) {
    SCOPED_TRACE(pattern);
    TGrep g(nullptr);
    g.SetRegExp(pattern);
    Hits expected = CollectHits(g, &TGrep::Grep, path);
    ASSERT_EQ(expected.size(), 13u);
    Hits hits;
    int n = 0;
    g.OnMatch = [&](TGrep& sender, RE_LineInfo_t& info) {
      hits.emplace_back(info.LineNo, info.Line);
      // Enough new patterns to evict every other cache entry, the running
      // search's own included.
      for (int k = 0; k < 35; ++k) sender.SetRegExp("q" + std::to_string(n++) + "[0-9]*");
    };
    // Although the handler's 35 patterns per hit evict the running search's own cache entry, it
    // must go on with its pattern.
    g.Grep(path);
    EXPECT_EQ(hits, expected);
    // After 13 × 35 new patterns, the cache holds 30 entries.
    EXPECT_EQ(g.CacheCount(), 30);
    EXPECT_NE(g.GetProcessedRegExp(), pattern);
  }
}

TEST(GrepTest, HandlerMayStartAnotherSearch) {
  TempDir dir;
  std::string outer = dir.Write("outer.txt", "one\ntwo\nthree\n");
  std::string inner = dir.Write("inner.txt", "tw\nthr\n");
  TGrep g(nullptr);
  g.SetRegExp("t[a-z]+");
  std::vector<std::string> log;
  g.OnMatch = [&](TGrep& sender, RE_LineInfo_t& info) {
    log.push_back("outer " + std::to_string(info.LineNo) + " " + info.Line);
    // The inner search replaces the pattern and the handler, so the outer handler is saved and put
    // back afterwards.
    TGrepOnMatch saved = sender.OnMatch;
    sender.SetRegExp("h");
    sender.OnMatch = [&](TGrep&, RE_LineInfo_t& in) {
      log.push_back("inner " + std::to_string(in.LineNo) + " " + in.Line);
    };
    sender.Grep(inner);
    sender.OnMatch = saved;
  };
  g.Grep(outer);
  // The outer search resumes after each inner one: "two" and "three" each lead to one inner hit on
  // "thr".
  EXPECT_EQ(log, (std::vector<std::string>{"outer 2 two", "inner 2 thr", "outer 3 three",
                                           "inner 2 thr"}));
}

TEST(GrepTest, ErrorFromTheHandlerStopsTheSearch) {
  TempDir dir;
  std::string path = dir.Write("e.txt", "a\na\n");
  TGrep g(nullptr);
  g.SetRegExp("a");
  int hits = 0;
  g.OnMatch = [&](TGrep&, RE_LineInfo_t&) {
    ++hits;
    throw Exception("stop");
  };
  // The handler's exception passes out of Grep, so the second "a" is never reported.
  EXPECT_THROW(g.Grep(path), Exception);
  EXPECT_EQ(hits, 1);
}

TEST(GrepTest, LineNumbersAreThoseOfTheLinesInALargeFile) {
  TempDir dir;
  std::string content;
  std::vector<int64_t> want;
  for (int i = 1; i <= 30000; ++i) {
    // 997 × 30 = 29910, so 30 hits, far apart and spread over many fills.
    bool hit = i % 997 == 0;
    content +=
        (hit ? J("漢字") : std::string("text")) + " " + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
    if (hit) want.push_back(i);
  }
  std::string path = dir.Write("big.txt", content);
  TGrep g(nullptr);
  g.SetRegExp(J("漢字"));
  Hits hits = GrepAll(g, path);
  EXPECT_EQ(Numbers(hits), want);
  for (const auto& h : hits) EXPECT_EQ(h.Line, J("漢字") + " " + std::to_string(h.LineNo));
}

}  // namespace
}  // namespace tamsel
