// One large file searched in parts on several threads: whatever the options,
// the output, the messages and the exit status are those of one thread
// searching the file whole. Parts are made small here (TAMSEL_GREP_PART_BYTES)
// so that a file of a few fills of the reader (102400 bytes) is cut many
// times, with matches on both sides of the cuts.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;
using Result = test::CliResult;

class GrepPartsTest : public test::CliFolderTest {
 protected:
  // Every option set gives the same bytes, messages and status with parts
  // of each size on 2 and 3 threads as with one thread.
  void ExpectSameAsOneThread(const std::vector<std::vector<std::string>>& optionSets,
                             const std::vector<std::string>& files) {
    for (const auto& options : optionSets) {
      std::vector<std::string> args = options;
      args.insert(args.end(), files.begin(), files.end());
      std::string shown;
      for (const std::string& a : args) shown += a + " ";
      const Result one = Run(args, "1", 0);
      for (size_t partBytes : {4000, 30011, 250000}) {
        for (const char* threads : {"2", "3"}) {
          test::ExpectSameAsOneThread(
              Run(args, threads, partBytes), one,
              shown + "-j " + threads + " parts " + std::to_string(partBytes));
        }
      }
    }
  }
};

// A file of about 400 000 bytes: lines of varying length, a hit on every
// seventh line and on runs of consecutive lines, so that many cuts fall
// between two hits; Ending ends each line.
std::string BigText(const std::string& ending, bool finalLineEnd) {
  std::string text;
  for (int i = 1; i <= 12000; ++i) {
    const bool hit = i % 7 == 0 || (i / 100) % 10 == 3;
    text += hit ? "東京 hit " : "日本語 line ";
    text += std::string(static_cast<size_t>(i % 23), 'x') + " " + std::to_string(i);
    if (i < 12000 || finalLineEnd) text += ending;
  }
  return J(text);
}

TEST_F(GrepPartsTest, OutputEqualsOneThreadForEveryOption) {
  dir_.Write("lf.txt", BigText("\n", true));
  dir_.Write("crlf.txt", BigText("\r\n", false));
  const std::vector<std::vector<std::string>> optionSets = {
      {"hit"},
      {"-c", "東京"},
      {"-o", "[0-9]+$"},
      {"-m", "5", "hit"},
      {"-m", "2500", "hit"},  // the last selected line lies in a later part
      {"-c", "-m", "2500", "hit"},
      {"-l", "hit 1"},
      {"-L", "hit 1"},
      {"-L", "nowhere"},
      {"-q", "hit 9"},
      {"-q", "nowhere"},
      {"-c", "nowhere"},
      {"--color=always", "-o", "[0-9]+"},
      {"--color=always", "東京"},
      {"--no-line-number", "hit"},
      {"-B1", "-A2", "hit 5"},  // context: searched whole
      {"x [0-9]+$"},            // the line's last characters
      {"^"},                    // every line, on both sides of every cut
  };
  for (const char* file : {"lf.txt", "crlf.txt"}) {
    ExpectSameAsOneThread(optionSets, {file});
  }
  // Several files, names shown: each file's parts stay together in order.
  dir_.Write("small.txt", J("東京 hit\n"));
  ExpectSameAsOneThread({{"hit"}, {"-c", "hit"}, {"-m", "3", "hit"}, {"-l", "hit"}},
                        {"small.txt", "lf.txt", "small.txt", "crlf.txt"});
}

// Lines ended by a lone CR count as lines in the parts before a cut.
// A file large enough to be cut by size, into parts that grow smaller
// towards its end: the same output as one thread, in code page 932 and in
// UTF-8 (whose parts count no lines for the note of characters read as 〓).
TEST_F(GrepPartsTest, PartsChosenBySizeGiveTheSameOutput) {
  std::string cp932, utf8;
  for (int i = 1; cp932.size() < (size_t{13} << 20); ++i) {
    const std::string line = (i % 5000 == 0 ? "東京 hit " : "日本語 line ") +
                             std::string(static_cast<size_t>(i % 61), 'x') + " " +
                             std::to_string(i) + (i == 250000 ? " é" : "") + "\n";
    utf8 += line;
    cp932 += J(i == 250000 ? line.substr(0, line.size() - 4) + "\n" : line);
  }
  dir_.Write("big932.txt", cp932);
  dir_.Write("big8.txt", utf8);
  for (const char* file : {"big932.txt", "big8.txt"}) {
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{"-n", "hit"}, {"-c", "hit"}, {"-c", "line"}}) {
      std::vector<std::string> args = options;
      args.push_back(file);
      const Result one = Run(args, "1", 0);
      const Result two = Run(args, "2", 0);
      EXPECT_TRUE(two.out == one.out) << file << " " << options[0] << " " << options[1];
      EXPECT_EQ(two.err, one.err) << file;
      EXPECT_EQ(two.status, one.status) << file;
    }
  }
}

