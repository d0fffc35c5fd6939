// Cutting a file into parts for several threads: where the cuts fall (each
// part a share of what is left, never smaller than the minimum, growing
// smaller towards the end), that every part starts at a line start in code
// page 932 and in UTF-8, which files stay whole, and that the parts,
// searched each by its own grep through the one open file, report the lines
// of the whole file with the same numbers.
#include "grep/file_cut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "grep/grep.h"
#include "grep/open_file.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;
using test::TempDir;

constexpr uint64_t kMiB = uint64_t{1} << 20;

std::vector<uint64_t> PartSizes(uint64_t size, const std::vector<uint64_t>& cuts) {
  std::vector<uint64_t> sizes;
  uint64_t at = 0;
  for (uint64_t c : cuts) {
    sizes.push_back(c - at);
    at = c;
  }
  sizes.push_back(size - at);
  return sizes;
}

TEST(CutOffsets, EachPartIsAShareOfWhatIsLeftAndTheyShrink) {
  struct Case {
    uint64_t size;
    size_t threads;
  };
  for (const Case c : {Case{5 * kMiB, 2}, Case{13 * kMiB, 2}, Case{100 * kMiB, 2},
                       Case{100 * kMiB, 3}, Case{278 * kMiB, 2}, Case{1000 * kMiB, 8}}) {
    const std::vector<uint64_t> cuts = CutOffsets(c.size, c.threads, 0);
    const std::vector<uint64_t> sizes = PartSizes(c.size, cuts);
    const std::string where = std::to_string(c.size / kMiB) + " MiB, " +
                              std::to_string(c.threads) + " threads";
    ASSERT_GE(sizes.size(), 2u) << where;
    EXPECT_EQ(std::accumulate(sizes.begin(), sizes.end(), uint64_t{0}), c.size) << where;
    uint64_t left = c.size;
    for (size_t k = 0; k + 1 < sizes.size(); ++k) {
      // A quarter of a thread's share of the rest, within 2 and 16 MiB.
      const uint64_t share = left / (4 * c.threads);
      const uint64_t want = share < 2 * kMiB ? 2 * kMiB : share > 16 * kMiB ? 16 * kMiB : share;
      EXPECT_EQ(sizes[k], want) << where << ", part " << k;
      if (k > 0) {
        EXPECT_LE(sizes[k], sizes[k - 1]) << where << ", part " << k;
      }
      left -= sizes[k];
    }
    // The last part is what is left: at least the smallest part, and less
    // than the part before it plus that.
    EXPECT_GE(sizes.back(), 2 * kMiB) << where;
    if (sizes.size() >= 2) {
      EXPECT_LT(sizes.back(), sizes[sizes.size() - 2] + 2 * kMiB) << where;
    }
  }
  // 100 MiB on two threads, by hand: 12.5 MiB first, the rest's eighth next.
  const std::vector<uint64_t> cuts = CutOffsets(100 * kMiB, 2, 0);
  EXPECT_EQ(cuts[0], 100 * kMiB / 8);
  EXPECT_EQ(cuts[1] - cuts[0], (100 * kMiB - cuts[0]) / 8);
  // Small files are not cut; a part size given cuts anything above it.
  EXPECT_TRUE(CutOffsets(4 * kMiB, 2, 0).empty());
  EXPECT_TRUE(CutOffsets(1000, 2, 1000).empty());
  EXPECT_EQ(CutOffsets(1001, 2, 1000).size(), 1u);
  EXPECT_EQ(CutOffsets(10000, 2, 1000).size(), 9u);
}

// Numbered lines of varied length, with LF, CR LF or a lone CR ends, in
// code page 932 or UTF-8.
std::string Lines(int count, const std::string& end, bool utf8) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    const std::string line = (i % 3 == 0 ? "東京 " : "日本語の行 ") +
                             std::string(static_cast<size_t>(i % 37), 'x') + " " +
                             std::to_string(i);
    text += (utf8 ? line : J(line)) + end;
  }
  return text;
}

struct Hit {
  int64_t LineNo;
  std::string Line;
  bool operator==(const Hit&) const = default;
};

// The lines of the file's parts, each searched by a grep of its own through
// the cut's open file, numbered on from the parts before, as a caller that
// searches the parts on several threads puts them together.
std::vector<Hit> SearchParts(const TFileCut& cut, const std::string& pattern) {
  std::vector<Hit> hits;
  int64_t before = 0;
  for (const TByteRange& part : cut.Parts) {
    TGrep grep(nullptr);
    grep.SetRegExp(J(pattern));
    grep.ReadOptions.File = cut.File;
    grep.ReadOptions.Encoding = cut.Encoding;
    grep.ReadOptions.Start = part.Start;
    grep.ReadOptions.End = part.End;
    grep.OnMatch = [&](TGrep&, RE_LineInfo_t& info) {
      hits.push_back({before + info.LineNo, info.Line});
    };
    grep.Grep(cut.File->Path());
    EXPECT_GE(grep.LinesRead, 0);
    before += grep.LinesRead;
  }
  return hits;
}

