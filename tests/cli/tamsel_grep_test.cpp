// Runs the tamsel-grep binary and checks its output, messages and exit
// status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;
using test::TempDir;
using Result = test::CliResult;

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef TAMSEL_GREP_EXE
    GTEST_SKIP() << "tamsel-grep is not built";
#endif
  }

  using Streams = test::CliStreams;

  // Runs tamsel-grep with the arguments (and the bytes on standard input).
  Result Run(const std::vector<std::string>& args, const std::string& input = "",
             const Streams& streams = {}) {
    return test::RunTamselGrep(io_, args, input, test::CliInput::File, streams);
  }

  TempDir io_;   // standard streams of the runs
  TempDir dir_;  // fixtures
};

// A code page 932 file from UTF-8 text.
std::string Sjis(const TempDir& dir, const std::string& name, const std::string& utf8) {
  return dir.Write(name, J(utf8));
}

TEST_F(CliTest, PrintsMatchingLinesInUtf8WithTheirNumbers) {
  std::string f = Sjis(dir_, "a.txt", "abc\r\n日本語の文\nxyz 日本\n\n日本語\n");
  Result r = Run({"日本語", f});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "2:日本語の文\n5:日本語\n");
  EXPECT_EQ(r.err, "");

  r = Run({"^$", f});
  EXPECT_EQ(r.out, "4:\n");
  r = Run({"q", f});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, SeveralFilesArePrefixedAndSearchedInOrder) {
  std::string a = Sjis(dir_, "a.txt", "x1\ny\nx3\n");
  std::string b = Sjis(dir_, "b.txt", "nothing\n");
  std::string c = Sjis(dir_, "c.txt", "漢x\n");
  Result r = Run({"x", a, b, c});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, a + ":1:x1\n" + a + ":3:x3\n" + c + ":1:漢x\n");

  r = Run({"-c", "x", a, b, c});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, a + ":2\n" + b + ":0\n" + c + ":1\n");
  r = Run({"x", a, "--count"});
  EXPECT_EQ(r.out, "2\n");
  r = Run({"-c", "x", b});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "0\n");
}

TEST_F(CliTest, RawTakesAndPrintsCodePage932Bytes) {
  // 0x85 0x40 is not a code page 932 character: U+FFFD unless --raw.
  std::string f = dir_.Write("r.txt", J("表示") + "\x85\x40\n" + J("無関係") + "\n");
  Result r = Run({"--raw", J("表"), f});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1:" + J("表示") + "\x85\x40\n");
  r = Run({"表", f});
  EXPECT_EQ(r.out, "1:表示\xEF\xBF\xBD\n");
  // The UTF-8 bytes of the pattern, taken raw, are not the file's text.
  r = Run({"--raw", "表", f});
  EXPECT_EQ(r.status, 1);
}

