/*
 * Tests TREPreProcessor, which rewrites a pattern before it is parsed: fuzzy expansion of literal
 * characters into alternations from RE_FuzzyCharDic, replacement of synonym dictionary entries,
 * widening to equivalent codes, and Latin case folding, each switched on by its own Use flag. A
 * run takes the pattern given to the constructor or to SetTargetRegExpStr, the dictionary lists
 * and the flags, and Run leaves the result in ProcessedRegExpStr. When both the synonym pass and
 * the fuzzy pass are on, the synonym result becomes the input of the fuzzy pass. The token list,
 * the lookup of one dictionary, and scanner errors raised as ERegExpParser are tested separately.
 */
#include "regex/front/preprocessor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regex/front/dbchar.h"
#include "regex/front/scanner.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;

// Each group is a list of strings that stand for one another; the passes below write a matched
// group out in this order, separated by "|".
REDictionary_t Dic(std::initializer_list<TStringList> groups) {
  return REDictionary_t(groups);
}

// Runs a fresh preprocessor over the pattern (code page 932 bytes).
std::string Preprocess(const std::string& pattern, bool fuzzy,
                       const std::vector<const REDictionary_t*>& synonyms = {}) {
  // The pattern passed to the constructor is empty; SetTargetRegExpStr gives Run the pattern that
  // is actually processed.
  TREPreProcessor pp("");
  pp.ListOfFuzzyCharDic.push_back(&RE_FuzzyCharDic());
  pp.ListOfSynonymDic = synonyms;
  pp.UseFuzzyCharDic = fuzzy;
  // The synonym pass is switched on only when at least one dictionary is passed.
  pp.UseSynonymDic = !synonyms.empty();
  pp.SetTargetRegExpStr(pattern);
  pp.Run();
  return pp.ProcessedRegExpStr;
}

std::string Fuzzy(const std::string& pattern) {
  return Preprocess(pattern, true);
}

struct ExpandCase {
  const char* pattern;   // UTF-8
  const char* expected;  // UTF-8
};

TEST(PreProcessorFuzzy, ExpandsLiteralCharactersToTheirFirstMatchingGroup) {
  // Each literal character becomes its group in parentheses, and a character that has no group,
  // such as 漢, is copied unchanged. "ZZZ" gives one group per Z. Two-character entries such as か゛
  // match as a whole because their group is found before the group of the plain kana.
  const ExpandCase cases[] = {
      {"あい", "(あ|ア|ｱ|ぁ|ァ|ｧ)(い|イ|ｲ|ぃ|ィ|ｨ)"},
      // The voiced groups precede the plain kana, so a two-character spelling
      // matches as a whole.
      {"が", "(が|ガ|ｶﾞ|か゛|カ゛)"},
      {"か゛", "(が|ガ|ｶﾞ|か゛|カ゛)"},
      {"ｶﾞ", "(が|ガ|ｶﾞ|か゛|カ゛)"},
      {"う゛", "(ぶ|ブ|ﾌﾞ|ふ゛|フ゛|ヴ|ウ゛|う゛|ｳﾞ)"},
      {"ス゛", "(ず|ズ|ｽﾞ|ス゛|ス゛|づ|ヅ|ﾂﾞ|つ゛|ツ゛)"},
      // First match wins, not the longest: "う" alone comes before "うぁ".
      {"うぁ", "(う|ウ|ｳ|ぅ|ゥ|ｩ)(あ|ア|ｱ|ぁ|ァ|ｧ)"},
      {"ー", "(ー|～|ｰ)"},
      {"-", "(-|ー|－|～|ｰ)"},
      {"ZZZ", "(Ｚ|ｚ|Z|z)(Ｚ|ｚ|Z|z)(Ｚ|ｚ|Z|z)"},
      {"漢", "漢"},
      {"漢a字", "漢(Ａ|ａ|A|a)字"},
      // Characters that are metacharacters come out escaped in every entry.
      {" ", "(　| )"},
      {"\"", "(\"|”)"},
      {",", "(,|､|、|，)"},
      {"x{2}", "(Ｘ|ｘ|X|x)({|｛)(2|２|二|②|Ⅱ|弐)(}|｝)"},
  };
  for (const ExpandCase& c : cases) {
    // J converts both the UTF-8 pattern and the expected result before they are compared.
    EXPECT_EQ(Fuzzy(J(c.pattern)), J(c.expected)) << c.pattern;
  }
}

