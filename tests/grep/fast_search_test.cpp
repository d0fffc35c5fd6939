// The fast search (TGrep::Grep) against the straightforward searches
// (GrepByRegExp, GrepByStr) on generated files: the same lines, numbers and
// texts for every pattern of a table, over texts full of the odd cases the
// reader has rules for, in files that cross the 102400-byte fills.
#include "grep/fast_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "grep/grep.h"
#include "platform/cp932.h"
#include "platform/events.h"
#include "tests/support/grep_hits.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::HookGuard;
using test::J;
using test::TempDir;

constexpr size_t kFill = 102400;

using Hits = test::TGrepHits;
using test::CollectHits;
using test::GrepAll;

// Characters that end the walks of every pattern below soon, so that the
// straightforward search, which tries every start, stays linear on long lines.
std::string Filler(std::mt19937& rnd, size_t size) {
  std::string s;
  while (s.size() < size) s += "abx "[rnd() % 4];
  return s;
}

// Pieces of text with every case the reader has a rule for: line ends of
// three kinds, NUL (read as a space), a double-byte character, half-width
// katakana, and lead bytes that pair with whatever follows or stand alone
// before a line end.
std::string RandomText(std::mt19937& rnd, size_t size, bool longLines) {
  static const std::vector<std::string> pieces = {
      "a",    "b",        "a",     "b",     "ab",
      "aab",  J("あ"),    J("あ"), J("ア"), "\xB1",
      "\n",   "\n",       "\r\n",  "\r",    std::string(1, '\0'),
      "\x81", "\x81\x81", "\xE0",  " ",     J("ーア"),
      "\x82", "\x83"};
  std::string s;
  while (s.size() < size) {
    if (longLines && rnd() % 2000 == 0) {
      // A line longer than a fill.
      s += Filler(rnd, kFill + rnd() % 1000);
      continue;
    }
    s += pieces[rnd() % pieces.size()];
  }
  s.resize(size);
  return s;
}

struct DiffCase {
  std::string pattern;
  bool fuzzy = false;
};

// Patterns of every shape: plain strings with and without anchors, classes,
// alternations, closures, patterns that match the empty string, escapes of
// codes, line-end escapes (some of which read past a line end, which only the
// straightforward search takes), and the fuzzy dictionary.
const std::vector<DiffCase>& Patterns() {
  static const std::vector<DiffCase> cases = {
      {"a"},
      {"ab"},
      {"aab"},
      {"ba"},
      {J("あ")},
      {J("あa")},
      {J("ア")},
      {J("ーア")},
      {"\xB1"},
      {"  "},
      {"^"},
      {"$"},
      {"^$"},
      {""},
      {"^a"},
      {"b$"},
      {"^ab$"},
      {"^" + J("あ")},
      {J("あ") + "$"},
      {"\\x81"},
      {"\\x81$"},
      {"\\x8181"},
      {"b\\x81"},
      {"\\n"},
      {"a\\n"},
      {"a*"},
      {"a?b?"},
      {"a+b"},
      {"(a|b)b"},
      {"ab|ba"},
      {"(ab|ba)+$"},
      {"[a-b]+$"},
      {"^[^a]"},
      {"[^a]*b$"},
      {"."},
      {"^.$"},
      {"a.b"},
      {"a..b"},
      {"[" + J("ぁ-ん") + "]a"},
      {"[" + J("ァ-ヶ") + "]" + J("ー") + "?[" + J("ァ-ヶ") + "]"},
      {J("ア") + "[ab]|b" + J("あ")},
      {J("ーア") + "|\xB1" + "b"},
      {"(a|" + J("あ") + ")\\x81"},
      {"[ab]*aab"},
      {"ab[ab]*ba"},
      {J("ア") + "[ab]*" + J("ア") + "b"},
      {"[ab]*" + J("ア") + "ab"},
      {"[\\x01-\\x7f]a"},
      {"a\\nb"},
      {"a[\\x01-\\x7f]b"},
      {"b\\n\\n"},
      {"b$\\n"},
      {"a[^x]*\\nb"},
      {"(a|\\n)+b\\n"},
      {"[^x]*b\\n\\na"},
      {"a[^x]*" + J("ア") + "$"},
      {"(a|\\n)*b"},
      {"(.|\\n)*" + J("ア") + "b"},
      {J("あ"), true},
      {"ab", true},
  };
  return cases;
}

