// A UTF-8 file is searched for the needles in its own bytes, and only the
// lines holding one are converted. Its answers must be those of reading the
// whole file converted (the straightforward search does): the same lines,
// numbers, texts in code page 932 and as the file holds them, the same
// characters read as 〓 and the line of the first, the same stop at input
// that is not UTF-8. The same text in code page 932 and UTF-16 gives the
// same lines too.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "grep/fast_plan.h"
#include "grep/grep.h"
#include "tests/support/grep_hits.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;
using test::TempDir;
using test::Utf16;
using namespace std::string_literals;

constexpr size_t kFill = 102400;

// A piece of text in UTF-8 and as code page 932 reads it.
struct TPiece {
  std::string Utf8;
  std::string Cp932;
};

// Pieces with every case the UTF-8 search has a rule for: line ends of three
// kinds, NUL (read as a space), characters that several code points convert
// to (U+005C and U+00A5 to 0x5C; U+301C and U+FF5E to 0x8160), characters
// code page 932 lacks (read as 〓) and 〓 itself, half-width katakana, and
// the needles of the patterns below.
const std::vector<TPiece>& Pieces() {
  static const std::vector<TPiece> pieces = {
      {"a", "a"},
      {"b", "b"},
      {"ab", "ab"},
      {" ", " "},
      {"\n", "\n"},
      {"\n", "\n"},
      {"\r\n", "\r\n"},
      {"\r", "\r"},
      {"\0"s, " "},
      {"あ", J("あ")},
      {"ア", J("ア")},
      {"ｱ", "\xB1"},
      {"ー", J("ー")},
      {"ユーザ", J("ユーザ")},
      {"ユー", J("ユー")},
      {"ザ", J("ザ")},
      {"\\", "\\"},
      {"¥", "\\"},
      {"～", J("～")},
      {"〜", J("～")},
      {"é", J("〓")},
      {"😀", J("〓")},
      {"〓", J("〓")},
      {"ファイル", J("ファイル")},
      {"を", J("を")},
      {"ディレクトリ", J("ディレクトリ")},
  };
  return pieces;
}

// A random text in UTF-8 and the code page 932 it reads as.
std::pair<std::string, std::string> RandomText(std::mt19937& rnd, size_t size) {
  std::pair<std::string, std::string> t;
  while (t.first.size() < size) {
    const TPiece& p = Pieces()[rnd() % Pieces().size()];
    t.first += p.Utf8;
    t.second += p.Cp932;
  }
  return t;
}

using THit = test::TGrepHit;

struct TResult {
  test::TGrepHits Hits;
  int64_t Replaced = 0;
  int64_t FirstReplacedLine = 0;
  std::string Error;  // what EInvalidText said, if anything
  bool operator==(const TResult&) const = default;
};

void PrintTo(const TResult& r, std::ostream* os) {
  *os << testing::PrintToString(r.Hits) << " replaced " << r.Replaced << " first on "
      << r.FirstReplacedLine << " error " << testing::PrintToString(r.Error);
}

TResult Search(TGrep& g, void (TGrep::*proc)(const std::string&), const std::string& path);

// The fast search with the check made on a thread of its own (and by the
// reader where it catches up): the same answers as with the check made by
// the reader alone, wherever the pieces of the check begin. Pieces of a few
// bytes on small files put their edges at every byte of a character.
void ExpectSameCheckingAside(TGrep& g, const std::string& path, const TResult& Expected) {
  if (g.SourceInfo.Encoding != tenc_Utf8) return;  // only a UTF-8 file is checked so
  const std::vector<size_t> pieces = std::filesystem::file_size(path) < 20000
                                         ? std::vector<size_t>{1, 2, 3, 5, 64, 1 << 18}
                                         : std::vector<size_t>{4093, 1 << 18};
  const TTextReadOptions before = g.ReadOptions;
  g.ReadOptions.CheckAside = true;
  for (const size_t piece : pieces) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    g.ReadOptions.AsidePieceBytes = piece;
    EXPECT_EQ(Expected, Search(g, &TGrep::Grep, path));
  }
  g.ReadOptions = before;
}