// The caret stands under the character at fault, or just past the end when
// the pattern ended too soon; a long pattern is shown as about a line around
// it; an error is reported in the pattern as written, before any expansion.
TEST_F(CliTest, PatternErrorShowsTheMessageAndACaret) {
  std::string f = Sjis(dir_, "a.txt", "a\n");
  const std::string longLine = std::string(100, 'a') + ")" + std::string(100, 'b');
  const std::string patterns = dir_.Write("p.txt", "ok\n" + longLine + "\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"a(b", f}, "tamsel-grep: 右(閉じ)括弧が必要です\n  a(b\n     ^\n"},
      // Full-width characters take two columns each.
      {{"日本(語", f}, "tamsel-grep: 右(閉じ)括弧が必要です\n  日本(語\n         ^\n"},
      {{"ab[", f}, "tamsel-grep: 右ブラケット\"]\"が必要です\n  ab[\n     ^\n"},
      {{"--", "\\", f}, "tamsel-grep: \"\\\"の次には文字が必要です。\n  \\\n   ^\n"},
      {{"a)", f}, "tamsel-grep: 正規表現に余分な文字があります\n  a)\n   ^\n"},
      {{"日*)x", f}, "tamsel-grep: 正規表現に余分な文字があります\n  日*)x\n     ^\n"},
      {{"a**", f}, "tamsel-grep: 普通の文字、または左括弧\"(\"が必要です\n  a**\n    ^\n"},
      {{"[z-a]", f}, "tamsel-grep: 不正なキャラクタ範囲です\n  [z-a]\n   ^\n"},
      {{"a\\xg", f}, "tamsel-grep: 不正な１６進数コード表記です。\n  a\\xg\n     ^\n"},
      {{"--fuzzy", "ab(", f}, "tamsel-grep: 右(閉じ)括弧が必要です\n  ab(\n     ^\n"},
      {{"-f", patterns, f},
       "tamsel-grep: " + patterns + ":2: 正規表現に余分な文字があります\n  ..." +
           std::string(36, 'a') + ")" + std::string(35, 'b') + "...\n" +
           std::string(2 + 3 + 36, ' ') + "^\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Result r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(CliTest, PatternThatCodePage932CannotHoldIsAnError) {
  std::string f = Sjis(dir_, "a.txt", "a?\n");
  Result r = Run({"a😀", f});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tamsel-grep: パターン: 文字コード932で表せない文字です: U+1F600 (2文字目)\n");
  // Bytes that are not UTF-8 are that, not a character code page 932 lacks.
  for (const auto& [typed, where] : std::vector<std::pair<std::string, std::string>>{
           {"a\xff", "0xFF (2バイト目)"}, {"a\xc0\xaf", "0xC0 (2バイト目)"}}) {
    r = Run({typed, f});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tamsel-grep: パターン: UTF-8として読めないバイトです: " + where + "\n");
  }
}

// A typed character finds every code page 932 code of it; a look-alike is
// the code it converts to, as a literal; --raw takes codes as they are.
TEST_F(CliTest, TypedCharactersFindEveryCodeAndStayLiterals) {
  const std::string f =
      dir_.Write("d.txt", "\x81\xE0\n\x87\x90\nx\\.y\nx.y\n\xED\x40\n\xFA\x5C\na~b\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"≒", f}, "1:≒\n2:≒\n"},
      {{"^[^≒]$", f}, "5:纊\n6:纊\n"},
      {{"纊", f}, "5:纊\n6:纊\n"},
      {{"x¥.y", f}, "3:x\\.y\n"},
      {{"¥", f}, "3:x\\.y\n"},
      {{"a‾b", f}, "7:a~b\n"},
      {{"--raw", "\x87\x90", f}, "2:\x87\x90\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Result r = Run(c.args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(CliTest, UnreadableFilesAreReportedAndTheRunGoesOn) {
  std::string a = Sjis(dir_, "a.txt", "hit\n");
  std::string missing = (dir_.path() / "missing.txt").string();
  std::string sub = (dir_.path() / "sub").string();
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  std::string empty = dir_.Write("empty.txt", "");
  Result r = Run({"hit", missing, sub, empty, a});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, a + ":1:hit\n");
  EXPECT_EQ(r.err, "tamsel-grep: " + missing + ": No such file or directory\n" +
                       "tamsel-grep: " + sub + ": Is a directory\n");
  r = Run({"hit", empty});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, OptionsFollowGrepHabits) {
  std::string f = Sjis(dir_, "a.txt", "-x\nx\n--\n");
  Result r = Run({"-e", "-x", f});
  EXPECT_EQ(r.out, "1:-x\n");
  r = Run({"-e-x", f});
  EXPECT_EQ(r.out, "1:-x\n");
  r = Run({"--regexp=-x", f});
  EXPECT_EQ(r.out, "1:-x\n");
  r = Run({"-ce", "x", f});
  EXPECT_EQ(r.out, "2\n");
  r = Run({"--", "--", f});
  EXPECT_EQ(r.out, "3:--\n");
  r = Run({"x", f, "-c"});  // an option after the operands
  EXPECT_EQ(r.out, "2\n");
  r = Run({"x", "-"}, "ax\nb\n");
  EXPECT_EQ(r.out, "1:ax\n");

  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{},
                                             {"--nope", "x", f},
                                             {"-e"},
                                             {"--synonyms"},
                                             {"--raw=1", "x", f},
                                             {"--encoding=latin1", "x", f},
                                             {"-m", "many", "x", f},
                                             {"-A", "-1", "x", f},
                                             {"-j", "0", "x", f},
                                             {"--color=sometimes", "x", f},
                                             {"--stats", "-l", "x", f}}) {
    r = Run(bad);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Usage: tamsel-grep"), std::string::npos) << r.err;
  }
  r = Run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage: tamsel-grep"), std::string::npos);
  for (const char* word :
       {"--raw", "-c", "--fuzzy", "--synonyms", "-e", "-f", "--file", "--encoding", "--",
        "Exit status"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
}

// UTF-8 and UTF-16 files are searched like code page 932 ones, with the same
// line numbers; lines are printed as a UTF-8 file holds them (also the
// characters code page 932 lacks, which are searched as 〓 and counted in a
// message), converted from UTF-16, or as the file's bytes with --raw.
TEST_F(CliTest, FilesInUtf8AndUtf16) {
  const std::string text = "abc\r\n日本語の文\n😀と日本語\r\n\n日本\n";
  const std::string u8 = dir_.Write("u8.txt", text);
  const std::string u16 = dir_.Write("u16.txt", test::Utf16("\uFEFF" + text, true));
  const std::string u16plain = dir_.Write("u16plain.txt", test::Utf16(text, false));
  const std::string sjis = Sjis(dir_, "s.txt", "abc\r\n日本語の文\n〓と日本語\r\n\n日本\n");
  const std::string note =
      ": 1 character of this file cannot be shown in code page 932 (the first on line 3); it "
      "reads as 〓\n";
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{"日本語", u8}, "2:日本語の文\n3:😀と日本語\n", "tamsel-grep: " + u8 + note},
      {{"日本語", u16}, "2:日本語の文\n3:😀と日本語\n", "tamsel-grep: " + u16 + note},
      {{"--encoding", "utf-16le", "〓", u16plain}, "3:😀と日本語\n", "tamsel-grep: " + u16plain + note},
      {{"-c", "^", u8, u16, sjis}, u8 + ":5\n" + u16 + ":5\n" + sjis + ":5\n",
       "tamsel-grep: " + u8 + note + "tamsel-grep: " + u16 + note},
      {{"--raw", test::J("^日本$"), u16}, "5:" + test::Utf16("日本", true) + "\n",
       "tamsel-grep: " + u16 + note},
      {{"--encoding=cp932", "-c", "日本語", u8}, "0\n", ""},  // UTF-8 bytes read as code page 932
      // A match's part of the line, found in code page 932, printed from the file's own bytes.
      {{"-o", ".と日", u8, u16}, u8 + ":3:😀と日\n" + u16 + ":3:😀と日\n",
       "tamsel-grep: " + u8 + note + "tamsel-grep: " + u16 + note},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.status, c.out == "0\n" ? 1 : 0) << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
  }

  // From a pipe, too.
  Result r = test::RunTamselGrep(io_, {"-e", "の文", "-"}, text, test::CliInput::Pipe);
  EXPECT_EQ(r.out, "2:日本語の文\n");

  // A file whose first few characters read as UTF-8 and then do not: code
  // page 932 (a few such characters are chance), without a word.
  const std::string mixed = dir_.Write("mixed.txt", "日本語\n" + test::J("日本語\n"));
  r = Run({"-c", "日本語", mixed});
  EXPECT_EQ(r.out, "1\n");
  EXPECT_EQ(r.err, "");

  // Given UTF-8, the same file is an error at that byte, after the lines
  // before it; the other files are still searched.
  r = Run({"--encoding=utf-8", "日本語", mixed, u8});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, mixed + ":1:日本語\n" + u8 + ":2:日本語の文\n" + u8 + ":3:😀と日本語\n");
  EXPECT_EQ(r.err, "tamsel-grep: " + mixed +
                       ": UTF-8として読めないバイトがあります: 0x93 (11バイト目)"
                       "（別のエンコーディングのファイルなら --encoding で指定できます）\ntamsel-grep: " + u8 + note);
}

TEST_F(CliTest, DictionariesWidenThePattern) {
  std::string f = Sjis(dir_, "d.txt", "ＡＢＣ\nabc\nとうきょう\n東京都\n");
  Result r = Run({"--fuzzy", "abc", f});
  EXPECT_EQ(r.out, "1:ＡＢＣ\n2:abc\n");
  std::string syn = dir_.Write("syn.txt", "東京,とうきょう\n\n大阪,おおさか\n");
  r = Run({"--synonyms", syn, "東京", f});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "3:とうきょう\n4:東京都\n");
  // With --raw the file is in code page 932, like the pattern.
  std::string rawSyn = Sjis(dir_, "raw.txt", "東京,とうきょう\n");
  r = Run({"--raw", "--synonyms", rawSyn, J("東京"), f});
  EXPECT_EQ(r.out, "3:" + J("とうきょう") + "\n4:" + J("東京都") + "\n");
  r = Run({"--synonyms=" + (dir_.path() / "none.txt").string(), "x", f});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("none.txt"), std::string::npos);
}

