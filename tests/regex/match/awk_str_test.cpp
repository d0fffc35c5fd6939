/*
 * Tests TAWKStr's awk-style Match, Sub, GSub and Split against one shared table, each row read by
 * four parameterized tests and cross-checked against a reference matcher. Further tests cover how
 * a replacement string expands "&" and escapes, and which errors a bad replacement raises. They
 * also check what the component keeps across SetRegExp, dictionary switches, failed patterns and
 * line-separator changes. Every test builds its TAWKStr with nullptr and sets the pattern before
 * calling a function; with no pattern set, the empty pattern is used.
 */
#include "regex/match/awk_str.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "regex/front/dbchar.h"
#include "regex/front/preprocessor.h"
#include "tests/regex/match/reference_matcher.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;

// One pattern and text seen through all four functions, the replacement
// being a single hyphen.
struct AwkCase {
  // Only used for printing a failing case; test names come from the row index, because these
  // strings hold spaces and non-ASCII bytes.
  const char* what;
  std::string pattern;
  std::string text;
  TMatchCORE_LineSeparator sep;
  // This is 1-based, and Match both returns it and stores it in start. For example, "b+" in "abbc"
  // starts at byte 2.
  int32_t matchStart;  // 0: no match
  int32_t matchLength;
  // Holds the result of Sub with "-" as the replacement. When it is nullopt, Sub must return false
  // and the expected text falls back to the input.
  std::optional<std::string> sub;  // nullopt: no match, text unchanged
  std::string gsub;
  // Counts every replacement GSub reports, empty matches included. For example, "x*" over "abc"
  // gives "-a-b-c" and 3, with no empty match after the last character.
  int32_t gsubCount;
  // An empty text yields no fields at all, even when the pattern matches the empty string.
  std::vector<std::string> split;
};

// Takes an explicit length so that zero bytes inside the literal survive; building from a bare
// const char* would stop at the first zero.
std::string Bytes(const char* s, size_t n) {
  return std::string(s, n);
}

