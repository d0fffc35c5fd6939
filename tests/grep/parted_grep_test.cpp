// The lines of one file searched in parts on several threads, as a window's
// worker thread asks for them: the numbers, the count of lines and the
// notes of the search of the whole file, and an error that ends the text
// given back after the lines before it.
#include "grep/parted_grep.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <atomic>
#include <span>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;
using test::TempDir;

std::function<std::shared_ptr<TGrep>()> Maker(const std::string& Pattern) {
  return [Pattern] {
    auto g = std::make_shared<TGrep>(nullptr);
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

// Takes the lines through OnLines, as a window shows them while they are
// found: they must arrive in file order, and no two calls at once.
struct TLive {
  std::vector<int64_t> Lines;
  std::atomic<int> Inside{0};
  bool Overlapped = false;
  bool Unordered = false;
  void Attach(TPartedGrepOptions& O) {
    O.OnLines = [this](std::span<const int64_t> Got) {
      if (Inside.fetch_add(1) != 0) Overlapped = true;
      for (const int64_t line : Got) {
        if (!Lines.empty() && line <= Lines.back()) Unordered = true;
        Lines.push_back(line);
      }
      Inside.fetch_sub(1);
    };
  }
};

TEST(PartedGrep, TheWholeFilesLinesNumbersAndNotes) {
  TempDir dir;
  for (const bool utf8 : {false, true}) {
    const std::string path = dir.Write(utf8 ? "u.txt" : "s.txt", Text(utf8, 30000));
    for (const char* pattern : {"東京", "[0-9]+3$"}) {
      const TWhole whole = SearchWhole(path, pattern);
      for (const size_t threads : {size_t{2}, size_t{3}}) for (const bool live : {false, true}) {
        TPartedGrepOptions o;
        o.Threads = threads;
        o.MakeGrep = Maker(pattern);
        o.PartBytes = 30011;
        std::atomic<uint64_t> done{0};
        o.pBytesDone = &done;
        TLive taken;
        if (live) taken.Attach(o);
        const TPartedHits hits = GrepHitLines(path, o);
        const std::string where = std::string(utf8 ? "UTF-8 " : "CP932 ") + pattern +
                                  (live ? " handed over" : " collected") + " threads " +
                                  std::to_string(threads);
        EXPECT_FALSE(hits.Error) << where;
        EXPECT_GT(hits.Parts, 10u) << where;
        EXPECT_TRUE((live ? taken.Lines : hits.Lines) == whole.Lines) << where;
        if (live) {
          EXPECT_TRUE(hits.Lines.empty()) << where;
          EXPECT_FALSE(taken.Overlapped) << where;
          EXPECT_FALSE(taken.Unordered) << where;
        }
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
  for (const uint64_t partBytes : {uint64_t{100000}, uint64_t{0}}) {
    for (const bool live : {false, true}) {
      TPartedGrepOptions o;
      o.MakeGrep = Maker("東京");
      o.PartBytes = partBytes;  // 0: the file is too small to cut
      TLive taken;
      if (live) taken.Attach(o);
      const TPartedHits hits = GrepHitLines(path, o);
      const std::string where = std::to_string(partBytes) + (live ? " handed over" : " collected");
      EXPECT_EQ(hits.Parts > 0, partBytes > 0) << where;
      ASSERT_TRUE(hits.Error) << where;
      EXPECT_THROW(std::rethrow_exception(hits.Error), EInvalidText) << where;
      EXPECT_TRUE((live ? taken.Lines : hits.Lines) == whole.Lines) << where;
      EXPECT_FALSE(whole.Lines.empty());
    }
  }
}

TEST(PartedGrep, AFailedPartEndsTheAnswerWhereverItIs) {
  // A file read as UTF-8 that holds a byte no UTF-8 text holds a third into
  // it: the parts after that give nothing, however soon they finish.
  TempDir dir;
  std::string text;
  for (int i = 1; text.size() < (size_t{2} << 20); ++i) {
    text += (i % 7 == 0 ? "東京 " : "日本語 ") + std::to_string(i) + "\n";
    if (i == 30000) text += "東京 \xFF\n";
  }
  const std::string path = dir.Write("bad.txt", text);
  auto maker = [] {
    auto g = std::make_shared<TGrep>(nullptr);
    g->SetRegExp(J("東京"));
    g->ReadOptions.Encoding = tenc_Utf8;
    return g;
  };
  // What the whole file gives before the fault.
  TWhole whole;
  {
    auto g = maker();
    g->OnMatch = [&](TGrep&, RE_LineInfo_t& info) { whole.Lines.push_back(info.LineNo); };
    EXPECT_THROW(g->Grep(path), EInvalidText);
  }
  ASSERT_FALSE(whole.Lines.empty());
  ASSERT_LE(whole.Lines.back(), 30001);  // the faulty line holds a match before its fault
  TPartedGrepOptions o;
  o.MakeGrep = maker;
  o.PartBytes = 50000;
  TLive taken;
  taken.Attach(o);
  const TPartedHits hits = GrepHitLines(path, o);
  EXPECT_GT(hits.Parts, 10u);
  ASSERT_TRUE(hits.Error);
  EXPECT_THROW(std::rethrow_exception(hits.Error), EInvalidText);
  EXPECT_TRUE(taken.Lines == whole.Lines);
  EXPECT_EQ(hits.LinesRead, -1);
}

TEST(PartedGrep, AWorkInAozoraBunkosNotationReadAsReadInParts) {
  // The title and the footer hold the pattern too: no part reports them.
  TempDir dir;
  std::string text = "外套\n作者名\n" + std::string(50, '-') + "\n《》：ルビ\n" + std::string(50, '-') + "\n";
  for (int i = 1; i <= 20000; ++i) {
    text += i % 7 == 0 ? "外套《がいとう》を着た " + std::to_string(i) + "\r\n" : "日本語 " + std::to_string(i) + "\r\n";
  }
  text += "底本：「外套を着た」\r\n入力：外套を着た人\r\n";
  const std::string path = dir.Write("w.txt", J(text));
  auto maker = [] {
    auto g = std::make_shared<TGrep>(nullptr);
    g->SetRegExp(J("外套を"));
    g->ReadOptions.Notation = rdm_Text;
    return g;
  };
  TWhole whole;
  {
    auto g = maker();
    g->OnMatch = [&](TGrep&, RE_LineInfo_t& info) { whole.Lines.push_back(info.LineNo); };
    g->Grep(path);
  }
  ASSERT_EQ(whole.Lines.size(), size_t{20000 / 7});
  EXPECT_EQ(whole.Lines.front(), 5 + 7);
  TPartedGrepOptions o;
  o.MakeGrep = maker;
  o.PartBytes = 30011;
  TLive taken;
  taken.Attach(o);
  const TPartedHits hits = GrepHitLines(path, o);
  EXPECT_FALSE(hits.Error);
  EXPECT_GT(hits.Parts, 5u);
  EXPECT_TRUE(taken.Lines == whole.Lines);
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

// What the caller's hand-over raises, on whichever thread it runs, ends the
// answer as an error of its own; nothing after it is handed over.
TEST(PartedGrep, AnErrorOfTheHandOverEndsTheAnswer) {
  TempDir dir;
  const std::string path = dir.Write("s.txt", Text(false, 30000));
  TPartedGrepOptions o;
  o.MakeGrep = Maker("東京");
  o.PartBytes = 30011;
  o.Threads = 3;
  int calls = 0;
  o.OnLines = [&](std::span<const int64_t>) {
    if (++calls == 2) throw std::runtime_error("no room");
  };
  const TPartedHits hits = GrepHitLines(path, o);
  ASSERT_TRUE(hits.Error);
  EXPECT_THROW(std::rethrow_exception(hits.Error), std::runtime_error);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(hits.LinesRead, -1);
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