TEST_F(GrepPartsTest, LoneCarriageReturnsKeepTheLineNumbers) {
  std::string text;
  for (int i = 1; i <= 6000; ++i) {
    text += "line " + std::to_string(i) + (i % 3 == 0 ? "\r" : i % 3 == 1 ? "\r\n" : "\n");
  }
  dir_.Write("cr.txt", text);
  ExpectSameAsOneThread({{"line [0-9]*5$"}, {"-c", "5$"}}, {"cr.txt"});
  const Result r = Run({"^line 5999$", "cr.txt"}, "2", 4000);
  EXPECT_EQ(r.out, "5999:line 5999\n");
}

// What the search says on standard error comes once, after the file's
// output, as with one thread.
TEST_F(GrepPartsTest, NotesAndErrorsAsWithOneThread) {
  // A character that reads as UTF-8 at the start, then code page 932: read
  // as code page 932 (one such character is chance).
  dir_.Write("fell.txt", "caf\xC3\xA9 hit\n" + BigText("\n", true));
  // UTF-8 throughout, searched in parts too; with an invalid byte: a note
  // naming it, and the lines after it searched as they are (UTF-8); with
  // characters code page 932 cannot hold in later parts: one note, naming
  // the file's line of the first.
  std::string utf8;
  for (int i = 1; i <= 9000; ++i) utf8 += "東京 hit " + std::to_string(i) + "\n";
  dir_.Write("utf8.txt", utf8);
  dir_.Write("bad.txt", utf8 + "\xFF\n" + utf8);
  // The byte more than 1 MiB into the file: read as UTF-8 up to it.
  std::string longer;
  while (longer.size() < (size_t{1} << 20) + 100000) longer += utf8;
  dir_.Write("late-bad.txt", longer + "\xFF\n" + utf8);
  std::string unheld;
  for (int i = 1; i <= 9000; ++i) {
    unheld += "東京 hit " + std::to_string(i) + (i % 3000 == 0 ? " 😀 é\n" : "\n");
  }
  dir_.Write("unheld.txt", unheld);
  const std::vector<std::vector<std::string>> optionSets = {
      {"hit"}, {"-c", "hit"}, {"-l", "hit"}, {"-m", "4000", "hit"}, {"-q", "nowhere"},
      {"-c", "東京"}};
  ExpectSameAsOneThread(optionSets,
                        {"fell.txt", "utf8.txt", "bad.txt", "unheld.txt", "late-bad.txt"});
  const Result u = Run({"-c", "東京", "unheld.txt"}, "2", 4000);
  EXPECT_EQ(u.out, "9000\n");
  EXPECT_EQ(u.err,
            "tamsel-grep: unheld.txt: 6 characters of this file cannot be shown in code page 932 "
            "(the first on line 3000); they read as 〓\n");
  // A search that stops at its limit has read only part of the file: no
  // count of part of it.
  for (const char* threads : {"1", "2"}) {
    const Result m = Run({"-m", "1", "東京", "unheld.txt"}, threads, 4000);
    EXPECT_EQ(m.out, "1:東京 hit 1\n") << threads;
    EXPECT_EQ(m.err, "") << threads;
  }

  const Result r = Run({"-c", "hit", "fell.txt"}, "2", 4000);
  EXPECT_EQ(r.out, "2744\n");
  EXPECT_EQ(r.err, "");
  const Result b = Run({"-c", "東京", "bad.txt"}, "2", 4000);
  EXPECT_EQ(b.out, "18000\n");
  EXPECT_EQ(b.err, "tamsel-grep: bad.txt: not UTF-8 from byte " + std::to_string(utf8.size() + 1) +
                       " (line 9001) on; read as code page 932 from there\n");
}