TEST(PreProcessorFuzzy, EscapesTakePartByTheCharacterTheyStandFor) {
  // An escaped character is looked up as the character it denotes: "\\x41" is A and gets A's
  // group, and a character that is a metacharacter comes back escaped inside the group, as "\\."
  // does.
  const ExpandCase cases[] = {
      {"\\(", "(\\(|（)"},
      {"\\.", "(｡|\\.|。|．)"},
      {"\\|", "(\\||｜)"},
      {"\\\\", "(\\\\|￥)"},
      {"\\x41", "(Ａ|ａ|A|a)"},
      {"\\101\\x42", "(Ａ|ａ|A|a)(Ｂ|ｂ|B|b)"},
      // The escape and the character after it form one two-character entry.
      {"\\x82a9\\x814a", "(が|ガ|ｶﾞ|か゛|カ゛)"},
      {"\\あ", "(あ|ア|ｱ|ぁ|ァ|ｧ)"},
  };
  for (const ExpandCase& c : cases) {
    EXPECT_EQ(Fuzzy(J(c.pattern)), J(c.expected)) << c.pattern;
  }
}

TEST(PreProcessorFuzzy, OperatorsAndBracketExpressionsAreCopiedAndBreakRuns) {
  // Operators, ".", and whole bracket expressions with their contents are copied unchanged.
  // Because they end a run of literals, "か*゛" expands か and ゛ separately rather than as the
  // two-character entry.
  const ExpandCase cases[] = {
      {".", "."},
      {"a*", "(Ａ|ａ|A|a)*"},
      {"[あ]", "[あ]"},
      {"[^あ]", "[^あ]"},
      {"[a-c\\.]", "[a-c\\.]"},
      {"a[b]c", "(Ａ|ａ|A|a)[b](Ｃ|ｃ|C|c)"},
      {"^(a|b)+?$", "^((Ａ|ａ|A|a)|(Ｂ|ｂ|B|b))+?$"},
      // A two-character entry never spans an operator or a bracket
      // expression.
      {"か*゛", "(か|カ|ｶ)*(ﾞ|゛)"},
      {"か[゛]", "(か|カ|ｶ)[゛]"},
      {"か(゛)", "(か|カ|ｶ)((ﾞ|゛))"},
      {"か.゛", "(か|カ|ｶ).(ﾞ|゛)"},
      // A stray "]" outside brackets is an operator token, copied as is.
      {"a]b", "(Ａ|ａ|A|a)](Ｂ|ｂ|B|b)"},
      {"", ""},
  };
  for (const ExpandCase& c : cases) {
    EXPECT_EQ(Fuzzy(J(c.pattern)), J(c.expected)) << c.pattern;
  }
}

TEST(PreProcessorSwitches, BothOffReturnsThePatternUnscanned) {
  // With both switches off, Run neither scans nor checks the pattern: malformed input such as "[",
  // a trailing backslash or a lone lead byte comes back unchanged and raises nothing.
  for (std::string pattern : {J("あい"), std::string("["), std::string("a\\"), std::string("\\xg"),
                              std::string("a\x82"), std::string("[z-a]")}) {
    TREPreProcessor pp(pattern);
    pp.ListOfFuzzyCharDic.push_back(&RE_FuzzyCharDic());
    EXPECT_NO_THROW(pp.Run()) << pattern;
    EXPECT_EQ(pp.ProcessedRegExpStr, pattern);
    EXPECT_EQ(pp.GetTargetRegExpStr(), pattern);
  }
}

// A new preprocessor starts with both passes off and both lists empty. The first Run uses the
// constructor's pattern, and after SetTargetRegExpStr the next Run works on the new pattern and
// replaces ProcessedRegExpStr.
TEST(PreProcessorSwitches, StartOffAndRunMustBeGivenThePatternAgain) {
  TREPreProcessor pp(J("あ"));
  EXPECT_FALSE(pp.UseFuzzyCharDic);
  EXPECT_FALSE(pp.UseSynonymDic);
  EXPECT_TRUE(pp.ListOfFuzzyCharDic.empty());
  EXPECT_TRUE(pp.ListOfSynonymDic.empty());
  pp.ListOfFuzzyCharDic.push_back(&RE_FuzzyCharDic());
  pp.UseFuzzyCharDic = true;
  pp.Run();
  EXPECT_EQ(pp.ProcessedRegExpStr, J("(あ|ア|ｱ|ぁ|ァ|ｧ)"));
  pp.SetTargetRegExpStr(J("い"));
  pp.Run();
  EXPECT_EQ(pp.ProcessedRegExpStr, J("(い|イ|ｲ|ぃ|ィ|ｨ)"));
}