TEST(FastSearchTest, SameLinesAsTheStraightforwardSearchOnSmallFiles) {
  TempDir dir;
  std::mt19937 rnd(932);
  std::vector<std::string> files;
  for (size_t size : {1, 2, 3, 7, 40, 300, 2000, 5000}) {
    files.push_back(
        dir.Write("s" + std::to_string(files.size()) + ".txt", RandomText(rnd, size, false)));
  }
  TGrep g(nullptr);
  for (const DiffCase& c : Patterns()) {
    SCOPED_TRACE("pattern \"" + c.pattern + "\"" + (c.fuzzy ? " fuzzy" : ""));
    g.SetUseFuzzyCharDic(c.fuzzy);
    g.SetRegExp(c.pattern);
    for (const std::string& path : files) {
      SCOPED_TRACE(path);
      GrepAll(g, path);
    }
  }
}

// Files of a few fills, some with lines longer than a fill, and files whose
// line ends, double-byte characters and needles straddle a fill boundary.
TEST(FastSearchTest, SameLinesAsTheStraightforwardSearchAcrossFills) {
  TempDir dir;
  std::mt19937 rnd(31);
  std::vector<std::string> files;
  files.push_back(dir.Write("big.txt", RandomText(rnd, 2 * kFill + 777, true)));
  for (const std::string& edge :
       {std::string("\r\n"), std::string("\r"), std::string("\n"), J("あ"), std::string("\x81\n"),
        J("ア") + "ab", std::string("ab\r")}) {
    for (size_t at : {kFill - 2, kFill - 1, kFill}) {
      std::string s = RandomText(rnd, 3000, false);
      s += Filler(rnd, at - std::min(at, s.size()));
      s.resize(at);
      s += edge + RandomText(rnd, 500, false);
      files.push_back(dir.Write("edge" + std::to_string(files.size()) + ".txt", s));
    }
  }
  // Exactly one fill, ending with and without a line end.
  files.push_back(dir.Write("fill-lf.txt", Filler(rnd, kFill - 1) + "\n"));
  files.push_back(dir.Write("fill-cr.txt", Filler(rnd, kFill - 1) + "\r"));
  files.push_back(dir.Write("fill-lead.txt", Filler(rnd, kFill - 1) + "\x81"));
  TGrep g(nullptr);
  // One or two patterns of each kind the fast search treats its own way:
  // plain strings with and without anchors, needles and the automaton, line
  // ends that complete a match, a lead byte before a line end, the fuzzy
  // dictionary.
  const std::vector<DiffCase> patterns = {
      {"ab"},
      {J("あ")},
      {"^a"},
      {"b$"},
      {"^$"},
      {"^"},
      {"\\x81$"},
      {"a*"},
      {"(ab|ba)+$"},
      {"[^a]*b$"},
      {"a.b"},
      {J("ア") + "[ab]|b" + J("あ")},
      {J("ーア") + "|\xB1" + "b"},
      {"[ab]*" + J("ア") + "ab"},
      {J("あ"), true},
      {"a\\nb"},
      {"b[^x]*\\na"},
  };
  for (const DiffCase& c : patterns) {
    SCOPED_TRACE("pattern \"" + c.pattern + "\"" + (c.fuzzy ? " fuzzy" : ""));
    g.SetUseFuzzyCharDic(c.fuzzy);
    g.SetRegExp(c.pattern);
    for (const std::string& path : files) {
      SCOPED_TRACE(path);
      const Hits fast = CollectHits(g, &TGrep::Grep, path);
      EXPECT_EQ(fast, CollectHits(g, &TGrep::GrepByRegExp, path));
    }
  }
}

