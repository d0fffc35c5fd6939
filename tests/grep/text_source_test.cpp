// Files in UTF-8 and UTF-16 read as code page 932 by both readers: the
// encoding recognised or given, the same lines with the same numbers, 〓 for
// characters code page 932 lacks, the file's own lines on request, and clear
// errors for input that is not text in its encoding.
#include "grep/text_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "grep/grep.h"
#include "platform/cp932.h"
#include "tests/support/grep_hits.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;
using test::TempDir;
using test::Utf16;
using namespace std::string_literals;

// The file's text read whole through a source, in reads of Size bytes.
std::string ReadAll(const std::string& path, TTextEncoding_t encoding, size_t size,
                    TTextSourceInfo* info = nullptr) {
  TTextSource source(path, {encoding, false, info});
  std::string text;
  std::vector<unsigned char> buf(size);
  while (size_t n = source.Read(buf.data(), buf.size())) {
    text.append(reinterpret_cast<const char*>(buf.data()), n);
  }
  source.RaiseIfInvalid();
  return text;
}

using Hit = test::TGrepHit;
using Hits = test::TGrepHits;
using test::CollectHits;
using test::GrepAll;

// How a text is written to a file: its encoding, a byte-order mark or none,
// and the encoding the reader is told (auto: recognise it).
struct TForm {
  const char* Name;
  TTextEncoding_t Encoding;
  bool Bom;
  TTextEncoding_t Told;
};
const TForm kForms[] = {
    {"cp932", tenc_Cp932, false, tenc_Auto},
    {"utf-8", tenc_Utf8, false, tenc_Auto},
    {"utf-8 bom", tenc_Utf8, true, tenc_Auto},
    {"utf-16le bom", tenc_Utf16LE, true, tenc_Auto},
    {"utf-16be bom", tenc_Utf16BE, true, tenc_Auto},
    {"utf-16le", tenc_Utf16LE, false, tenc_Utf16LE},
    {"utf-16be", tenc_Utf16BE, false, tenc_Utf16BE},
    {"utf-8 told", tenc_Utf8, true, tenc_Utf8},
};

std::string Encode(const std::string& utf8, const TForm& form) {
  switch (form.Encoding) {
    case tenc_Cp932:
      return J(utf8);
    case tenc_Utf8:
      return (form.Bom ? "\xEF\xBB\xBF" : "") + utf8;
    default: {
      const bool be = form.Encoding == tenc_Utf16BE;
      return (form.Bom ? Utf16("\uFEFF", be) : "") + Utf16(utf8, be);
    }
  }
}

TEST(TextSourceTest, EncodingIsRecognisedOrGiven) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    TTextEncoding_t told;
    TTextEncoding_t read;
    bool detected, bom, fellBack;
    uint64_t notUtf8At;
  } cases[] = {
      {"empty", "", tenc_Auto, tenc_Cp932, true, false, false, 0},
      {"ASCII", "abc\n", tenc_Auto, tenc_Cp932, true, false, false, 0},
      {"code page 932", J("日本語\n"), tenc_Auto, tenc_Cp932, true, false, false, 0},
      {"UTF-8", "日本語\n", tenc_Auto, tenc_Utf8, true, false, false, 0},
      {"UTF-8 with a mark", "\xEF\xBB\xBF" "abc", tenc_Auto, tenc_Utf8, true, true, false, 0},
      {"UTF-16LE with a mark", "\xFF\xFE" "a\0"s, tenc_Auto, tenc_Utf16LE, true, true, false, 0},
      {"UTF-16BE with a mark", "\xFE\xFF\0a"s, tenc_Auto, tenc_Utf16BE, true, true, false, 0},
      // A few characters that read as UTF-8 are chance, not a UTF-8 file.
      {"UTF-8, then a byte that is not", "日本語\n" + J("日本語"), tenc_Auto, tenc_Cp932, true,
       false, false, 0},
      {"given code page 932", "日本語\n", tenc_Cp932, tenc_Cp932, false, false, false, 0},
      {"given UTF-8, with a mark", "\xEF\xBB\xBF" "a", tenc_Utf8, tenc_Utf8, false, true, false, 0},
      {"given UTF-16LE", "a\0"s, tenc_Utf16LE, tenc_Utf16LE, false, false, false, 0},
  };
  for (const Case& c : cases) {
    TTextSourceInfo info;
    ReadAll(dir.Write("f.txt", c.bytes), c.told, 4096, &info);
    EXPECT_EQ(info.Encoding, c.read) << c.what;
    EXPECT_EQ(info.Detected, c.detected) << c.what;
    EXPECT_EQ(info.Bom, c.bom) << c.what;
    EXPECT_EQ(info.FellBack, c.fellBack) << c.what;
    EXPECT_EQ(info.NotUtf8At, c.notUtf8At) << c.what;
  }
  // A UTF-8 file whose first non-ASCII byte lies far behind its start is
  // still UTF-8: a regular file is checked up to its first non-ASCII
  // characters and 1 MiB beyond.
  TTextSourceInfo info;
  const std::string late = std::string(3000000, 'a') + "\n日本語\n";
  EXPECT_EQ(ReadAll(dir.Write("late.txt", late), tenc_Auto, 4096, &info),
            std::string(3000000, 'a') + J("\n日本語\n"));
  EXPECT_EQ(info.Encoding, tenc_Utf8);
}

