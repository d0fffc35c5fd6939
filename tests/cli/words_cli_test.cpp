// tamsel-grep's searches by words: --lemma with the usual output options,
// --collocates and --word-list, and their errors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/support/aozora_work.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;
using test::TempDir;
using Result = test::CliResult;

class WordsCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef TAMSEL_GREP_EXE
    GTEST_SKIP() << "tamsel-grep is not built";
#endif
  }

  // Runs tamsel-grep with its cache in the fixture folder; First runs in
  // the shell before it.
  Result Run(const std::vector<std::string>& args, const std::string& first = "") {
    test::CliStreams s;
    s.shellFirst = "export XDG_CACHE_HOME='" + (dir_.path() / "cache").string() + "'";
    if (!first.empty()) s.shellFirst += " && " + first;
    return test::RunTamselGrep(io_, args, "", test::CliInput::File, s);
  }

  TempDir io_;
  TempDir dir_;
};

constexpr const char* kText =
    "彼は映画を見た。\n"
    "見物に行った。\n"
    "昨日は見ないで、今日見て、また見る。\n"
    "手紙を書いた。\n"
    "何も見えない。\n";

TEST_F(WordsCliTest, LemmaFindsInflectedFormsWithGrepsOptions) {
  const std::string a = dir_.Write("a.txt", J(kText));  // code page 932
  const std::string b = dir_.Write("b.txt", "書かない。見よう。\n");  // UTF-8
  const struct {
    std::vector<std::string> Args;
    std::string Out;
  } cases[] = {
      {{"--lemma", "見る", a}, "1:彼は映画を見た。\n3:昨日は見ないで、今日見て、また見る。\n"},
      // The forms as written.
      {{"--lemma", "見る", "-o", a}, "1:見\n3:見\n3:見\n3:見る\n"},
      {{"--lemma", "見る", "-c", a, b}, a + ":2\n" + b + ":1\n"},
      {{"--lemma", "書く", "-l", a, b}, a + "\n" + b + "\n"},
      {{"--lemma", "見える", "-C", "1", "--no-line-number", a}, "手紙を書いた。\n何も見えない。\n"},
      {{"--lemma", "する", a}, ""},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.Args);
    EXPECT_EQ(r.out, c.Out) << c.Args[1] << " " << c.Args[2];
    EXPECT_EQ(r.status, r.out.empty() ? 1 : 0);
  }
  const Result s = Run({"--lemma", "見る", "--stats", "--parts", "5", a});
  EXPECT_EQ(s.out,
            "pattern\tfile\tlines\thits\tper_1000_lines\tparts\tDP\tDPnorm\tJuilland_D\tARF\n"
            "見る\t" + a + "\t5\t2\t400\t5\t0.6\t0.75\t0.3876275643\t1.8\n");
}

// Several files and a file cut into parts on two threads give what one
// thread gives.
TEST_F(WordsCliTest, LemmaOnSeveralThreadsAsOnOne) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += std::string(kText) + "見物した" + std::to_string(i) + "\n";
  std::filesystem::create_directories(dir_.path() / "d");
  dir_.Write("d/x.txt", text);
  dir_.Write("d/y.txt", J(text));
  const std::string d = (dir_.path() / "d").string();
  // Parts first: their threads keep the lines found (one index per file),
  // which the run on one thread then reads.
  const Result two = Run({"--lemma", "見る", "-r", "-j", "2", d}, "export TAMSEL_GREP_PART_BYTES=1000");
  const Result one = Run({"--lemma", "見る", "-r", "-j", "1", d});
  const Result fresh = Run({"--lemma", "見る", "-r", "-j", "1", "--no-cache", d});
  EXPECT_EQ(one.out, fresh.out);
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, two.out);
  const Result count = Run({"--lemma", "見る", "-r", "-c", "-j", "2", d}, "export TAMSEL_GREP_PART_BYTES=1000");
  EXPECT_EQ(count.out, d + "/x.txt:600\n" + d + "/y.txt:600\n");
}

