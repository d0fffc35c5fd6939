// tamsel-grep searching one large file in parts on two threads while the
// file is replaced or truncated. The run's output goes to a pipe that is
// read only in part before the change, so the run is held in the middle of
// the file (the workers take at most a few parts ahead of the output) when
// the file changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::TempDir;

constexpr int kLines = 200000;

std::string NumberedLines(const std::string& word) {
  std::string text;
  for (int i = 1; i <= kLines; ++i) text += word + " " + std::to_string(i) + " hit\n";
  return text;
}

struct TRun {
  std::string Out;
  std::string Err;
  int Status = -1;
};

// Runs tamsel-grep -j 2 on Path in parts of 100 000 bytes, reads 4 KiB of
// its output, makes the change, and reads the rest.
template <typename TChange>
TRun RunChanging(const TempDir& Dir, const std::string& Path, TChange&& Change) {
  TRun run;
#ifdef TAMSEL_GREP_EXE
  const std::string errPath = (Dir.path() / "stderr").string();
  const std::string command = "TAMSEL_GREP_PART_BYTES=100000 exec '" +
                              std::string(TAMSEL_GREP_EXE) + "' -j 2 hit '" + Path + "' 2>'" +
                              errPath + "'";
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return run;
  char buf[4096];
  size_t got = 0;
  while (got < sizeof buf) {
    const size_t n = std::fread(buf + got, 1, sizeof buf - got, out);
    if (n == 0) break;
    got += n;
  }
  run.Out.assign(buf, got);
  Change();
  while (const size_t n = std::fread(buf, 1, sizeof buf, out)) run.Out.append(buf, n);
  const int status = ::pclose(out);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errPath);
  run.Err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
#else
  (void)Dir;
  (void)Path;
  (void)Change;
#endif
  return run;
}

// The lines printed whose number is not the one in their text, or that are
// not the old file's; and how many were printed.
std::pair<int, int> WrongAndPrinted(const std::string& Out) {
  int wrong = 0, printed = 0;
  size_t at = 0;
  while (at < Out.size()) {
    const size_t end = Out.find('\n', at);
    const std::string line = Out.substr(at, end - at);
    at = end == std::string::npos ? Out.size() : end + 1;
    ++printed;
    const size_t colon = line.find(':');
    if (colon == std::string::npos ||
        line.substr(colon + 1) != "old " + line.substr(0, colon) + " hit") {
      ++wrong;
    }
  }
  return {wrong, printed};
}

class CliChangingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef TAMSEL_GREP_EXE
    GTEST_SKIP() << "tamsel-grep is not built";
#endif
    path_ = dir_.Write("f.txt", NumberedLines("old"));
  }
  TempDir dir_;
  std::string path_;
};

TEST_F(CliChangingFileTest, AFileReplacedDuringTheSearchIsSearchedAsItWas) {
  const TRun run = RunChanging(dir_, path_, [&] {
    const std::string other = dir_.Write("new.txt", NumberedLines("new"));
    std::rename(other.c_str(), path_.c_str());
  });
  const auto [wrong, printed] = WrongAndPrinted(run.Out);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(printed, kLines);
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err, "");
}

TEST_F(CliChangingFileTest, AFileTruncatedDuringTheSearchEndsItWithAnError) {
  const TRun run = RunChanging(dir_, path_, [&] { ASSERT_EQ(::truncate(path_.c_str(), 1500000), 0); });
  const auto [wrong, printed] = WrongAndPrinted(run.Out);
  EXPECT_EQ(wrong, 0);
  EXPECT_LT(printed, kLines);
  EXPECT_EQ(run.Status, 2);
  EXPECT_NE(run.Err.find("f.txt: 検索中にファイルが短くなりました"), std::string::npos) << run.Err;
}

}  // namespace
}  // namespace tamsel