// A needle may be a string of bytes that some match holds inside a
// character: ファイル begins 83 74 83 40, and tァ is 74 83 40. Such a needle is
// kept beside the other (found inside a character, it is no match of its
// own), wherever the fill cuts the text, and its UTF-8 spelling is not the
// only one looked for in a UTF-8 file.
TEST(FastSearchTest, NeedleInsideACharacterIsNoMatchOfItsOwn) {
  TempDir dir;
  const std::string name = J("ファイル名\n"), object = J("ファイルを\n");
  TGrep g(nullptr);
  g.ReadOptions.Encoding = tenc_Cp932;
  for (size_t end = 1; end <= 12; ++end) {
    // The t of ファ (the second byte of the line) lies end bytes before the
    // first fill's end.
    std::string text(kFill - end - 1, 'x');
    for (size_t at = 0; at + 80 < text.size(); at += 80) text[at] = '\n';
    text += name + object + name;
    for (int i = 0; i < 50; ++i) text += i % 3 == 0 ? object : name;
    const std::string path = dir.Write("t" + std::to_string(end) + ".txt", text);
    const std::string utf8 = dir.Write("u" + std::to_string(end) + ".txt", Cp932ToUtf8(text));
    SCOPED_TRACE("t at " + std::to_string(end) + " bytes before the fill's end");
    for (const std::string& pattern : {J("ファイルを|tァ"), J("tァ|ファイルを"), J("tァ")}) {
      SCOPED_TRACE(pattern);
      g.SetRegExp(pattern);
      const Hits expected = CollectHits(g, &TGrep::GrepByRegExp, path);
      EXPECT_EQ(expected.size(), pattern == J("tァ") ? 0u : 18u);
      g.ReportText = false;  // as a count wants it: a needle that is a match is one
      const Hits counted = CollectHits(g, &TGrep::Grep, path);
      g.ReportText = true;
      ASSERT_EQ(counted.size(), expected.size());
      for (size_t i = 0; i < counted.size(); ++i) EXPECT_EQ(counted[i].LineNo, expected[i].LineNo);
      EXPECT_EQ(CollectHits(g, &TGrep::Grep, path), expected);
      g.ReadOptions.Encoding = tenc_Auto;
      const Hits fromUtf8 = CollectHits(g, &TGrep::Grep, utf8);
      g.ReadOptions.Encoding = tenc_Cp932;
      ASSERT_EQ(fromUtf8.size(), expected.size());
      for (size_t i = 0; i < fromUtf8.size(); ++i) EXPECT_EQ(fromUtf8[i].LineNo, expected[i].LineNo);
    }
  }
}

// The fast search tells how many lines it read, whichever way it went
// through the file: as many as the straightforward search reports for "^".
TEST(FastSearchTest, CountsTheLinesOfTheFile) {
  TempDir dir;
  std::mt19937 rnd(12);
  const std::vector<std::string> files = {
      dir.Write("empty.txt", ""),
      dir.Write("small.txt", RandomText(rnd, 3000, false)),
      dir.Write("big.txt", RandomText(rnd, 2 * kFill + 999, true)),
      dir.Write("cr-end.txt", RandomText(rnd, kFill + 10, false) + "ab\r"),
      dir.Write("no-end.txt", RandomText(rnd, 5000, false) + "ab"),
  };
  TGrep g(nullptr);
  g.SetRegExp("^");
  std::vector<int64_t> lines;
  for (const std::string& path : files) {
    lines.push_back(static_cast<int64_t>(CollectHits(g, &TGrep::GrepByRegExp, path).size()));
  }
  // A literal, needles, the automaton, every line, and walks from every start.
  for (const std::string& pattern :
       std::vector<std::string>{"ab", J("ア") + "[ab]|b" + J("あ"), "a*b", "^", "a.b$"}) {
    g.SetRegExp(pattern);
    for (size_t i = 0; i < files.size(); ++i) {
      CollectHits(g, &TGrep::Grep, files[i]);
      EXPECT_EQ(g.LinesRead, lines[i]) << pattern << " in " << files[i];
    }
  }
  // A search that did not read to the end does not say.
  g.SetRegExp("ab");
  g.OnMatch = [](TGrep& s, RE_LineInfo_t&) { s.Cancel = true; };
  EXPECT_THROW(g.Grep(files[2]), EGrepCancel);
  EXPECT_EQ(g.LinesRead, -1);
}