TResult Search(TGrep& g, void (TGrep::*proc)(const std::string&), const std::string& path) {
  TResult r;
  try {
    test::CollectHits(g, proc, path, r.Hits);
  } catch (const EInvalidText& e) {
    r.Error = e.what();
  }
  r.Replaced = g.SourceInfo.Replaced;
  r.FirstReplacedLine = g.SourceInfo.FirstReplacedLine;
  return r;
}

// Without the file's own lines.
std::vector<std::pair<int64_t, std::string>> Lines(const TResult& r) {
  std::vector<std::pair<int64_t, std::string>> lines;
  for (const THit& h : r.Hits) lines.emplace_back(h.LineNo, h.Line);
  return lines;
}

std::vector<int64_t> Numbers(const TResult& r) {
  std::vector<int64_t> numbers;
  for (const THit& h : r.Hits) numbers.push_back(h.LineNo);
  return numbers;
}

struct TCase {
  std::string Pattern;  // UTF-8
  bool Fuzzy = false;
};

// Literals, needles with an automaton behind them, anchors, the look-alikes
// and their several spellings, a space (which a NUL reads as), 〓 (which
// every character code page 932 lacks reads as: no needle can stand for it),
// and the fuzzy dictionary.
const std::vector<TCase>& Patterns() {
  static const std::vector<TCase> cases = {
      {"ユーザ"},
      {"ab"},
      {"^a"},
      {"b$"},
      {"a b"},
      {"\\\\a"},
      {"～"},
      {"〓"},
      {"a〓b"},
      {"ファイル[をがの]|ディレクトリ"},
      {"[ァ-ヶ]ー[ァ-ヶ]"},
      {"ア(ab|ba)*b"},
      {"ｱ", true},
      {"ふぁいる", true},
      {"ユ.ザ"},
      // Needles that are matches themselves, or hold one, or do not.
      {"ユーザ|ab"},
      {"ユーザ?"},
      {"ユー(ザ|ab)"},
      // Matches of a few characters around their needle, the needle not
      // always the first of its line that a match holds.
      {"^.ー"},
      {"ー.$"},
      {"(a|b)ー(ア|ザ)"},
      {"[^ー]ーザ"},
      {"[ab][ab]ー"},
      {"ユー(a b|\\\\)"},
      // Every character a match by itself: a count needs no conversion.
      {"."},
      {"a|."},
      {".*"},
      {"[^a]|a"},
      {"^$|."},
  };
  return cases;
}

// Every pattern over every file: the fast search against the straightforward
// one, with the file's own lines; and the same lines from each encoding of
// the same text.
void ExpectSameAnswers(const std::vector<std::vector<std::string>>& Encodings,
                       const std::vector<TCase>& Cases = Patterns()) {
  TGrep g(nullptr);
  g.ReadOptions.KeepOriginal = true;
  for (const TCase& c : Cases) {
    SCOPED_TRACE("pattern " + c.Pattern);
    g.SetUseFuzzyCharDic(c.Fuzzy);
    g.SetRegExp(J(c.Pattern));
    for (const std::vector<std::string>& files : Encodings) {
      std::vector<std::pair<int64_t, std::string>> first;
      for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const TResult fast = Search(g, &TGrep::Grep, path);
        EXPECT_EQ(fast, Search(g, &TGrep::GrepByRegExp, path));
        ExpectSameCheckingAside(g, path, fast);
        if (&path == &files.front()) {
          first = Lines(fast);
        } else {
          EXPECT_EQ(Lines(fast), first);
        }
      }
    }
  }
}

