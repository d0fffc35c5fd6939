// Aozora Bunko's notation read line by line: rubies, base marks,
// annotations, repeat marks and broken notation, in both reading modes; the
// map back to the stored bytes; and the layout of a file (header, footer).
#include "grep/aozora_notation.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;

std::string U(const std::string& Cp932Text) { return Cp932ToUtf8(Cp932Text, true); }

TEST(AozoraNotation, NotationCharactersAreTheConversionsOwn) {
  // The rules look for these codes; they must be what the files hold.
  EXPECT_TRUE(HasAozoraNotation(J("漢字《かんじ》")));
  EXPECT_TRUE(HasAozoraNotation(J("五階｜立")));
  EXPECT_TRUE(HasAozoraNotation(J("［＃注］")));
  EXPECT_TRUE(HasAozoraNotation(J("いろ／＼")));
  EXPECT_TRUE(HasAozoraNotation(J("さま／″＼")));
  EXPECT_TRUE(IsAozoraFooterStart(J("底本：「羅生門」")));
  for (const char* plain : {"吾輩は猫である。", "※印", "［注］", "／", "》", "ab"}) {
    EXPECT_FALSE(HasAozoraNotation(J(plain))) << plain;
  }
}

TEST(AozoraNotation, LinesReadInBothModes) {
  struct Case {
    const char* stored;
    const char* text;
    const char* reading;
  } cases[] = {
      // Rubies: the base is the run of kanji before 《.
      {"外套《がいとう》を着る", "外套を着る", "がいとうを着る"},
      {"古い洋燈《ランプ》だ", "古い洋燈だ", "古いランプだ"},
      {"人々《ひとびと》と〆切《しめきり》", "人々と〆切", "ひとびととしめきり"},
      {"三ヶ月《さんかげつ》", "三ヶ月", "さんかげつ"},
      // Next to each other: a base never reaches back into an earlier ruby.
      {"飾《かざ》り気《け》のない", "飾り気のない", "かざりけのない"},
      {"漢《かん》字《じ》", "漢字", "かんじ"},
      // ｜ marks where the base starts.
      {"五階｜立《だて》の家", "五階立の家", "五階だての家"},
      {"｜ロンドン塔《とう》", "ロンドン塔", "とう"},
      {"甲｜乙｜丙《へい》", "甲｜乙丙", "甲｜乙へい"},
      // At the start and the end of a line.
      {"漢字《かんじ》", "漢字", "かんじ"},
      {"《よみ》だけ", "だけ", "よみだけ"},
      {"かなの後《あと》", "かなの後", "かなのあと"},
      // Annotations go, nested brackets included; ※［＃…］ is ※.
      {"吾輩［＃「吾輩」に傍点］は猫", "吾輩は猫", "吾輩は猫"},
      {"［＃ここから２字下げ［＃注］］本文", "本文", "本文"},
      {"私が※［＃「口＋世」、第3水準1-14-88］る", "私が※る", "私が※る"},
      // A ※ inside a base is kanji; its annotation does not cut the run.
      {"※［＃「口＋世」、第3水準1-14-88］《しゃべ》る", "※る", "しゃべる"},
      {"大※［＃「てへん＋劣」、第3水準1-84-77］《おおむね》", "大※", "おおむね"},
      // Repeat marks: the two characters before, the second form voiced.
      {"いろ／＼な事", "いろいろな事", "いろいろな事"},
      {"さま／″＼に", "さまざまに", "さまざまに"},
      {"ぶら／＼", "ぶらぶら", "ぶらぶら"},
      // Broken notation stays as stored.
      {"漢字《かんじ", "漢字《かんじ", "漢字《かんじ"},
      {"本文［＃注のまま", "本文［＃注のまま", "本文［＃注のまま"},
      {"五階｜立", "五階｜立", "五階｜立"},
      {"／＼だけ", "／＼だけ", "／＼だけ"},
      {"／の後", "／の後", "／の後"},
      {"ひらがな《よみ》", "ひらがな", "ひらがなよみ"},
      // No notation: as stored.
      {"吾輩は猫である。名前はまだ無い。", "吾輩は猫である。名前はまだ無い。",
       "吾輩は猫である。名前はまだ無い。"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const std::string stored = J(c.stored);
    EXPECT_EQ(U(AozoraReadLine(stored, rdm_Text)), c.text) << c.stored;
    EXPECT_EQ(U(AozoraReadLine(stored, rdm_Readings)), c.reading) << c.stored;
    EXPECT_EQ(AozoraReadLine(stored, rdm_Stored), stored) << c.stored;
  }
}

TEST(AozoraNotation, NotationLookalikesInsideCharactersAreText) {
  // 0x89 0x81 is one character; the 0x81 0x73 after its lead byte only
  // looks like 《 (0x73 is "s").
  const std::string stored = "\x89\x81s" + J("か》");
  EXPECT_FALSE(HasAozoraNotation(stored));
  EXPECT_EQ(AozoraReadLine(stored, rdm_Readings), stored);
  const std::string bar = "\x89\x81" "b" + J("立《だて》");  // 0x81 0x62 would be ｜
  EXPECT_EQ(U(AozoraReadLine(bar, rdm_Text)), U("\x89\x81" "b") + "立");
}

TEST(AozoraNotation, MapLeadsBackToTheStoredBytes) {
  const std::string stored = J("外套《がいとう》を五階｜立《だて》※［＃「口＋世」］いろ／＼");
  std::vector<TStoredSpan> map;
  const std::string text = AozoraReadLine(stored, rdm_Text, &map);
  ASSERT_EQ(U(text), "外套を五階立※いろいろ");
  ASSERT_EQ(map.size(), text.size());
  auto storedOf = [&](size_t b, size_t e) {
    const TStoredSpan s = StoredSpanOf(map, b, e);
    return U(stored.substr(s.Begin, s.End - s.Begin));
  };
  EXPECT_EQ(storedOf(0, 6), "外套《がいとう》を");  // 外套を spans the ruby
  EXPECT_EQ(storedOf(0, 4), "外套");
  EXPECT_EQ(storedOf(6, 12), "五階｜立");
  EXPECT_EQ(storedOf(12, 14), "※［＃「口＋世」］");
  EXPECT_EQ(storedOf(18, 22), "／＼");  // the repeated いろ
  std::vector<TStoredSpan> rmap;
  const std::string reading = AozoraReadLine(stored, rdm_Readings, &rmap);
  ASSERT_EQ(U(reading), "がいとうを五階だて※いろいろ");
  const TStoredSpan s = StoredSpanOf(rmap, 0, 8);
  EXPECT_EQ(U(stored.substr(s.Begin, s.End - s.Begin)), "がいとう");
}

// Random lines of notation pieces: every byte read maps into the line, in
// order, and a character read as it is stored maps to its own bytes.
TEST(AozoraNotation, MapIsOrderedAndInsideTheLine) {
  const std::vector<std::string> pieces = {
      J("漢"), J("字"), J("か"), J("な"), J("《"), J("》"), J("｜"), J("［"), J("］"), J("＃"),
      J("／"), J("＼"), J("″"), J("※"), J("々"), "a", "s", "\x89\x81", J("さ")};
  std::mt19937 rng(29);
  for (int round = 0; round < 20000; ++round) {
    std::string stored;
    const int n = static_cast<int>(rng() % 14);
    for (int k = 0; k < n; ++k) stored += pieces[rng() % pieces.size()];
    for (TReadingMode_t mode : {rdm_Text, rdm_Readings}) {
      std::vector<TStoredSpan> map;
      const std::string read = AozoraReadLine(stored, mode, &map);
      ASSERT_EQ(map.size(), read.size()) << U(stored);
      uint32_t lastBegin = 0;
      for (size_t i = 0; i < map.size(); ++i) {
        ASSERT_LT(map[i].Begin, map[i].End) << U(stored) << " at " << i;
        ASSERT_LE(map[i].End, stored.size()) << U(stored);
        ASSERT_GE(map[i].Begin, lastBegin) << U(stored) << " at " << i;
        lastBegin = map[i].Begin;
      }
      if (!HasAozoraNotation(stored)) {
        EXPECT_EQ(read, stored);
      }
      // The reading layer never makes a line end.
      EXPECT_EQ(read.find_first_of("\r\n"), std::string::npos);
    }
  }
}

TEST(AozoraNotation, GaijiNotesNameTheirCharacter) {
  // Plane-row-cell as iconv -f EUC-JISX0213 reads them (plane 1: the bytes
  // 0xA0 + row, 0xA0 + cell; plane 2 after 0x8F).
  struct Case {
    const char* note;
    const char* shown;  // empty: the note names no character
  } cases[] = {
      {"［＃「木＋世」、第3水準1-85-56］", "枻"},
      {"［＃「けものへん＋廣」、第4水準2-80-55］", "獷"},
      {"［＃「にんべん＋具」、第3水準1-14-1］", "俱"},
      {"［＃「ノ／一」、第4水準2-1-1］", "𠂉"},               // beyond the BMP
      {"［＃アクサングラーブ付きAE小文字、1-11-36］", ""},     // no 水準
      {"［＃「ae」、第3水準1-11-36］", "æ̀"},               // a letter and its mark
      {"［＃「口＋世」、U+546D、168-5］", "呭"},
      {"［＃「木＋世」］", ""},                             // named by its parts only
      {"［＃「木＋世」、第3水準1-95-1］", ""},              // no such row
      {"［＃「木＋世」、第3水準1-85］", ""},                // incomplete
      {"［＃「木＋世」、U+12］", ""},                       // too short for a code point
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AozoraGaijiUtf8(J(c.note)), c.shown) << c.note;
  }
}