// Shows that a zero byte ends the text for GSub and Split ("a-" and {"a",""} for "ab\0b"), while
// Sub keeps the bytes after it. Also shows how CR LF is stepped as one unit under mcls_CRLF but as
// two under mcls_LF.
std::vector<AwkCase> Cases() {
  // Two bytes long, as the case where "b" follows it and matches at byte 3 shows.
  const std::string a = J("あ");
  return {
      {"one run", "b+", "abbc", mcls_CRLF, 2, 2, "a-c", "a-c", 1, {"a", "c"}},
      {"no match", "z", "abc", mcls_CRLF, 0, 0, std::nullopt, "abc", 0, {"abc"}},
      {"only empty matches", "x*", "abc", mcls_CRLF, 1, 0, "-abc", "-a-b-c", 3, {"abc"}},
      {"empty matches around a match",
       "b*",
       "abc",
       mcls_CRLF,
       1,
       0,
       "-abc",
       "-a--c",
       3,
       {"a", "c"}},
      {"every character", "a", "aaa", mcls_CRLF, 1, 1, "-aa", "---", 3, {"", "", "", ""}},
      {"$ at the end", "$", "ab", mcls_CRLF, 3, 0, "ab-", "ab-", 1, {"ab", ""}},
      {"^ at each line start",
       "^a",
       "a\na\nba",
       mcls_CRLF,
       1,
       1,
       "-\na\nba",
       "-\n-\nba",
       2,
       {"", "\n", "\nba"}},
      // GSub does not count the start of its rest as a line start; Split
      // takes each rest as a text of its own.
      {"^ after a match inside a line",
       "^a",
       "aaa",
       mcls_CRLF,
       1,
       1,
       "-aa",
       "-aa",
       1,
       {"", "", "", ""}},
      {"commas", ",", "a,b,,c", mcls_CRLF, 2, 1, "a-b,,c", "a-b--c", 3, {"a", "b", "", "c"}},
      {"separators at both ends", ",", ",a,", mcls_CRLF, 1, 1, "-a,", "-a-", 2, {"", "a", ""}},
      {"empty text, empty match", "x*", "", mcls_CRLF, 1, 0, "-", "-", 1, {}},
      {"empty text, no match", "a", "", mcls_CRLF, 0, 0, std::nullopt, "", 0, {}},
      {"anchored pattern matching empty, empty text", "^a|", "", mcls_CRLF, 1, 0, "-", "-", 1, {}},
      {"double-byte before the match", "b", a + "b", mcls_CRLF, 3, 1, a + "-", a + "-", 1, {a, ""}},
      {"empty matches step over a double-byte character",
       "x*",
       a + "b",
       mcls_CRLF,
       1,
       0,
       "-" + a + "b",
       "-" + a + "-b",
       2,
       {a + "b"}},
      {"zero byte after the match",
       "b",
       Bytes("ab\0b", 4),
       mcls_CRLF,
       2,
       1,
       Bytes("a-\0b", 4),
       "a-",
       1,
       {"a", ""}},
      {"zero byte, no match before it",
       "z",
       Bytes("ab\0z", 4),
       mcls_CRLF,
       0,
       0,
       std::nullopt,
       Bytes("ab\0z", 4),
       0,
       {"ab"}},
      {"comma after a zero byte",
       ",",
       Bytes("a,b\0,c", 6),
       mcls_CRLF,
       2,
       1,
       Bytes("a-b\0,c", 6),
       "a-b",
       1,
       {"a", "b"}},
      {"CR LF stepped as one",
       "x*",
       "a\r\nb",
       mcls_CRLF,
       1,
       0,
       "-a\r\nb",
       "-a-\r\n-b",
       3,
       {"a\r\nb"}},
      {"CR and LF stepped apart under LF",
       "x*",
       "a\r\nb",
       mcls_LF,
       1,
       0,
       "-a\r\nb",
       "-a-\r-\n-b",
       4,
       {"a\r\nb"}},
      {"the search after CR LF starts a line",
       "^b|x*",
       "a\r\nb",
       mcls_CRLF,
       1,
       0,
       "-a\r\nb",
       "-a-\r\n-",
       3,
       {"a\r\n", ""}},
      {"$ at CR", "$", "a\r\nb", mcls_CRLF, 2, 0, "a-\r\nb", "a-\r\nb-", 2, {"a", "\r\nb", ""}},
      {"$ at LF", "$", "a\r\nb", mcls_LF, 3, 0, "a\r-\nb", "a\r-\nb-", 2, {"a\r", "\nb", ""}},
      {"CR at the end", "x*", "a\r", mcls_CRLF, 1, 0, "-a\r", "-a-\r", 2, {"a\r"}},
      {"CR without LF", "x*", "\ra", mcls_CRLF, 1, 0, "-\ra", "-\r-a", 2, {"\ra"}},
      {"CR before a double-byte character",
       "x*",
       "\r" + a,
       mcls_CRLF,
       1,
       0,
       "-\r" + a,
       "-\r-" + a,
       2,
       {"\r" + a}},
      {"lone lead byte at the end",
       "x*",
       "a\x82",
       mcls_CRLF,
       1,
       0,
       "-a\x82",
       "-a-\x82",
       2,
       {"a\x82"}},
      {"lone lead byte as a character",
       ".",
       "a\x82",
       mcls_CRLF,
       1,
       1,
       "-\x82",
       "--",
       2,
       {"", "", ""}},
      // The field built from empty matches is not repeated after the rest.
      {"empty match, then none", "^$", "\na", mcls_LF, 1, 0, "-\na", "-\na", 1, {"\na"}},
  };
}

// gtest finds this overload by argument-dependent lookup, so a failing row is reported by its
// description instead of a byte dump.
void PrintTo(const AwkCase& c, std::ostream* os) {
  *os << c.what;
}

