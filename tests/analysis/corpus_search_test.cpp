#include "analysis/corpus_search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "analysis/file_hits.h"
#include "grep/grep.h"
#include "platform/events.h"
#include "regex/front/dbchar.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using test::J;
using test::TempDir;

// Lines of text with 日本語 on the lines listed.
std::string TextWithHits(int64_t lines, const std::vector<int64_t>& hits) {
  std::string text;
  size_t k = 0;
  for (int64_t l = 1; l <= lines; ++l) {
    const bool hit = k < hits.size() && hits[k] == l;
    if (hit) ++k;
    text += J(hit ? "これは日本語の行" : "ほかの行") + (l % 2 ? "\n" : "\r\n");
  }
  return text;
}

// What the callbacks of a search saw.
struct Seen {
  std::map<size_t, std::vector<int64_t>> Batches;  // per file, concatenated
  std::map<size_t, TCorpusFileResult> Done;
  std::vector<TCorpusSearchProgress> Progress;
  size_t BatchCount = 0;
  size_t LargestBatch = 0;
};

void Watch(TCorpusSearch& s, Seen& seen) {
  s.OnHits = [&](TCorpusHits&& h) {
    auto& lines = seen.Batches[h.File];
    lines.insert(lines.end(), h.Lines.begin(), h.Lines.end());
    ++seen.BatchCount;
    seen.LargestBatch = std::max(seen.LargestBatch, h.Lines.size());
  };
  s.OnFileDone = [&](size_t file, const TCorpusFileResult& r) {
    EXPECT_EQ(seen.Done.count(file), 0u) << "file " << file << " done twice";
    seen.Done[file] = r;
  };
  s.OnProgress = [&](const TCorpusSearchProgress& p) { seen.Progress.push_back(p); };
}

class CorpusSearchTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, std::string_view bytes) {
    return dir_.Write(name, bytes);
  }
  TCorpus Open() { return TCorpus::Open({dir_.path().string()}); }

  TempDir dir_;
};

TEST_F(CorpusSearchTest, EveryFileOnEveryThreadGivesTheGrepsHitsInBatches) {
  // Files of unequal size; one of them large enough for several fills.
  std::vector<int64_t> many;
  for (int64_t l = 3; l <= 30000; l += 7) many.push_back(l);
  Write("a.txt", TextWithHits(20, {2, 3, 7, 19}));
  Write("b.txt", TextWithHits(5, {}));
  Write("c.txt", TextWithHits(30000, many));
  Write("d.txt", "\xEF\xBB\xBF" "日本語\nにほんご\n日本語\n");  // UTF-8
  Write("e.txt", "");
  const TCorpus corpus = Open();
  ASSERT_EQ(corpus.Files().size(), 5u);

  for (const unsigned threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(threads);
    TCorpusSearch search(corpus, {J("日本語")});
    search.Threads = threads;
    search.BatchLines = 100;
    Seen seen;
    Watch(search, seen);
    const TCorpusSearchResult r = search.Run();

    int64_t total = 0;
    for (size_t i = 0; i < corpus.Files().size(); ++i) {
      const TCorpusFile& f = corpus.Files()[i];
      SCOPED_TRACE(f.Name);
      TGrep grep(nullptr);
      grep.SetRegExp(J("日本語"));
      const std::vector<int64_t> want = CollectHitLines(grep, f.Path, f.Lines);
      EXPECT_EQ(r.Files[i].State, TCorpusFileState::Searched);
      EXPECT_EQ(r.Files[i].Hits, static_cast<int64_t>(want.size()));
      EXPECT_EQ(r.HitLines[i], want);
      EXPECT_EQ(seen.Batches[i], want);  // handed over in order, none twice
      ASSERT_EQ(seen.Done.count(i), 1u);
      EXPECT_EQ(seen.Done[i].Hits, r.Files[i].Hits);
      total += static_cast<int64_t>(want.size());
    }
    EXPECT_EQ(r.Hits, total);
    EXPECT_EQ(r.HitLines[2].size(), many.size());
    EXPECT_EQ(r.HitLines[3], (std::vector<int64_t>{1, 3}));
    EXPECT_LE(seen.LargestBatch, 100u);
    EXPECT_GT(seen.BatchCount, many.size() / 100);
    EXPECT_FALSE(r.Cancelled);
    ASSERT_FALSE(seen.Progress.empty());
    const TCorpusSearchProgress& last = seen.Progress.back();
    EXPECT_EQ(last.FilesDone, 5u);
    EXPECT_EQ(last.BytesDone, corpus.Bytes());
    EXPECT_EQ(last.Bytes, corpus.Bytes());
    EXPECT_EQ(last.Hits, total);
  }
}