TEST(AozoraNotation, ShownLineHasTheRealCharactersWhereTheSearchSeesGaiji) {
  struct Case {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"※［＃「木＋世」、第3水準1-85-56］の木", "枻の木"},
      {"獣※［＃「けものへん＋廣」、第4水準2-80-55］と※［＃「木＋世」、第3水準1-85-56］",
       "獣獷と枻"},
      {"米※印※［＃「木＋世」］", "米※印※"},  // a plain ※, and one whose note names none
      {"※［＃「木＋世」、第3水準1-85-56］《えい》を見る", "枻を見る"},
      {"※", "※"},
  };
  for (const Case& c : cases) {
    std::vector<TStoredSpan> map;
    const std::string stored = J(c.stored);
    const std::string read = AozoraReadLine(stored, rdm_Text, &map);
    EXPECT_EQ(AozoraShownUtf8(read, map, stored), c.shown) << c.stored;
    // Shown a piece at a time (a match and what surrounds it), the same.
    const std::vector<TGaijiShown> gaiji = AozoraGaijiShown(stored, rdm_Text);
    std::string pieces;
    for (size_t at = 0, len; at < read.size(); at += len) {
      len = IsDBCSLeadByte(static_cast<unsigned char>(read[at])) ? 2 : 1;
      pieces += AozoraShownUtf8(read, gaiji, at, at + len);
    }
    EXPECT_EQ(pieces, c.shown) << c.stored;
    // The search sees ※ where the line shows the character.
    EXPECT_EQ(U(read).find("枻"), std::string::npos) << c.stored;
  }
}