// The runs above would pass as well if no file were ever cut: here the run
// says where it cut the file, and every cut lies after a line end; a file
// searched with context lines, or on one thread, is not cut.
TEST_F(GrepPartsTest, TheFileIsCutAtLineStarts) {
  const std::string text = BigText("\r\n", true);
  dir_.Write("big.txt", text);
  const std::string show = "export TAMSEL_GREP_SHOW_PARTS=1";
  const auto parts = [&](const std::vector<std::string>& args, const char* threads) {
    std::vector<std::string> all = {"-j", threads};
    all.insert(all.end(), args.begin(), args.end());
    return test::RunTamselGrep(io_, all, "", test::CliInput::File,
                               {"", "", "cd '" + dir_.path().string() + "' && " + show +
                                            " && export TAMSEL_GREP_PART_BYTES=30011"});
  };
  const Result cut = parts({"-n", "hit", "big.txt"}, "2");
  const std::string head = "tamsel-grep: big.txt: ";
  ASSERT_EQ(cut.err.compare(0, head.size(), head), 0) << cut.err;
  const size_t count = std::stoul(cut.err.substr(head.size()));
  EXPECT_EQ(count, (text.size() + 30010) / 30011) << cut.err;
  // " A-B" for each part: contiguous, from 0 to the end, each after an LF.
  size_t at = cut.err.find("parts:") + 6;
  uint64_t expectStart = 0;
  for (size_t k = 0; k < count; ++k) {
    ASSERT_EQ(cut.err[at], ' ') << cut.err;
    const size_t dash = cut.err.find('-', at);
    const uint64_t start = std::stoull(cut.err.substr(at + 1, dash - at - 1));
    size_t end = dash + 1;
    while (std::isdigit(static_cast<unsigned char>(cut.err[end]))) ++end;
    const uint64_t stop = std::stoull(cut.err.substr(dash + 1, end - dash - 1));
    EXPECT_EQ(start, expectStart) << k;
    if (start > 0) {
      EXPECT_EQ(text[start - 1], '\n') << "part " << k << " at " << start;
    }
    expectStart = stop;
    at = end;
  }
  EXPECT_EQ(expectStart, text.size());
  EXPECT_EQ(cut.err.substr(at), "\n");
  EXPECT_TRUE(cut.out == Run({"-n", "hit", "big.txt"}, "1", 0).out);
  // Not cut: context lines, one thread.
  EXPECT_EQ(parts({"-C", "1", "hit", "big.txt"}, "2").err, "");
  EXPECT_EQ(parts({"hit", "big.txt"}, "1").err, "");
}

// A folder's files are found without asking their sizes: a file larger than
// kCutAbove (4 MiB) is learnt large only when opened, and is still cut as
// when its size was asked first (first in the folder, or after others);
// counts, lines and -q are those of one thread.
TEST_F(GrepPartsTest, AFolderFileLearntLargeWhenOpenedIsCut) {
  std::string big;
  while (big.size() <= (size_t{9} << 19)) big += BigText("\n", true);
  for (const char* folder : {"first", "later/m"}) {
    std::filesystem::create_directories(dir_.path() / folder);
  }
  dir_.Write("first/0big.txt", big);
  dir_.Write("first/small.txt", J("東京 hit\n"));
  dir_.Write("later/a.txt", J("東京 hit\nno\n"));
  dir_.Write("later/m/big.txt", big);
  dir_.Write("later/z.txt", J("hit\n"));
  const std::string show = "export TAMSEL_GREP_SHOW_PARTS=1";
  const auto run = [&](const std::vector<std::string>& args, const char* threads) {
    std::vector<std::string> all = {"-j", threads};
    all.insert(all.end(), args.begin(), args.end());
    return test::RunTamselGrep(io_, all, "", test::CliInput::File,
                               {"", "", "cd '" + dir_.path().string() + "' && " + show});
  };
  for (const std::string folder : {"first", "later"}) {
    const std::string name = folder == "first" ? "first/0big.txt" : "later/m/big.txt";
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{"-r", "-c"}, {"-r", "-n"}, {"-r", "-l"}}) {
      std::vector<std::string> args = options;
      args.push_back("hit");
      args.push_back(folder);
      const Result two = run(args, "2");
      const Result one = run(args, "1");
      const std::string head = "tamsel-grep: " + name + ": ";
      EXPECT_EQ(two.err.compare(0, head.size(), head), 0)
          << folder << " " << options[1] << ": " << two.err;
      EXPECT_NE(two.err.find(" parts: 0-"), std::string::npos) << two.err;
      EXPECT_EQ(one.err, "");
      EXPECT_TRUE(two.out == one.out) << folder << " " << options[1];
      EXPECT_EQ(two.status, 0);
    }
    const Result quiet = run({"-q", "-r", "hit", folder}, "2");
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.status, 0);
  }
}

}  // namespace
}  // namespace tamsel
