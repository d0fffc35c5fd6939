// A file searched as read in the notation: every line read as the line
// reader reads it, with its line end and number kept, whatever the pieces
// the file is read in; the header and footer not reported; every search
// procedure and encoding agreeing.
#include "grep/notation_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "grep/grep.h"
#include "grep/text_source.h"
#include "grep/txt_file.h"
#include "platform/cp932.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;
using test::TempDir;

// The text as read, made line by line from the stored text: what the
// stage must hand out. A line read as nothing between a lone CR and an LF
// ends in CR LF, so that the two line ends stay two; a last line without a
// line end read as nothing ends in a CR, so that it stays a line.
std::string Expected(const std::string& Stored, TReadingMode_t Mode) {
  std::string out;
  size_t i = 0;
  while (i < Stored.size()) {
    size_t e = Stored.find_first_of("\r\n", i);
    if (e == std::string::npos) e = Stored.size();
    const std::string read = AozoraReadLine(std::string_view(Stored).substr(i, e - i), Mode);
    const bool afterCR = !out.empty() && out.back() == '\r';
    out += read;
    size_t end = e;
    if (end < Stored.size()) {
      end += Stored[end] == '\r' && end + 1 < Stored.size() && Stored[end + 1] == '\n' ? 2 : 1;
    }
    if (read.empty() && afterCR && Stored.compare(e, end - e, "\n") == 0) out += '\r';
    if (read.empty() && e > i && e == Stored.size()) out += '\r';
    out += Stored.substr(e, end - e);
    i = end;
  }
  return out;
}

// The lines of a text, counted as the readers count them (a last line
// without a line end too).
int64_t LineCount(const std::string& Text) {
  int64_t lines = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\n' || (Text[i] == '\r' && (i + 1 == Text.size() || Text[i + 1] != '\n'))) ++lines;
  }
  if (!Text.empty() && Text.back() != '\n' && Text.back() != '\r') ++lines;
  return lines;
}

std::string ReadThrough(const std::string& Path, TReadingMode_t Mode, size_t Piece,
                        TTextSourceInfo* Info = nullptr, uint64_t Start = 0) {
  TTextReadOptions options;
  options.Encoding = tenc_Cp932;
  options.Notation = Mode;
  options.pInfo = Info;
  options.Start = Start;
  TTextSource source(Path, options);
  std::string text;
  std::vector<unsigned char> buf(Piece);
  while (size_t n = source.Read(buf.data(), buf.size())) {
    text.append(reinterpret_cast<const char*>(buf.data()), n);
  }
  EXPECT_TRUE(source.AtEnd());
  return text;
}

// A random text of notation lines, line ends of every kind and lines
// longer than a pull.
std::string RandomText(std::mt19937& Rng, size_t Lines) {
  const std::vector<std::string> pieces = {
      J("漢字"), J("かな"), J("《よみ》"), J("｜"), J("［＃注］"), J("※"), J("いろ／＼"),
      J("さま／″＼"), J("《"), J("［＃"), "abc", J("底本："), J("。"), std::string(1, '\0')};
  const char* ends[] = {"\n", "\r\n", "\r"};
  std::string text;
  for (size_t l = 0; l < Lines; ++l) {
    const size_t n = Rng() % 50 == 0 ? 20000 : Rng() % 12;
    for (size_t k = 0; k < n; ++k) text += pieces[Rng() % pieces.size()];
    text += ends[Rng() % 3];
  }
  // A last line without a line end: none, one with text, one read as nothing.
  const unsigned last = Rng() % 3;
  if (last == 1) text += J("最後の行《ぎょう》");
  if (last == 2) text += J("［＃注］");
  return text;
}

TEST(NotationReader, HandsOutEveryLineAsRead) {
  TempDir dir;
  std::mt19937 rng(2929);
  for (int round = 0; round < 6; ++round) {
    const std::string stored = RandomText(rng, 400 + rng() % 400);
    const std::string path = dir.Write("t.txt", stored);
    for (TReadingMode_t mode : {rdm_Text, rdm_Readings}) {
      const std::string want = Expected(stored, mode);
      // No line is lost or joined to another, even one read as nothing.
      ASSERT_EQ(LineCount(want), LineCount(stored)) << "round " << round << ", mode " << mode;
      for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 17}) {
        ASSERT_EQ(ReadThrough(path, mode, piece), want)
            << "round " << round << ", mode " << mode << ", reads of " << piece;
      }
    }
  }
}

