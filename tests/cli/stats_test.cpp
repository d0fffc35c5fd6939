// tamsel-grep --stats through the built binary, with standard input fed
// through a pipe, which can be read only once.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;
using test::TempDir;
using Output = test::CliResult;

const char* const kHeader =
    "pattern\tfile\tlines\thits\tper_1000_lines\tparts\tDP\tDPnorm\tJuilland_D\tARF\n";

class CliStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef TAMSEL_GREP_EXE
    GTEST_SKIP() << "tamsel-grep is not built";
#endif
  }

  // Runs tamsel-grep with the arguments and the input through a pipe.
  Output Stats(const std::vector<std::string>& args, const std::string& input = "") {
    return test::RunTamselGrep(io_, args, input, test::CliInput::Pipe);
  }

  // 20 lines with 日本語 on lines 2, 3, 7 and 19 (twice on 7).
  std::string TwentyLines() {
    std::string text;
    for (int i = 1; i <= 20; ++i) {
      text += i == 2 || i == 3 || i == 19 ? "日本語の行" : i == 7 ? "日本語と日本語" : "ほかの行";
      text += i % 3 == 0 ? "\r\n" : "\n";
    }
    return text;
  }

  TempDir io_;
  TempDir dir_;
};

// The measures of the 20-line file are worked out in
// tests/analysis/dispersion_test.cpp ("equal parts") for 4 parts; for the
// default 10 parts of 2 lines: v = (1, 1, 0, 1, 0, 0, 0, 0, 0, 1), s_i = 1/10,
// DP = 1/2 (4 (1/4 - 1/10) + 6/10) = 3/5, DPnorm = (3/5) / (9/10) = 2/3;
// v_i / N_i = 1/2 in 4 parts, 0 in 6: mean 1/5, sigma^2 = (4 (3/10)^2 +
// 6 (1/5)^2) / 10 = 3/50, sigma/mean = sqrt(3/2), D = 1 - sqrt(3/2) / 3.
TEST_F(CliStatsTest, OneRowPerFileWithTheMeasures) {
  const std::string a = dir_.Write("a.txt", J(TwentyLines()));
  const std::string none = dir_.Write("none.txt", J("なし\nなし\n"));
  const std::string empty = dir_.Write("empty.txt", "");
  const std::string missing = (dir_.path() / "missing.txt").string();

  Output r = Stats({"--stats", "日本語", a, none, missing, empty});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, std::string(kHeader) +
                       "日本語\t" + a + "\t20\t4\t200\t10\t0.6\t0.6666666667\t0.5917517095\t2.6\n" +
                       "日本語\t" + none + "\t2\t0\t0\t2\tNA\tNA\tNA\t0\n" +
                       "日本語\t" + empty + "\t0\t0\tNA\t0\tNA\tNA\tNA\t0\n" +
                       // The files read as one corpus, parts of 20 and 2 lines
                       // (the empty file is no part), N = 22, v = (4, 0):
                       // DP = 1/2 (|1 - 20/22| + 2/22) = 1/11, DPnorm = (1/11) /
                       // (1 - 1/11) = 1/10; p = (1/5, 0): D = 0; end to end at
                       // 2, 3, 7, 19 of 22, v = 11/2, d = (5, 1, 4, 12),
                       // ARF = (5 + 1 + 4 + 11/2) / (11/2) = 31/11.
                       "日本語\t(corpus)\t22\t4\t181.8181818\t2\t0.09090909091\t0.1\t0\t2.818181818\n");
  EXPECT_EQ(r.err, "tamsel-grep: " + missing + ": No such file or directory\n");

  r = Stats({"--stats", "--parts", "4", "日本語", a});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kHeader) + "日本語\t" + a +
                       "\t20\t4\t200\t4\t0.25\t0.3333333333\t0.5917517095\t2.6\n");
  EXPECT_EQ(r.err, "");

  // Fewer lines than parts: one part per line.
  r = Stats({"--stats", "--parts=100", "--", "なし", none});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kHeader) + "なし\t" + none + "\t2\t2\t1000\t2\t0\t0\t1\t2\n");

  r = Stats({"--stats", "東京", a, none});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
}