// A needle looked for in a line read as text without reading it: found
// across rubies, annotations and a ｜ that a ruby takes; not found in a
// reading or a note; unsure only where a repeat mark makes characters.
TEST(AozoraNotation, NeedleFoundInTheTextWithoutReadingTheLine) {
  struct Case {
    const char* line;
    const char* needle;
    TAozoraFind find;
  } cases[] = {
      {"下人は外套を着ていた。", "外套を", af_Yes},
      {"下人は外套《がいとう》を着ていた。", "外套を", af_Yes},
      {"下人は外套《がいとう》を着ていた。", "がいとう", af_No},
      {"飾《かざ》り気《け》もない", "飾り気も", af_Yes},
      {"五階｜立《だて》の家", "五階立の", af_Yes},
      {"五階｜立の家", "五階立", af_No},      // no ruby takes the ｜: it stays
      {"｜五｜階立《だて》", "五階立", af_Yes},  // the last ｜ goes, the first stays
      {"外［＃「外」に傍点］套を", "外套を", af_Yes},
      {"外［＃注［入れ子］注］套を", "外套を", af_Yes},
      {"［＃外套を入れる］", "外套を", af_No},
      {"外［入れ子］套", "外套", af_No},        // ［ without ＃ is text
      {"外套《がいとう", "外套", af_Yes},       // unclosed: as stored
      {"外《が", "が", af_Yes},
      {"いろ／＼な事", "いろいろ", af_Unsure},
      {"いろ／＼な事", "な事", af_Yes},
      {"いろは", "にほ", af_No},
      {"※［＃「木＋世」、第3水準1-85-56］外", "外", af_Yes},
      {"漢字《かんじ》漢字《かんじ》", "字漢", af_Yes},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AozoraTextFind(J(c.line), J(c.needle)), c.find) << c.line << " / " << c.needle;
  }
}

// Whether S holds N starting at one of its characters.
bool HoldsAtACharacter(const std::string& S, const std::string& N) {
  for (size_t i = 0; i < S.size(); i += IsDBCSLeadByte(static_cast<unsigned char>(S[i])) ? 2 : 1) {
    if (S.compare(i, N.size(), N) == 0) return true;
  }
  return false;
}

