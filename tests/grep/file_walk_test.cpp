// The walk of a folder takes each entry's type from the folder where the
// file system gives it and asks for a file's status only where it does not:
// both ways must find the same files, folders, links, loops and errors, in
// the same order.
#include "grep/file_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::TempDir;

// One line per entry: the shown name, and the message where there is one.
std::string Listed(const std::vector<TFileEntry>& Entries) {
  std::string out;
  for (const TFileEntry& e : Entries) {
    out += e.Shown;
    if (!e.Message.empty()) out += (e.IsError ? " ERROR " : " NOTE ") + e.Message;
    out += "\n";
  }
  return out;
}

class FileWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"d/sub", "d/skip", "far"}) {
      std::filesystem::create_directories(dir_.path() / folder);
    }
    dir_.Write("d/a.txt", "a\n");
    dir_.Write("d/b.log", "b\n");
    dir_.Write("d/sub/c.txt", "c\n");
    dir_.Write("d/skip/s.txt", "s\n");
    dir_.Write("far/f.txt", "0123456789");
    const auto root = dir_.path();
    std::filesystem::create_symlink(root / "far" / "f.txt", root / "d" / "link.txt");
    std::filesystem::create_symlink(root / "far", root / "d" / "linkdir");
    std::filesystem::create_symlink(root / "d", root / "d" / "sub" / "up");
    std::filesystem::create_symlink(root / "nowhere", root / "d" / "dangling");
    ASSERT_EQ(::mkfifo((root / "d" / "fifo").c_str(), 0644), 0);
  }

  // The walk of d with these options, asking every type or not.
  std::vector<TFileEntry> Walk(TWalkOptions options, bool askEveryType) {
    options.AskEveryType = askEveryType;
    std::vector<TFileEntry> entries;
    WalkFolder((dir_.path() / "d").string(), "d", options, entries);
    return entries;
  }

  TempDir dir_;
};

TEST_F(FileWalkTest, TypesFromTheFolderOrFromStatusFindTheSame) {
  struct TCase {
    bool follow;
    bool report;
    bool filters;
    std::string expected;
  };
  const std::vector<TCase> cases = {
      {false, false, false, "d/a.txt\nd/b.log\nd/skip/s.txt\nd/sub/c.txt\n"},
      {false, true, false,
       "d/a.txt\nd/b.log\nd/dangling NOTE d/dangling: warning: symbolic link not followed\n"
       "d/fifo NOTE d/fifo: warning: not a regular file (a FIFO, device or socket)\n"
       "d/link.txt NOTE d/link.txt: warning: symbolic link not followed\n"
       "d/linkdir NOTE d/linkdir: warning: symbolic link not followed\n"
       "d/skip/s.txt\nd/sub/c.txt\n"
       "d/sub/up NOTE d/sub/up: warning: symbolic link not followed\n"},
      {true, false, false,
       "d/a.txt\nd/b.log\nd/dangling ERROR d/dangling: No such file or directory\n"
       "d/link.txt\nd/linkdir/f.txt\nd/skip/s.txt\nd/sub/c.txt\n"
       "d/sub/up NOTE d/sub/up: warning: recursive directory loop\n"},
      // Filters see every kind of entry by its base name.
      {true, false, true,
       "d/a.txt\nd/dangling ERROR d/dangling: No such file or directory\n"
       "d/link.txt\nd/linkdir/f.txt\nd/sub/c.txt\n"
       "d/sub/up NOTE d/sub/up: warning: recursive directory loop\n"},
  };
  for (const TCase& c : cases) {
    TWalkOptions options;
    options.FollowSymlinks = c.follow;
    options.ReportPassedOver = c.report;
    if (c.filters) {
      options.Accept = [](const std::string& n) {
        return n.size() > 4 && n.substr(n.size() - 4) == ".txt";
      };
      options.AcceptFolder = [](const std::string& n) { return n != "skip"; };
    }
    for (const bool ask : {false, true}) {
      EXPECT_EQ(Listed(Walk(options, ask)), c.expected)
          << "follow " << c.follow << " report " << c.report << " filters " << c.filters
          << " ask every type " << ask;
    }
  }
}

// A size is given only where the walk asked for a status (a link followed,
// not the files of a folder it leads to; every entry when the folder gives
// no types); the rest are marked as not asked, for the search to learn when
// it opens them.
TEST_F(FileWalkTest, SizeWhereAsked) {
  TWalkOptions options;
  options.FollowSymlinks = true;
  for (const bool ask : {false, true}) {
    for (const TFileEntry& e : Walk(options, ask)) {
      if (!e.Message.empty()) continue;
      const bool link = e.Shown == "d/link.txt";
      if (ask || link) {
        EXPECT_FALSE(e.Unsized) << e.Shown;
        EXPECT_EQ(e.Size, static_cast<int64_t>(std::filesystem::file_size(e.Path))) << e.Shown;
      } else {
        EXPECT_TRUE(e.Unsized) << e.Shown;
        EXPECT_EQ(e.Size, -1) << e.Shown;
      }
    }
  }
}

// A folder that cannot be read is reported in its place, either way.
TEST_F(FileWalkTest, UnreadableFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  const auto sub = dir_.path() / "d" / "sub";
  ASSERT_EQ(::chmod(sub.c_str(), 0), 0);
  for (const bool ask : {false, true}) {
    EXPECT_EQ(Listed(Walk({}, ask)),
              "d/a.txt\nd/b.log\nd/skip/s.txt\nd/sub ERROR d/sub: Permission denied\n")
        << ask;
  }
  ::chmod(sub.c_str(), 0755);
}

}  // namespace
}  // namespace tamsel
