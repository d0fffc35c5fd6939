// tamsel-grep's grep options against the behaviour GNU grep documents: each
// case runs the built binary in a small fixture folder and compares the
// output and the exit status exactly. And the parallel search: the output of
// several threads is byte for byte that of one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;
using test::TempDir;
using Result = test::CliResult;

struct TCase {
  std::vector<std::string> args;
  std::string out;
  int status;
  std::string input = "";  // standard input
};

class GrepOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef TAMSEL_GREP_EXE
    GTEST_SKIP() << "tamsel-grep is not built";
#endif
  }

  // Runs tamsel-grep inside the fixture folder (names in the output are then
  // relative), after the shell command Env ("export X=y") if any.
  Result RunIn(const std::vector<std::string>& args, const std::string& input = "",
               const std::string& env = "") {
    std::string first = "cd '" + dir_.path().string() + "'";
    if (!env.empty()) first += " && " + env;
    return test::RunTamselGrep(io_, args, input, test::CliInput::File, {"", "", first});
  }

  void Write(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories((dir_.path() / name).parent_path());
    dir_.Write(name, bytes);
  }

  // Runs each case in the fixture folder; its output and status must be
  // exactly those given.
  void RunCases(const std::vector<TCase>& cases) {
    for (const TCase& c : cases) {
      std::string shown;
      for (const std::string& a : c.args) shown += a + " ";
      const Result r = RunIn(c.args, c.input);
      EXPECT_EQ(r.out, c.out) << shown;
      EXPECT_EQ(r.status, c.status) << shown << r.err;
    }
  }

  TempDir io_;
  TempDir dir_;
};

