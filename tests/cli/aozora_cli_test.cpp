// tamsel-grep --aozora: the body of a work searched and printed as read (or
// its readings), every other option keeping its meaning, the output of
// parts on several threads that of one thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp932.h"
#include "tests/cli/cli_run.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;
using Result = test::CliResult;

using AozoraCliTest = test::CliFolderTest;

// A work as the library holds them, with CR LF line ends.
std::string Work(const std::vector<std::string>& Body) {
  std::vector<std::string> lines = {"羅生門", "芥川龍之介", "",
                                    "-------------------------------------------------------",
                                    "【テキスト中に現れる記号について】", "《》：ルビ",
                                    "（例）外套《がいとう》",
                                    "-------------------------------------------------------", ""};
  lines.insert(lines.end(), Body.begin(), Body.end());
  for (const char* l : {"", "底本：「羅生門」新潮文庫、外套を含む", "入力：羅生門"}) {
    lines.push_back(l);
  }
  std::string text;
  for (const std::string& l : lines) text += J(l) + "\r\n";
  return text;
}

const std::vector<std::string> kBody = {
    "　下人《げにん》は外套《がいとう》を着ていた。",    // line 10
    "　羅生門の下で飾《かざ》り気《け》もなく待った。",  // 11
    "　いろ／＼な事を考えた。五階｜立《だて》の家。",    // 12
};

TEST_F(AozoraCliTest, SearchesAndPrintsTheBodyAsRead) {
  dir_.Write("w.txt", Work(kBody));
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      // Without the option, nothing changes: the ruby cuts the phrase.
      {{"外套を", "w.txt"}, "14:底本：「羅生門」新潮文庫、外套を含む\n", 0},
      {{"--aozora", "外套を", "w.txt"}, "10:　下人は外套を着ていた。\n", 0},
      {{"--aozora=text", "飾り気", "w.txt"}, "11:　羅生門の下で飾り気もなく待った。\n", 0},
      {{"--aozora", "五階立", "w.txt"}, "12:　いろいろな事を考えた。五階立の家。\n", 0},
      {{"--aozora", "-o", "いろいろ", "w.txt"}, "12:いろいろ\n", 0},
      // The reading is not text, and the header and footer are not the body.
      {{"--aozora", "がいとう", "w.txt"}, "", 1},
      {{"--aozora", "-c", "羅生門", "w.txt"}, "1\n", 0},
      {{"--aozora", "-l", "底本", "w.txt"}, "", 1},
      {{"--aozora=reading", "-o", "げにん|だて", "w.txt"}, "10:げにん\n12:だて\n", 0},
      {{"--aozora=reading", "-c", "外套", "w.txt"}, "0\n", 1},
      // Context stays in the body, numbered as the file's lines.
      {{"--aozora", "-C", "5", "下人", "w.txt"},
       "9-\n10:　下人は外套を着ていた。\n11-　羅生門の下で飾り気もなく待った。\n"
       "12-　いろいろな事を考えた。五階立の家。\n13-\n",
       0},
      // -v selects body lines only.
      {{"--aozora", "-v", "-c", "羅生門|下人|いろ|^$", "w.txt"}, "0\n", 1},
      {{"--aozora", "-v", "羅生門|いろ|^$", "w.txt"}, "10:　下人は外套を着ていた。\n", 0},
      {{"--aozora", "--fuzzy", "ガイトウ", "w.txt"}, "", 1},
      {{"--aozora=reading", "--fuzzy", "ガイトウ", "w.txt"}, "10:　げにんはがいとうを着ていた。\n", 0},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    const Result r = Run(c.args);
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.status, c.status) << shown << r.err;
  }
}

// A last line without a line end that reads as nothing is still a line.
TEST_F(AozoraCliTest, ALastLineReadAsNothingStaysALine) {
  for (const char* stored : {"a\r《》", "a\n［＃注］", "a\r\n［＃注］"}) {
    dir_.Write("last.txt", J(stored));
    for (const char* threads : {"1", "2"}) {
      EXPECT_EQ(Run({"--aozora", "-c", "^", "last.txt"}, threads).out, "2\n") << stored;
      EXPECT_EQ(Run({"--aozora", "-n", "^", "last.txt"}, threads).out, "1:a\n2:\n") << stored;
    }
  }
}