// The text as UTF-8 (with and without a byte-order mark), UTF-16 LE and BE,
// and code page 932, in files named after Name.
std::vector<std::string> WriteEncodings(const TempDir& dir, const std::string& Name,
                                        const std::pair<std::string, std::string>& Text) {
  return {dir.Write(Name + "-utf8.txt", Text.first),
          dir.Write(Name + "-bom.txt", "\xEF\xBB\xBF" + Text.first),
          dir.Write(Name + "-le.txt", "\xFF\xFE" + Utf16(Text.first, false)),
          dir.Write(Name + "-be.txt", "\xFE\xFF" + Utf16(Text.first, true)),
          dir.Write(Name + "-cp932.txt", Text.second)};
}

TEST(Utf8SearchTest, SameAnswersAsTheConvertedFileOnSmallFiles) {
  TempDir dir;
  std::mt19937 rnd(8);
  std::vector<std::vector<std::string>> files;
  for (size_t size : {1, 3, 10, 60, 400, 3000}) {
    files.push_back(WriteEncodings(dir, "s" + std::to_string(size), RandomText(rnd, size)));
  }
  ExpectSameAnswers(files);
}

// Needles, line ends and characters cut by the end of a fill: the raw text
// is read 102400 bytes at a time.
TEST(Utf8SearchTest, SameAnswersWithCandidatesAtFillBoundaries) {
  TempDir dir;
  std::mt19937 rnd(15);
  std::vector<std::vector<std::string>> files;
  const std::vector<TPiece> edges = {
      {"ユーザ", J("ユーザ")}, {"\r\n", "\r\n"}, {"é", J("〓")},
      {"a b", "a b"},          {"¥a", "\\a"},    {"ファイルを", J("ファイルを")}};
  for (const TPiece& edge : edges) {
    for (size_t back : {1, 2, 4}) {
      auto text = RandomText(rnd, 2000);
      // Filler without needles up to a few bytes before the fill's end.
      const size_t to = kFill - back;
      while (text.first.size() < to) {
        const char c = "abx\n"[rnd() % 4];
        text.first += c;
        text.second += c;
      }
      const size_t cut = text.first.size() - to;
      text.first.resize(to);
      text.second.resize(text.second.size() - cut);
      text.first += edge.Utf8;
      text.second += edge.Cp932;
      const auto tail = RandomText(rnd, 500);
      text.first += tail.first;
      text.second += tail.second;
      files.push_back(WriteEncodings(dir, "edge" + std::to_string(files.size()), text));
    }
  }
  // The patterns whose needles the edges hold.
  ExpectSameAnswers(files, {{"ユーザ"}, {"a b"}, {"\\a"}, {"ファイル[をがの]|ディレクトリ"}, {"[ァ-ヶ]ー[ァ-ヶ]"}});
}

// A search whose reports need no text (a count) finds the same lines of a
// UTF-8 file, also where it then converts none of them, and of the same
// text in code page 932 (where a needle that is a match itself spares the
// look at its line).
TEST(Utf8SearchTest, SearchWithoutTheTextFindsTheSameLines) {
  TempDir dir;
  std::mt19937 rnd(23);
  const auto text = RandomText(rnd, 3 * kFill);
  TGrep g(nullptr);
  const std::vector<std::string> paths = {dir.Write("text.txt", text.first),
                                          dir.Write("cp932.txt", text.second)};
  for (const std::string& path : paths) {
    for (const TCase& c : Patterns()) {
      SCOPED_TRACE("pattern " + c.Pattern + " in " + path);
      g.SetUseFuzzyCharDic(c.Fuzzy);
      g.SetRegExp(J(c.Pattern));
      const TResult withText = Search(g, &TGrep::Grep, path);
      g.ReportText = false;
      const TResult without = Search(g, &TGrep::Grep, path);
      g.ReportText = true;
      ASSERT_EQ(without.Hits.size(), withText.Hits.size());
      for (size_t i = 0; i < withText.Hits.size(); ++i) {
        EXPECT_EQ(without.Hits[i].LineNo, withText.Hits[i].LineNo);
      }
      EXPECT_EQ(without.Replaced, withText.Replaced);
    }
  }
}