// A file recognised as UTF-8 that turns into code page 932 after more than
// the sample that recognised it: searched and read as it was measured,
// every line, as a grep of the file alone reads it.
TEST_F(CorpusSearchTest, AUtf8FileThatTurnsIntoCodePage932IsSearchedWhole) {
  std::string text;
  for (int i = 0; i < 120000; ++i) text += "ユーティーエフ８の行\n";
  text += J("ここからシフトJISの日本語\n") + "また日本語\n";
  const std::string path = Write("mixed.txt", text);
  const TCorpus corpus = Open();
  ASSERT_EQ(corpus.Files().size(), 1u);
  const TCorpusFile& f = corpus.Files()[0];
  EXPECT_EQ(f.Lines, 120002);
  TCorpusSearch search(corpus, {J("日本語")});
  const TCorpusSearchResult r = search.Run();
  EXPECT_EQ(r.Files[0].State, TCorpusFileState::Searched) << r.Files[0].Reason;
  EXPECT_EQ(r.HitLines[0], (std::vector<int64_t>{120001, 120002}));
  EXPECT_EQ(ReadCorpusLines(f, {120001, 120002}),
            (std::vector<std::string>{J("ここからシフトJISの日本語"), J("また日本語")}));
}

// The rows and the measures come from the search's counts and the files'
// lines; the measures are those of the files as parts.
TEST_F(CorpusSearchTest, RowsAndMeasures) {
  Write("a.txt", TextWithHits(2, {1}));
  Write("b.txt", TextWithHits(3, {}));
  Write("c.txt", TextWithHits(5, {2, 5}));
  Write("d.txt", "");
  const TCorpus corpus = Open();
  TCorpusSearch search(corpus, {J("日本語")});
  const TCorpusSearchResult r = search.Run();

  std::vector<TCorpusRow> rows = CorpusRows(corpus, r);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].Name, "a.txt");
  EXPECT_EQ(rows[0].Lines, 2);
  EXPECT_EQ(rows[0].Hits, 1);
  EXPECT_DOUBLE_EQ(*rows[0].PerThousandLines, 500.0);
  EXPECT_DOUBLE_EQ(*rows[1].PerThousandLines, 0.0);
  EXPECT_DOUBLE_EQ(*rows[2].PerThousandLines, 400.0);
  EXPECT_FALSE(rows[3].PerThousandLines.has_value());  // no lines, no rate

  SortCorpusRows(rows, TCorpusRowOrder::Hits);
  EXPECT_EQ(rows[0].Name, "c.txt");
  EXPECT_EQ(rows[1].Name, "a.txt");
  EXPECT_EQ(rows[2].Name, "b.txt");  // ties keep the corpus's order
  SortCorpusRows(rows, TCorpusRowOrder::Rate);
  EXPECT_EQ(rows[0].Name, "a.txt");
  EXPECT_EQ(rows[1].Name, "c.txt");
  EXPECT_EQ(rows[3].Name, "d.txt");
  SortCorpusRows(rows, TCorpusRowOrder::Name);
  EXPECT_EQ(rows[0].Name, "a.txt");
  EXPECT_EQ(rows[3].Name, "d.txt");

  // The three-file case worked out in dispersion_test.cpp: files of 2, 3, 5
  // lines with hits on line 1 of the first and 2 and 5 of the last.
  const Dispersion_t d = CorpusDispersion(corpus, r);
  EXPECT_EQ(d.Parts, 3);
  EXPECT_EQ(d.Lines, 10);
  EXPECT_EQ(d.Hits, 3);
  EXPECT_NEAR(*d.DP, 0.3, 1e-12);
  EXPECT_NEAR(*d.DPnorm, 3.0 / 8, 1e-12);
  EXPECT_NEAR(*d.JuillandD, 1 - std::sqrt(7.0 / 27), 1e-12);
  EXPECT_NEAR(d.ARF, 2.2, 1e-12);
}

TEST_F(CorpusSearchTest, CancelStopsBetweenAndWithinFiles) {
  std::vector<int64_t> every;
  for (int64_t l = 1; l <= 40000; ++l) every.push_back(l);
  Write("a.txt", TextWithHits(40000, every));  // about a megabyte, every line a hit
  for (int i = 0; i < 20; ++i) Write("b" + std::to_string(10 + i) + ".txt", TextWithHits(3, {1}));
  const TCorpus corpus = Open();
  std::atomic<bool> cancel{false};
  TCorpusSearch search(corpus, {J("日本語")});
  search.Threads = 1;
  search.BatchLines = 1;
  Seen seen;
  Watch(search, seen);
  search.OnHits = [&](TCorpusHits&& h) {
    seen.Batches[h.File].insert(seen.Batches[h.File].end(), h.Lines.begin(), h.Lines.end());
    cancel = true;
  };
  const TCorpusSearchResult r = search.Run(&cancel);
  EXPECT_TRUE(r.Cancelled);
  // The first file stopped at the reader's next fill, long before its end.
  EXPECT_EQ(r.Files[0].State, TCorpusFileState::NotSearched);
  EXPECT_LT(seen.Batches[0].size(), every.size() / 2);
  EXPECT_TRUE(r.HitLines[0].empty());
  EXPECT_EQ(r.Hits, 0);
  for (size_t i = 1; i < r.Files.size(); ++i) {
    EXPECT_EQ(r.Files[i].State, TCorpusFileState::NotSearched);
  }
  EXPECT_EQ(CorpusDispersion(corpus, r).Parts, 0);  // nothing searched, nothing measured
}