// No dictionary is in ListOfFuzzyCharDic, so there is nothing to expand and the pattern is copied.
TEST(PreProcessorSwitches, FuzzyOnWithNoDictionaryCopiesThePattern) {
  TREPreProcessor pp(J("あ\\.[い]*"));
  pp.UseFuzzyCharDic = true;
  pp.Run();
  EXPECT_EQ(pp.ProcessedRegExpStr, J("あ\\.[い]*"));
}

TEST(PreProcessorSynonym, ReplacesAnEntryByItsWholeGroup) {
  // A matched entry is replaced by "(" plus its whole group joined by "|" plus ")"; a
  // metacharacter inside an entry is written escaped, as in "a\\.b". A bare "." in the pattern is
  // an operator and never matches an entry's ".". Entries are tried in dictionary order, so "ab"
  // wins over "abc", and an empty string in a group becomes an empty alternative.
  const REDictionary_t computer = Dic({{J("コンピュータ"), J("計算機")}});
  const REDictionary_t dotted = Dic({{"a.b", "c"}});
  const REDictionary_t firstWins = Dic({{"ab", "Q"}, {"abc", "R"}});
  const REDictionary_t withEmpty = Dic({{"x", ""}});
  const REDictionary_t emptyFirst = Dic({{"", "x"}});
  struct Case {
    const REDictionary_t* dic;
    const char* pattern;
    const char* expected;
  } cases[] = {
      {&computer, "新コンピュータ", "新(コンピュータ|計算機)"},
      {&computer, "計算機だ", "(コンピュータ|計算機)だ"},
      {&computer, "コンピュー", "コンピュー"},  // the run ends before the entry
      {&computer, "コンピュ*ータ", "コンピュ*ータ"},
      {&dotted, "c", "(a\\.b|c)"},
      {&dotted, "a.b", "a.b"},          // the dot is an operator, not the entry's "."
      {&dotted, "a\\.b", "(a\\.b|c)"},  // the escaped dot is
      {&firstWins, "abc", "(ab|Q)c"},
      {&withEmpty, "x", "(x|)"},
      {&withEmpty, "y", "y"},
      {&emptyFirst, "x", "(|x)"},
  };
  for (const Case& c : cases) {
    // Fuzzy expansion is off here, so only the synonym pass runs.
    EXPECT_EQ(Preprocess(J(c.pattern), false, {c.dic}), J(c.expected)) << c.pattern;
  }
}

TEST(PreProcessorSynonym, DictionariesAreSearchedInListOrder) {
  const REDictionary_t first = Dic({{"ab", "1"}});
  const REDictionary_t second = Dic({{"a", "2"}});
  // The first dictionary in the list that matches decides: with second first, "a" matches and the
  // b left over has no entry of its own.
  EXPECT_EQ(Preprocess("ab", false, {&first, &second}), "(ab|1)");
  EXPECT_EQ(Preprocess("ab", false, {&second, &first}), "(a|2)b");
  EXPECT_EQ(Preprocess("b", false, {&second, &first}), "b");
  // A null entry in the list is passed over.
  EXPECT_EQ(Preprocess("ab", false, {nullptr, &first}), "(ab|1)");
}

