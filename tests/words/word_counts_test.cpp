#include "words/word_counts.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/cp932.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;

std::shared_ptr<const TMorphModel> Ipadic() {
  static const auto model = std::make_shared<const TMorphModel>(TDictionaryChoice{});
  return model;
}

// Sets XDG_CACHE_HOME for one test.
class CacheHome {
 public:
  explicit CacheHome(const std::string& Path) {
    const char* old = std::getenv("XDG_CACHE_HOME");
    if (old != nullptr) FOld = old;
    FHad = old != nullptr;
    ::setenv("XDG_CACHE_HOME", Path.c_str(), 1);
  }
  ~CacheHome() {
    if (FHad) {
      ::setenv("XDG_CACHE_HOME", FOld.c_str(), 1);
    } else {
      ::unsetenv("XDG_CACHE_HOME");
    }
  }

 private:
  std::string FOld;
  bool FHad = false;
};

// The counts of a text as one analyser gives them line by line.
TFileWords CountedDirectly(const std::string& Text) {
  TMorphAnalyzer a(Ipadic());
  TFileWords w;
  std::map<std::pair<std::string, std::string>, int64_t> lastLine;
  size_t start = 0;
  int64_t lineNo = 0;
  while (start < Text.size()) {
    const size_t nl = Text.find('\n', start);
    const std::string line = Text.substr(start, nl - start);
    ++lineNo;
    for (const TMorpheme& m : a.Analyse(line)) {
      if (m.Entry->Symbol) continue;
      const std::pair<std::string, std::string> key{std::string(m.Lemma), m.Entry->Pos};
      TWordCount& c = w.Counts[key];
      ++c.Freq;
      if (lastLine[key] != lineNo) ++c.Lines;
      lastLine[key] = lineNo;
      ++w.Words;
    }
    start = nl == std::string::npos ? Text.size() : nl + 1;
  }
  w.Lines = lineNo;
  return w;
}

void ExpectSame(const TFileWords& A, const TFileWords& B) {
  EXPECT_EQ(A.Words, B.Words);
  EXPECT_EQ(A.Lines, B.Lines);
  ASSERT_EQ(A.Counts.size(), B.Counts.size());
  for (const auto& [key, c] : A.Counts) {
    auto it = B.Counts.find(key);
    ASSERT_NE(it, B.Counts.end()) << Cp932ToUtf8(key.first);
    EXPECT_EQ(c.Freq, it->second.Freq) << Cp932ToUtf8(key.first);
    EXPECT_EQ(c.Lines, it->second.Lines) << Cp932ToUtf8(key.first);
  }
}

std::string Corpus(int Copies) {
  std::string text;
  for (int i = 0; i < Copies; ++i) {
    text += J("彼は映画を見た。昨日は見ないで、今日見て、また見る。end\n手紙を書いた。") +
            std::to_string(i) + J("通目です。\n\n見物に行った、見る見る。\n");
  }
  return text;
}

// Batches on two threads count as one analyser does over the lines.
TEST(WordCounts, ThreadsCountAsOneAnalyserDoes) {
  test::TempDir dir;
  const std::string text = Corpus(8000);  // about 800 KB: several batches
  const std::string path = dir.Write("a.txt", text);
  const TFileWords direct = CountedDirectly(text);
  for (unsigned threads : {1u, 2u, 3u}) {
    TWordsOptions o;
    o.Threads = threads;
    o.UseCache = false;
    o.Read.Encoding = tenc_Cp932;
    ExpectSame(CountFileWords(path, Ipadic(), o), direct);
  }
  const auto see = direct.Counts.find({J("見る"), J("動詞-自立")});
  ASSERT_NE(see, direct.Counts.end());
  EXPECT_EQ(see->second.Freq, 6 * 8000);
  EXPECT_EQ(see->second.Lines, 2 * 8000);
}

// The table is kept and read back; a file changed in size or time is
// counted again; a broken table is not believed.
TEST(WordCounts, CacheIsUsedUntilTheFileChanges) {
  test::TempDir dir;
  CacheHome home(dir.path() / "cache");
  const std::string path = dir.Write("a.txt", Corpus(3));
  TWordsOptions o;
  TCacheReport r;
  const TFileWords first = CountFileWords(path, Ipadic(), o, &r);
  EXPECT_FALSE(r.Used);
  EXPECT_TRUE(r.Warning.empty()) << r.Warning;
  const std::string cache = WordsCachePath(path, *Ipadic());
  ASSERT_TRUE(std::filesystem::exists(cache));
  EXPECT_EQ(cache.rfind((dir.path() / "cache" / "tamsel").string(), 0), 0u) << cache;

  ExpectSame(CountFileWords(path, Ipadic(), o, &r), first);
  EXPECT_TRUE(r.Used);

  // A longer file.
  dir.Write("a.txt", Corpus(4));
  TFileWords changed = CountFileWords(path, Ipadic(), o, &r);
  EXPECT_TRUE(r.Stale);
  EXPECT_FALSE(r.Used);
  ExpectSame(changed, CountedDirectly(Corpus(4)));

  // The same size, another time: a word changed in place.
  std::string same = Corpus(4);
  const size_t at = same.find(J("映画"));
  same.replace(at, 4, J("手紙"));
  dir.Write("a.txt", same);
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  changed = CountFileWords(path, Ipadic(), o, &r);
  EXPECT_TRUE(r.Stale);
  ExpectSame(changed, CountedDirectly(same));
  EXPECT_TRUE(CountFileWords(path, Ipadic(), o, &r).Words == changed.Words && r.Used);

  // A table cut short.
  std::filesystem::resize_file(cache, std::filesystem::file_size(cache) / 2);
  ExpectSame(CountFileWords(path, Ipadic(), o, &r), changed);
  EXPECT_FALSE(r.Used);
  EXPECT_TRUE(CountFileWords(path, Ipadic(), o, &r).Words == changed.Words && r.Used);
}

// The table cannot be written (the folder cannot be made; the disk is
// full): the answer stands, the user is told, nothing half-written stays.
TEST(WordCounts, ATableThatCannotBeWrittenLeavesTheAnswer) {
  test::TempDir dir;
  const std::string path = dir.Write("a.txt", Corpus(50));
  const TFileWords direct = CountedDirectly(Corpus(50));
  TWordsOptions o;
  TCacheReport r;
  {
    CacheHome home(dir.Write("notafolder", "x") + "/cache");
    ExpectSame(CountFileWords(path, Ipadic(), o, &r), direct);
    EXPECT_NE(r.Warning.find("notafolder"), std::string::npos) << r.Warning;
  }
  {
    CacheHome home(dir.path() / "cache");
    // A file size limit stands for a full disk: writes past it fail.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const TFileWords w = CountFileWords(path, Ipadic(), o, &r);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    ExpectSame(w, direct);
    EXPECT_NE(r.Warning.find("File too large"), std::string::npos) << r.Warning;
    const std::filesystem::path folder = dir.path() / "cache" / "tamsel" / "words";
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    // Next time it is counted and kept.
    CountFileWords(path, Ipadic(), o, &r);
    EXPECT_TRUE(r.Warning.empty());
    EXPECT_TRUE(CountFileWords(path, Ipadic(), o, &r).Words == direct.Words && r.Used);
  }
}

TEST(WordCounts, MissingFileIsAReadError) {
  TWordsOptions o;
  EXPECT_THROW(CountFileWords("/nonexistent/a.txt", Ipadic(), o), EInOutError);
}

}  // namespace
}  // namespace tamsel