// A pipe cannot be read twice: its start decides, and it is read on from there.
TEST(TextSourceTest, PipeIsRecognisedFromItsStart) {
  TempDir dir;
  const std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string text = "日本語\n" + std::string(200000, 'x') + "\n終わり\n";
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    for (size_t done = 0; fd >= 0 && done < text.size();) {
      const ssize_t w = ::write(fd, text.data() + done, std::min<size_t>(4096, text.size() - done));
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
    if (fd >= 0) ::close(fd);
  });
  TTextSourceInfo info;
  const std::string read = ReadAll(fifo, tenc_Auto, 1000, &info);
  writer.join();
  EXPECT_EQ(info.Encoding, tenc_Utf8);
  EXPECT_EQ(read, J(text));
}

// The same text in every encoding and with every kind of line end gives the
// same lines with the same numbers, through each search procedure, and the
// file's own lines when they are asked for.
TEST(TextSourceTest, SameTextSameLinesInEveryEncoding) {
  TempDir dir;
  const std::vector<std::string> lines = {"abc",        "日本語の文", "",     "ｶﾀｶﾅと日本語",
                                          "x 日本 y",   "",           "最後の日本語"};
  for (const char* eol : {"\r\n", "\n", "\r"}) {
    std::string utf8;
    for (const std::string& l : lines) utf8 += l + eol;
    for (const char* pattern : {"日本語", "^$", "日本.*語|ｶﾀ"}) {
      Hits want;
      for (const TForm& form : kForms) {
        SCOPED_TRACE(std::string(form.Name) + ", line end " + (eol[0] == '\r' ? "CR" : "LF") +
                     (eol[1] ? " LF" : "") + ", pattern " + pattern);
        const std::string path = dir.Write("f.txt", Encode(utf8, form));
        TGrep g(nullptr);
        g.ReadOptions.Encoding = form.Told;
        g.ReadOptions.KeepOriginal = true;
        g.SetRegExp(J(pattern));
        const Hits hits = GrepAll(g, path);
        EXPECT_EQ(g.SourceInfo.Encoding, form.Encoding);
        if (want.empty()) {
          want = hits;
          ASSERT_FALSE(want.empty());
          for (const Hit& h : hits) EXPECT_EQ(h.Original, "");  // code page 932: not converted
          continue;
        }
        ASSERT_EQ(hits.size(), want.size());
        for (size_t i = 0; i < hits.size(); ++i) {
          EXPECT_EQ(hits[i].LineNo, want[i].LineNo);
          EXPECT_EQ(hits[i].Line, want[i].Line);
          // The file's own line: the UTF-8 or UTF-16 bytes of the text.
          TForm plain = form;
          plain.Bom = false;
          EXPECT_EQ(hits[i].Original, Encode(lines[hits[i].LineNo - 1], plain));

        }
      }
    }
  }
}