// The fuzzy pass expands the characters that the synonym pass inserted; the kanji of the second
// entry have no fuzzy group and stay as they are.
TEST(PreProcessorSynonym, FuzzyPassThenExpandsTheInsertedCharacters) {
  const REDictionary_t computer = Dic({{J("コンピュータ"), J("計算機")}});
  EXPECT_EQ(
      Preprocess(J("新コンピュータ"), true, {&computer}),
      J("新((こ|コ|ｺ)(ん|ン|ﾝ)(ぴ|ピ|ﾋﾟ|ひ゜|ヒ゜)(ゆ|ユ|ﾕ|ゅ|ュ|ｭ)(ー|～|ｰ)(た|タ|ﾀ)|計算機)"));

  // The synonym pass leaves the scanner on its result for the fuzzy pass.
  TREPreProcessor pp(J("新コンピュータ"));
  pp.ListOfSynonymDic.push_back(&computer);
  pp.UseSynonymDic = true;
  pp.Run();
  EXPECT_EQ(pp.ProcessedRegExpStr, J("新(コンピュータ|計算機)"));
  // After a synonym-only Run the target string is the synonym result, so a later pass scans that
  // text instead of the input.
  EXPECT_EQ(pp.GetTargetRegExpStr(), pp.ProcessedRegExpStr);
}

// A "*", "+" or "?" applies to the character before it alone, so an entry
// may not take that character along with the ones before it: the character
// is looked up on its own, where only a one-character entry fits.
TEST(PreProcessorPostfix, AnEntryNeverTakesTheCharacterAnOperatorBinds) {
  // In "^abc+$" the c belongs to "+", so "abc" cannot match; with a "c" entry the c alone is
  // replaced. In the fuzzy cases the "゛" bound by "+" or "*" is looked up on its own, which splits
  // the voiced pair.
  const REDictionary_t words = Dic({{"abc", "xyz"}});
  const REDictionary_t wordsAndLetter = Dic({{"abc", "xyz"}, {"c", "C"}});
  const REDictionary_t twoLetters = Dic({{"ab", "Q"}});
  struct Case {
    const REDictionary_t* dic;  // null: the fuzzy pass alone
    const char* pattern;
    const char* expected;
  } cases[] = {
      {&words, "^abc+$", "^abc+$"},
      {&words, "abc*", "abc*"},
      {&words, "abc?d", "abc?d"},
      {&words, "abc", "(abc|xyz)"},
      {&words, "abcd+", "(abc|xyz)d+"},
      {&words, "(abc)+", "((abc|xyz))+"},
      {&wordsAndLetter, "^abc+$", "^ab(c|C)+$"},
      {&twoLetters, "abc+", "(ab|Q)c+"},
      {&twoLetters, "ab+", "ab+"},
      {nullptr, "^ｶﾞ+$", "^(か|カ|ｶ)(ﾞ|゛)+$"},
      {nullptr, "か゛*", "(か|カ|ｶ)(ﾞ|゛)*"},
      {nullptr, "が+", "(が|ガ|ｶﾞ|か゛|カ゛)+"},
  };
  for (const Case& c : cases) {
    // A null dictionary means the fuzzy pass alone.
    const std::string got = c.dic ? Preprocess(J(c.pattern), false, {c.dic}) : Fuzzy(J(c.pattern));
    EXPECT_EQ(got, J(c.expected)) << c.pattern;
  }
}

// The equivalent-codes pass, alone and after the fuzzy pass.
TEST(PreProcessorEquivalentCodes, WidensEachCharacterToAllItsCodes) {
  // WCharToStr gives the bytes of a code; the two codes are the two listed for the same character
  // in the comment.
  const std::string nec = WCharToStr(0x81E0), ibm = WCharToStr(0x8790);  // ≒
  const std::string both = "[" + nec + ibm + "]";
  const std::string one = "\x87\x54", one2 = "\xFA\x4A";  // Ⅰ
  struct Case {
    std::string pattern;
    bool fuzzy;
    // A character outside brackets becomes a bracket expression holding both codes. Inside
    // brackets the other code is appended after the given one. Range endpoints and characters
    // written as hex or octal escapes stay as they are. After the fuzzy pass, the two codes named
    // one and one2 appear inside the group as a bracket expression.
    std::string expected;
  } cases[] = {
      {nec, false, both},
      {ibm, false, both},
      {"a" + nec + "+", false, "a" + both + "+"},
      {"\\" + nec, false, both},
      {"[a" + nec + "]", false, "[a" + nec + ibm + "]"},
      {"[^" + ibm + "]", false, "[^" + ibm + nec + "]"},
      {"[" + nec + "-" + ibm + "]", false, "[" + nec + "-" + ibm + "]"},
      {"\\x8790", false, "\\x8790"},
      {"\\103620", false, "\\103620"},  // 0x8790 in octal
      {J("あ.b"), false, J("あ.b")},
      {"", false, ""},
      {"1", true, J("(1|１|一|①|") + "[" + one + one2 + "]" + J("|壱)")},
  };
  for (const Case& c : cases) {
    TREPreProcessor pp(c.pattern);
    pp.ListOfFuzzyCharDic.push_back(&RE_FuzzyCharDic());
    pp.UseFuzzyCharDic = c.fuzzy;
    pp.UseEquivalentCodes = true;
    pp.Run();
    EXPECT_EQ(pp.ProcessedRegExpStr, c.expected) << c.pattern;
  }
}