TEST_F(WordsCliTest, CollocatesAreATableUnderAHeader) {
  const std::string a = dir_.Write("a.txt", kText);
  Result r = Run({"--collocates", "--span", "2", "--sort", "span_freq", "見", a});
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.out.rfind("collocate\tspan_freq\ttotal_freq\tMI\tT-score\tlog-likelihood\tlog_Dice\n", 0), 0u)
      << r.out;
  // 見 hits 見た, 見物, 見ない, 見て, 見る and 見えない: ない follows two of
  // them, and occurs twice in the text.
  EXPECT_NE(r.out.find("\nない\t2\t2\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n行く\t1\t1\t"), std::string::npos) << r.out;
  // Words of the node itself are no collocates; the 。 is no word.
  EXPECT_EQ(r.out.find("\n見る\t"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\n。\t"), std::string::npos) << r.out;

  // By lemma, left span only, with a floor.
  r = Run({"--collocates", "--lemma", "見る", "--span-left", "1", "--span-right", "0", "--min-freq", "2", a});
  EXPECT_EQ(r.out,
            "collocate\tspan_freq\ttotal_freq\tMI\tT-score\tlog-likelihood\tlog_Dice\n");
  r = Run({"--collocates", "--lemma", "見る", "--span-left", "1", "--span-right", "0", a});
  EXPECT_NE(r.out.find("\nを\t1\t2\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nまた\t"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\nた\t"), std::string::npos) << r.out;
}

TEST_F(WordsCliTest, WordListCountsFilesAndLines) {
  const std::string a = dir_.Write("a.txt", kText);
  const std::string b = dir_.Write("b.txt", J("見た見た\n"));
  const Result r = Run({"--word-list", a, b});
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.out.rfind("word\tpos\tfreq\tfiles\tlines\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\n見る\t動詞-自立\t6\t2\t3\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n手紙\t名詞-一般\t1\t1\t1\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("。"), std::string::npos) << r.out;
  // The second time from the cache: the same table.
  EXPECT_EQ(Run({"--word-list", a, b}).out, r.out);
}

// A file whose counted words lack the word is not searched; once the file
// changes, its old table is not believed.
TEST_F(WordsCliTest, LemmaSkipsFilesTheTableRulesOut) {
  const std::string a = dir_.Write("a.txt", kText);
  ASSERT_EQ(Run({"--word-list", a}).status, 0);
  EXPECT_EQ(Run({"--lemma", "見る", "-c", a}).out, "2\n");
  // The table edited to lack 見る: the search believes it and skips the file.
  const std::filesystem::path folder = dir_.path() / "cache" / "tamsel" / "words";
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  const std::filesystem::path table = std::filesystem::directory_iterator(folder)->path();
  std::ifstream in(table);
  std::string edited, row;
  while (std::getline(in, row)) {
    // The table holds code page 932.
    if (row.rfind(J("見る\t"), 0) == 0) row = J("見るx") + row.substr(J("見る").size());
    edited += row + "\n";
  }
  in.close();
  std::ofstream(table) << edited;
  EXPECT_EQ(Run({"--lemma", "見る", "-c", a}).out, "0\n");
  EXPECT_EQ(Run({"--lemma", "見る", "-c", "--no-cache", a}).out, "2\n");
  // The file changed (its time): the table is stale.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
  EXPECT_EQ(Run({"--lemma", "見る", "-c", a}).out, "2\n");
}

// A lemma search that read its files whole keeps the lines found; the next
// one over the unchanged file decides candidate lines by that index.
// A file's word table leaves symbols out: it rules out no file for one.
TEST_F(WordsCliTest, TheWordTableRulesOutNoFileForASymbol) {
  const std::string a = dir_.Write("sy.txt", "彼は「映画」を見た。\n");
  EXPECT_EQ(Run({"--word-list", a}).status, 0);
  for (const char* symbol : {"「", "。"}) {
    const Result r = Run({"--lemma", symbol, "-c", a});
    EXPECT_EQ(r.out, "1\n") << symbol << r.err;
  }
  EXPECT_EQ(Run({"--lemma", "走る", "-c", a}).out, "0\n");
}

TEST_F(WordsCliTest, LemmaKeepsTheLinesItFound) {
  const std::string a = dir_.Write("a.txt", kText);
  const std::filesystem::path folder = dir_.path() / "cache" / "tamsel" / "lemma";
  // A search that stopped early (-m, -l) keeps nothing.
  EXPECT_EQ(Run({"--lemma", "見る", "-m", "1", "-c", a}).out, "1\n");
  EXPECT_EQ(Run({"--lemma", "見る", "-l", a}).out, a + "\n");
  EXPECT_FALSE(std::filesystem::exists(folder));

  EXPECT_EQ(Run({"--lemma", "見る", "-c", a}).out, "2\n");
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  const std::filesystem::path index = std::filesystem::directory_iterator(folder)->path();
  EXPECT_EQ(Run({"--lemma", "見る", "-c", a}).out, "2\n");
  EXPECT_EQ(Run({"--lemma", "見る", "-o", a}).out, "1:見\n3:見\n3:見\n3:見る\n");

  // The index edited to hold one line less: believed.
  std::ifstream in(index);
  std::string edited, row;
  bool dropped = false;
  while (std::getline(in, row)) {
    if (row == "lines\t2") row = "lines\t1";
    if (!dropped && row.find_first_not_of("0123456789abcdef") == std::string::npos && !row.empty()) {
      dropped = true;
      continue;
    }
    edited += row + "\n";
  }
  in.close();
  ASSERT_TRUE(dropped);
  std::ofstream(index) << edited;
  EXPECT_EQ(Run({"--lemma", "見る", "-c", a}).out, "1\n");
  EXPECT_EQ(Run({"--lemma", "見る", "-c", "--no-cache", a}).out, "2\n");
  // The file changed (its time): the index is stale and made anew.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
  EXPECT_EQ(Run({"--lemma", "見る", "-c", a}).out, "2\n");
  EXPECT_EQ(Run({"--lemma", "見る", "-c", a}).out, "2\n");
}

// With --aozora the words are those of the body as read: a reading is no
// word of its own, the header and footer are not counted, and what was
// kept of a search as stored does not decide a search as read.
TEST_F(WordsCliTest, AozoraReadsTheWordsOfTheBody) {
  const std::string a = dir_.Write("w.txt", J(test::AozoraWork()));
  // 飾り気 is a word only as read: its rubies cut it apart as stored.
  EXPECT_EQ(Run({"--lemma", "飾り気", "-c", a}).out, "0\n");
  EXPECT_EQ(Run({"--aozora", "--lemma", "飾り気", "-n", a}).out,
            "9:　いろいろな飾り気のない話。\n");
  EXPECT_EQ(Run({"--lemma", "飾り気", "-c", a}).out, "0\n");

  const Result stored = Run({"--word-list", a});
  const Result read = Run({"--aozora", "--word-list", a});
  ASSERT_EQ(read.status, 0) << read.err;
  auto row = [](const std::string& Table, const std::string& Word) {
    const size_t at = Table.find("\n" + Word + "\t");
    return at == std::string::npos ? std::string()
                                   : Table.substr(at + 1, Table.find('\n', at + 1) - at - 1);
  };
  // 外套: twice in the body as read; stored, the title and footer hold it too.
  EXPECT_EQ(row(read.out, "外套").substr(row(read.out, "外套").rfind('\t') + 1), "2");
  EXPECT_NE(row(stored.out, "外套"), row(read.out, "外套"));
  for (const char* gone : {"底本", "記号", "作者", "がいとう", "だて"}) {
    EXPECT_EQ(row(read.out, gone), "") << gone;
  }
  EXPECT_NE(row(read.out, "飾り気"), "");
}

TEST_F(WordsCliTest, BadDictionariesFilesAndOptionsAreClearErrors) {
  const std::string a = dir_.Write("a.txt", kText);
  const struct {
    std::vector<std::string> Args;
    const char* Err;
  } cases[] = {
      {{"--lemma", "見る", "--dictionary", "/nonexistent", a}, "/nonexistent: MeCabの辞書フォルダではありません"},
      {{"--word-list", "--dictionary", "mydic", a}, "辞書 'mydic' が見つかりません"},
      {{"--span", "3", "見", a}, "used only with --collocates"},
      {{"--lemma", "見る", "-e", "x", a}, "--lemma takes no PATTERN"},
      {{"--collocates", "-c", "見", a}, "--collocates and -c"},
      {{"--collocates", "--sort", "dice", "見", a}, "--sort takes"},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.Args);
    EXPECT_EQ(r.status, 2) << c.Err;
    EXPECT_NE(r.err.find(c.Err), std::string::npos) << r.err;
  }
  const Result r = Run({"--word-list", a, (dir_.path() / "無い.txt").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("無い.txt: No such file or directory"), std::string::npos) << r.err;
  const std::string folder = (dir_.path() / "資料").string();
  std::filesystem::create_directory(folder);
  for (const char* what : {"--word-list", "--collocates"}) {
    std::vector<std::string> args = {what};
    if (std::string(what) == "--collocates") args.push_back("見");
    args.push_back(folder);
    EXPECT_NE(Run(args).err.find("資料: Is a directory"), std::string::npos) << what;
  }
  EXPECT_NE(r.out.find("\n見る\t"), std::string::npos) << r.out;
  // A closed standard input is said to be so, not read as an empty file.
  for (const char* what : {"--word-list", "--collocates"}) {
    std::vector<std::string> args = {what};
    if (std::string(what) == "--collocates") args.push_back("見");
    args.insert(args.end(), {"-", a});
    const Result closed = Run(args, "exec 0<&-");
    EXPECT_EQ(closed.status, 2) << what;
    EXPECT_NE(closed.err.find("(standard input): Bad file descriptor"), std::string::npos)
        << what << ": " << closed.err;
  }
}

}  // namespace
}  // namespace tamsel