// A file recognised as UTF-8 that breaks, read on as code page 932: lines
// that are UTF-8 again, lines of bytes code page 932 cannot decode (a pair
// with no character, a lone lead byte, 0xFF), which no pattern of single
// characters matches as the converting reader hands them out, and a
// character code page 932 holds twice (≒ as 0x8790, which UTF-8 gives as
// 0x81E0). The fast search, counting or not, gives the lines of the
// straightforward search, and the same characters read as 〓.
TEST(Utf8SearchTest, SameLinesAfterTheSwitchToCodePage932) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 200; ++i) text += "ユーザの名前です\n";
  text += "\xFF bad\n\xFC\xFD\n\n"s + J("シフトJIS") + "\n\x81\n\xFF\r\nあé\n\0\n\xFC\xFD\x81\x5B\n" +
          "\x87\x90\n" + J("ユーザ≒") + "\n";
  std::string longer = text;
  while (longer.size() < 2 * kFill) longer += "ab\n\xFC\xFD" "a\n";
  const std::vector<std::string> paths = {dir.Write("switch.txt", text),
                                          dir.Write("longer.txt", longer)};
  TGrep g(nullptr);
  for (const std::string& path : paths) {
    for (const std::string& pattern : {J("."), J("a|."), J(".*"), J("^$|."), J(".ー"), J("〓ー"),
                                      J("ユーザ"), J("ユーザ.?"), "\x87\x90"s, J("≒")}) {
      SCOPED_TRACE(pattern + " in " + path);
      g.SetRegExp(pattern);
      const TResult slow = Search(g, &TGrep::GrepByRegExp, path);
      EXPECT_EQ(slow.Error, "");
      const TResult fast = Search(g, &TGrep::Grep, path);
      EXPECT_EQ(fast, slow);
      EXPECT_TRUE(g.SourceInfo.FellBack);
      EXPECT_EQ(g.SourceInfo.NotUtf8Line, 201);
      g.ReportText = false;
      const TResult counted = Search(g, &TGrep::Grep, path);
      g.ReportText = true;
      EXPECT_EQ(Numbers(counted), Numbers(slow));
      EXPECT_EQ(counted.Replaced, slow.Replaced);
      EXPECT_EQ(counted.FirstReplacedLine, slow.FirstReplacedLine);
    }
  }
}

// A file recognised as UTF-8 whose last bytes are not UTF-8: they read as
// code page 932, by the reader of the raw file as by the converting one,
// not as the end of the text at invalid input. The file short enough to be
// checked whole when recognised, or longer.
TEST(Utf8SearchTest, LastBytesThatAreNotUtf8ReadAsCodePage932) {
  TempDir dir;
  std::string head;
  for (int i = 0; i < 50; ++i) head += "ユーザの名前 ab\n";
  std::string longHead = head;
  while (longHead.size() < 3 * kFill) longHead += "ユーザ\n";
  std::vector<std::string> paths;
  for (const std::string& tail : {"\xFF"s, "\xE3\x83\x80\xFF"s, "ab\r\n\xE3\x83\xFF"s, "a\x81"s}) {
    paths.push_back(dir.Write("short" + std::to_string(paths.size()) + ".txt", head + tail));
    paths.push_back(dir.Write("long" + std::to_string(paths.size()) + ".txt", longHead + tail));
  }
  TGrep g(nullptr);
  for (const char* pattern : {"ユーザ", "a", "."}) {
    g.SetRegExp(J(pattern));
    for (const std::string& path : paths) {
      SCOPED_TRACE(std::string(pattern) + " in " + path);
      const TResult slow = Search(g, &TGrep::GrepByRegExp, path);
      EXPECT_EQ(slow.Error, "");
      EXPECT_EQ(Search(g, &TGrep::Grep, path), slow);
      EXPECT_TRUE(g.SourceInfo.FellBack);
      ExpectSameCheckingAside(g, path, slow);
      g.ReportText = false;
      EXPECT_EQ(Numbers(Search(g, &TGrep::Grep, path)), Numbers(slow));
      g.ReportText = true;
    }
  }
}