// One group per line, entries separated by commas only; quotes for commas,
// quotes and outer blanks inside an entry; blank and # lines ignored; an
// error names the file and the line.
TEST_F(CliTest, SynonymsFileFormat) {
  const std::string f = Sjis(dir_, "d.txt",
                             "the hard disk\nan HDD\nhard\n1,000 yen\nthousand\n"
                             "say \"hi\"\nhello\n#tag\nhashtag\n x \n");
  const std::string syn = dir_.Write("syn.txt",
                                     "\xEF\xBB\xBFhard disk , HDD\n"
                                     "  # a comment, not a group\n"
                                     "\n"
                                     "   \n"
                                     "\"1,000\",thousand,,\n"
                                     "\"say \"\"hi\"\"\" ,hello\n"
                                     "\"#tag\",hashtag\r\n"
                                     "\" x \",nothing\n");
  struct Case {
    std::string pattern;
    std::string out;
  } cases[] = {
      {"hard disk", "1:the hard disk\n2:an HDD\n"},
      {"HDD", "1:the hard disk\n2:an HDD\n"},
      {"1,000", "4:1,000 yen\n5:thousand\n"},
      {"hello", "6:say \"hi\"\n7:hello\n"},
      {"hashtag", "8:#tag\n9:hashtag\n"},
      {"nothing", "10: x \n"},
      {"comment", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    Result r = Run({"--synonyms", syn, c.pattern, f});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
  }

  struct Bad {
    std::string content;
    bool raw;
    std::string err;  // after "NAME:LINE: "
  } bad[] = {
      {"a,b\n\"c,d\n", false, "2: a quoted entry has no closing quote"},
      {"a,\"b\"c\n", false, "1: text after the closing quote of an entry (a comma must follow)"},
      {"# x\na,\xff\n", false, "2: UTF-8として読めないバイトです: 0xFF (3バイト目)"},
      {"a,b\nc\x82\n", true, "2: 不正な２バイト文字コードです。"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.content);
    const std::string path = dir_.Write("bad.txt", b.content);
    std::vector<std::string> args = {"--synonyms", path, "x", f};
    if (b.raw) args.insert(args.begin(), "--raw");
    Result r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tamsel-grep: " + path + ":" + b.err + "\n");
  }
}

// -f FILE: one pattern per line, any of them matching; with -e as well;
// anchors keep their meaning in each; errors name the file and the line.
// A pattern of more than an argument's 128 KiB comes in this way.
TEST_F(CliTest, PatternsFromAFile) {
  const std::string f = Sjis(dir_, "d.txt", "apple\nbanana\ncherry\ndate\n日本\nfig\n");
  const std::string pats = dir_.Write("p.txt", "^b\r\n\nrr\ne$\n日本\n");
  Result r = Run({"-f", pats, f});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1:apple\n2:banana\n3:cherry\n4:date\n5:日本\n");
  r = Run({"-e", "fig", "-f", pats, f, "-c"});
  EXPECT_EQ(r.out, "6\n");
  r = Run({"--file=" + dir_.Write("none.txt", ""), f});  // no pattern: nothing matches
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  r = Run({"-f", "-", f}, "^c\nfig\n");
  EXPECT_EQ(r.out, "3:cherry\n6:fig\n");
  // A byte-order mark before the first pattern is skipped.
  r = Run({"-f", dir_.Write("bom.txt", "\xEF\xBB\xBF^c\nfig\n"), f});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "3:cherry\n6:fig\n");

  std::string huge = "[";
  while (huge.size() < 200 * 1024) huge += "あいうえおかきくけこ";
  huge += "]本";
  r = Run({"-f", dir_.Write("huge.txt", huge + "\n"), f});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");  // 日 is not in the set
  r = Run({"-f", dir_.Write("huge2.txt", huge.substr(0, huge.size() - 4) + "日]本\n"), f});
  EXPECT_EQ(r.out, "5:日本\n");

  const std::string bad = dir_.Write("bad.txt", "ok\na\xff\n");
  r = Run({"-f", bad, f});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tamsel-grep: " + bad + ":2: UTF-8として読めないバイトです: 0xFF (2バイト目)\n");
  const std::string missing = (dir_.path() / "missing.txt").string();
  r = Run({"-f", missing, f});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tamsel-grep: " + missing + ": No such file or directory\n");
}