// The outputs below are those GNU grep gives for the same options on these
// files, line numbers on (the default here, -n in grep).
TEST_F(GrepOptionsTest, OutputOptionsAsGrepDocumentsThem) {
  Write("a.txt", "a1\nb\nc\na2\nx\ny\nz\na3\n");
  Write("b.txt", "q\na4\n");
  Write("c.txt", "none\n");
  Write("o.txt", "baaxa\nplain\n");
  Write("j.txt", J("東京の日本語と日本人\nなし\n"));
  const std::vector<TCase> cases = {
      // Line numbers and file names.
      {{"a1", "a.txt"}, "1:a1\n", 0},
      {{"-n", "a1", "a.txt"}, "1:a1\n", 0},
      {{"--no-line-number", "a1", "a.txt"}, "a1\n", 0},
      {{"-H", "a1", "a.txt"}, "a.txt:1:a1\n", 0},
      {{"-H", "--no-line-number", "a1", "a.txt"}, "a.txt:a1\n", 0},
      {{"a", "a.txt", "b.txt"}, "a.txt:1:a1\na.txt:4:a2\na.txt:8:a3\nb.txt:2:a4\n", 0},
      {{"-h", "a", "a.txt", "b.txt"}, "1:a1\n4:a2\n8:a3\n2:a4\n", 0},
      {{"zzz", "a.txt"}, "", 1},
      // Several -e: a line matches when any of them does.
      {{"-e", "a1", "-e", "q", "a.txt", "b.txt"}, "a.txt:1:a1\nb.txt:1:q\n", 0},
      // Counts, names, quiet; -l and -L win over -c, the last of them counts.
      {{"-c", "a", "a.txt", "b.txt", "c.txt"}, "a.txt:3\nb.txt:1\nc.txt:0\n", 0},
      {{"-c", "-h", "a", "a.txt", "c.txt"}, "3\n0\n", 0},
      {{"-c", "zzz", "c.txt"}, "0\n", 1},
      {{"-l", "a", "a.txt", "b.txt", "c.txt"}, "a.txt\nb.txt\n", 0},
      {{"-l", "a", "a.txt"}, "a.txt\n", 0},
      {{"-L", "a", "a.txt", "b.txt", "c.txt"}, "c.txt\n", 0},
      {{"-L", "zzz", "c.txt"}, "c.txt\n", 1},
      {{"-L", "none", "c.txt"}, "", 0},
      {{"-c", "-l", "a", "a.txt", "c.txt"}, "a.txt\n", 0},
      {{"-l", "-L", "a", "a.txt", "c.txt"}, "c.txt\n", 0},
      {{"-L", "-l", "a", "a.txt", "c.txt"}, "a.txt\n", 0},
      {{"-q", "a", "a.txt", "c.txt"}, "", 0},
      {{"-q", "-c", "a", "a.txt"}, "", 0},
      {{"--silent", "zzz", "a.txt"}, "", 1},
      // -m: stop after NUM selected lines; the context after the last one
      // is still printed, matching lines in it as context.
      {{"-m", "2", "a", "a.txt"}, "1:a1\n4:a2\n", 0},
      {{"-m1", "-c", "a", "a.txt"}, "1\n", 0},
      {{"--max-count=0", "a", "a.txt"}, "", 1},
      {{"-m1", "-A2", "[ab]", "a.txt"}, "1:a1\n2-b\n3-c\n", 0},
      // Context: '-' for context lines, "--" between groups that do not
      // touch, also across files and with -A0.
      {{"-A1", "a", "a.txt", "b.txt"},
       "a.txt:1:a1\na.txt-2-b\n--\na.txt:4:a2\na.txt-5-x\n--\na.txt:8:a3\n--\nb.txt:2:a4\n", 0},
      {{"-B1", "x", "a.txt"}, "4-a2\n5:x\n", 0},
      {{"-C1", "y", "a.txt"}, "5-x\n6:y\n7-z\n", 0},
      {{"--context=1", "--no-line-number", "y", "a.txt"}, "x\ny\nz\n", 0},
      {{"-A1", "[xy]", "a.txt"}, "5:x\n6:y\n7-z\n", 0},
      {{"-A0", "a", "a.txt"}, "1:a1\n--\n4:a2\n--\n8:a3\n", 0},
      {{"-C5", "-A0", "y", "a.txt"}, "1-a1\n2-b\n3-c\n4-a2\n5-x\n6:y\n", 0},
      {{"-A", "0", "-C", "5", "y", "a.txt"}, "1-a1\n2-b\n3-c\n4-a2\n5-x\n6:y\n", 0},
      {{"-B9", "b", "a.txt"}, "1-a1\n2:b\n", 0},
      {{"-A9", "z", "a.txt"}, "7:z\n8-a3\n", 0},
      // -o: every match of a line, leftmost-longest, on a line of its own; an
      // empty match prints nothing; "^" only at the line's start.
      {{"-o", "a.", "a.txt"}, "1:a1\n4:a2\n8:a3\n", 0},
      {{"-o", "a*", "o.txt"}, "1:aa\n1:a\n2:a\n", 0},
      {{"-o", "^.a|a", "o.txt"}, "1:ba\n1:a\n1:a\n2:a\n", 0},
      {{"-o", "$", "a.txt", "-m1"}, "", 0},
      {{"-o", "-A1", "a", "a.txt"}, "1:a\n--\n4:a\n--\n8:a\n", 0},
      {{"-o", "-H", "日本.", "j.txt"}, "j.txt:1:日本語\nj.txt:1:日本人\n", 0},
      {{"-o", "-c", "a", "a.txt"}, "3\n", 0},
      // No FILE: the standard input.
      {{"x"}, "1:ax\n", 0, "ax\nb\n"},
      {{"-A1", "a"}, "1:ax\n2-b\n", 0, "ax\nb\n"},
  };
  RunCases(cases);
}

