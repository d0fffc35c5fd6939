// The line count of a loaded file against the string list that splits the
// file into its lines: the same number for every way of ending lines, every
// way of cutting the text into pieces, and the same errors.
#include "app/text_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <typeinfo>

#include "platform/exception.h"
#include "platform/string_list.h"
#include "tests/support/aozora_work.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;

int64_t ListCount(std::string_view text) {
  TStringList list;
  list.SetText(text);
  return list.Count();
}

// Every text of up to six bytes over {a, CR, LF, NUL}: the counter agrees
// with the string list whole, cut once at every point, and fed byte by byte.
TEST(LineCounterTest, AgreesWithTheStringListOnEveryShortText) {
  const char alphabet[] = {'a', '\r', '\n', '\0'};
  for (int length = 0; length <= 6; ++length) {
    int total = 1;
    for (int i = 0; i < length; ++i) total *= 4;
    for (int code = 0; code < total; ++code) {
      std::string text;
      for (int i = 0, c = code; i < length; ++i, c /= 4) text += alphabet[c % 4];
      const int64_t expected = ListCount(text);
      for (size_t cut = 0; cut <= text.size(); ++cut) {
        TLineCounter counter;
        counter.Feed(text.data(), cut);
        counter.Feed(text.data() + cut, text.size() - cut);
        ASSERT_EQ(counter.Lines(), expected) << testing::PrintToString(text) << " cut " << cut;
      }
      TLineCounter bytes;
      for (char c : text) bytes.Feed(&c, 1);
      ASSERT_EQ(bytes.Lines(), expected) << testing::PrintToString(text);
    }
  }
}

class TextLinesFileTest : public ::testing::Test {
 protected:
  // The count of the file and that of the string list loading it.
  std::pair<int64_t, int64_t> Both(const std::string& bytes) {
    const std::string path = dir.Write("text.txt", bytes);
    TTextLines lines;
    lines.LoadFromFile(path);
    TStringList list;
    list.LoadFromFile(path);
    return {lines.Count(), list.Count()};
  }
  test::TempDir dir;
};

TEST_F(TextLinesFileTest, CountsFilesAsTheStringListLoadsThem) {
  struct Case {
    const char* name;
    std::string bytes;
    int64_t lines;
  };
  // Texts longer than the reading block (1 MiB) put CR LF pairs and NULs on
  // the block boundaries.
  std::string piece;
  for (int i = 0; i < 10; ++i) piece += J("日本語の行です。");
  piece += "\r\nx\r";
  std::string blocks;
  while (blocks.size() < 3 * (1u << 20) + 5) blocks += piece;
  std::string cutPair(1u << 20, 'a');
  cutPair[(1u << 20) - 1] = '\r';
  cutPair += "\nb\n";
  // An LF every 1000 bytes up to a NUL at 1 MiB + 7: the LFs at 0, 1000, ...
  // 1048000 and the unended line after the last of them.
  std::string lateNul(2 * (1u << 20), 'a');
  for (size_t i = 0; i < lateNul.size(); i += 1000) lateNul[i] = '\n';
  lateNul[(1u << 20) + 7] = '\0';
  const Case cases[] = {
      {"empty", "", 0},
      {"one line without end", J("日本語"), 1},
      {"CR LF", J("一\r\n二\r\n"), 2},
      {"LF, last line unended", "a\nb\nc", 3},
      {"lone CRs", "a\rb\r\rc\r", 4},
      {"mixed", "a\r\n\r\n\n\r\rb", 6},
      {"NUL ends the text", std::string("a\nb\0c\nd\n", 8), 2},
      {"NUL first", std::string("\0a\n", 3), 0},
      {"blocks", blocks, 2 * static_cast<int64_t>(blocks.size() / piece.size())},
      {"CR LF across a block boundary", cutPair, 2},
      {"NUL in the second block", lateNul, 1050},
  };
  for (const Case& c : cases) {
    const auto [lines, list] = Both(c.bytes);
    EXPECT_EQ(lines, list) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

TEST_F(TextLinesFileTest, FailsAsTheStringListFailsAndKeepsTheCount) {
  TTextLines lines;
  lines.LoadFromFile(dir.Write("three.txt", "a\nb\nc\n"));
  ASSERT_EQ(lines.Count(), 3);

  // The same error class and words for a missing file.
  const std::string missing = (dir.path() / "missing.txt").string();
  const std::string directory = dir.path().string();
  for (const std::string& path : {missing}) {
    std::string listError, listType, linesError, linesType;
    try {
      TStringList list;
      list.LoadFromFile(path);
    } catch (const std::exception& e) {
      listError = e.what();
      listType = typeid(e).name();
    }
    try {
      lines.LoadFromFile(path);
    } catch (const std::exception& e) {
      linesError = e.what();
      linesType = typeid(e).name();
    }
    EXPECT_EQ(listError, path + ": No such file or directory");
    EXPECT_EQ(linesError, listError) << path;
    EXPECT_EQ(linesType, listType) << path;
    EXPECT_EQ(lines.Count(), 3) << path;
  }
  EXPECT_THROW(lines.LoadFromFile(missing), EInOutError);
  // A directory opens but cannot be read: the string list's stream says
  // "basic_filebuf::underflow error reading the file"; the count names the
  // directory in the system's words, as the grep's reader does.
  try {
    lines.LoadFromFile(directory);
    ADD_FAILURE() << "a directory loaded";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), directory + ": Is a directory");
  }
  EXPECT_EQ(lines.Count(), 3);
  // Bytes not valid in the encoding given: an error naming the byte.
  EXPECT_THROW(lines.LoadFromFile(dir.Write("bad.txt", "a\n\xFF\n"), tenc_Utf8), EInvalidText);
  EXPECT_EQ(lines.Count(), 3);
}