// Long literals and long lists of words compile, whatever their length; a
// pattern whose automaton outgrows a bound is refused naming the bound, and
// placed: FILE:LINE for a line of a -f file, a caret under the character
// where the automaton outgrew it.
TEST_F(CliTest, LongPatternsAndTheirLimits) {
  // A literal of 20 000 kana, found on the line that holds it.
  std::string literal;
  uint32_t seed = 11;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  const std::string kana[] = {"あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ"};
  for (int i = 0; i < 20000; ++i) literal += kana[next(10)];
  const std::string text = Sjis(dir_, "t.txt", "x\n前" + literal + "後\n" + literal.substr(3) + "\n");
  Result r = Run({"-f", dir_.Write("lit.txt", literal + "\n"), "-c", text});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "1\n");

  // 20 000 words, one per line: the lines holding any of them.
  std::vector<std::string> words;
  std::string list;
  for (int w = 0; w < 20000; ++w) {
    std::string word;
    for (uint32_t c = 0, n = 4 + next(4); c < n; ++c) word += kana[next(10)];
    words.push_back(word);
    list += word + "\n";
  }
  std::string lines, expected;
  for (int l = 1; l <= 300; ++l) {
    std::string line;
    for (uint32_t c = 0, n = next(9); c < n; ++c) line += kana[next(10)];
    lines += line + "\n";
    for (const std::string& w : words) {
      if (line.find(w) != std::string::npos) {
        expected += std::to_string(l) + ":" + line + "\n";
        break;
      }
    }
  }
  r = Run({"-f", dir_.Write("words.txt", list), Sjis(dir_, "lines.txt", lines)});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected);
  EXPECT_NE(expected, "");
  EXPECT_LT(expected.size(), lines.size());

  // "the 18th character from the end is a" needs 2^17 states: refused at
  // the copy of "(a|b)" where the states passed their bound.
  std::string many = "(a|b)*a";
  for (int i = 0; i < 20; ++i) many += "(a|b)";
  const std::string bound = "正規表現が複雑すぎます（DFAの状態数が上限の";
  const std::string pf = dir_.Write("p.txt", "x\ny\n" + many + "\nz\n");
  r = Run({"-f", pf, text});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("tamsel-grep: " + pf + ":3: " + bound, 0), 0u) << r.err;
  // The caret stands far into the pattern, so the excerpt is cut before it.
  EXPECT_NE(r.err.find("\n  ...)(a|b)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("^\n"), std::string::npos) << r.err;
  r = Run({many, text});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("tamsel-grep: " + bound, 0), 0u) << r.err;

  // A word whose synonyms are thousands of words, repeated twice over: the
  // automaton's work passes its bound, refused as it grows.
  std::string group = "z,q";
  for (int w = 0; w < 10000; ++w) {
    group += ",";
    for (uint32_t c = 0, n = 1 + next(5); c < n; ++c) group += static_cast<char>('a' + next(26));
  }
  r = Run({"--synonyms", dir_.Write("syn.txt", group + "\n"), "z*q*", text});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("tamsel-grep: 正規表現が複雑すぎます（", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("を超えます）"), std::string::npos) << r.err;
}