TEST_F(AozoraCliTest, ColorMarksTheMatchAsRead) {
  dir_.Write("w.txt", Work(kBody));
  const Result r = Run({"--aozora", "--color=always", "-n", "外套を", "w.txt"});
  EXPECT_NE(r.out.find("\x1b[01;31m\x1b[K外套を\x1b[m\x1b[K"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 0);
}

TEST_F(AozoraCliTest, ANoteNamingItsCharacterShowsItWhereTheSearchSeesGaiji) {
  dir_.Write("w.txt", Work({
                          "獣※［＃「けものへん＋廣」、第4水準2-80-55］と※［＃「木＋世」、第3水準1-85-56］の木",  // 10
                          "米※印※［＃「木＋世」］の字",  // 11: a plain ※, a note naming none
                          "※［＃「木＋世」、第3水準1-85-56］《えい》を見る",  // 12
                      }));
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--aozora", "※", "w.txt"}, "10:獣獷と枻の木\n11:米※印※の字\n12:枻を見る\n"},
      // The search sees ※, not the character shown.
      {{"--aozora", "-c", "枻", "w.txt"}, "0\n"},
      {{"--aozora", "-o", "※.", "w.txt"}, "10:獷と\n10:枻の\n11:※印\n11:※の\n12:枻を\n"},
      {{"--aozora", "-C", "1", "印", "w.txt"}, "10-獣獷と枻の木\n11:米※印※の字\n12-枻を見る\n"},
      {{"--aozora", "-v", "-n", "米|見", "w.txt"}, "9:\n10:獣獷と枻の木\n13:\n"},
      // The readings replace the base, the ※ with it.
      {{"--aozora=reading", "見る", "w.txt"}, "12:えいを見る\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    const Result r = Run(c.args);
    EXPECT_EQ(r.out, c.out) << shown << r.err;
  }
  // The colour marks the characters of each match, the one shown included.
  const Result r = Run({"--aozora", "--color=always", "と※", "w.txt"});
  EXPECT_NE(r.out.find("獷\x1b[01;31m\x1b[Kと枻\x1b[m\x1b[Kの木"), std::string::npos) << r.out;
  // Parts on two threads show the same.
  EXPECT_EQ(Run({"--aozora", "※", "w.txt"}, "2", 64).out, cases[0].out);
}

TEST_F(AozoraCliTest, StatsMeasureTheBody) {
  dir_.Write("w.txt", Work(kBody));
  const Result r = Run({"--aozora", "--stats", "外套", "w.txt"});
  // The body is lines 9 to 13 of the file: 5 lines, one hit.
  EXPECT_NE(r.out.find("外套\tw.txt\t5\t1\t"), std::string::npos) << r.out;
  const Result plain = Run({"--stats", "外套", "w.txt"});
  EXPECT_NE(plain.out.find("外套\tw.txt\t15\t3\t"), std::string::npos) << plain.out;
}

TEST_F(AozoraCliTest, PartsOnTwoThreadsGiveTheOneThreadOutput) {
  // A long body, so that small parts cut it many times; the footer's 500
  // lines span several parts (the first that holds it ends the search).
  std::vector<std::string> body;
  for (int i = 0; i < 3000; ++i) {
    body.push_back(i % 7 == 0 ? "　外套《がいとう》を着た" + std::to_string(i)
                              : "　雨やみを待つ" + std::to_string(i) + "。いろ／＼");
  }
  std::string text = Work(body);
  for (int i = 0; i < 500; ++i) text += J("外套を着た注記の行") + "\r\n";  // the footer
  dir_.Write("big.txt", text);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--aozora", "外套を", "big.txt"},
        std::vector<std::string>{"--aozora", "-c", "外套を", "big.txt"},
        std::vector<std::string>{"--aozora=reading", "-o", "がいとう", "big.txt"},
        std::vector<std::string>{"--aozora", "-n", "いろいろ$", "big.txt"},
        // The footer's lines are selected by neither: in the part where it
        // begins, nor in the parts after it.
        std::vector<std::string>{"--aozora", "-v", "-c", "外套を", "big.txt"},
        std::vector<std::string>{"--aozora", "-c", "注記", "big.txt"}}) {
    const Result one = Run(args);
    ASSERT_LT(one.status, 2) << args[1];
    for (size_t partBytes : {4000, 30011}) {
      const Result two = Run(args, "2", partBytes);
      EXPECT_TRUE(two.out == one.out) << args[1] << " " << partBytes << "\n"
                                      << two.out.substr(0, 300);
      EXPECT_EQ(two.err, one.err);
      EXPECT_EQ(two.status, one.status);
    }
  }
  EXPECT_EQ(Run({"--aozora", "-c", "外套を", "big.txt"}).out, "429\n");
  EXPECT_EQ(Run({"--aozora", "-c", "注記", "big.txt"}, "2", 4000).out, "0\n");
}

TEST_F(AozoraCliTest, AWorkInEveryEncodingGivesTheSameLines) {
  const std::string cp932 = Work(kBody);
  dir_.Write("a.txt", cp932);
  dir_.Write("b.txt", Cp932ToUtf8(cp932));
  const Result a = Run({"--aozora", "-h", "外套を|五階立", "a.txt"});
  const Result b = Run({"--aozora", "-h", "外套を|五階立", "b.txt"});
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.out, "10:　下人は外套を着ていた。\n12:　いろいろな事を考えた。五階立の家。\n");
}

}  // namespace
}  // namespace tamsel
