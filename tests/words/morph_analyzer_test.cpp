#include "words/morph_analyzer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;

std::shared_ptr<const TMorphModel> Ipadic() {
  static const auto model = std::make_shared<const TMorphModel>(TDictionaryChoice{});
  return model;
}

// The morphemes of a line as "surface/lemma/pos" in UTF-8, with the surface
// cut from the line by the offsets the analyser gave.
std::string Dump(TMorphAnalyzer& A, const std::string& Line) {
  std::string out;
  for (const TMorpheme& m : A.Analyse(Line)) {
    if (!out.empty()) out += " ";
    out += Cp932ToUtf8(Line.substr(m.Begin, m.End - m.Begin), true) + "/" +
           Cp932ToUtf8(std::string(m.Lemma), true) + "/" + Cp932ToUtf8(m.Entry->Pos, true);
  }
  return out;
}

// Checked by hand against the dictionary's entries: inflected verbs and
// adjectives give their dictionary form, an unknown word its surface.
TEST(MorphAnalyzer, SentencesGiveTheirWordsAndDictionaryForms) {
  TMorphAnalyzer a(Ipadic());
  const struct {
    const char* Line;
    const char* Words;
  } cases[] = {
      {"彼は映画を見た。",
       "彼/彼/名詞-代名詞 は/は/助詞-係助詞 映画/映画/名詞-一般 を/を/助詞-格助詞 見/見る/動詞-自立 "
       "た/た/助動詞 。/。/記号-句点"},
      {"手紙を書いて、高かった",
       "手紙/手紙/名詞-一般 を/を/助詞-格助詞 書い/書く/動詞-自立 て/て/助詞-接続助詞 、/、/記号-読点 "
       "高かっ/高い/形容詞-自立 た/た/助動詞"},
      {"こない", "こ/くる/動詞-自立 ない/ない/助動詞"},
      // Blanks are no morphemes; an unknown word in half-width katakana is
      // its own dictionary form.
      {"ｶﾀｶﾅ  も", "ｶﾀｶﾅ/ｶﾀｶﾅ/名詞-一般 も/も/助詞-係助詞"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Dump(a, J(c.Line)), c.Words) << c.Line;
  }
}

// Every morpheme lies on whole characters of the code page 932 line, in
// order, also around bytes that are no code page 932 and a character read
// as 〓.
TEST(MorphAnalyzer, OffsetsAreTheLinesOwnCharacters) {
  TMorphAnalyzer a(Ipadic());
  const std::string line = J("abc 日本語〓です") + "\x80" + J("ｱｲｳ、見た") + "\x81";
  const std::vector<TMorpheme>& ms = a.Analyse(line);
  ASSERT_FALSE(ms.empty());
  // Character starts of the line.
  std::vector<bool> start(line.size() + 1, false);
  for (size_t i = 0; i < line.size();) {
    start[i] = true;
    i += IsDBCSLeadByte(static_cast<unsigned char>(line[i])) && i + 1 < line.size() ? 2 : 1;
  }
  start[line.size()] = true;
  uint32_t previousEnd = 0;
  std::string joined;
  for (const TMorpheme& m : ms) {
    EXPECT_LT(m.Begin, m.End);
    EXPECT_LE(previousEnd, m.Begin);
    EXPECT_TRUE(start[m.Begin] && start[m.End]) << m.Begin << "-" << m.End;
    previousEnd = m.End;
    joined += line.substr(m.Begin, m.End - m.Begin);
  }
  // Only the blank is left out.
  std::string noBlank = line;
  noBlank.erase(3, 1);
  EXPECT_EQ(joined, noBlank);
  // The lone lead byte at the end is a word of its own, after た.
  ASSERT_GE(ms.size(), 2u);
  EXPECT_EQ(Cp932ToUtf8(std::string(ms[ms.size() - 2].Lemma), true), "た");
}

// A line of megabytes is analysed in pieces: every word is found, in
// order, on whole characters, and a run longer than a piece (one unknown
// "word" of letters) is cut, not wrapped around.
TEST(MorphAnalyzer, VeryLongLinesAreAnalysedWhole) {
  TMorphAnalyzer a(Ipadic());
  std::string line;
  for (int i = 0; i < 20000; ++i) line += J("彼は映画を見た。");
  line += std::string(20000, 'a') + J("見た") + std::string(20000, ' ') + J("見た");
  for (int i = 0; i < 40000; ++i) line += J("日本");
  line += J("見た");
  const std::vector<TMorpheme>& ms = a.Analyse(line);
  int seen = 0;
  uint32_t previousEnd = 0;
  size_t letters = 0;
  for (const TMorpheme& m : ms) {
    ASSERT_LE(previousEnd, m.Begin);
    ASSERT_LT(m.Begin, m.End);
    previousEnd = m.End;
    if (m.Lemma == J("見る")) ++seen;
    if (line[m.Begin] == 'a') letters += m.End - m.Begin;
  }
  EXPECT_EQ(seen, 20003);
  EXPECT_EQ(letters, 20000u);
  EXPECT_EQ(previousEnd, line.size());
}

TEST(MorphAnalyzer, SymbolsAreMarked) {
  TMorphAnalyzer a(Ipadic());
  std::string marks;
  for (const TMorpheme& m : a.Analyse(J("本、「猫」！"))) marks += m.Entry->Symbol ? 'S' : 'w';
  EXPECT_EQ(marks, "wSSwSS");
}

TEST(MorphAnalyzer, MissingDictionaryNamesWhatToDo) {
  try {
    TMorphModel m(TDictionaryChoice{"/nonexistent/dic"});
    FAIL() << "loaded";
  } catch (const EWordsError& e) {
    EXPECT_NE(e.Message().find(J("MeCabの辞書フォルダではありません")), std::string::npos) << e.Message();
  }
  try {
    TMorphModel m(TDictionaryChoice{"nosuchdic"});
    FAIL() << "loaded";
  } catch (const EWordsError& e) {
    EXPECT_NE(e.Message().find(J("ipadic、unidic、またはMeCabの辞書フォルダ")), std::string::npos) << e.Message();
  }
}

TEST(Cp932Span, UTF8BytesMapToWholeCharacters) {
  std::vector<uint32_t> origin;
  const std::string line = "a" + J("日") + "\xA7";  // a, 日 (3 UTF-8 bytes), ｧ (3)
  ASSERT_EQ(Cp932ToUtf8Mapped(line, origin), "a日ｧ");
  ASSERT_EQ(origin, (std::vector<uint32_t>{0, 1, 1, 1, 3, 3, 3}));
  const struct {
    size_t B, E;
    uint32_t CB, CE;
  } cases[] = {{0, 1, 0, 1}, {1, 4, 1, 3}, {2, 3, 1, 3}, {0, 7, 0, 4}, {4, 5, 3, 4}, {7, 7, 4, 4}, {5, 99, 3, 4}};
  for (const auto& c : cases) {
    const TByteSpan s = Cp932SpanOf(origin, line.size(), c.B, c.E);
    EXPECT_EQ(s.Begin, c.CB) << c.B << "," << c.E;
    EXPECT_EQ(s.End, c.CE) << c.B << "," << c.E;
  }
}

}  // namespace
}  // namespace tamsel