// Several patterns (-e, -f) give a row each, as given (the -e patterns,
// then the lines of the -f files), each measured alone.
TEST_F(CliStatsTest, OneRowPerPatternAsGiven) {
  const std::string a = dir_.Write("a.txt", J(TwentyLines()));
  const std::string pf = dir_.Write("p.txt", "\xEF\xBB\xBFほか\n\nなし\n");
  Output r = Stats({"--stats", "--parts", "4", "-e", "日本語", "-f", pf, "-e", "行$", a});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Pattern, file and hits of each row: 日本語 on 4 lines, 行 ends all
  // but line 7, ほか stands on the 16 others, なし on none.
  std::vector<std::string> rows;
  std::istringstream in(r.out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line + "\n", kHeader);
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream cells(line);
    for (std::string c; std::getline(cells, c, '\t');) f.push_back(c);
    ASSERT_EQ(f.size(), 10u) << line;
    rows.push_back(f[0] + " " + f[1] + " " + f[3]);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"日本語 " + a + " 4", "行$ " + a + " 19",
                                            "ほか " + a + " 16", "なし " + a + " 0"}));
}

TEST_F(CliStatsTest, TheSearchOptionsApply) {
  const std::string f = dir_.Write("f.txt", J("ＡＢＣ\nabc\nxyz\nabc\n"));
  // Hits on lines 1, 2 and 4 of 4, parts of one line: v_i / f = 1/3 in three
  // parts, s_i = 1/4: DP = 1/2 (3/12 + 1/4) = 1/4, DPnorm = 1/3; v_i / N_i =
  // (1, 1, 0, 1), mean 3/4, sigma = sqrt 3 / 4, D = 1 - (1 / sqrt 3) / sqrt 3
  // = 2/3; v = 4/3, d = (1, 1, 2), ARF = (1 + 1 + 4/3) / (4/3) = 5/2.
  Output r = Stats({"--stats", "--fuzzy", "abc", f});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
            "abc\t" + f + "\t4\t3\t750\t4\t0.25\t0.3333333333\t0.6666666667\t2.5\n");
  // --raw: the pattern is printed as its bytes were given.
  r = Stats({"--stats", "--raw", J("ＡＢＣ"), f});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
            J("ＡＢＣ") + "\t" + f + "\t4\t1\t250\t4\t0.75\t1\t0\t1\n");
}

// A file in UTF-8 or UTF-16 counts the same lines and hits as in code page
// 932; one that is not valid in the encoding given is an error in words.
TEST_F(CliStatsTest, FilesInOtherEncodingsMeasureTheSame) {
  const std::string u8 = dir_.Write("u8.txt", TwentyLines());
  const std::string u16 = dir_.Write("u16.txt", test::Utf16("\uFEFF" + TwentyLines(), false));
  Output r = Stats({"--stats", "--parts", "4", "日本語", u8, u16});
  EXPECT_EQ(r.status, 0);
  const std::string measures = "\t20\t4\t200\t4\t0.25\t0.3333333333\t0.5917517095\t2.6\n";
  // Two equal files: DP 0, D 1; at 2, 3, 7, 19, 22, 23, 27, 39 of 40, v = 5,
  // d = (3, 1, 4, 12, 3, 1, 4, 12), ARF = 26 / 5.
  EXPECT_EQ(r.out, std::string(kHeader) + "日本語\t" + u8 + measures + "日本語\t" + u16 + measures +
                       "日本語\t(corpus)\t40\t8\t200\t2\t0\t0\t1\t5.2\n");
  r = Stats({"--stats", "--encoding=utf-8", "日本語", dir_.Write("s.txt", J(TwentyLines()))});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tamsel-grep: " + (dir_.path() / "s.txt").string() +
                       ": UTF-8として読めないバイトがあります: 0x82 (1バイト目)\n");
}

TEST_F(CliStatsTest, JsonRowsCarryTheSameNames) {
  const std::string a = dir_.Write("a.txt", J(TwentyLines()));
  const std::string odd = dir_.Write("tab\t\"q\".txt", "x\n");
  Output r = Stats({"--stats", "--json", "--parts", "4", "日本語", a, odd});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "[\n  {\"pattern\": \"日本語\", \"file\": \"" + a +
                "\", \"lines\": 20, \"hits\": 4, \"per_1000_lines\": 200, \"parts\": 4, "
                "\"DP\": 0.25, \"DPnorm\": 0.3333333333, \"Juilland_D\": 0.5917517095, "
                "\"ARF\": 2.6},\n"
                "  {\"pattern\": \"日本語\", \"file\": \"" +
                (dir_.path() / "tab\\t\\\"q\\\".txt").string() +
                "\", \"lines\": 1, \"hits\": 0, \"per_1000_lines\": 0, \"parts\": 1, "
                "\"DP\": null, \"DPnorm\": null, \"Juilland_D\": null, \"ARF\": 0},\n"
                // Parts of 20 and 1 lines: DP = 1/21, DPnorm = 1/20, D = 0;
                // v = 21/4, d = (4, 1, 4, 12), ARF = (57/4) / (21/4) = 19/7.
                "  {\"pattern\": \"日本語\", \"file\": \"(corpus)\", \"lines\": 21, \"hits\": 4, "
                "\"per_1000_lines\": 190.4761905, \"parts\": 2, \"DP\": 0.04761904762, "
                "\"DPnorm\": 0.05, \"Juilland_D\": 0, \"ARF\": 2.714285714}\n]\n");

  // A raw pattern is shown in UTF-8; a character that is no code page 932
  // as U+FFFD.
  r = Stats({"--stats", "--json", "--raw", J("日本") + "\x85\x40", a});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\"pattern\": \"日本\xEF\xBF\xBD\""), std::string::npos) << r.out;

  // Nothing to show is still a JSON document.
  r = Stats({"--stats", "--json", "x", (dir_.path() / "missing").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "[]\n");
}