class AwkTableTest : public ::testing::TestWithParam<AwkCase> {
 protected:
  // Runs before each parameterized test: the row's pattern is compiled and its separator set, so
  // every test starts from the same state.
  void SetUp() override {
    awk.SetRegExp(GetParam().pattern);
    awk.SetLineSeparator(GetParam().sep);
  }
  TAWKStr awk{nullptr};
};

TEST_P(AwkTableTest, Match) {
  const AwkCase& c = GetParam();
  // Preset to -1 so that a Match which never writes them fails; with no match, both are expected
  // to be 0.
  int32_t start = -1, length = -1;
  EXPECT_EQ(awk.Match(c.text, start, length), c.matchStart);
  EXPECT_EQ(start, c.matchStart);
  EXPECT_EQ(length, c.matchLength);
}

TEST_P(AwkTableTest, Sub) {
  const AwkCase& c = GetParam();
  std::string text = c.text;
  // The return value says whether a replacement happened; value_or makes an unmatched row expect
  // the text unchanged.
  EXPECT_EQ(awk.Sub("-", text), c.sub.has_value());
  EXPECT_EQ(text, c.sub.value_or(c.text));
}

TEST_P(AwkTableTest, GSub) {
  const AwkCase& c = GetParam();
  std::string text = c.text;
  // Rewrites the text in place and returns the count of replacements.
  EXPECT_EQ(awk.GSub("-", text), c.gsubCount);
  EXPECT_EQ(text, c.gsub);
}

TEST_P(AwkTableTest, Split) {
  const AwkCase& c = GetParam();
  TStringList fields;
  // This stale entry must vanish, which proves Split clears the list before adding fields.
  fields.Add("left over");
  EXPECT_EQ(awk.Split(c.text, fields), static_cast<int32_t>(c.split.size()));
  EXPECT_EQ(fields.Items(), c.split);
}

// Match and GSub of the table through the reference matcher.
TEST_P(AwkTableTest, ReferenceMatcherAgrees) {
  const AwkCase& c = GetParam();
  // The reference matcher takes a single line-end byte: CR under mcls_CRLF and LF under mcls_LF.
  const char lineEnd = c.sep == mcls_CRLF ? '\r' : '\n';
  const test::ReferencePattern ref(c.pattern);
  const test::RefMatch m = ref.Match(c.text, lineEnd, true);
  // The reference gives a 0-based offset, so +1 converts it to Match's 1-based start; an empty
  // result stands for 0.
  EXPECT_EQ(m ? static_cast<int32_t>(m->first) + 1 : 0, c.matchStart);
  EXPECT_EQ(m ? static_cast<int32_t>(m->second) : 0, c.matchLength);
  // Preset to -1 so that ReferenceGSub must set it.
  int count = -1;
  // The callback ignores the matched text and always returns "-", the same replacement the table
  // assumes.
  EXPECT_EQ(test::ReferenceGSub(
                ref, c.text, lineEnd, [](std::string_view) { return std::string("-"); }, &count),
            c.gsub);
  EXPECT_EQ(count, c.gsubCount);
}