// Without line numbers the same lines are reported, numbered 0. A search
// of strings (a literal, or needles before the automaton) then does not
// count the lines of the file; the automaton, which passes every line end
// anyway, still does.
TEST(FastSearchTest, UnnumberedSearchReportsTheSameLines) {
  TempDir dir;
  std::mt19937 rnd(21);
  const std::string path = dir.Write("big.txt", RandomText(rnd, 2 * kFill + 999, true));
  struct Case {
    std::string pattern;
    std::string plan;
    bool counts;
  };
  const std::vector<Case> cases = {
      {"ab", "literal", false},
      {J("ーア") + "|\xB1" "b", "prefiltered 2", false},
      {"\\x81$", "prefiltered 1", false},
      {J("ア") + "[ab]|b" + J("あ"), "automaton, prefiltered 2 raw", true},
      {"a*b", "automaton, prefiltered 2 raw", true},
      {"a.b$", "automaton, prefiltered 1 raw", true},
  };
  TGrep g(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    g.SetRegExp(c.pattern);
    const std::shared_ptr<const TFastGrepPlan> plan = TFastGrepPlan::Make(*g.GetCurrentDFA());
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->Describe(), c.plan);
    g.NumberLines = true;
    const Hits numbered = CollectHits(g, &TGrep::Grep, path);
    const int64_t lines = g.LinesRead;
    EXPECT_GT(lines, 400);
    g.NumberLines = false;
    const Hits unnumbered = CollectHits(g, &TGrep::Grep, path);
    ASSERT_EQ(unnumbered.size(), numbered.size());
    for (size_t i = 0; i < numbered.size(); ++i) {
      EXPECT_EQ(unnumbered[i].LineNo, 0);
      EXPECT_EQ(unnumbered[i].Line, numbered[i].Line);
    }
    EXPECT_EQ(g.LinesRead, c.counts ? lines : -1);
  }
  g.NumberLines = true;
}

// Walks from every start at once can be in thousands of combinations of
// automaton states: more than the lazily built DFA keeps, so it starts afresh
// now and then in the middle of a line, and when that goes on fill after
// fill the search walks from every start instead. Both must find the same.
TEST(FastSearchTest, PatternsWithManyStateSetsMatchTheSame) {
  TempDir dir;
  std::mt19937 rnd(7);
  const std::vector<std::string> pieces = {"a", "b", "a", "b", "a", "b", "a", "b",
                                           "a", "b", "a", "b", "a", "b", "a", J("ア")};
  std::string text;
  while (text.size() < 3 * kFill + kFill / 2) {
    for (size_t n = 1 + rnd() % 400; n > 0; --n) text += pieces[rnd() % pieces.size()];
    text += rnd() % 3 ? "\n" : "\r\n";
  }
  const std::string path = dir.Write("ab.txt", text);
  TGrep g(nullptr);
  for (const std::string& pattern :
       {std::string("a[ab][ab][ab][ab][ab][ab][ab][ab][ab][ab][ab][ab]b$"),
        J("ア") + "[ab]*a[ab][ab][ab][ab][ab][ab][ab][ab][ab][ab]b$",
        std::string("b[ab][ab][ab][ab][ab][ab][ab][ab][ab][ab][ab]aaaaa")}) {
    SCOPED_TRACE(pattern);
    g.SetRegExp(pattern);
    const Hits fast = CollectHits(g, &TGrep::Grep, path);
    EXPECT_EQ(fast, CollectHits(g, &TGrep::GrepByRegExp, path));
    EXPECT_FALSE(fast.empty());
  }
}

