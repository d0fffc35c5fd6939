// Input that is not a plain file read to its end: a named FIFO, a file that
// ends in the middle of a character, an endless line. Each gives the lines
// there are, the answers of -c, -l, -L, -q and --stats agree with them, and
// what went wrong is said beside them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::TempDir;
using Result = test::CliResult;

class HostileInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef TAMSEL_GREP_EXE
    GTEST_SKIP() << "tamsel-grep is not built";
#endif
  }
  Result Run(const std::vector<std::string>& args, const std::string& first = "") {
    return test::RunTamselGrep(io_, args, "", test::CliInput::File, {"", "", first});
  }
  TempDir io_;
  TempDir dir_;
};

TEST_F(HostileInputTest, ANamedFifoIsReadOnce) {
  const std::string fifo = (dir_.path() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{}, {"-c"}, {"-C", "1"}}) {
    std::atomic<bool> ended{false};
    // The writer's open waits for the reader's; its bytes go to that open.
    std::thread writer([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      if (fd < 0) return;
      const std::string text = "前の行\n日本語です\n後の行\n";
      (void)!::write(fd, text.data(), text.size());
      ::close(fd);
      // A reader that opened the FIFO again would wait for ever for a
      // writer: after 10 s, open it once more, so the test ends and fails.
      for (int i = 0; i < 1000 && !ended; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!ended) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    });
    std::vector<std::string> args = options;
    args.push_back("日本語");
    args.push_back(fifo);
    const Result r = Run(args);
    ended = true;
    writer.join();
    const std::string want = options.empty()            ? "2:日本語です\n"
                             : options[0] == "-c" ? "1\n"
                                                  : "1-前の行\n2:日本語です\n3-後の行\n";
    EXPECT_EQ(r.out, want) << (options.empty() ? "" : options[0]);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
}

// A UTF-8 file cut inside its last character, and a UTF-16 file with an odd
// last byte: their lines are reported, then the error; the counts and the
// exit status follow the lines reported, the error is said beside them.
TEST_F(HostileInputTest, CountsAgreeWithTheLinesWhenTheTextEndsBroken) {
  // Past the 1 MiB that recognises UTF-8.
  std::string utf8;
  for (int i = 1; i <= 150000; ++i) {
    utf8 += (i % 3 == 0 ? "日本語 " : "その他 ") + std::to_string(i) + "\n";
  }
  const std::string cut8 = dir_.Write("cut8.txt", utf8 + "\xE6\x97");
  const std::string odd16 =
      dir_.Write("odd16.txt", "\xFF\xFE" + test::Utf16("日本語\nその他\n日本語\n", false) + "x");
  struct Case {
    std::string file;
    int lines;  // holding 日本語
  };
  for (const Case& c : {Case{cut8, 50000}, Case{odd16, 2}}) {
    const Result lines = Run({"日本語", c.file});
    ASSERT_EQ(lines.status, 2) << c.file;
    ASSERT_FALSE(lines.err.empty()) << c.file;
    int printed = 0;
    for (char ch : lines.out) printed += ch == '\n';
    EXPECT_EQ(printed, c.lines) << c.file;

    const Result count = Run({"-c", "日本語", c.file});
    EXPECT_EQ(count.out, std::to_string(c.lines) + "\n") << c.file;
    EXPECT_EQ(count.err, lines.err) << c.file;
    EXPECT_EQ(count.status, 2) << c.file;

    const Result with = Run({"-l", "日本語", c.file});
    EXPECT_EQ(with.out, c.file + "\n") << c.file;
    EXPECT_EQ(with.status, 0) << c.file;

    const Result without = Run({"-L", "見当たらない", c.file});
    EXPECT_EQ(without.out, c.file + "\n") << c.file;
    EXPECT_EQ(without.err, lines.err) << c.file;
    EXPECT_EQ(without.status, 2) << c.file;

    EXPECT_EQ(Run({"-q", "日本語", c.file}).status, 0) << c.file;

    const Result stats = Run({"--stats", "日本語", c.file});
    EXPECT_NE(stats.out.find("\t" + c.file + "\t"), std::string::npos) << stats.out;
    // The same error (without the hint on --encoding).
    ASSERT_FALSE(stats.err.empty()) << c.file;
    EXPECT_EQ(lines.err.compare(0, stats.err.size() - 1, stats.err, 0, stats.err.size() - 1), 0)
        << stats.err;
    EXPECT_EQ(stats.status, 2) << c.file;
  }
  // In parts on two threads, the same.
  for (const char* option : {"-c", "-n"}) {
    const Result one = Run({"-j", "1", option, "日本語", cut8});
    const Result two =
        Run({"-j", "2", option, "日本語", cut8}, "export TAMSEL_GREP_PART_BYTES=300000");
    EXPECT_EQ(two.out, one.out) << option;
    EXPECT_EQ(two.err, one.err) << option;
    EXPECT_EQ(two.status, one.status) << option;
  }
}

// An endless line takes bounded memory: the search stops where the line
// outgrows what a line may hold, and says so.
TEST_F(HostileInputTest, AnEndlessLineEndsTheSearchInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs an address-space limit, which AddressSanitizer cannot run under";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "needs an address-space limit, which AddressSanitizer cannot run under";
#endif
#endif
  const Result r = Run({"-c", "^x", "/dev/zero"}, "ulimit -v 2000000");
  EXPECT_EQ(r.out, "0\n");
  EXPECT_EQ(r.err, "tamsel-grep: /dev/zero: 1 バイト目から始まる行が 256 MiBを超えたため、"
                   "そこで検索をやめました\n");
  EXPECT_EQ(r.status, 2);
}

}  // namespace
}  // namespace tamsel