// The lines are counted through the grep's conversion: the same text in
// UTF-8 or UTF-16 has as many lines as in code page 932, and the encoding and
// the characters read as 〓 are known.
TEST_F(TextLinesFileTest, CountsLinesOfEveryEncoding) {
  const std::string text = "一\r\n😀二\r三\n\n四";
  struct Case {
    std::string bytes;
    TTextEncoding_t given, read;
  } cases[] = {
      {J("一\r\n〓二\r三\n\n四"), tenc_Auto, tenc_Cp932},
      {text, tenc_Auto, tenc_Utf8},
      {test::Utf16("\uFEFF" + text, true), tenc_Auto, tenc_Utf16BE},
      {test::Utf16(text, false), tenc_Utf16LE, tenc_Utf16LE},
  };
  for (const Case& c : cases) {
    TTextLines lines;
    lines.LoadFromFile(dir.Write("t.txt", c.bytes), c.given);
    EXPECT_EQ(lines.Count(), 5) << EncodingName(c.read);
    EXPECT_EQ(lines.Info().Encoding, c.read);
    EXPECT_EQ(lines.Info().Replaced, c.read == tenc_Cp932 ? 0 : 1);
  }
}

// A work in Aozora Bunko's notation is recognised as the file is counted,
// with its header and footer, whatever its line ends; rubies count only
// with a footer, and a footer only with rubies.
TEST_F(TextLinesFileTest, RecognisesAWorkInAozoraBunkosNotation) {
  const std::string body = "　外套《がいとう》を着た。\n　外套を脱いだ。\n";
  struct Case {
    const char* name;
    std::string text;
    bool inNotation;
    int64_t header, footer;
  } cases[] = {
      {"work, CR LF", test::AozoraWork("\r\n"), true, 7, 11},
      {"work, LF", test::AozoraWork("\n"), true, 7, 11},
      {"work, CR", test::AozoraWork("\r"), true, 7, 11},
      {"rubies and a footer", body + "底本：「外套」\n", true, 0, 3},
      {"rubies alone", body, false, 0, 0},
      {"a footer alone", "外套を脱いだ。\n底本：「外套」\n", false, 0, 0},
      {"plain text", "日本語\n", false, 0, 0},
  };
  for (const Case& c : cases) {
    TTextLines lines;
    lines.LoadFromFile(dir.Write("w.txt", J(c.text)));
    EXPECT_EQ(lines.InNotation(), c.inNotation) << c.name;
    EXPECT_EQ(lines.Layout().HeaderLines, c.header) << c.name;
    EXPECT_EQ(lines.Layout().FooterLine, c.footer) << c.name;
  }
}

// A line that begins 底本： is seen wherever the pieces cut the text; the
// same characters inside a line are not such a line.
TEST(FooterWatchTest, SeesALineThatBeginsAFooterAcrossPieces) {
  const struct {
    const char* text;
    bool found;
  } cases[] = {
      {"底本：外套", true},         {"外套\n底本：外套", true}, {"外套\r底本：", true},
      {"外套\r\n\r\n底本：", true}, {"外套。底本：外套", false}, {"外套\n 底本：", false},
      {"底本", false},
  };
  for (const auto& c : cases) {
    const std::string text = J(c.text);
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      for (const size_t step : {size_t{1}, size_t{2}, size_t{5}, text.size()}) {
        TFooterWatch watch;
        watch.Feed(text.data(), cut);
        for (size_t at = cut; at < text.size(); at += step) {
          watch.Feed(text.data() + at, std::min(step, text.size() - at));
        }
        EXPECT_EQ(watch.Found(), c.found) << c.text << " cut " << cut << " step " << step;
      }
    }
  }
}

// Fed in pieces cut anywhere (a CR LF cut in two, a line over several
// pieces), the lines reach the scan as they do whole.
TEST(LineSplitterTest, PiecesGiveTheLinesOfTheWhole) {
  for (const char* end : {"\r\n", "\n", "\r"}) {
    const std::string text = J(test::AozoraWork(end));
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      for (const size_t step : {size_t{1}, size_t{7}, text.size()}) {
        TAozoraLayoutScan scan;
        TLineSplitter lines(scan);
        lines.Feed(text.data(), cut);
        for (size_t at = cut; at < text.size(); at += step) {
          lines.Feed(text.data() + at, std::min(step, text.size() - at));
        }
        lines.Finish();
        ASSERT_EQ(scan.Lines(), 12) << cut << " " << step;
        ASSERT_EQ(scan.Layout().HeaderLines, 7) << cut << " " << step;
        ASSERT_EQ(scan.Layout().FooterLine, 11) << cut << " " << step;
        ASSERT_TRUE(scan.InNotation());
      }
    }
  }
}

}  // namespace
}  // namespace tamsel