// Characters code page 932 cannot hold read as one 〓 each: no line moves or
// is lost, and the count and the first line holding one are told.
TEST(TextSourceTest, CharactersOutsideCodePage932ReadAsMarkers) {
  TempDir dir;
  const std::string utf8 = "abc\r\r\n𠀋の日本語😀\réèx\n日本語\n";  // lines 3, 4, 5 hold some
  for (const TForm& form : kForms) {
    if (form.Encoding == tenc_Cp932) continue;
    SCOPED_TRACE(form.Name);
    const std::string path = dir.Write("f.txt", Encode(utf8, form));
    TGrep g(nullptr);
    g.ReadOptions.Encoding = form.Told;
    g.ReadOptions.KeepOriginal = true;
    g.SetRegExp(J("〓"));
    TForm plain = form;
    plain.Bom = false;
    const std::string marker = "\x81\xAC";
    EXPECT_EQ(GrepAll(g, path),
              (Hits{{3, marker + J("の日本語") + marker, Encode("𠀋の日本語😀", plain)},
                    {4, marker + marker + "x", Encode("éèx", plain)}}));
    EXPECT_EQ(g.SourceInfo.Replaced, 4);
    EXPECT_EQ(g.SourceInfo.FirstReplacedLine, 3);
    g.SetRegExp(J("日本語"));
    EXPECT_EQ(GrepAll(g, path).back().LineNo, 5);
  }
}

// Fills and the conversion's own pieces cut the text at every place inside a
// character, in both readers: the lines come out as in code page 932.
TEST(TextSourceTest, CharactersCutByFillsAreWhole) {
  TempDir dir;
  // Lines long enough that a fill (102400 bytes) and a piece of the
  // conversion (65536 bytes) end inside many of them, at every offset. The
  // code page 932 file has 〓 where the others have 😀.
  std::string utf8, marked;
  for (int i = 0; utf8.size() < 700000; ++i) {
    const std::string head = std::string(static_cast<size_t>(i % 7), 'a') + "日本語の文書";
    const std::string tail = std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\n");
    utf8 += head + (i % 5 == 0 ? "😀" : "ｶﾅ") + tail;
    marked += head + (i % 5 == 0 ? "〓" : "ｶﾅ") + tail;
  }
  const std::string want = J(marked);
  for (const TForm& form : kForms) {
    SCOPED_TRACE(form.Name);
    const std::string path =
        dir.Write("f.txt", form.Encoding == tenc_Cp932 ? want : Encode(utf8, form));
    for (size_t size : {size_t{102400}, size_t{65535}, size_t{7}}) {
      const std::string text = ReadAll(path, form.Told, size);
      EXPECT_EQ(text.size(), want.size()) << "reads of " << size;
      EXPECT_TRUE(text == want) << "reads of " << size;
    }
    TGrep g(nullptr);
    g.ReadOptions.Encoding = form.Told;
    g.SetRegExp(J("書(ｶﾅ|〓)1[0-9]*7$"));
    const Hits hits = GrepAll(g, path);
    ASSERT_GT(hits.size(), 100u);
    for (const Hit& h : hits) {
      // Line k ends with the number k - 1.
      const size_t digits = h.Line.find_last_not_of("0123456789") + 1;
      EXPECT_EQ(h.LineNo, std::stoll(h.Line.substr(digits)) + 1) << h.Line;
    }
  }
}