TEST_F(CorpusSearchTest, FilesThatChangeOrVanishAreSkipped) {
  Write("a.txt", TextWithHits(4, {1}));
  const std::string b = Write("b.txt", TextWithHits(4, {2}));
  const std::string c = Write("c.txt", TextWithHits(4, {3}));
  const std::string d = Write("d.txt", TextWithHits(6, {1, 2, 3, 4, 5, 6}));
  const TCorpus corpus = Open();
  std::ofstream(b, std::ios::app) << J("日本語\n");  // grew since it was opened
  fs::remove(c);
  TCorpusSearch search(corpus, {J("日本語")});
  search.BatchLines = 1;
  Seen seen;
  Watch(search, seen);
  // d.txt grows while it is searched, after its first hit.
  bool grown = false;
  search.OnHits = [&](TCorpusHits&& h) {
    if (h.File == 3 && !grown) {
      std::ofstream(d, std::ios::app) << "more\n";
      grown = true;
    }
  };
  const TCorpusSearchResult r = search.Run();
  EXPECT_EQ(r.Files[0].State, TCorpusFileState::Searched);
  EXPECT_EQ(r.Files[1].State, TCorpusFileState::Skipped);
  EXPECT_EQ(r.Files[1].Reason, "changed since the corpus was opened (open the corpus again to search it)");
  EXPECT_EQ(r.Files[2].State, TCorpusFileState::Skipped);
  EXPECT_EQ(r.Files[2].Reason, "vanished since the corpus was opened");
  EXPECT_EQ(r.Files[3].State, TCorpusFileState::Skipped);
  EXPECT_EQ(r.Files[3].Reason, "changed during the search (open the corpus again to search it)");
  EXPECT_EQ(seen.Done[3].State, TCorpusFileState::Skipped);  // its batches are void
  EXPECT_EQ(r.Hits, 1);
  const Dispersion_t m = CorpusDispersion(corpus, r);
  EXPECT_EQ(m.Parts, 1);  // only the file searched
  EXPECT_EQ(m.Lines, 4);
}

// Two searches at once, each on its own threads, beside a thread that calls
// the event hook as another search's reader would: each finds what it finds
// alone, and the other thread's calls still reach that search's hook.
TEST_F(CorpusSearchTest, SearchesAtOnceKeepToThemselves) {
  std::vector<int64_t> some;
  for (int64_t l = 5; l <= 20000; l += 9) some.push_back(l);
  Write("a.txt", TextWithHits(20000, some));
  Write("b.txt", TextWithHits(300, {1, 300}));
  const TCorpus corpus = Open();
  const TCorpusSearchResult alone = TCorpusSearch(corpus, {J("日本語")}).Run();
  const TCorpusSearchResult none = TCorpusSearch(corpus, {J("東京")}).Run();

  // Another search's hook, which the calls of its thread must reach.
  std::atomic<int> otherCalls{0};
  const test::HookGuard outer([&] { ++otherCalls; });
  TCorpusSearch(corpus, {J("東京")}).Run();
  std::atomic<bool> stop{false};
  std::thread other([&] {
    while (!stop) ProcessMessages();
  });
  TCorpusSearchResult first, second;
  std::thread a([&] { first = TCorpusSearch(corpus, {J("日本語")}).Run(); });
  std::thread b([&] { second = TCorpusSearch(corpus, {J("東京")}).Run(); });
  a.join();
  b.join();
  stop = true;
  other.join();
  EXPECT_EQ(first.HitLines, alone.HitLines);
  EXPECT_EQ(second.HitLines, none.HitLines);
  EXPECT_EQ(first.Hits, static_cast<int64_t>(some.size() + 2));
  EXPECT_GT(otherCalls.load(), 0);
}

TEST_F(CorpusSearchTest, APatternErrorReachesTheCallerBeforeAnySearch) {
  Write("a.txt", "a\n");
  const TCorpus corpus = Open();
  EXPECT_THROW(TCorpusSearch(corpus, {"(a"}), ERegExpParser);
}

TEST_F(CorpusSearchTest, TheSwitchesOfTheGrepApply) {
  Write("a.txt", J("ガイド\nｶﾞｲﾄﾞ\nがいど\n"));
  const TCorpus corpus = Open();
  TCorpusPattern plain{J("ガイド")};
  TCorpusPattern fuzzy = plain;
  fuzzy.UseFuzzyCharDic = true;
  EXPECT_EQ(TCorpusSearch(corpus, plain).Run().HitLines[0], (std::vector<int64_t>{1}));
  EXPECT_EQ(TCorpusSearch(corpus, fuzzy).Run().HitLines[0], (std::vector<int64_t>{1, 2, 3}));
}

}  // namespace
}  // namespace tamsel