// The standard input is "(standard input)" in the output and in messages.
TEST_F(CliTest, StandardInputIsNamedSo) {
  const std::string f = Sjis(dir_, "a.txt", "x\n");
  Result r = Run({"x", "-", f}, "ax\n");
  EXPECT_EQ(r.out, "(standard input):1:ax\n" + f + ":1:x\n");
  const std::string sub = (dir_.path() / "sub").string();
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  r = Run({"x", "-", f}, "", {sub, "", ""});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, f + ":1:x\n");
  EXPECT_EQ(r.err, "tamsel-grep: (standard input): Is a directory\n");
  // A closed standard input is said to be so, for a FILE and for -f.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"x", "-", f}, {"-f", "-", f}}) {
    r = Run(args, "", {"", "", "exec 0<&-"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tamsel-grep: (standard input): Bad file descriptor\n") << args[0];
  }
}

// A write error ends the run at once with status 2: the missing file after
// the first is never reached.
TEST_F(CliTest, WriteErrorEndsTheRunAtOnce) {
  std::string many;
  for (int i = 0; i < 40000; ++i) many += "a matching line\n";
  const std::string f = dir_.Write("many.txt", many);
  const std::string missing = (dir_.path() / "missing.txt").string();
  Result r = Run({"match", f, missing}, "", {"", "/dev/full", ""});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tamsel-grep: write error: No space left on device\n");
}