TEST_F(GrepOptionsTest, RecursiveSearchAndFileFilters) {
  Write("top.txt", "hit top\n");
  Write("d/b.txt", "hit b\n");
  Write("d/a.log", "hit a\n");
  Write("d/sub/c.txt", "hit c\n");
  Write("d/empty.txt", "");
  Write("other/far.txt", "hit far\n");
  const auto root = dir_.path();
  // A link to a file and one to a directory inside d: -r skips them, -R
  // follows them; "up" leads back to d, a loop that -R reports.
  std::filesystem::create_symlink(root / "other" / "far.txt", root / "d" / "link.txt");
  std::filesystem::create_symlink(root / "other", root / "d" / "linkdir");
  std::filesystem::create_symlink(root / "d", root / "d" / "sub" / "up");
  // A FIFO found inside is skipped: reading it would block.
  ASSERT_EQ(::mkfifo((root / "d" / "fifo").c_str(), 0644), 0);

  const std::vector<TCase> cases = {
      {{"-r", "hit", "d"}, "d/a.log:1:hit a\nd/b.txt:1:hit b\nd/sub/c.txt:1:hit c\n", 0},
      {{"--recursive", "-h", "--no-line-number", "hit", "d"}, "hit a\nhit b\nhit c\n", 0},
      {{"-r", "hit", "d/sub/c.txt"}, "1:hit c\n", 0},
      {{"-r", "hit", "d/link.txt"}, "1:hit far\n", 0},
      {{"-r", "hit", "d/linkdir"}, "d/linkdir/far.txt:1:hit far\n", 0},
      {{"-r", "-c", "hit", "top.txt", "d/sub"}, "top.txt:1\nd/sub/c.txt:1\n", 0},
      {{"-r", "-l", "hit"},
       "d/a.log\nd/b.txt\nd/sub/c.txt\nother/far.txt\ntop.txt\n", 0},
      {{"-r", "--include=*.txt", "-l", "hit", "d"}, "d/b.txt\nd/sub/c.txt\n", 0},
      {{"-r", "--exclude=*.txt", "-l", "hit", "d"}, "d/a.log\n", 0},
      {{"-r", "--exclude=*.txt", "--include=b*", "-l", "hit", "d"}, "d/a.log\nd/b.txt\n", 0},
      {{"-r", "--include=b*", "--exclude=*.txt", "-l", "hit", "d"}, "", 1},
      {{"--exclude=*.txt", "hit", "top.txt", "d/a.log"}, "d/a.log:1:hit a\n", 0},
      {{"--exclude=d", "hit", "d/b.txt"}, "1:hit b\n", 0},
      {{"--include=*.log", "hit", "top.txt"}, "", 1},
      {{"-r", "-L", "hit", "d"}, "d/empty.txt\n", 0},
  };
  RunCases(cases);

  // -R follows the links and reports the loop without failing the run.
  Result r = RunIn({"-R", "-l", "hit", "d"});
  EXPECT_EQ(r.out,
            "d/a.log\nd/b.txt\nd/link.txt\nd/linkdir/far.txt\nd/sub/c.txt\n");
  EXPECT_EQ(r.err, "tamsel-grep: d/sub/up: warning: recursive directory loop\n");
  EXPECT_EQ(r.status, 0);
  // A directory without -r is an error, as in grep; the rest is searched.
  r = RunIn({"hit", "d", "top.txt"});
  EXPECT_EQ(r.out, "top.txt:1:hit top\n");
  EXPECT_EQ(r.err, "tamsel-grep: d: Is a directory\n");
  EXPECT_EQ(r.status, 2);
  // A directory that cannot be read is reported in its place.
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod((root / "d" / "sub").c_str(), 0), 0);
    r = RunIn({"-r", "-l", "hit", "d"});
    ::chmod((root / "d" / "sub").c_str(), 0755);
    EXPECT_EQ(r.out, "d/a.log\nd/b.txt\n");
    EXPECT_EQ(r.err, "tamsel-grep: d/sub: Permission denied\n");
    EXPECT_EQ(r.status, 2);
  }
}

