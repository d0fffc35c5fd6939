// The lines of one file searched in parts on several threads, as a window's
// worker thread asks for them: the numbers, the count of lines and the
// notes of the search of the whole file, and an error that ends the text
// given back after the lines before it.
#include "grep/parted_grep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp932.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;
using test::TempDir;

std::function<std::unique_ptr<TGrep>()> Maker(const std::string& Pattern) {
  return [Pattern] {
    auto g = std::make_unique<TGrep>(nullptr);
    g->SetRegExp(J(Pattern));
    return g;
  };
}

struct TWhole {
  std::vector<int64_t> Lines;
  TTextSourceInfo Info;
  int64_t LinesRead = -1;
};

TWhole SearchWhole(const std::string& Path, const std::string& Pattern) {
  TWhole w;
  auto g = Maker(Pattern)();
  g->OnMatch = [&](TGrep&, RE_LineInfo_t& info) { w.Lines.push_back(info.LineNo); };
  try {
    g->Grep(Path);
  } catch (const EInvalidText&) {
  }
  w.Info = g->SourceInfo;
  w.LinesRead = g->LinesRead;
  return w;
}

std::string Text(bool Utf8, int Lines) {
  std::string text;
  for (int i = 1; i <= Lines; ++i) {
    std::string line = (i % 7 == 0 ? "東京 " : "日本語 ") + std::to_string(i);
    if (Utf8 && i % 5000 == 1234) line += " é";  // no code page 932 character
    text += (Utf8 ? line : J(line)) + (i % 3 == 0 ? "\r\n" : "\n");
  }
  return text;
}

TEST(PartedGrep, TheWholeFilesLinesNumbersAndNotes) {
  TempDir dir;
  for (const bool utf8 : {false, true}) {
    const std::string path = dir.Write(utf8 ? "u.txt" : "s.txt", Text(utf8, 30000));
    for (const char* pattern : {"東京", "[0-9]+3$"}) {
      const TWhole whole = SearchWhole(path, pattern);
      for (const size_t threads : {size_t{2}, size_t{3}}) {
        TPartedGrepOptions o;
        o.Threads = threads;
        o.MakeGrep = Maker(pattern);
        o.PartBytes = 30011;
        std::atomic<uint64_t> done{0};
        o.pBytesDone = &done;
        const TPartedHits hits = GrepHitLines(path, o);
        const std::string where = std::string(utf8 ? "UTF-8 " : "CP932 ") + pattern;
        EXPECT_FALSE(hits.Error) << where;
        EXPECT_GT(hits.Parts, 10u) << where;
        EXPECT_TRUE(hits.Lines == whole.Lines) << where;
        EXPECT_EQ(hits.LinesRead, 30000) << where;
        EXPECT_EQ(hits.Info.Encoding, utf8 ? tenc_Utf8 : tenc_Cp932) << where;
        EXPECT_EQ(hits.Info.Replaced, whole.Info.Replaced) << where;
        EXPECT_EQ(hits.Info.FirstReplacedLine, whole.Info.FirstReplacedLine) << where;
        EXPECT_EQ(done.load(), Text(utf8, 30000).size()) << where;
      }
    }
  }
}

TEST(PartedGrep, AnErrorAtTheEndComesAfterTheLinesBeforeIt) {
  TempDir dir;
  // Past the 1 MiB that recognises UTF-8, cut inside its last character.
  std::string text;
  for (int i = 1; text.size() < (size_t{3} << 20); ++i) {
    text += (i % 7 == 0 ? "東京 " : "日本語 ") + std::to_string(i) + "\n";
  }
  const std::string path = dir.Write("cut.txt", text + "\xE6\x97");
  const TWhole whole = SearchWhole(path, "東京");
  TPartedGrepOptions o;
  o.MakeGrep = Maker("東京");
  o.PartBytes = 100000;
  const TPartedHits hits = GrepHitLines(path, o);
  ASSERT_TRUE(hits.Error);
  EXPECT_THROW(std::rethrow_exception(hits.Error), EInvalidText);
  EXPECT_TRUE(hits.Lines == whole.Lines);
  EXPECT_FALSE(hits.Lines.empty());
}

TEST(PartedGrep, ACancelledSearchSaysSo) {
  TempDir dir;
  const std::string path = dir.Write("s.txt", Text(false, 30000));
  std::atomic<bool> cancel{true};
  TPartedGrepOptions o;
  o.MakeGrep = Maker("東京");
  o.PartBytes = 30011;
  o.pCancel = &cancel;
  const TPartedHits hits = GrepHitLines(path, o);
  ASSERT_TRUE(hits.Error);
  EXPECT_THROW(std::rethrow_exception(hits.Error), EGrepCancel);
  EXPECT_TRUE(hits.Lines.empty());
}

TEST(PartedGrep, APatternThatSpansLinesIsSearchedWhole) {
  TempDir dir;
  const std::string path = dir.Write("s.txt", Text(false, 3000));
  TPartedGrepOptions o;
  o.MakeGrep = Maker("3\\n日本");
  o.PartBytes = 3001;
  const TPartedHits hits = GrepHitLines(path, o);
  EXPECT_EQ(hits.Parts, 0u);
  EXPECT_FALSE(hits.Error);
  EXPECT_FALSE(hits.Lines.empty());
}

}  // namespace
}  // namespace tamsel