// A last line without a line end that reads as nothing is still a line:
// every search reports it, numbered as the file's.
TEST(NotationReader, ALastLineReadAsNothingStaysALine) {
  TempDir dir;
  for (const std::string& stored : {J("a\r［＃注］"), J("a\n《》"), J("a\r\n［＃注］"), J("［＃注］")}) {
    const std::string path = dir.Write("l.txt", stored);
    for (TReadingMode_t mode : {rdm_Text, rdm_Readings}) {
      TGrep g(nullptr);
      g.ReadOptions.Notation = mode;
      g.SetRegExp("^");
      for (auto proc : {&TGrep::Grep, &TGrep::GrepByRegExp}) {
        std::vector<int64_t> lines;
        g.OnMatch = [&](TGrep&, RE_LineInfo_t& info) { lines.push_back(info.LineNo); };
        (g.*proc)(path);
        EXPECT_EQ(static_cast<int64_t>(lines.size()), LineCount(stored)) << Cp932ToUtf8(stored, true);
        EXPECT_EQ(lines.back(), LineCount(stored)) << Cp932ToUtf8(stored, true);
      }
    }
  }
}

// The fast search leaves lines that hold no needle's first character
// unread; what it reports is what the straightforward search of every line
// as read reports.
TEST(NotationReader, LinesLeftUnreadCannotMatch) {
  TempDir dir;
  for (unsigned seed : {291u, 292u, 293u}) {
  std::mt19937 rng(seed);
  const std::string path = dir.Write("t.txt", RandomText(rng, 600));
  for (const char* pattern : {"漢字かな", "かな漢", "字か", "いろいろ", "ざま", "よみ", "漢《よ",
                              "［＃", "※漢", "abc漢", "字(か|abc)", "^かな", "な$", "c。", "漢",
                              "か", "b", "漢|か"}) {
    for (TReadingMode_t mode : {rdm_Text, rdm_Readings}) {
      TGrep g(nullptr);
      g.ReadOptions.Notation = mode;
      g.SetRegExp(J(pattern));
      std::vector<int64_t> fast, slow;
      g.OnMatch = [&](TGrep&, RE_LineInfo_t& info) { fast.push_back(info.LineNo); };
      g.Grep(path);
      g.OnMatch = [&](TGrep&, RE_LineInfo_t& info) { slow.push_back(info.LineNo); };
      g.GrepByRegExp(path);
      EXPECT_EQ(fast, slow) << pattern << " " << mode;
      // Where only the matching lines are wanted, the others are handed on
      // as their line ends alone, and a line found to hold the literal as
      // that literal: the same lines, the same numbers.
      std::vector<int64_t> only;
      g.ReportText = false;
      g.OnMatch = [&](TGrep&, RE_LineInfo_t& info) { only.push_back(info.LineNo); };
      g.Grep(path);
      g.ReportText = true;
      EXPECT_EQ(only, slow) << pattern << " " << mode;
    }
  }
  }
}