std::vector<Hit> SearchWhole(const std::string& path, const std::string& pattern) {
  std::vector<Hit> hits;
  TGrep grep(nullptr);
  grep.SetRegExp(J(pattern));
  grep.OnMatch = [&](TGrep&, RE_LineInfo_t& info) { hits.push_back({info.LineNo, info.Line}); };
  grep.Grep(path);
  return hits;
}

TEST(CutFile, PartsStartAtLineStartsAndReportTheWholeFilesLines) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string end;
    bool utf8;
  };
  for (const Case& c : {Case{"lf932", "\n", false}, Case{"crlf932", "\r\n", false},
                        Case{"lf8", "\n", true}, Case{"crlf8", "\r\n", true}}) {
    const std::string text = Lines(20000, c.end, c.utf8);
    const std::string path = dir.Write(c.name, text);
    for (uint64_t partBytes : {uint64_t{4099}, uint64_t{100000}}) {
      TCutOptions options;
      options.PartBytes = partBytes;
      const TFileCut cut = CutFile(TOpenFile::Open(path), options);
      const std::string where = std::string(c.name) + ", parts of " + std::to_string(partBytes);
      EXPECT_EQ(cut.Encoding, c.utf8 ? tenc_Utf8 : tenc_Cp932) << where;
      ASSERT_GE(cut.Parts.size(), text.size() / partBytes - 1) << where;
      uint64_t at = 0;
      for (const TByteRange& part : cut.Parts) {
        EXPECT_EQ(part.Start, at) << where;
        EXPECT_LT(part.Start, part.End) << where;
        if (part.Start > 0) {
          EXPECT_EQ(text[part.Start - 1], '\n') << where << " at " << part.Start;
        }
        at = part.End;
      }
      EXPECT_EQ(at, text.size()) << where;
      for (const char* pattern : {"東京", "[0-9]+9$", "^日本"}) {
        const std::vector<Hit> whole = SearchWhole(path, pattern);
        ASSERT_FALSE(whole.empty()) << where;
        EXPECT_TRUE(SearchParts(cut, pattern) == whole) << where << " " << pattern;
      }
    }
  }
}

TEST(CutFile, PartsChosenBySizeOfALargeFile) {
  TempDir dir;
  std::string text;
  for (int i = 1; text.size() < 9 * kMiB; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string path = dir.Write("big.txt", text);
  const TFileCut cut = CutFile(TOpenFile::Open(path), {});
  ASSERT_EQ(cut.Parts.size(), PartSizes(text.size(), CutOffsets(text.size(), 2, 0)).size());
  for (size_t k = 0; k < cut.Parts.size(); ++k) {
    const TByteRange& p = cut.Parts[k];
    if (p.Start > 0) {
      EXPECT_EQ(text[p.Start - 1], '\n');
    }
    if (k > 0) {
      EXPECT_EQ(p.Start, cut.Parts[k - 1].End);
    }
  }
  EXPECT_EQ(cut.Parts.back().End, text.size());
  EXPECT_TRUE(SearchParts(cut, "99$") == SearchWhole(path, "99$"));
}

TEST(CutFile, FilesThatStayWhole) {
  TempDir dir;
  const std::string text = Lines(5000, "\n", true);
  TCutOptions options;
  options.PartBytes = 10000;
  const auto cutOf = [&](const std::string& path, TCutOptions o) {
    return CutFile(TOpenFile::Open(path), o).Parts.size();
  };
  EXPECT_GT(cutOf(dir.Write("plain.txt", text), options), 2u);
  {
    TCutOptions one = options;
    one.Threads = 1;
    EXPECT_EQ(cutOf(dir.Write("one.txt", text), one), 0u) << "one thread";
  }
  {
    TCutOptions utf16 = options;
    utf16.Encoding = tenc_Utf16LE;
    EXPECT_EQ(cutOf(dir.Write("given16.txt", text), utf16), 0u) << "UTF-16 given";
  }
  EXPECT_EQ(cutOf(dir.Write("marked16.txt", "\xFF\xFE" + test::Utf16(text, false)), options), 0u)
      << "UTF-16 with its mark";
  const std::string binary = dir.Write("bin.txt", std::string("a\0b\n", 4) + text);
  EXPECT_GT(cutOf(binary, options), 2u) << "binary, not asked to stay whole";
  TCutOptions whole = options;
  whole.BinaryStaysWhole = true;
  EXPECT_EQ(cutOf(binary, whole), 0u) << "binary";
  // A FIFO is read once, in order: never cut (and never read here).
  const std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The FIFO's open waits for a writer: open it for writing without waiting.
  const int w = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(w, 0);
  EXPECT_EQ(cutOf(fifo, options), 0u) << "FIFO";
  ::close(w);
}

}  // namespace
}  // namespace tamsel