// More of grep's options, with the outputs GNU grep gives for them: fixed
// strings, whole lines, -NUM, NUL after names, silenced file errors, skipped
// directories, and long options shortened to a prefix.
TEST_F(GrepOptionsTest, MoreOfGrepsOptions) {
  Write("a.txt", "a.b\na-b\n[a.b]\nx\ny\nz\n");
  Write("b.txt", "a.b\n");
  Write("d/keep/k.txt", "a.b\n");
  Write("d/skip/s.txt", "a.b\n");
  Write("d/skip2/t.txt", "a.b\n");
  const std::string nul(1, '\0');
  const std::vector<TCase> cases = {
      {{"-F", "a.b", "a.txt"}, "1:a.b\n3:[a.b]\n", 0},
      {{"--fixed-strings", "[a.b]", "a.txt"}, "3:[a.b]\n", 0},
      {{"-F", "-e", "x", "-e", "^a", "a.txt"}, "4:x\n", 0},
      {{"-F", "\\", "a.txt"}, "", 1},
      {{"-x", "a.b", "a.txt"}, "1:a.b\n2:a-b\n", 0},
      {{"-x", "-e", "x", "-e", "y|z", "a.txt"}, "4:x\n5:y\n6:z\n", 0},
      {{"-xF", "a.b", "a.txt"}, "1:a.b\n", 0},
      {{"--line-regexp", "b", "a.txt"}, "", 1},
      // -NUM is -C NUM; digits of one argument make one number.
      {{"-1", "x", "a.txt"}, "3-[a.b]\n4:x\n5-y\n", 0},
      {{"-10", "z", "a.txt"}, "1-a.b\n2-a-b\n3-[a.b]\n4-x\n5-y\n6:z\n", 0},
      {{"-c1", "x", "a.txt"}, "1\n", 0},
      // -Z: a NUL instead of the separator after a name, or of the line end.
      {{"-Z", "-H", "x", "a.txt"}, "a.txt" + nul + "4:x\n", 0},
      {{"-lZ", "a", "a.txt", "b.txt"}, "a.txt" + nul + "b.txt" + nul, 0},
      {{"-cZ", "y", "a.txt", "b.txt"}, "a.txt" + nul + "1\nb.txt" + nul + "0\n", 0},
      {{"--null", "-L", "y", "a.txt", "b.txt"}, "b.txt" + nul, 0},
      // -s: the exit status still tells of the missing file.
      {{"-s", "x", "missing.txt", "a.txt"}, "a.txt:4:x\n", 2},
      {{"-r", "--exclude-dir=skip*", "-l", "a", "d"}, "d/keep/k.txt\n", 0},
      {{"-r", "--exclude-dir=skip", "--exclude-dir=keep", "-l", "a", "d"}, "d/skip2/t.txt\n", 0},
      // -v: the lines no pattern matches, also for -c, -l, -L, -q and -m.
      {{"-v", "a", "a.txt"}, "4:x\n5:y\n6:z\n", 0},
      {{"-v", "-e", "a", "-e", "y", "a.txt"}, "4:x\n6:z\n", 0},
      {{"-vc", "a", "a.txt", "b.txt"}, "a.txt:3\nb.txt:0\n", 0},
      {{"-vl", "a", "a.txt", "b.txt"}, "a.txt\n", 0},
      {{"-vL", "a", "a.txt", "b.txt"}, "b.txt\n", 0},
      {{"-vq", ".", "b.txt"}, "", 1},
      {{"-v", "-m2", "-c", "q", "a.txt"}, "2\n", 0},
      {{"-v", "-A1", "^[a[]", "a.txt"}, "4:x\n5:y\n6:z\n", 0},
      {{"-v", "-B1", "^[ayz]", "a.txt"}, "2-a-b\n3:[a.b]\n4:x\n", 0},
      {{"-v", "-o", "x", "a.txt"}, "", 0},
      {{"--invert", "x"}, "2:b\n", 0, "ax\nb\n"},
      // -i: Latin letters in either case, full-width ones too.
      {{"-i", "A.B"}, "1:a.b\n2:A-B\n", 0, "a.b\nA-B\nab\n"},
      {{"-i", "-o", "[b-c]+"}, "1:Bc\n1:b\n", 0, "aBc-b\n"},
      {{"-i", "ｂｅｅ"}, "1:ＢＥＥ\n2:ｂＥｅ\n", 0, "ＢＥＥ\nｂＥｅ\nbee\n"},
      {{"-i", "[^a-z]"}, "2:A1\n", 0, "aB\nA1\n"},
      {{"-i", "--no-ignore-case", "A"}, "2:A\n", 0, "a\nA\n"},
      // -w: no word character (kana and kanji count) right before or after.
      {{"-w", "foo"}, "1:foo bar\n4:(foo)\n", 0, "foo bar\nfoobar\nbar_foo\n(foo)\n"},
      {{"-w", "-o", "fo*"}, "1:foo\n2:fo\n", 0, "foo bar\nx-fo-y foo_\n"},
      {{"-w", "本"}, "2:本、日本\n", 0, "日本語の本\n本、日本\n"},
      {{"-w", "-c", "-e", "ab", "-e", "b"}, "1\n", 0, "ab\nabc\n"},
      {{"-wx", "a"}, "2:a\n", 0, "a b\na\n"},
      // -b: offsets in the file's bytes, of lines (context lines too) or,
      // with -o, of matches; a UTF-8 file's own bytes, its mark included.
      {{"-b", "a"}, "1:0:ab\n2:4:xa\n4:10:yya\n", 0, "ab\r\nxa\rq\r\nyya\n"},
      {{"-bo", "a"}, "1:0:a\n2:5:a\n4:12:a\n", 0, "ab\r\nxa\rq\r\nyya\n"},
      {{"-b", "-A1", "--no-line-number", "x"}, "4:xa\n7-q\n", 0, "ab\r\nxa\rq\r\nyya\n"},
      {{"-bo", "a"}, "1:6:a\n2:11:a\n", 0, "\xEF\xBB\xBFあa\nいa\n"},
      {{"-bv", "a"}, "2:3:q\n", 0, "ab\nq\n"},
      // Long options by any prefix that names one of them.
      {{"--coun", "a", "a.txt"}, "3\n", 0},
      {{"--fixed", "--line-r", "a.b", "a.txt"}, "1:a.b\n", 0},
      {{"--no-line", "x", "a.txt"}, "x\n", 0},
      {{"--colo=never", "x", "a.txt"}, "4:x\n", 0},
      {{"--max=1", "a", "a.txt"}, "1:a.b\n", 0},
  };
  RunCases(cases);

  Result r = RunIn({"-s", "x", "missing.txt"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 2);

  // Refused, exit 2, with grep's words and the usage line of --help.
  const Result help = RunIn({"--help"});
  const std::string usage = help.out.substr(0, help.out.find('\n') + 1);
  EXPECT_EQ(usage, "Usage: tamsel-grep [OPTION]... PATTERN [FILE]...\n");
  const std::string tryHelp = usage + "Try 'tamsel-grep --help' for more information.\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"--co", "x", "a.txt"},
       "option '--co' is ambiguous; possibilities: '--count' '--context' '--color' '--collocates'"},
      {{"--no", "x", "a.txt"},
       "option '--no' is ambiguous; possibilities: '--no-line-number' '--no-filename' "
       "'--no-ignore-case' '--no-messages' '--no-cache'"},
      {{"--nope", "x", "a.txt"}, "unrecognized option '--nope'"},
      {{"-k", "x", "a.txt"}, "invalid option -- 'k'"},
      {{"x", "a.txt", "-e"}, "option requires an argument -- 'e'"},
      {{"x", "a.txt", "--file"}, "option '--file' requires an argument"},
      {{"--coun=2", "x", "a.txt"}, "option '--count' doesn't allow an argument"},
  };
  for (const auto& [args, message] : refused) {
    r = RunIn(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(r.err, "tamsel-grep: " + message + "\n" + tryHelp) << args[0];
  }

  for (const char* version : {"--version", "-V", "--vers"}) {
    r = RunIn({version});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("tamsel-grep (Tamsel) ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nLicense: "), std::string::npos) << r.out;
  }
}

