// A file changed while it is searched, by another thread, as editors and log
// rotation change files: replaced by a rename, deleted, truncated, appended
// to. The search reads the file it opened, so a replaced or deleted file is
// searched as it was; one cut short ends the search with EFileShrank; and in
// no case is a line reported with another line's number. The change is made
// at a chosen reported line, while the search waits for it, so each run
// tests the same moment.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "grep/file_cut.h"
#include "grep/grep.h"
#include "grep/open_file.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::TempDir;

// Line i holds its own number, so a line reported with another's number
// shows.
std::string NumberedLines(int count, const std::string& word) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += word + " " + std::to_string(i) + " hit\n";
  return text;
}

// A thread that makes a change when asked and says when it is done.
class TChanger {
 public:
  explicit TChanger(std::function<void()> Change)
      : FThread([this, Change = std::move(Change)] {
          std::unique_lock lock(FMutex);
          FCv.wait(lock, [&] { return FAsked; });
          Change();
          FDone = true;
          FCv.notify_all();
        }) {}
  ~TChanger() {
    Ask();
    FThread.join();
  }
  // Asks for the change and waits until it is made.
  void Ask() {
    std::unique_lock lock(FMutex);
    if (!FAsked) {
      FAsked = true;
      FCv.notify_all();
    }
    FCv.wait(lock, [&] { return FDone; });
  }

 private:
  std::mutex FMutex;
  std::condition_variable FCv;
  bool FAsked = false;
  bool FDone = false;
  std::thread FThread;
};

struct TOutcome {
  int64_t Reported = 0;
  int64_t Wrong = 0;  // lines whose text names another number, or another file
  int64_t Last = 0;
  bool Shrank = false;
};

// Searches Path (or one part of it, given the cut) for "hit", asking the
// changer for its change at report AtLine.
TOutcome SearchWhileChanged(TGrep& Grep, const std::string& Path, TChanger& Changer,
                            int64_t AtLine, int64_t LinesBefore = 0) {
  TOutcome o;
  Grep.OnMatch = [&](TGrep&, RE_LineInfo_t& info) {
    const int64_t n = LinesBefore + info.LineNo;
    if (info.Line != "old " + std::to_string(n) + " hit") ++o.Wrong;
    ++o.Reported;
    o.Last = n;
    if (n == AtLine) Changer.Ask();
  };
  try {
    Grep.Grep(Path);
  } catch (const EFileShrank&) {
    o.Shrank = true;
  }
  return o;
}

constexpr int kLines = 200000;  // 3.4 MB: many fills of the reader

class ChangingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.Write("f.txt", NumberedLines(kLines, "old"));
    grep_.SetRegExp("hit");
  }
  void Truncate(off_t size) { ASSERT_EQ(::truncate(path_.c_str(), size), 0); }

  TempDir dir_;
  std::string path_;
  TGrep grep_{nullptr};
};

TEST_F(ChangingFileTest, AFileReplacedByRenameIsSearchedAsItWas) {
  TChanger changer([&] {
    const std::string other = dir_.Write("new.txt", NumberedLines(kLines, "new"));
    std::rename(other.c_str(), path_.c_str());
  });
  const TOutcome o = SearchWhileChanged(grep_, path_, changer, 1000);
  EXPECT_EQ(o.Wrong, 0);
  EXPECT_EQ(o.Reported, kLines);
  EXPECT_FALSE(o.Shrank);
}

TEST_F(ChangingFileTest, ADeletedFileIsSearchedToItsEnd) {
  TChanger changer([&] { ::unlink(path_.c_str()); });
  const TOutcome o = SearchWhileChanged(grep_, path_, changer, 1000);
  EXPECT_EQ(o.Wrong, 0);
  EXPECT_EQ(o.Reported, kLines);
}