// Kept for showing: every line reported carries its stored text when it
// holds a ※ with its note, and nothing otherwise; however long the lines,
// whatever the search.
TEST(NotationReader, LinesWithAGaijiNoteAreKeptForShowing) {
  TempDir dir;
  std::mt19937 rng(2913);
  std::string stored;
  const std::string note = J("※［＃「木＋世」、第3水準1-85-56］");
  for (int chunk = 0; chunk < 40; ++chunk) {
    stored += RandomText(rng, 20);
    if (stored.back() != '\n' && stored.back() != '\r') stored += "\n";
    stored += J("前") + note + J("後《ご》") + (chunk % 2 ? "\r\n" : "\n");
  }
  // No footer: every line is the body's.
  for (size_t at; (at = stored.find(J("底本："))) != std::string::npos;) stored.replace(at, 6, J("底本。"));
  const std::string path = dir.Write("t.txt", stored);
  // The stored lines by number, split as the readers split them.
  std::vector<std::string> lines = {""};
  for (size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == '\r' || stored[i] == '\n') {
      if (stored[i] == '\r' && i + 1 < stored.size() && stored[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += stored[i];
    }
  }
  for (const char* pattern : {"※", "前※後", "漢"}) {
    for (auto proc : {&TGrep::Grep, &TGrep::GrepByRegExp}) {
      TGrep g(nullptr);
      g.ReadOptions.Notation = rdm_Text;
      g.ReadOptions.KeepOriginal = true;
      g.NumberLines = true;
      g.SetRegExp(J(pattern));
      int64_t kept = 0;
      g.OnMatch = [&](TGrep&, RE_LineInfo_t& info) {
        const std::string& line = lines.at(static_cast<size_t>(info.LineNo - 1));
        ASSERT_TRUE(info.Original.has_value()) << info.LineNo;
        const bool noted = line.find(J("※［＃")) != std::string::npos;
        EXPECT_EQ(*info.Original, noted ? line : "") << pattern << " line " << info.LineNo;
        kept += noted;
      };
      (g.*proc)(path);
      if (std::string(pattern) == "前※後") {
        EXPECT_EQ(kept, 40) << (proc == &TGrep::Grep ? "fast search" : "line by line");
      }
    }
  }
}

TEST(NotationReader, AStoredFileIsUnchanged) {
  TempDir dir;
  std::mt19937 rng(7);
  const std::string stored = RandomText(rng, 300);
  const std::string path = dir.Write("t.txt", stored);
  EXPECT_EQ(ReadThrough(path, rdm_Stored, 4096), stored);
}

// A work as the library holds them: a title, the block, the body, the footer.
std::string Work(const char* End) {
  const char* lines[] = {"羅生門",
                         "芥川龍之介",
                         "",
                         "-------------------------------------------------------",
                         "【テキスト中に現れる記号について】",
                         "《》：ルビ",
                         "（例）外套《がいとう》",
                         "-------------------------------------------------------",
                         "",
                         "　ある日の暮方《くれがた》の事である。",
                         "　下人《げにん》は外套《がいとう》を着ていた。",
                         "　羅生門の下で雨やみを待っていた。飾《かざ》り気《け》もない。",
                         "　いろ／＼な事を考えた。",
                         "",
                         "底本：「羅生門・鼻」新潮文庫、外套を含む",
                         "入力：羅生門"};
  std::string text;
  for (const char* l : lines) text += J(l) + End;
  return text;
}

int64_t CountLines(const std::string& Path, const TTextReadOptions& Options) {
  int64_t lines = 0;
  try {
    TTxtFile reader(Path, nullptr, Options);
    for (;;) {
      reader.AdvanceBase();
      lines = reader.GetThisLine().LineNo;
    }
  } catch (const EEndOfFile&) {
  }
  return lines;
}

struct Hit {
  int64_t LineNo;
  std::string Line;
  bool operator==(const Hit&) const = default;
};

std::vector<Hit> Search(TGrep& G, void (TGrep::*Proc)(const std::string&),
                        const std::string& Path) {
  std::vector<Hit> hits;
  G.OnMatch = [&](TGrep&, RE_LineInfo_t& info) {
    hits.push_back({info.LineNo, Cp932ToUtf8(info.Line, true)});
  };
  (G.*Proc)(Path);
  G.OnMatch = nullptr;
  return hits;
}

TEST(NotationReader, SearchSeesTheBodyAsRead) {
  TempDir dir;
  for (const char* end : {"\r\n", "\n", "\r"}) {
    const std::string path = dir.Write("rashomon.txt", Work(end));
    TGrep g(nullptr);
    g.ReadOptions.Notation = rdm_Text;
    struct Case {
      const char* pattern;
      std::vector<Hit> hits;
    } cases[] = {
        {"外套を", {{11, "　下人は外套を着ていた。"}}},
        {"飾り気", {{12, "　羅生門の下で雨やみを待っていた。飾り気もない。"}}},
        {"いろいろ", {{13, "　いろいろな事を考えた。"}}},
        // The title, the block and the footer hold it: only the body counts.
        {"羅生門", {{12, "　羅生門の下で雨やみを待っていた。飾り気もない。"}}},
        {"がいとう", {}},
        {"^$", {{9, ""}, {14, ""}}},
    };
    for (const Case& c : cases) {
      g.SetRegExp(J(c.pattern));
      EXPECT_EQ(Search(g, &TGrep::Grep, path), c.hits) << c.pattern;
      EXPECT_EQ(Search(g, &TGrep::GrepByRegExp, path), c.hits) << c.pattern;
      if (g.GetRegExpIsSimple()) {
        EXPECT_EQ(Search(g, &TGrep::GrepByStr, path), c.hits) << c.pattern;
      }
    }
    EXPECT_EQ(g.SourceInfo.Layout.HeaderLines, 8);
    EXPECT_EQ(g.SourceInfo.Layout.FooterLine, 15);

    g.ReadOptions.Notation = rdm_Readings;
    g.SetRegExp(J("がいとう"));
    EXPECT_EQ(Search(g, &TGrep::Grep, path),
              (std::vector<Hit>{{11, "　げにんはがいとうを着ていた。"}}));
    // The lines are the file's: counted the same however they are read.
    TTextReadOptions options;
    options.Notation = rdm_Readings;
    EXPECT_EQ(CountLines(path, options), 16);
    EXPECT_EQ(CountLines(path, {}), 16);
  }
}

TEST(NotationReader, AWorkInEveryEncodingReadsTheSame) {
  TempDir dir;
  const std::string cp932 = Work("\r\n");
  const std::string utf8 = Cp932ToUtf8(cp932);
  TGrep g(nullptr);
  g.ReadOptions.Notation = rdm_Text;
  g.SetRegExp(J("外套を"));
  const std::vector<Hit> want = {{11, "　下人は外套を着ていた。"}};
  EXPECT_EQ(Search(g, &TGrep::Grep, dir.Write("w932.txt", cp932)), want);
  EXPECT_EQ(Search(g, &TGrep::Grep, dir.Write("w8.txt", utf8)), want);
  EXPECT_EQ(Search(g, &TGrep::Grep, dir.Write("w16.txt", "\xFF\xFE" + test::Utf16(utf8, false))),
            want);
}

TEST(NotationReader, AFileIsScannedForTheNotation) {
  TempDir dir;
  for (const char* end : {"\r\n", "\n", "\r"}) {
    const TAozoraLayoutScan work = ScanAozoraFile(dir.Write("w.txt", Work(end)));
    EXPECT_TRUE(work.InNotation());
    EXPECT_EQ(work.Lines(), 16);
    EXPECT_EQ(work.Layout().HeaderLines, 8);
    EXPECT_EQ(work.Layout().FooterLine, 15);
    EXPECT_EQ(work.Layout().BodyLines(work.Lines()), 6);
  }
  // In UTF-8 too; a text without the notation is not in it.
  EXPECT_TRUE(ScanAozoraFile(dir.Write("u.txt", Cp932ToUtf8(Work("\n")))).InNotation());
  const TAozoraLayoutScan plain = ScanAozoraFile(dir.Write("p.txt", J("吾輩は猫である。\n底本：なし\n")));
  EXPECT_FALSE(plain.InNotation());
  EXPECT_EQ(plain.Lines(), 2);
}

// The footer's first line is found at a line's start only, wherever it
// falls among the pieces the file is pulled in, after a lone CR too; by
// the reader that hands out every line and by the one that hands out the
// matching lines only; the footer's lines are not reported.
TEST(NotationReader, TheFooterIsFoundAtALineStartAnywhere) {
  TempDir dir;
  const std::string footer = J("底本：青空書房");
  const std::string filler = J("本文の行。底本：は行の中。") + "\r\n";
  for (size_t size : {size_t{0}, size_t{1000}, (size_t{64} << 10) - 3, (size_t{64} << 10) - 4,
                      (size_t{64} << 10) + 1, size_t{200000}}) {
    std::string text;
    while (text.size() < size) text += filler;
    text.resize(size);  // cut mid-line: the footer's line starts after a lone CR
    if (size > 0) text += "\r";
    const int64_t line = LineCount(text) + 1;
    // The body's lines that hold 行: all but a last one cut before it.
    int64_t want = 0;
    for (size_t i = 0; i < text.size();) {
      size_t e = text.find_first_of("\r\n", i);
      if (e == std::string::npos) e = text.size();
      if (text.substr(i, e - i).find(J("行")) != std::string::npos) ++want;
      i = e + (text.compare(e, 2, "\r\n") == 0 ? 2 : 1);
    }
    text += footer + "\r\n" + J("底本：二度目の行") + "\r\n";
    const std::string path = dir.Write("f.txt", text);
    TTextSourceInfo info;
    ReadThrough(path, rdm_Text, 4096, &info);
    EXPECT_EQ(info.Layout.FooterLine, line) << size;
    for (bool onlyMatches : {false, true}) {
      TGrep g(nullptr);
      g.ReadOptions.Notation = rdm_Text;
      g.ReportText = !onlyMatches;
      g.SetRegExp(J("行"));
      int64_t last = 0, hits = 0;
      g.OnMatch = [&](TGrep&, RE_LineInfo_t& hit) {
        last = hit.LineNo;
        ++hits;
      };
      g.Grep(path);
      EXPECT_EQ(g.SourceInfo.Layout.FooterLine, line) << size << onlyMatches;
      EXPECT_LT(last, line) << size << onlyMatches;
      EXPECT_EQ(hits, want) << size << onlyMatches;
    }
  }
}

TEST(NotationReader, APartAfterTheStartHasNoHeader) {
  TempDir dir;
  const std::string text = Work("\n");
  const std::string path = dir.Write("w.txt", text);
  // From the line of hyphens that closes the block.
  const size_t start = text.find(J("（例）"));
  const size_t from = text.find('\n', start) + 1;
  TTextSourceInfo info;
  const std::string read = ReadThrough(path, rdm_Text, 4096, &info, from);
  EXPECT_EQ(read, Expected(text.substr(from), rdm_Text));
  EXPECT_EQ(info.Layout.HeaderLines, 0);
  EXPECT_EQ(info.Layout.FooterLine, 8);  // counted from the part's first line
}

}  // namespace
}  // namespace tamsel