// Case folding: each Latin letter, half- or full-width, also matches its
// other case; in brackets, ranges gain the other case of the letters they
// hold; nothing else changes.
TEST(PreProcessorCaseFolding, LatinLettersMatchEitherCase) {
  const struct {
    std::string pattern, expected;
  } cases[] = {
      {"abC", "[aA][bB][Cc]"},
      {"a+b*", "[aA]+[bB]*"},
      {"\\a.1", "[\\aA].1"},
      {"[a-c]", "[a-cA-C]"},
      {"[^xZ]", "[^xXZz]"},
      {"[0-9_]", "[0-9_]"},
      {"[Y-b]", "[Y-bA-By-z]"},
      {"ｈｅＬ", "[ｈＨ][ｅＥ][Ｌｌ]"},
      {"[ａ-ｃ]", "[ａ-ｃＡ-Ｃ]"},
      {"日本ａ語", "日本[ａＡ]語"},
      {"\\x41", "[\\x41a]"},
      {"", ""},
  };
  for (const auto& c : cases) {
    TREPreProcessor pp(J(c.pattern));
    pp.UseCaseFolding = true;
    pp.Run();
    EXPECT_EQ(pp.ProcessedRegExpStr, J(c.expected)) << c.pattern;
  }
}

TEST(PreProcessorTokens, RecordEachTokensSpanAndEndWithAnEmptyEndEntry) {
  // MakeTokenList builds the tokens without a Run.
  TREPreProcessor pp(J("a\\.[b-c]あ"));
  pp.MakeTokenList();
  struct Want {
    REToken_t token;
    WChar wch;
    int32_t from, to;
  } want[] = {
      {retk_Char, 'a', 1, 2},      {retk_Char, '.', 2, 4}, {retk_LBra, '[', 4, 5},
      {retk_CharClass, 'b', 5, 8}, {retk_RBra, ']', 8, 9}, {retk_Char, 0x82A0, 9, 11},
      {retk_End, 0, 0, 0},
  };
  ASSERT_EQ(pp.TokenList.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(pp.TokenList[i].Token, want[i].token) << i;
    EXPECT_EQ(pp.TokenList[i].WCh, want[i].wch) << i;
    EXPECT_EQ(pp.TokenList[i].FromIndex, want[i].from) << i;
    EXPECT_EQ(pp.TokenList[i].ToIndex, want[i].to) << i;
  }
  EXPECT_EQ(pp.TokenList[3].CharClass, (RECharClass_t{'b', 'c'}));

  // A second list replaces the first.
  pp.SetTargetRegExpStr("x");
  // The second call replaces the first list; "x" gives just the character and End.
  pp.MakeTokenList();
  ASSERT_EQ(pp.TokenList.size(), 2u);
  EXPECT_EQ(pp.TokenList[0].WCh, 'x');
  pp.DestroyTokenListItems();
  EXPECT_TRUE(pp.TokenList.empty());
}