// Names are built from the index, since gtest allows only alphanumerics and underscores in
// parameter names.
INSTANTIATE_TEST_SUITE_P(Cases, AwkTableTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<AwkCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

// Replacement strings: what each yields, the matched text being <m>.
struct ReplacementCase {
  std::string replacement;
  std::string yields;
};

class ReplacementTest : public ::testing::TestWithParam<ReplacementCase> {};

TEST_P(ReplacementTest, Yields) {
  TAWKStr awk(nullptr);
  // "&" becomes the match and escapes are decoded; unknown escapes drop their backslash ("\q\N"
  // gives qN), and octal or hex codes give a byte ("\101" gives A). The backslash rows are easy to
  // misread: "\\&" yields a bare &, and "\\\&" yields "\&".
  EXPECT_EQ(awk.Substitute_MatchStr_For_ANDChar(GetParam().replacement, "<m>"), GetParam().yields);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplacementTest,
    ::testing::Values(ReplacementCase{"&", "<m>"}, ReplacementCase{"[&]", "[<m>]"},
                      ReplacementCase{"&&", "<m><m>"}, ReplacementCase{"\\&", "&"},
                      ReplacementCase{"\\\\&", "&"}, ReplacementCase{"\\\\\\&", "\\&"},
                      ReplacementCase{"\\\\", "\\"}, ReplacementCase{"a\\\\b", "a\\b"},
                      ReplacementCase{"\\n", "\n"}, ReplacementCase{"\\t\\r\\b", "\t\r\b"},
                      ReplacementCase{"\\x41", "A"}, ReplacementCase{"\\101&", "A<m>"},
                      ReplacementCase{"\\0", std::string(1, '\0')}, ReplacementCase{"\\q\\N", "qN"},
                      ReplacementCase{"", ""}, ReplacementCase{"\\" + J("あ"), J("あ")},
                      ReplacementCase{J("あ&"), J("あ") + "<m>"},
                      // ソ and 表 end in the byte of the backslash.
                      ReplacementCase{J("ソ&"), J("ソ") + "<m>"},
                      ReplacementCase{J("表\\&"), J("表") + "&"}));

TEST(AwkStrTest, MatchedTextIsInsertedUnchanged) {
  TAWKStr awk(nullptr);
  // The inserted match is not scanned again, so the & and backslash inside it stay literal.
  EXPECT_EQ(awk.Substitute_MatchStr_For_ANDChar("[&]", "&\\n"), "[&\\n]");
}

TEST(AwkStrTest, ProcessEscSeqDecodesEscapes) {
  TAWKStr awk(nullptr);
  // Decodes escapes only, with no "&" expansion: "\&" gives a plain &, and "\\" gives a single
  // backslash.
  EXPECT_EQ(awk.ProcessEscSeq("a\\nb\\\\c\\&d"), "a\nb\\c&d");
  EXPECT_EQ(awk.ProcessEscSeq("\\x41\\102"), "AB");
  // ソ followed by n is not read as the escape "\n", because the backslash byte here is the
  // character's second byte.
  EXPECT_EQ(awk.ProcessEscSeq(J("ソ") + "n"), J("ソ") + "n");
  EXPECT_EQ(awk.ProcessEscSeq("\\" + J("ソ")), J("ソ"));
  // A zero byte inside the string passes through, and the length stays 3.
  EXPECT_EQ(awk.ProcessEscSeq(std::string("a\0b", 3)), std::string("a\0b", 3));
}

struct BadReplacement {
  std::string replacement;
  // A function returning the expected text, called only when the test runs.
  const std::string& (*message)();
};

class BadReplacementTest : public ::testing::TestWithParam<BadReplacement> {};

// Sub has already removed the first b before the bad replacement is found, so its text ends as
// "acb". GSub raises the same error but leaves "abcb" as it was.
TEST_P(BadReplacementTest, SubKeepsTheDeletionGSubChangesNothing) {
  const BadReplacement& c = GetParam();
  TAWKStr awk(nullptr);
  awk.SetRegExp("b");
  std::string text = "abcb";
  try {
    awk.Sub(c.replacement, text);
    ADD_FAILURE() << "Sub raised nothing";
  } catch (const ERegExpParser& e) {
    EXPECT_EQ(e.Message(), c.message());
  }
  EXPECT_EQ(text, "acb");

  text = "abcb";
  try {
    awk.GSub(c.replacement, text);
    ADD_FAILURE() << "GSub raised nothing";
  } catch (const ERegExpParser& e) {
    EXPECT_EQ(e.Message(), c.message());
  }
  EXPECT_EQ(text, "abcb");
}

// Each row raises the named message: a trailing or unpaired backslash, a missing or non-hex digit
// after \x, an octal code that is too large, and a lead byte with no second byte.
INSTANTIATE_TEST_SUITE_P(Cases, BadReplacementTest,
                         ::testing::Values(BadReplacement{"\\", &msg::NeedCharAfterBackslash},
                                           BadReplacement{"-\\\\\\", &msg::NeedCharAfterBackslash},
                                           BadReplacement{"\\xg", &msg::InvalidHex},
                                           BadReplacement{"\\x", &msg::InvalidHex},
                                           BadReplacement{"\\200000", &msg::InvalidOctal},
                                           BadReplacement{"a\x82", &msg::InvalidDoubleByte},
                                           // A decoded lead byte with nothing after it.
                                           BadReplacement{"\\x82", &msg::InvalidDoubleByte}));

TEST(AwkStrTest, SubReplacesTheFirstMatchOnly) {
  TAWKStr awk(nullptr);
  awk.SetRegExp("b");
  std::string text = "abcb";
  // Only the first b is replaced, and "&" inside the brackets becomes that b.
  EXPECT_TRUE(awk.Sub("[&]", text));
  EXPECT_EQ(text, "a[b]cb");
}

TEST(AwkStrTest, ReplacementEscapesReachTheText) {
  TAWKStr awk(nullptr);
  awk.SetRegExp(",");
  std::string text = "a,b";
  // Escapes in the replacement reach the result through GSub: "\&" puts a literal & in place and
  // "\n" a newline.
  EXPECT_EQ(awk.GSub("\\&", text), 1);
  EXPECT_EQ(text, "a&b");
  text = "a,b";
  EXPECT_EQ(awk.GSub("\\n", text), 1);
  EXPECT_EQ(text, "a\nb");
}

TEST(AwkStrTest, FunctionsWorkBeforeAnyPatternIsSet) {
  TAWKStr awk(nullptr);
  int32_t start = -1, length = -1;
  // The empty pattern matches empty at position 1. GSub inserts before each character but not
  // after the last ("ab" gives "-a-b", count 2), and Split gives a single field.
  EXPECT_EQ(awk.Match("abc", start, length), 1);
  EXPECT_EQ(length, 0);
  std::string text = "ab";
  EXPECT_EQ(awk.GSub("-", text), 2);
  EXPECT_EQ(text, "-a-b");
  TStringList fields;
  EXPECT_EQ(awk.Split("ab", fields), 1);
}

TEST(AwkStrTest, ConstructorAddsTheFuzzyCharacterDictionary) {
  TAWKStr awk(nullptr);
  ASSERT_EQ(awk.GetListOfFuzzyCharDic().size(), 1u);
  // The list holds the address of the shared RE_FuzzyCharDic() instance; the separator defaults to
  // mcls_CRLF.
  EXPECT_EQ(awk.GetListOfFuzzyCharDic()[0], &RE_FuzzyCharDic());
  EXPECT_EQ(awk.LineSeparator(), mcls_CRLF);
}

TEST(AwkStrTest, EverySetRegExpChoosesTheScan) {
  TAWKStr awk(nullptr);
  int32_t start, length;
  awk.SetRegExp("^a");
  EXPECT_EQ(awk.Match("ba", start, length), 0);
  // Under the default mcls_CRLF, "^a" still finds the a after a bare LF, at byte 3.
  EXPECT_EQ(awk.Match("b\na", start, length), 3);
  // Each later pattern must drop the anchoring of the one before: "a" finds byte 2 in "ba", and
  // "a$" rejects "ab".
  awk.SetRegExp("a");
  EXPECT_EQ(awk.Match("ba", start, length), 2);
  awk.SetRegExp("a$");
  EXPECT_EQ(awk.Match("ab", start, length), 0);
  EXPECT_EQ(awk.Match("ba", start, length), 2);
}

TEST(AwkStrTest, DictionarySwitchKeepsTheAnchoredScan) {
  TAWKStr awk(nullptr);
  int32_t start, length;
  awk.SetRegExp("^" + J("あ"));
  // With the fuzzy dictionary off, the two characters differ and nothing matches.
  EXPECT_EQ(awk.Match("x\n" + J("ア"), start, length), 0);
  awk.SetUseFuzzyCharDic(true);
  // Turning fuzzy on recompiles the same "^" pattern and keeps it anchored: the match is after the
  // LF (start 3, two bytes long), and none is found mid-line at 482.
  EXPECT_EQ(awk.Match("x\n" + J("ア"), start, length), 3);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(awk.Match("x" + J("ア"), start, length), 0);
}

TEST(AwkStrTest, FailedPatternLeavesTheEmptyPatternUsable) {
  TAWKStr awk(nullptr);
  awk.SetRegExp("^a");
  // The failed pattern leaves the empty one, not "^a", so Match then finds an empty match at 1.
  EXPECT_THROW(awk.SetRegExp("("), ERegExpParser);
  EXPECT_EQ(awk.RegExp(), "");
  int32_t start = -1, length = -1;
  EXPECT_EQ(awk.Match("ba", start, length), 1);
  EXPECT_EQ(length, 0);
}

TEST(AwkStrTest, LineSeparatorTakesEffectAtTheNextCall) {
  TAWKStr awk(nullptr);
  awk.SetRegExp("a$");
  std::string text = "a\r\na\n";
  // Under mcls_CRLF, "$" holds before CR but not before a bare LF, so only the first a is
  // replaced.
  EXPECT_EQ(awk.GSub("-", text), 1);
  EXPECT_EQ(text, "-\r\na\n");
  awk.SetLineSeparator(mcls_LF);
  text = "a\r\na\n";
  // After the switch to mcls_LF, only the a before the final LF is at a line end.
  EXPECT_EQ(awk.GSub("-", text), 1);
  EXPECT_EQ(text, "a\r\n-\n");
}

}  // namespace
}  // namespace tamsel