// A pattern whose matches may run past line ends, on lines so long that
// trying every start to its end would take minutes: walks from the starts of a
// line join and die together, and the search must see that without losing
// the lines that do match, before and after a report. (The straightforward
// search is not run here: it is the slow case.)
TEST(FastSearchTest, WalksPastLineEndsOnVeryLongLines) {
  TempDir dir;
  const std::string longLine(300000, 'a');
  // Walks from line 1 run through its end and die at the "x" of line 2;
  // line 3 matches over its line end; the walk from the first "a" of line 5
  // matches 300000 characters later, and nothing after it does.
  const std::string path =
      dir.Write("long.txt", longLine + "\nx\na\nc\n" + longLine + "\nc\n" + longLine + "\n");
  TGrep g(nullptr);
  g.SetRegExp("a[^x]*\\nc");
  ASSERT_FALSE(TFastGrepPlan::Make(*g.GetCurrentDFA()));
  const Hits hits = CollectHits(g, &TGrep::Grep, path);
  EXPECT_EQ(hits, (Hits{{3, "a"}, {5, longLine}}));
}

// Walks that accept far ahead: from every line of a long run, "(a|\n)*c"
// reads on to the "c" at the end of the run. Every line of a run that ends
// in "c" is reported, no line of one that ends in "x", across fills and
// reports, with "\r\n" line ends in the second half. (Trying each start to
// its end would read the rest of the run again for every line.)
TEST(FastSearchTest, WalksThatAcceptFarAheadReportEveryLineOfTheirRun) {
  TempDir dir;
  std::string text;
  Hits expected;
  int64_t lineNo = 0;
  auto run = [&](const char* end, size_t lines, const char* lineEnd, bool reported) {
    for (size_t i = 0; i < lines; ++i) {
      text += std::string(i % 3 == 0 ? "aa" : "a") + lineEnd;
      ++lineNo;
      if (reported) expected.emplace_back(lineNo, i % 3 == 0 ? "aa" : "a");
    }
    text += std::string(end) + lineEnd;
    ++lineNo;
    if (reported) expected.emplace_back(lineNo, end);
  };
  run("c", 60000, "\n", true);
  run("x", 50000, "\n", false);
  run("c", 60000, "\r\n", true);
  run("x", 10, "\r\n", false);
  const std::string path = dir.Write("runs.txt", text);
  TGrep g(nullptr);
  g.SetRegExp("(a|\\n)*c");
  ASSERT_FALSE(TFastGrepPlan::Make(*g.GetCurrentDFA()));
  const Hits hits = CollectHits(g, &TGrep::Grep, path);
  EXPECT_EQ(hits.size(), expected.size());
  EXPECT_TRUE(hits == expected);
}

// The fast search takes the patterns it is meant for, each the way it should,
// and leaves those that read past a line end to the straightforward search.
TEST(FastSearchTest, PlanPerPattern) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ab", "literal"},
      {"^ab$", "literal"},
      {J("日本語"), "literal"},
      {"^$", "automaton"},
      {"\\x81$", "prefiltered 1"},
      {J("ファイル[をがの]|ディレクトリ"), "prefiltered 2"},
      {"[" + J("ァ-ヶ") + "]" + J("ー") + "[" + J("ァ-ヶ") + "]", "prefiltered 1"},
      {"a*", "automaton"},
      // Too common a needle for code page 932 text, not for a UTF-8 file.
      {"(a|b)b", "automaton, prefiltered 1 raw"},
      {"a\\nb", "none"},
      {"a[\\x01-\\x7f]b", "none"},
      {"b\\n\\n", "none"},
  };
  TGrep g(nullptr);
  for (const auto& [pattern, want] : cases) {
    SCOPED_TRACE(pattern);
    g.SetRegExp(pattern);
    std::shared_ptr<const TFastGrepPlan> plan = TFastGrepPlan::Make(*g.GetCurrentDFA());
    EXPECT_EQ(plan ? plan->Describe() : "none", want);
  }
  // A fuzzy word: its first character in each of its forms, for UTF-8.
  g.SetUseFuzzyCharDic(true);
  g.SetRegExp(J("ふぁいる"));
  std::shared_ptr<const TFastGrepPlan> fuzzy = TFastGrepPlan::Make(*g.GetCurrentDFA());
  ASSERT_TRUE(fuzzy);
  EXPECT_EQ(fuzzy->Describe(), "automaton, prefiltered 3 raw");
  g.SetUseFuzzyCharDic(false);
  g.SetRegExp(J("ファイル[をがの]|ディレクトリ"));
  std::shared_ptr<const TFastGrepPlan> plan = TFastGrepPlan::Make(*g.GetCurrentDFA());
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->Needles, (std::vector<std::string>{J("ファイル"), J("ディレクトリ")}));
}