TEST_F(ChangingFileTest, AFileCutShortEndsTheSearchWithAnError) {
  for (const off_t keep : {off_t{0}, off_t{100000}, off_t{2000000}}) {
    path_ = dir_.Write("f.txt", NumberedLines(kLines, "old"));
    TChanger changer([&] { Truncate(keep); });
    const TOutcome o = SearchWhileChanged(grep_, path_, changer, 1000);
    EXPECT_TRUE(o.Shrank) << "cut to " << keep;
    EXPECT_EQ(o.Wrong, 0) << "cut to " << keep;
    EXPECT_LT(o.Reported, kLines) << "cut to " << keep;
  }
}

TEST_F(ChangingFileTest, AFileWrittenAgainShorterEndsTheSearch) {
  // Emptied and written anew, as log rotation by copy and truncation or a
  // program that rewrites its file in place does: the lines after the cut
  // are not the ones counted before. (Written again to beyond where the
  // search reads before it reads on, the change cannot be seen: that file
  // is read as it is then.)
  TChanger changer([&] {
    Truncate(0);
    FILE* f = std::fopen(path_.c_str(), "w");
    const std::string text = NumberedLines(kLines / 2, "new");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  });
  const TOutcome o = SearchWhileChanged(grep_, path_, changer, 1000);
  EXPECT_TRUE(o.Shrank);
  // The new text's lines are as long as the old ones and numbered alike:
  // their number is right, and what was read of them is counted here.
  EXPECT_LT(o.Reported, kLines);
}

TEST_F(ChangingFileTest, LinesAppendedAreSearchedWithTheirNumbers) {
  TChanger changer([&] {
    FILE* f = std::fopen(path_.c_str(), "a");
    const std::string more = "old " + std::to_string(kLines + 1) + " hit\n";
    std::fwrite(more.data(), 1, more.size(), f);
    std::fclose(f);
  });
  const TOutcome o = SearchWhileChanged(grep_, path_, changer, 1000);
  EXPECT_EQ(o.Wrong, 0);
  EXPECT_EQ(o.Reported, kLines + 1);
}

// The parts of a cut file read the one descriptor opened for the cut:
// replaced after the cut, the parts still read the old file; truncated, the
// part that meets the early end raises, and no part before it reports a
// line with a wrong number.
TEST_F(ChangingFileTest, PartsReadTheFileThatWasCut) {
  TCutOptions options;
  options.PartBytes = 500000;
  for (const bool replace : {true, false}) {
    path_ = dir_.Write("f.txt", NumberedLines(kLines, "old"));
    const TFileCut cut = CutFile(TOpenFile::Open(path_), options);
    ASSERT_GE(cut.Parts.size(), 4u);
    TChanger changer([&] {
      if (replace) {
        const std::string other = dir_.Write("new.txt", NumberedLines(kLines, "new"));
        std::rename(other.c_str(), path_.c_str());
      } else {
        Truncate(static_cast<off_t>(cut.Parts[2].Start + 10));
      }
    });
    TOutcome all;
    int64_t before = 0;
    for (const TByteRange& part : cut.Parts) {
      TGrep grep(nullptr);
      grep.SetRegExp("hit");
      grep.ReadOptions.File = cut.File;
      grep.ReadOptions.Encoding = cut.Encoding;
      grep.ReadOptions.Start = part.Start;
      grep.ReadOptions.End = part.End;
      const TOutcome o = SearchWhileChanged(grep, path_, changer, 1000, before);
      all.Reported += o.Reported;
      all.Wrong += o.Wrong;
      if (o.Shrank) {
        all.Shrank = true;
        break;
      }
      before += grep.LinesRead;
    }
    EXPECT_EQ(all.Wrong, 0) << (replace ? "replaced" : "truncated");
    if (replace) {
      EXPECT_EQ(all.Reported, kLines);
      EXPECT_FALSE(all.Shrank);
    } else {
      EXPECT_TRUE(all.Shrank);
      EXPECT_LT(all.Reported, kLines);
    }
  }
}

}  // namespace
}  // namespace tamsel