// A tree deeper than a file name may be long (PATH_MAX) is searched to its
// bottom, as grep does: its directories and files are opened a piece of the
// name at a time.
TEST_F(GrepOptionsTest, TreeDeeperThanPathMaxIsSearched) {
  const std::string name(100, 'd');
  std::string shown = "deep";
  int fd = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::mkdirat(fd, "deep", 0755), 0);
  for (int level = 0; level <= PATH_MAX / 100 + 2; ++level) {
    const int next = ::openat(fd, level == 0 ? "deep" : name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    if (level > 0) shown += "/" + name;
  }
  const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0644);
  ::close(fd);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, "top\nhit here\n", 13), 13);
  ::close(file);
  shown += "/bottom.txt";
  ASSERT_GT(shown.size(), static_cast<size_t>(PATH_MAX));

  const std::vector<TCase> cases = {
      {{"-r", "hit", "deep"}, shown + ":2:hit here\n", 0},
      {{"-r", "-c", "hit", "deep"}, shown + ":1\n", 0},
      {{"-r", "-b", "-v", "hit", "deep"}, shown + ":1:0:top\n", 0},
  };
  RunCases(cases);
  const Result r = RunIn({"hit", shown});
  EXPECT_EQ(r.out, "2:hit here\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(GrepOptionsTest, ColorsAreGrepsEscapeSequences) {
  Write("a.txt", "a1\nb\nxa1a1\n");
  const std::string fn = "\33[35m\33[Ka.txt\33[m\33[K";
  const std::string colon = "\33[36m\33[K:\33[m\33[K";
  const std::string dash = "\33[36m\33[K-\33[m\33[K";
  auto ln = [](const char* n) { return std::string("\33[32m\33[K") + n + "\33[m\33[K"; };
  const std::string m = "\33[01;31m\33[Ka1\33[m\33[K";
  Result r = RunIn({"--color=always", "-H", "-A1", "a1", "a.txt"});
  EXPECT_EQ(r.out, fn + colon + ln("1") + colon + m + "\n" + fn + dash + ln("2") + dash + "b\n" +
                       fn + colon + ln("3") + colon + "x" + m + m + "\n");
  r = RunIn({"--colour=always", "-A0", "--no-line-number", "a1", "a.txt"});
  EXPECT_EQ(r.out, m + "\n\33[36m\33[K--\33[m\33[K\n" + "x" + m + m + "\n");
  r = RunIn({"--color=always", "-c", "-H", "a1", "a.txt"});
  EXPECT_EQ(r.out, fn + colon + "2\n");
  r = RunIn({"--color=always", "-l", "a1", "a.txt"});
  EXPECT_EQ(r.out, fn + "\n");
  r = RunIn({"--color=always", "-o", "--no-line-number", "a1", "a.txt"});
  EXPECT_EQ(r.out, m + "\n" + m + "\n" + m + "\n");
  // GREP_COLORS changes them; an empty capability leaves its part plain.
  r = RunIn({"--color=always", "-H", "a1", "a.txt"}, "", "export GREP_COLORS='ms=04:fn=:ne'");
  EXPECT_EQ(r.out,
            "a.txt\33[36m:\33[m\33[32m1\33[m\33[36m:\33[m\33[04ma1\33[m\n"
            "a.txt\33[36m:\33[m\33[32m3\33[m\33[36m:\33[mx\33[04ma1\33[m\33[04ma1\33[m\n");
  // auto and never: no colour into a file; the text is then the plain one.
  for (const char* when : {"--color=auto", "--color", "--color=never"}) {
    r = RunIn({when, "a1", "a.txt"});
    EXPECT_EQ(r.out, "1:a1\n3:xa1a1\n") << when;
  }
  // Japanese matches are highlighted whole, in UTF-8.
  Write("j.txt", J("東京の日本語\n"));
  r = RunIn({"--color=always", "--no-line-number", "日本", "j.txt"});
  EXPECT_EQ(r.out, "東京の\33[01;31m\33[K日本\33[m\33[K語\n");
}