// A file whose one line cannot be held in memory (here /dev/zero, an endless
// line of NULs, under a 512 MiB address-space limit) is reported in words and
// the run goes on with the next file. Not under AddressSanitizer, whose
// shadow memory needs more address space than any such limit leaves.
TEST_F(CliTest, OutOfMemoryOnOneFileIsReportedAndTheRunGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs an address-space limit, which AddressSanitizer cannot run under";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "needs an address-space limit, which AddressSanitizer cannot run under";
#endif
#endif
  const std::string f = Sjis(dir_, "a.txt", "x\n");
  Result r = Run({"x", "/dev/zero", f}, "", {"", "", "ulimit -v 524288"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, f + ":1:x\n");
  EXPECT_EQ(r.err,
            "tamsel-grep: /dev/zero: not enough memory to search it (a line, or a match across "
            "lines, too long to hold)\n");
}

TEST_F(CliTest, LargeOutputIsComplete) {
  std::string content;
  std::string expected;
  for (int i = 1; i <= 60000; ++i) {
    std::string line = (i % 2 ? "行" : "line ") + std::to_string(i);
    content += line + "\n";
    if (std::string("124578").find(line.back()) != std::string::npos) {
      expected += std::to_string(i) + ":" + line + "\n";
    }
  }
  std::string f = Sjis(dir_, "big.txt", content);
  Result r = Run({"[124578]$", f});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.size(), expected.size());
  EXPECT_TRUE(r.out == expected);
}

}  // namespace
}  // namespace tamsel