// How far a match reaches, in characters (the LF of "^" and "$" counted),
// and whether every character a UTF-8 file can hold is a match by itself.
TEST(FastSearchTest, PlanKnowsTheLongestMatchAndMatchesOfAnyCharacter) {
  const std::string katakana = "[" + J("ァ-ヶ") + "]";
  struct TCase {
    std::string Pattern;
    int32_t Longest;
    bool AnyChar;
  };
  const std::vector<TCase> cases = {
      {J("ユーザ"), 3, false},
      {"^ab", 3, false},
      {"ab$", 3, false},
      {"a|bcd", 3, false},
      // A walk ends at its first acceptance.
      {J("ユーザ?"), 2, false},
      {katakana + J("ー") + katakana, 3, false},
      {"a(b|cd)?e", 4, false},
      {"a(bc)+", 3, false},
      {"a*b", -1, false},
      {"a(bc)*d", -1, false},
      // Too far to be worth the bound.
      {std::string(70, 'x'), -1, false},
      {".", 1, true},
      {".*", 1, true},
      {"a|.", 1, true},
      {"[^a]|a", 1, true},
      {"[^a]", 1, false},
      {"^.", 2, false},
  };
  TGrep g(nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Pattern);
    g.SetRegExp(c.Pattern);
    const std::shared_ptr<const TFastGrepPlan> plan = TFastGrepPlan::Make(*g.GetCurrentDFA());
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->MaxMatchChars, c.Longest);
    EXPECT_EQ(plan->AnyCharMatches, c.AnyChar);
  }
}

// Events come at every fill and every reported line, as many as with the
// straightforward search, and a cancel takes effect at the next of them.
TEST(FastSearchTest, EventsAndCancelAsInTheStraightforwardSearch) {
  TempDir dir;
  std::string content;
  for (int i = 0; i < 40000; ++i) content += i % 1000 == 0 ? "hit here\n" : "nothing\r\n";
  const std::string path = dir.Write("e.txt", content);
  for (const std::string& pattern : {std::string("hit"), std::string("h[i]t"), std::string("^h"),
                                     std::string("hit[^x]*\\nn")}) {
    SCOPED_TRACE(pattern);
    TGrep g(nullptr);
    g.SetRegExp(pattern);
    int events = 0;
    HookGuard guard([&] { ++events; });
    const Hits ref = CollectHits(g, &TGrep::GrepByRegExp, path);
    const int refEvents = std::exchange(events, 0);
    EXPECT_EQ(CollectHits(g, &TGrep::Grep, path), ref);
    EXPECT_EQ(events, refEvents);
    ASSERT_EQ(ref.size(), 40u);

    // Cancel from the handler: the next event raises, nothing more is reported.
    Hits hits;
    g.OnMatch = [&](TGrep& sender, RE_LineInfo_t& info) {
      hits.emplace_back(info.LineNo, info.Line);
      if (hits.size() == 3) sender.Cancel = true;
    };
    EXPECT_THROW(g.Grep(path), EGrepCancel);
    EXPECT_EQ(hits, Hits(ref.begin(), ref.begin() + 3));
  }
}

TEST(FastSearchTest, CancelFromAnEventStopsTheSearch) {
  TempDir dir;
  std::string content;
  for (int i = 0; i < 30000; ++i) content += "line " + std::to_string(i) + "\n";
  const std::string path = dir.Write("c.txt", content);
  TGrep g(nullptr);
  g.SetRegExp("9$");
  int events = 0;
  HookGuard guard([&] {
    if (++events == 2) g.Cancel = true;
  });
  Hits hits;
  g.OnMatch = [&](TGrep&, RE_LineInfo_t& info) { hits.emplace_back(info.LineNo, info.Line); };
  EXPECT_THROW(g.Grep(path), EGrepCancel);
  // The first fill's event, the first reported line's event: cancelled there.
  EXPECT_TRUE(hits.empty());
  EXPECT_EQ(events, 2);
}

}  // namespace
}  // namespace tamsel
