#include "words/lemma_search.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "grep/grep.h"
#include "regex/match/match_core.h"
#include "platform/cp932.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;

std::shared_ptr<const TMorphModel> Ipadic() {
  static const auto model = std::make_shared<const TMorphModel>(TDictionaryChoice{});
  return model;
}

// The lines (from 1) holding each dictionary form, read from the output of
// the mecab command on the fixture (one sentence a line; "surface\tfeatures",
// EOS after each line; an unknown word's form is its surface).
std::map<std::string, std::set<int64_t>> LinesByLemmaFromMecab(const std::string& Path) {
  std::ifstream in(Path);
  std::map<std::string, std::set<int64_t>> out;
  std::string row;
  int64_t line = 1;
  while (std::getline(in, row)) {
    if (row == "EOS") {
      ++line;
      continue;
    }
    const size_t tab = row.find('\t');
    std::vector<std::string> f;
    std::stringstream features(row.substr(tab + 1));
    for (std::string x; std::getline(features, x, ',');) f.push_back(x);
    const std::string lemma = f.size() > 6 && f[6] != "*" ? f[6] : row.substr(0, tab);
    out[lemma].insert(line);
  }
  return out;
}

// Every dictionary form of the fixture is searched as tamsel-grep searches
// it: the lines holding its needles, then the analysis of those lines. The
// lines found must be those MeCab's own output gives, so no needle misses a
// form.
TEST(LemmaSearch, FindsTheLinesMecabsOwnOutputGives) {
  const std::string dir = TAMSEL_WORDS_DATA;
  const auto expected = LinesByLemmaFromMecab(dir + "/sentences.mecab");
  ASSERT_GT(expected.size(), 100u);
  TMorphAnalyzer analyzer(Ipadic());
  TGrep grep(nullptr);
  grep.SetUseEquivalentCodes(true);
  int withNeedles = 0;
  for (const auto& [lemmaUtf8, lines] : expected) {
    const std::string lemma = J(lemmaUtf8);
    const TLemmaQuery q = PrepareLemmaQuery(analyzer, lemma);
    if (!q.Needles.empty()) ++withNeedles;
    grep.SetRegExp(q.Needles.empty() ? std::string("^") : NeedlePattern(q.Needles));
    std::set<int64_t> found;
    grep.OnMatch = [&](TGrep&, RE_LineInfo_t& info) {
      if (!LemmaSpans(analyzer, info.Line, lemma).empty()) found.insert(info.LineNo);
    };
    grep.Grep(dir + "/sentences.txt");
    EXPECT_EQ(found, lines) << lemmaUtf8;
  }
  // The prefilter is not idle: most words have needles.
  EXPECT_GT(withNeedles, static_cast<int>(expected.size()) * 3 / 4);
}

TEST(LemmaSearch, NeedlesOfInflectingWords) {
  TMorphAnalyzer a(Ipadic());
  auto needles = [&](const char* w) {
    std::string out;
    for (const std::string& n : PrepareLemmaQuery(a, J(w)).Needles) {
      out += (out.empty() ? "" : ",") + Cp932ToUtf8(n);
    }
    return out;
  };
  EXPECT_EQ(needles("見る"), "見");
  EXPECT_EQ(needles("書く"), "書");
  EXPECT_EQ(needles("高い"), "高");
  // する is also the godan verb 擦る, whose stem す the suru verb's needles hold.
  EXPECT_EQ(needles("する"), "さ,し,す,せ");
  EXPECT_EQ(needles("勉強"), "勉強");
  EXPECT_EQ(needles("くる"), "き,く,こ");
  EXPECT_EQ(needles("た"), "");  // its forms (た, だ) share nothing
}

TEST(LemmaSearch, AWordTheDictionarySplitsIsNoted) {
  TMorphAnalyzer a(Ipadic());
  const TLemmaQuery q = PrepareLemmaQuery(a, J("見た"));
  EXPECT_TRUE(q.Needles.empty());
  EXPECT_NE(Cp932ToUtf8(q.Note).find("見|た"), std::string::npos) << Cp932ToUtf8(q.Note);
}

TEST(LemmaSearch, NeedlePatternKeepsOperatorsLiteral) {
  TMatchCORE m(nullptr);
  m.SetRegExp(NeedlePattern({"a.b", "(c)*", J("見")}));
  auto matches = [&](const std::string& text) {
    const char* start = nullptr;
    const char* end = nullptr;
    m.MatchEX(text.c_str(), start, end);
    return start != nullptr;
  };
  EXPECT_TRUE(matches("xa.b"));
  EXPECT_FALSE(matches("axb"));
  EXPECT_TRUE(matches("(c)*"));
  EXPECT_FALSE(matches("cc"));
  EXPECT_TRUE(matches(J("見る")));
}

}  // namespace
}  // namespace tamsel