namespace tamsel {
namespace {

// Dictionary expansion widens the characters, never what an operator
// applies to: with the synonyms "abc,xyz", "^abc+$" still finds "abcc" and
// not "abcabc"; with the fuzzy dictionary "^ｶﾞ+$" still finds "ｶﾞﾞ".
TEST(AwkStrTest, ExpansionKeepsWhatEachOperatorAppliesTo) {
  // A single group of two synonyms. The list keeps only its address, so it must outlive every awk
  // in the loop.
  const REDictionary_t words = {{"abc", "xyz"}};
  struct Case {
    bool synonyms;
    const char* pattern;
    const char* text;
    bool found;
  } cases[] = {
      {true, "^abc+$", "abcc", true},    {true, "^abc+$", "abc", true},
      {true, "^abc+$", "abcabc", false}, {true, "^abc+$", "xyz", false},
      {true, "^abc$", "xyz", true},      {false, "^ｶﾞ+$", "ｶﾞﾞ", true},
      {false, "^ｶﾞ+$", "カ゛゛", true},  {false, "^ｶﾞ+$", "ｶﾞｶﾞ", false},
  };
  // Each case gets a fresh TAWKStr, with exactly one of the two dictionaries turned on.
  for (const Case& c : cases) {
    TAWKStr awk(nullptr);
    awk.GetListOfSynonymDic().push_back(&words);
    awk.SetUseSynonymDic(c.synonyms);
    awk.SetUseFuzzyCharDic(!c.synonyms);
    awk.SetRegExp(J(c.pattern));
    int32_t start = 0, length = 0;
    // Match returns 0 when nothing is found.
    EXPECT_EQ(awk.Match(J(c.text), start, length) != 0, c.found) << c.pattern << " " << c.text;
  }
}

}  // namespace
}  // namespace tamsel