TEST(PreProcessorTokens, ReferToOneListReturnsTheIndexPastTheMatch) {
  TREPreProcessor pp(J("xか゛y"));
  pp.MakeTokenList();  // x, か, ゛, y, End
  const REDictionary_t& fuzzy = RE_FuzzyCharDic();
  // The arguments are a start token index and an end index that is not included. With tokens x, か,
  // ゛, y, End, the call from 1 to 4 matches か and ゛ as one entry and returns 3, the index after
  // the match, leaving the group in ReplaceStr. Ending at 2 allows only か, so it returns 2.
  EXPECT_EQ(pp.ReferToOneList(1, 4, fuzzy), 3);
  EXPECT_EQ(pp.ReplaceStr, J("(が|ガ|ｶﾞ|か゛|カ゛)"));
  EXPECT_EQ(pp.ReferToOneList(1, 2, fuzzy), 2);  // the run ends after か
  EXPECT_EQ(pp.ReplaceStr, J("(か|カ|ｶ)"));
  // When nothing matches, including the case of an empty dictionary, the result is -1.
  EXPECT_EQ(pp.ReferToOneList(0, 4, Dic({{"q"}})), -1);
  EXPECT_EQ(pp.ReferToOneList(0, 4, Dic({})), -1);
}

// The error a scan of the pattern raises, as the parser would meet it.
ERegExpParser ScanError(const std::string& pattern) {
  // Reads tokens until End and returns the first error the scanner raises; if there is none, it
  // records a test failure.
  TREScanner s(pattern);
  try {
    while (s.GetToken() != retk_End) {
    }
  } catch (const ERegExpParser& e) {
    return e;
  }
  ADD_FAILURE() << "no scan error in " << pattern;
  return ERegExpParser("", 0);
}

TEST(PreProcessorErrors, ScannerErrorsPropagateWithTheirMessageAndPosition) {
  struct Case {
    std::string pattern;
    const std::string& (*message)();
    int32_t position;
  } cases[] = {
      {J("あ["), msg::NeedRightBracket, 4},    {"a[bc", msg::NeedRightBracket, 5},
      {"a\\", msg::NeedCharAfterBackslash, 3}, {"\\xg", msg::InvalidHex, 4},
      {"\\200000", msg::InvalidOctal, 8},      {"[z-a]", msg::InvalidRange, 5},
      {"ab\x82", msg::InvalidDoubleByte, 3},
  };
  for (const Case& c : cases) {
    // Each error is checked once with the fuzzy pass alone and once with the synonym pass alone,
    // and each must equal what a direct scan reports.
    for (bool synonyms : {false, true}) {
      const REDictionary_t dic = Dic({{"a", "b"}});
      TREPreProcessor pp(c.pattern);
      pp.ListOfFuzzyCharDic.push_back(&RE_FuzzyCharDic());
      pp.ListOfSynonymDic.push_back(&dic);
      pp.UseFuzzyCharDic = !synonyms;
      pp.UseSynonymDic = synonyms;
      try {
        pp.Run();
        ADD_FAILURE() << "no error for " << c.pattern;
      } catch (const ERegExpParser& e) {
        EXPECT_EQ(std::string(e.what()), c.message()) << c.pattern;
        EXPECT_EQ(e.Position, c.position) << c.pattern;
        ERegExpParser scanned = ScanError(c.pattern);
        EXPECT_EQ(std::string(e.what()), std::string(scanned.what())) << c.pattern;
        EXPECT_EQ(e.Position, scanned.Position) << c.pattern;
      }
    }
  }
}

TEST(PreProcessorErrors, ErrorsOnlyTheParserSeesPassThrough) {
  // Unbalanced parentheses, a misplaced "*" and an empty class are faults only the parser reports,
  // so the preprocessor passes them through and still expands the literal characters.
  EXPECT_EQ(Fuzzy("(a"), J("((Ａ|ａ|A|a)"));
  EXPECT_EQ(Fuzzy("*a)"), J("*(Ａ|ａ|A|a))"));
  EXPECT_EQ(Fuzzy("[]"), "[]");
}

TEST(PreProcessorErrors, AnEntryEndingInALoneLeadByteFailsWhenCompared) {
  // The entry's lone lead byte causes an error only when a comparison reaches it, which happens in
  // both patterns after the a matches.
  const REDictionary_t broken = Dic({{"a\x82", "z"}});
  for (const char* pattern : {"a", "ab"}) {
    try {
      Preprocess(pattern, false, {&broken});
      ADD_FAILURE() << "no error for " << pattern;
    } catch (const ERegExpParser& e) {
      EXPECT_EQ(std::string(e.what()), msg::InvalidDoubleByte()) << pattern;
    }
  }
  // Never reached while an earlier character differs.
  EXPECT_EQ(Preprocess("b", false, {&broken}), "b");
}

}  // namespace
}  // namespace tamsel
