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
}

}  // namespace
}  // namespace tamsel