// Input that is not UTF-8 in a file read as UTF-8: every line before it is
// searched, and the error names the same byte. Also a character cut by the
// end of the file, and one cut by the end of a fill before the bad byte.
// A file that comes whole with the first read is checked once, by the
// recognition of its encoding; a longer one is checked as it is searched.
// Both give the same lines and the same count of characters read as 〓 with
// the line of the first, whether the search reads the text or only counts.
TEST(Utf8SearchTest, WholeFileCheckedOnceCountsAsALongerOne) {
  TempDir dir;
  const std::string head = "ab\nab\nab\né😀x\nユーザ\né\n";
  std::string tail;
  while (tail.size() < 3 * kFill) tail += "x\n";
  const std::vector<std::string> files = {dir.Write("short.txt", head),
                                          dir.Write("long.txt", head + tail)};
  for (const bool text : {true, false}) {
    for (const std::string& path : files) {
      SCOPED_TRACE(path + (text ? " with text" : " counting"));
      TGrep g(nullptr);
      g.ReportText = text;
      g.SetRegExp(J("ユーザ"));
      const TResult r = Search(g, &TGrep::Grep, path);
      EXPECT_EQ(g.SourceInfo.Encoding, tenc_Utf8);
      ASSERT_EQ(r.Hits.size(), 1u);
      EXPECT_EQ(r.Hits[0].LineNo, 5);
      if (text) {
        EXPECT_EQ(r.Hits[0].Line, J("ユーザ"));
      }
      EXPECT_EQ(r.Replaced, 3);
      EXPECT_EQ(r.FirstReplacedLine, 4);
      EXPECT_EQ(r.Error, "");
    }
  }
}

TEST(Utf8SearchTest, InvalidInputEndsTheTextAtTheSameByte) {
  TempDir dir;
  const std::string head = "ユーザ a\nab ユーザ\n";  // 25 bytes
  const std::string bad = "UTF-8として読めないバイトがあります: ";
  const std::string cut = "UTF-8の文字がファイルの終わりで切れています (";
  const size_t late = kFill - 1 - head.size();
  // Each file and the one error it gives: the byte at fault is counted
  // from 1 (head 25 bytes, ユー 6, ユーザ 9).
  const std::vector<std::pair<std::string, std::string>> files = {
      {dir.Write("bad.txt", head + "ユー\xFFザ\nユーザ\n"), bad + "0xFF (32バイト目)"},
      {dir.Write("cut.txt", head + "ユーザ\xE3\x83"), cut + "35バイト目から)"},
      // Bytes at the end: 0xFF begins no character; a lead and continuation
      // bytes are a character cut off, as iconv reads them (even where, as
      // F4 90, more bytes could not make one).
      {dir.Write("tail-ff.txt", head + "ユーザ\xFF"), bad + "0xFF (35バイト目)"},
      {dir.Write("tail-f4.txt", head + "ユーザ\xF4\x90"), cut + "35バイト目から)"},
      // A character broken, at the end, by a byte that may look like the
      // start of another: the error is at the broken one.
      {dir.Write("broken-ff.txt", head + "ユーザ\xE3\x83\xFF"), bad + "0xE3 (35バイト目)"},
      {dir.Write("broken-c3.txt", head + "ユーザ\xE3\x83\xC3"), bad + "0xE3 (35バイト目)"},
      // Across the first fill: ユ ends at byte kFill + 2, the broken one
      // starts after it.
      {dir.Write("late.txt", head + std::string(late, 'a') + "\xE3\x83\xA6\xE3\x83" + "\x41ユーザ\n"),
       bad + "0xE3 (" + std::to_string(kFill + 3) + "バイト目)"},
  };
  TGrep g(nullptr);
  g.ReadOptions.KeepOriginal = true;
  g.ReadOptions.Encoding = tenc_Utf8;
  for (const std::string pattern : {"ユーザ", "a", "^ab"}) {
    g.SetRegExp(J(pattern));
    for (const auto& [path, error] : files) {
      SCOPED_TRACE(pattern + " in " + path);
      const TResult fast = Search(g, &TGrep::Grep, path);
      EXPECT_EQ(fast.Error, path + ": " + J(error));
      EXPECT_FALSE(fast.Hits.empty());
      EXPECT_EQ(fast, Search(g, &TGrep::GrepByRegExp, path));
      ExpectSameCheckingAside(g, path, fast);
    }
  }
}

