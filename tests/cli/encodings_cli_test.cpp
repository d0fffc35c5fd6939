// tamsel-grep and the older encodings: EUC-JP and ISO-2022-JP recognised
// and named, and a file recognised as UTF-8 that turns into code page 932:
// every line searched, on one thread or in parts, with one note naming the
// byte and line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/support/iconv_converter.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::IconvEncoded;
using test::J;
using Result = test::CliResult;

using EncodingsCliTest = test::CliFolderTest;

TEST_F(EncodingsCliTest, OlderEncodingsAreRecognisedAndNamed) {
  const std::string text = "件名：会議の件\nお疲れさまです。\n明日の会議は十時からです。\n";
  dir_.Write("mail.eml", IconvEncoded(text, "ISO-2022-JP"));
  dir_.Write("euc.txt", IconvEncoded(text, "EUC-JP"));
  dir_.Write("sjis.txt", IconvEncoded(text, "CP932"));
  for (const char* file : {"mail.eml", "euc.txt", "sjis.txt"}) {
    const Result r = Run({"-H", "会議", file});
    EXPECT_EQ(r.out, std::string(file) + ":1:件名：会議の件\n" + file + ":3:明日の会議は十時からです。\n");
    EXPECT_EQ(r.err, "") << file;
    EXPECT_EQ(r.status, 0) << file;
  }
  EXPECT_EQ(Run({"--encoding=euc-jp", "-c", "会議", "euc.txt"}).out, "2\n");
  EXPECT_EQ(Run({"--encoding=iso-2022-jp", "-o", "十時", "mail.eml"}).out, "3:十時\n");
  const Result wrong = Run({"--encoding=euc-jp", "会議", "sjis.txt"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("sjis.txt"), std::string::npos) << wrong.err;
}

TEST_F(EncodingsCliTest, Utf8ThatTurnsIntoCodePage932LosesNoLine) {
  std::string text;
  for (int i = 0; i < 60000; ++i) text += "ユーティーエフ８の行\n";
  const size_t at = text.size();
  text += J("ここからシフトJIS\n");
  for (int i = 0; i < 30000; ++i) text += J("シフトJISの行\n");
  dir_.Write("mixed.txt", text);
  const std::string note = "tamsel-grep: mixed.txt: not UTF-8 from byte " + std::to_string(at + 1) +
                           " (line 60001) on; read as code page 932 from there\n";
  const Result one = Run({"-c", "シフトJIS", "mixed.txt"});
  EXPECT_EQ(one.out, "30001\n");
  EXPECT_EQ(one.err, note);
  EXPECT_EQ(one.status, 0);
  const Result lines = Run({"-m", "1", "ここから", "mixed.txt"});
  EXPECT_EQ(lines.out, "60001:ここからシフトJIS\n");
  for (size_t partBytes : {100000, 333333}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-c", "シフトJIS", "mixed.txt"},
          std::vector<std::string>{"ここから|エフ８の行$", "mixed.txt"}}) {
      const Result two = Run(args, "2", partBytes);
      const Result single = Run(args, "1");
      EXPECT_TRUE(two.out == single.out) << args[0] << " " << partBytes;
      EXPECT_EQ(two.err, note) << args[0] << " " << partBytes;
      EXPECT_EQ(two.status, 0);
    }
  }
  // A search that stops at its limit (-l) read only part of the file: no
  // note, on one thread or in parts.
  for (size_t partBytes : {size_t{0}, size_t{100000}}) {
    const Result listed = Run({"-l", "ここから", "mixed.txt"}, partBytes ? "2" : "1", partBytes);
    EXPECT_EQ(listed.out, "mixed.txt\n");
    EXPECT_EQ(listed.err, "") << partBytes;
  }
  // -v, context and -b read the file a second time, as the search read it.
  const Result inverted = Run({"-n", "-v", "の行$", "mixed.txt"});
  EXPECT_EQ(inverted.out, "60001:ここからシフトJIS\n");
  EXPECT_EQ(inverted.status, 0) << inverted.err;
  const Result context = Run({"-n", "-C1", "ここから", "mixed.txt"});
  EXPECT_EQ(context.out, "60000-ユーティーエフ８の行\n60001:ここからシフトJIS\n60002-シフトJISの行\n");
  EXPECT_EQ(context.status, 0) << context.err;
  const Result offset = Run({"-b", "ここから", "mixed.txt"});
  EXPECT_EQ(offset.out, "60001:" + std::to_string(at) + ":ここからシフトJIS\n");
  EXPECT_EQ(offset.status, 0) << offset.err;
}

// A file that holds bytes its encoding cannot have: every line before them
// is searched and printed, however the lines are printed, then the error.
TEST_F(EncodingsCliTest, LinesBeforeInvalidTextArePrintedEveryWay) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += (i % 10 == 0 ? "猫 " : "犬 ") + std::to_string(i) + "\n";
  dir_.Write("bad.txt", text + "\xFF\n猫 32\n");
  const struct {
    std::vector<std::string> Args;
    std::string Out;
  } cases[] = {
      {{"-n", "猫"}, "10:猫 10\n20:猫 20\n30:猫 30\n"},
      {{"-n", "-A1", "猫 [12]0"}, "10:猫 10\n11-犬 11\n--\n20:猫 20\n21-犬 21\n"},
      {{"-b", "猫 [12]0"}, "10:54:猫 10\n20:" + std::to_string(text.find("猫 20")) + ":猫 20\n"},
      {{"-c", "-v", "猫"}, "27\n"},
      {{"-n", "-v", "^[猫犬] [0-9]+$"}, ""},
      {{"-n", "-v", "犬|猫 [12]0"}, "30:猫 30\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--encoding=utf-8"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    args.push_back("bad.txt");
    const Result r = Run(args);
    EXPECT_EQ(r.out, c.Out) << c.Args[1];
    EXPECT_EQ(r.status, 2) << c.Args[1];
    EXPECT_NE(r.err.find("bad.txt: "), std::string::npos) << c.Args[1] << ": " << r.err;
  }
}

}  // namespace
}  // namespace tamsel