TEST_F(CliStatsTest, TabsAndLineEndsInNamesAreEscaped) {
  const std::string f = dir_.Write("a\tb\\c.txt", "x\\y\n");
  Output r = Stats({"--stats", "--raw", "x\\\\", f});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
            "x\\\\\\\\\t" + (dir_.path() / "a\\tb\\\\c.txt").string() +
                "\t1\t1\t1000\t1\t0\tNA\tNA\t1\n");
}

// A pipe delivers standard input once; the line count and the search both
// need it.
TEST_F(CliStatsTest, PipedStandardInputIsMeasured) {
  Output r = Stats({"--stats", "--parts", "4", "日本語", "-"}, J(TwentyLines()));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kHeader) +
                       "日本語\t(standard input)\t20\t4\t200\t4\t0.25\t0.3333333333\t"
                       "0.5917517095\t2.6\n");
  EXPECT_EQ(r.err, "");
}

// A folder with -r is a corpus: its files' rows, then the corpus row with the
// files as parts of their own sizes, the numbers worked out for the same
// three files in tests/analysis/dispersion_test.cpp ("three files").
TEST_F(CliStatsTest, AFolderIsMeasuredAsOneCorpus) {
  auto lines = [](int n, std::vector<int> hits) {
    std::string text;
    for (int i = 1; i <= n; ++i) {
      text += std::find(hits.begin(), hits.end(), i) != hits.end() ? J("日本語\n") : J("他\n");
    }
    return text;
  };
  dir_.Write("a.txt", lines(2, {1}));
  dir_.Write("b.txt", lines(3, {}));
  dir_.Write("c.txt", lines(5, {2, 5}));
  const std::string root = dir_.path().string();
  // c.txt alone, 5 parts of a line, hits in the 2nd and 5th: p = (0, 1, 0, 0,
  // 1), mean 2/5, sigma = sqrt(6) / 5, D = 1 - sqrt(3/2) / 2; v = 5/2,
  // d = (2, 3), ARF = (2 + 5/2) / (5/2) = 9/5. The corpus: D = 1 - sqrt(7/27).
  const std::string corpus = "日本語\t(corpus)\t10\t3\t300\t3\t0.3\t0.375\t0.4908249228\t2.2\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--stats", "-r", "日本語", root},
           {"--stats", "-h", "-r", "日本語", root},  // the names' switch leaves the corpus row
       }) {
    Output r = Stats(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(kHeader) +
                         "日本語\t" + root + "/a.txt\t2\t1\t500\t2\t0.5\t1\t0\t1\n" +
                         "日本語\t" + root + "/b.txt\t3\t0\t0\t3\tNA\tNA\tNA\t0\n" +
                         "日本語\t" + root + "/c.txt\t5\t2\t400\t5\t0.6\t0.75\t0.3876275643\t1.8\n" + corpus);
  }
  // One file alone has no corpus row.
  Output r = Stats({"--stats", "日本語", root + "/c.txt"});
  EXPECT_EQ(r.out.find("(corpus)"), std::string::npos) << r.out;
}

TEST_F(CliStatsTest, OptionsThatDoNotFitAreUsageErrors) {
  const std::string f = dir_.Write("f.txt", "x\n");
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--json", "x", f},
           {"--parts", "3", "x", f},
           {"--stats", "-c", "x", f},
           {"--stats", "--parts", "0", "x", f},
           {"--stats", "--parts", "-2", "x", f},
           {"--stats", "--parts", "3x", "x", f},
           {"--stats", "--parts=", "x", f},
           {"--stats", "--parts", "99999999999999999999", "x", f},
           {"--stats=1", "x", f},
       }) {
    Output r = Stats(bad);
    EXPECT_EQ(r.status, 2) << bad[0] << " " << bad[1];
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Usage: tamsel-grep"), std::string::npos) << r.err;
  }
  Output r = Stats({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* word : {"--stats", "--parts", "--json", "DPnorm", "Juilland_D", "ARF", "NA"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace tamsel