// Against the line read: what is found is there, what is not found is not.
TEST(AozoraNotation, NeedleFoundAgreesWithTheLineRead) {
  const std::vector<std::string> pieces = {
      J("漢"), J("字"), J("か"), J("な"), J("《よみ》"), J("《"), J("》"), J("｜"), J("［＃注］"),
      J("［＃"), J("［"), J("］"), J("※"), J("いろ／＼"), J("さま／″＼"), J("／"), "a", J("。")};
  const std::vector<std::string> needles = {J("漢字"), J("字か"), J("かな漢"), J("よみ"), J("な"),
                                            J("漢漢"), J("いろいろ"), J("ざま"), "a", J("。漢")};
  std::mt19937 rng(77);
  int found = 0, notFound = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    for (size_t k = rng() % 14; k > 0; --k) line += pieces[rng() % pieces.size()];
    const std::string read = AozoraReadLine(line, rdm_Text);
    for (const std::string& n : needles) {
      const TAozoraFind f = AozoraTextFind(line, n);
      const bool there = HoldsAtACharacter(read, n);
      if (f == af_Yes) {
        ++found;
        EXPECT_TRUE(there) << U(line) << " / " << U(n);
      }
      if (f == af_No) {
        ++notFound;
        EXPECT_FALSE(there) << U(line) << " / " << U(n);
      }
    }
  }
  // Both answers are given, not only "unsure".
  EXPECT_GT(found, 1000);
  EXPECT_GT(notFound, 1000);
}

TEST(AozoraLayout, HeaderAndFooterOfAFile) {
  const std::vector<std::string> lines = {
      "羅生門", "芥川龍之介", "",
      "-------------------------------------------------------",
      "【テキスト中に現れる記号について】", "《》：ルビ", "（例）下人《げにん》",
      "-------------------------------------------------------", "",
      "　ある日の暮方《くれがた》の事である。", "", "", "底本：「羅生門・鼻」新潮文庫",
      "入力：校正者"};
  TAozoraLayoutScan scan;
  for (const std::string& l : lines) scan.Feed(J(l));
  EXPECT_TRUE(scan.HeaderDecided());
  EXPECT_TRUE(scan.InNotation());
  EXPECT_EQ(scan.Layout().HeaderLines, 8);
  EXPECT_EQ(scan.Layout().FooterLine, 13);
  EXPECT_EQ(scan.Layout().BodyLines(scan.Lines()), 4);
  EXPECT_FALSE(scan.Layout().InBody(8));
  EXPECT_TRUE(scan.Layout().InBody(9));
  EXPECT_TRUE(scan.Layout().InBody(12));
  EXPECT_FALSE(scan.Layout().InBody(13));
}

TEST(AozoraLayout, WithoutTheBlockThereIsNoHeader) {
  TAozoraLayoutScan plain;
  for (int i = 0; i < 300; ++i) plain.Feed(J("本文の行"));
  EXPECT_TRUE(plain.HeaderDecided());
  EXPECT_FALSE(plain.InNotation());
  EXPECT_EQ(plain.Layout().HeaderLines, 0);
  EXPECT_EQ(plain.Layout().BodyLines(300), 300);

  // A rule far into the text, or a block never closed, is no header.
  TAozoraLayoutScan late;
  for (int i = 0; i < 40; ++i) late.Feed("x");
  late.Feed("----------");
  late.Feed("----------");
  EXPECT_EQ(late.Layout().HeaderLines, 0);
  TAozoraLayoutScan open;
  open.Feed("----------");
  for (int i = 0; i < 250; ++i) open.Feed("x");
  open.Feed("----------");
  EXPECT_EQ(open.Layout().HeaderLines, 0);

  // Rubies with a footer, without the block: in the notation, no header.
  TAozoraLayoutScan rubies;
  rubies.Feed(J("外套《がいとう》"));
  rubies.Feed(J("底本：「外套」"));
  EXPECT_TRUE(rubies.InNotation());
  EXPECT_EQ(rubies.Layout().HeaderLines, 0);
  EXPECT_EQ(rubies.Layout().FooterLine, 2);
}

TEST(AozoraLayout, RulesAndFooterLines) {
  EXPECT_TRUE(IsAozoraRule("----------"));
  EXPECT_TRUE(IsAozoraRule("------------- \t"));
  EXPECT_FALSE(IsAozoraRule("---------"));
  EXPECT_FALSE(IsAozoraRule("----------x"));
  EXPECT_FALSE(IsAozoraRule(" ----------"));
  EXPECT_TRUE(IsAozoraFooterStart(J("底本：")));
  EXPECT_FALSE(IsAozoraFooterStart(J("　底本：")));
  EXPECT_FALSE(IsAozoraFooterStart(J("底本の親本：")));
}

}  // namespace
}  // namespace tamsel