// A file with a NUL byte near its start is binary: grep's message instead of
// its lines, counted as any file, printed as text with -a.
TEST_F(GrepOptionsTest, BinaryFilesSayTheyMatch) {
  Write("bin.dat", std::string("head\0a hit\nanother hit\n", 24));
  Write("t.txt", "a hit\n");
  Result r = RunIn({"hit", "bin.dat", "t.txt"});
  EXPECT_EQ(r.out, "t.txt:1:a hit\n");
  EXPECT_EQ(r.err, "tamsel-grep: bin.dat: binary file matches\n");
  EXPECT_EQ(r.status, 0);
  r = RunIn({"-c", "hit", "bin.dat"});
  EXPECT_EQ(r.out, "2\n");
  EXPECT_EQ(r.err, "");
  r = RunIn({"-l", "hit", "bin.dat", "t.txt"});
  EXPECT_EQ(r.out, "bin.dat\nt.txt\n");
  r = RunIn({"-a", "hit", "bin.dat"});
  EXPECT_EQ(r.out, "1:head a hit\n2:another hit\n");  // the NUL reads as a space
  EXPECT_EQ(r.err, "");
  r = RunIn({"zzz", "bin.dat"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
}

TEST_F(GrepOptionsTest, ContextOnAPipeReadsTheInputOnce) {
  std::string in;
  for (int i = 1; i <= 30000; ++i) in += (i % 10000 == 0 ? "hit " : "line ") + std::to_string(i) + "\n";
  const Result r = test::RunTamselGrep(io_, {"-C1", "hit"}, in, test::CliInput::Pipe);
  EXPECT_EQ(r.out,
            "9999-line 9999\n10000:hit 10000\n10001-line 10001\n--\n"
            "19999-line 19999\n20000:hit 20000\n20001-line 20001\n--\n"
            "29999-line 29999\n30000:hit 30000\n");
  EXPECT_EQ(r.status, 0);
}

// Many files, some larger than a fill of the reader (102400 bytes) with
// matches around the fill boundaries, a missing one and an unreadable one in
// between: every option set prints the same bytes, messages and status with
// 2 and 5 threads as with one.
TEST_F(GrepOptionsTest, ParallelOutputEqualsOneThread) {
  std::vector<std::string> files;
  for (int f = 0; f < 24; ++f) {
    std::string text;
    const int lines = f % 4 == 0 ? 12000 : f % 4 == 1 ? 3 : f % 4 == 2 ? 0 : 400;
    for (int i = 1; i <= lines; ++i) {
      const bool hit = (i * 7 + f) % 13 == 0 || i == lines;
      text += hit ? "東京 hit " : "日本語 line ";
      text += std::to_string(i) + (f % 3 == 0 ? "\r\n" : "\n");
    }
    const std::string name = "f" + std::to_string(100 + f) + ".txt";
    Write("many/" + name, J(text));
    files.push_back("many/" + name);
  }
  files.insert(files.begin() + 5, "many/missing.txt");
  files.insert(files.begin() + 9, "many");  // a directory: an error in its place

  const std::vector<std::vector<std::string>> optionSets = {
      {"hit"},
      {"-c", "東京"},
      {"-o", "-C2", "[0-9]+$"},
      {"-l", "hit 1"},
      {"-L", "hit 1"},
      {"--color=always", "-A1", "-B2", "東京"},
      {"-m", "5", "hit"},
      {"-q", "hit 3"},
      {"-q", "nowhere"},
      {"-h", "--no-line-number", "line"},
  };
  for (const auto& options : optionSets) {
    std::vector<std::string> base = options;
    base.insert(base.end(), files.begin(), files.end());
    auto with = [&](const char* j) {
      std::vector<std::string> args = {"-j", j};
      args.insert(args.end(), base.begin(), base.end());
      return RunIn(args);
    };
    const Result one = with("1");
    // -q stops at the first file with a match, before the missing one.
    const bool quietHit = options[0] == "-q" && options[1] != "nowhere";
    EXPECT_EQ(one.status, quietHit ? 0 : 2) << options[0];
    EXPECT_EQ(one.err.empty(), quietHit) << options[0];
    for (const char* j : {"2", "5"}) {
      test::ExpectSameAsOneThread(with(j), one, options[0] + " -j " + j);
    }
  }
  // The whole folder with -r, the default number of threads against one.
  const Result one = RunIn({"-r", "-j", "1", "hit", "many"});
  const Result all = RunIn({"-r", "hit", "many"});
  EXPECT_GT(one.out.size(), 100000u);
  test::ExpectSameAsOneThread(all, one, "-r");
  EXPECT_EQ(all.status, 0);

  // A write error ends a parallel run too, with the same message.
  const Result full = test::RunTamselGrep(
      io_, {"-j", "2", "-r", "line", dir_.path().string() + "/many"}, "", test::CliInput::File,
      {"", "/dev/full", ""});
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.err, "tamsel-grep: write error: No space left on device\n");
}

}  // namespace
}  // namespace tamsel