// A search stopped by its handler while the check reads ahead: the check
// ends with the search, and the next search of the file starts afresh.
TEST(Utf8SearchTest, StoppedSearchEndsTheCheckAside) {
  TempDir dir;
  std::string text;
  while (text.size() < 2000000) text += "ユーザの名前 é\n";
  const std::string path = dir.Write("long.txt", text);
  TGrep g(nullptr);
  g.ReadOptions.CheckAside = true;
  g.SetRegExp(J("ユーザ"));
  int64_t hits = 0;
  g.OnMatch = [&](TGrep& sender, RE_LineInfo_t&) {
    if (++hits == 3) sender.Cancel = true;
  };
  EXPECT_THROW(g.Grep(path), EGrepCancel);
  EXPECT_EQ(hits, 3);
  g.Cancel = false;
  hits = 0;
  g.OnMatch = [&](TGrep&, RE_LineInfo_t&) { ++hits; };
  g.Grep(path);
  EXPECT_EQ(hits, static_cast<int64_t>(text.size() / std::string("ユーザの名前 é\n").size()));
  EXPECT_EQ(g.SourceInfo.Replaced, hits);
  EXPECT_EQ(g.SourceInfo.FirstReplacedLine, 1);
}

// The needles as they stand in UTF-8: several spellings where several
// characters convert to one code, none for a code no character converts
// to, and no needles at all where 〓 would have to be found.
TEST(Utf8SearchTest, NeedlesInUtf8) {
  struct TNeedleCase {
    std::vector<std::string> Cp932;
    bool Possible;
    std::vector<std::string> Utf8;
  };
  const std::vector<TNeedleCase> cases = {
      {{J("ユーザ")}, true, {"ユーザ"}},
      {{"a\\"}, true, {"a\\", "a¥"}},
      {{J("～")}, true, {"〜", "～"}},
      {{"a b"}, true, {"a\0b"s, "a b"}},
      // 0x8790 (≒ of the NEC extension) is read from no character.
      {{"\x87\x90", J("ユーザ")}, true, {"ユーザ"}},
      // The longest run without 〓.
      {{J("ab〓ユーザ")}, true, {"ユーザ"}},
      {{J("〓")}, false, {}},
      // Too many spellings: 2 x 2 x 2 for the run, or 9 needles in all.
      {{J("～～～")}, true, {"〜〜", "〜～", "～〜", "～～"}},
      {{"a", "b", "c", "d", "e", "f", "g", "h", "i"}, false, {}},
  };
  for (const TNeedleCase& c : cases) {
    std::vector<std::string> utf8;
    const bool possible = NeedlesInUtf8(c.Cp932, utf8);
    EXPECT_EQ(possible, c.Possible) << testing::PrintToString(c.Cp932);
    if (possible) {
      EXPECT_EQ(utf8, c.Utf8) << testing::PrintToString(c.Cp932);
    }
  }
}

}  // namespace
}  // namespace tamsel