// Input that is not text in the encoding given: every line before it is read,
// then an error names the file and the byte.
TEST(TextSourceTest, InvalidInputIsAnErrorNamingFileAndByte) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    TTextEncoding_t told;
    uint64_t at;  // 0-based
    std::string words;
  } cases[] = {
      {"a byte that is not UTF-8", "日本\n日本\xFF\n日本\n", tenc_Utf8, 13,
       "UTF-8として読めないバイトがあります: 0xFF (14バイト目)"},
      {"UTF-8 cut off by the end", "日本\n日本\n\xE6\x97", tenc_Utf8, 14,
       "UTF-8の文字がファイルの終わりで切れています (15バイト目から)"},
      {"an odd number of UTF-16 bytes", Utf16("日本\n日本\n", false) + "x", tenc_Utf16LE, 12,
       "UTF-16LEの文字がファイルの終わりで切れています (13バイト目から)"},
      {"a lone surrogate", Utf16("日本\n日本\n", true) + std::string("\xDC\x00\0a", 4),
       tenc_Utf16BE, 12,
       "UTF-16BEとして読めない文字があります: 対になる上位サロゲートのない下位サロゲート 0xDC00 "
       "(13バイト目)"},
      {"a high surrogate without its other half",
       Utf16("日本\n日本\n", false) + std::string("\x00\xD8" "a\0", 4), tenc_Utf16LE, 12,
       "UTF-16LEとして読めない文字があります: 対になる下位サロゲートのない上位サロゲート 0xD800 "
       "(13バイト目)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Write("bad.txt", c.bytes);
    TGrep g(nullptr);
    g.ReadOptions.Encoding = c.told;
    g.SetRegExp(J("日本"));
    for (auto proc : {&TGrep::Grep, &TGrep::GrepByRegExp, &TGrep::GrepByStr}) {
      std::vector<int64_t> lines;
      g.OnMatch = [&](TGrep&, RE_LineInfo_t& info) { lines.push_back(info.LineNo); };
      try {
        (g.*proc)(path);
        ADD_FAILURE() << "no error";
      } catch (const EInvalidText& e) {
        EXPECT_EQ(e.Offset(), c.at);
        EXPECT_EQ(e.Detail(), J(c.words));
        EXPECT_EQ(e.Message(), path + ": " + J(c.words));
      }
      EXPECT_EQ(lines, (std::vector<int64_t>{1, 2}));  // the lines before it
    }
  }
}

}  // namespace
}  // namespace tamsel

namespace tamsel {
namespace {

// A byte range of a file is a text of its own: only its bytes are read, a
// byte-order mark counts only at the start of the file, and a search of the
// range numbers its lines from 1.
TEST(TextSourceTest, RangeReadsOnlyItsBytes) {
  TempDir dir;
  const std::string cp932 = dir.Write("r.txt", J("一行目\n二行目\r\n三行目\n四"));
  const std::string bom = dir.Write("b.txt", "\xEF\xBB\xBF" "ab\ncd\n");
  struct TCase {
    std::string Path;
    TTextEncoding_t Encoding;
    uint64_t Start, End;
    std::string Text;
  } cases[] = {
      {cp932, tenc_Cp932, 0, 7, J("一行目\n")},
      {cp932, tenc_Cp932, 7, 15, J("二行目\r\n")},
      {cp932, tenc_Cp932, 15, UINT64_MAX, J("三行目\n四")},
      {cp932, tenc_Auto, 7, 15, J("二行目\r\n")},
      {cp932, tenc_Cp932, 15, 15, ""},
      {cp932, tenc_Cp932, 100, 200, ""},
      {bom, tenc_Utf8, 0, 6, "ab\n"},
      {bom, tenc_Utf8, 6, 9, "cd\n"},
  };
  for (const TCase& c : cases) {
    TTextReadOptions options;
    options.Encoding = c.Encoding;
    options.Start = c.Start;
    options.End = c.End;
    for (size_t size : {1, 3, 4096}) {
      TTextSource source(c.Path, options);
      std::string text;
      std::vector<unsigned char> buf(size);
      while (size_t n = source.Read(buf.data(), buf.size())) {
        text.append(reinterpret_cast<const char*>(buf.data()), n);
      }
      EXPECT_EQ(text, c.Text) << c.Start << ".." << c.End << " in reads of " << size;
    }
  }

  TGrep g(nullptr);
  g.SetRegExp(J("行目|四"));
  g.ReadOptions.Start = 7;
  const Hits hits = GrepAll(g, cp932);
  EXPECT_EQ(hits, (Hits{{1, J("二行目"), ""}, {2, J("三行目"), ""}, {3, J("四"), ""}}));
}

}  // namespace
}  // namespace tamsel
