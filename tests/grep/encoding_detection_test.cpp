// How a file's encoding is recognised from a sample, and what happens where
// a file recognised as UTF-8 turns into code page 932: every line is read,
// the rest as code page 932, and the reader says at which byte and line.
// The same text in code page 932, UTF-8, EUC-JP and ISO-2022-JP gives the
// same lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "grep/grep.h"
#include "grep/text_source.h"
#include "platform/cp932.h"
#include "tests/support/iconv_encoded.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::IconvEncoded;
using test::J;
using test::TempDir;

std::string ReadAll(const std::string& Path, TTextSourceInfo& Info,
                    TTextEncoding_t Encoding = tenc_Auto) {
  TTextReadOptions options;
  options.Encoding = Encoding;
  options.pInfo = &Info;
  TTextSource source(Path, options);
  std::string text;
  unsigned char buf[4096];
  while (size_t n = source.Read(buf, sizeof buf)) text.append(reinterpret_cast<char*>(buf), n);
  source.RaiseIfInvalid();
  return text;
}

struct Hit {
  int64_t LineNo;
  std::string Line;
  bool operator==(const Hit&) const = default;
};

// The lines every search procedure reports for Pattern (UTF-8).
std::vector<Hit> Hits(const std::string& Path, const std::string& Pattern) {
  TGrep g(nullptr);
  g.SetRegExp(J(Pattern));
  std::vector<std::vector<Hit>> all;
  for (auto proc : {&TGrep::Grep, &TGrep::GrepByRegExp}) {
    std::vector<Hit> hits;
    g.OnMatch = [&](TGrep&, RE_LineInfo_t& info) {
      hits.push_back({info.LineNo, Cp932ToUtf8(info.Line, true)});
    };
    (g.*proc)(Path);
    all.push_back(hits);
  }
  EXPECT_EQ(all[0], all[1]) << Pattern;
  return all[0];
}

const char kText[] =
    "吾輩は猫である。名前はまだ無い。\n"
    "どこで生れたかとんと見当がつかぬ。\r\n"
    "ｶﾀｶﾅ半角と①②、髙﨑の「はしご高」\n"
    "ASCII line\n"
    "\n"
    "最後の行";

TEST(EncodingDetection, TheSameTextInEveryEncodingGivesTheSameLines) {
  TempDir dir;
  struct Form {
    const char* name;
    std::string bytes;
    TTextEncoding_t recognised;
  } forms[] = {
      {"cp932", IconvEncoded(kText, "CP932"), tenc_Cp932},
      {"utf-8", kText, tenc_Utf8},
      {"euc-jp", IconvEncoded(kText, "EUC-JP-MS"), tenc_EucJp},
      {"iso-2022-jp", IconvEncoded("吾輩は猫である。名前はまだ無い。\nどこで生れたか\r\nASCII line\n\n最後の行",
                              "ISO-2022-JP"),
       tenc_Iso2022Jp},
  };
  const std::string want = J(kText);
  for (const Form& f : forms) {
    const std::string path = dir.Write(std::string(f.name) + ".txt", f.bytes);
    TTextSourceInfo info;
    const std::string read = ReadAll(path, info);
    EXPECT_EQ(info.Encoding, f.recognised) << f.name;
    EXPECT_FALSE(info.FellBack) << f.name;
    EXPECT_EQ(info.Replaced, 0) << f.name;
    if (f.recognised == tenc_Iso2022Jp) {
      EXPECT_EQ(Cp932ToUtf8(read), "吾輩は猫である。名前はまだ無い。\nどこで生れたか\r\nASCII line\n\n最後の行");
    } else {
      EXPECT_EQ(read, want) << f.name;
      EXPECT_EQ(Hits(path, "髙﨑"), (std::vector<Hit>{{3, "ｶﾀｶﾅ半角と①②、髙﨑の「はしご高」"}}))
          << f.name;
    }
    EXPECT_EQ(Hits(path, "名前"), (std::vector<Hit>{{1, "吾輩は猫である。名前はまだ無い。"}}))
        << f.name;
    EXPECT_EQ(Hits(path, "最後"), (std::vector<Hit>{{f.recognised == tenc_Iso2022Jp ? 5 : 6,
                                                    "最後の行"}}))
        << f.name;
  }
}

// Asked for, each line comes with its own bytes as the file holds them: in
// the older encodings, whose units are bytes, as in UTF-8.
TEST(EncodingDetection, OlderEncodingsKeepEachLinesOwnBytes) {
  TempDir dir;
  const std::string text =
      "吾輩は猫である。名前はまだ無い。\nどこで生れたか\r\n\nASCII line\r最後の行";
  for (const char* to : {"EUC-JP-MS", "ISO-2022-JP"}) {
    SCOPED_TRACE(to);
    const std::string bytes = IconvEncoded(text, to);
    std::vector<std::string> want;  // the file's lines, cut at its own line ends
    for (size_t start = 0, i = 0; start < bytes.size(); start = i) {
      i = bytes.find_first_of("\r\n", start);
      if (i == std::string::npos) i = bytes.size();
      want.push_back(bytes.substr(start, i - start));
      if (i < bytes.size()) i += bytes.compare(i, 2, "\r\n") == 0 ? 2 : 1;
    }
    const std::string path = dir.Write("f.txt", bytes);
    TGrep g(nullptr);
    g.ReadOptions.KeepOriginal = true;
    g.SetRegExp("^");
    for (auto proc : {&TGrep::Grep, &TGrep::GrepByRegExp}) {
      std::vector<std::string> got;
      g.OnMatch = [&](TGrep&, RE_LineInfo_t& info) {
        EXPECT_EQ(info.LineNo, static_cast<int64_t>(got.size()) + 1);
        got.push_back(info.Original.value_or("(none)"));
      };
      (g.*proc)(path);
      EXPECT_EQ(got, want);
    }
  }
}

TEST(EncodingDetection, OlderEncodingsByName) {
  TempDir dir;
  // JIS X 0212 (EUC-JP's three-byte codes, ISO-2022-JP-2's ESC $ ( D):
  // 丂 is one that code page 932 lacks, read as 〓 and counted.
  const std::string euc = IconvEncoded("漢字と丂\n", "EUC-JP");
  TTextSourceInfo info;
  EXPECT_EQ(Cp932ToUtf8(ReadAll(dir.Write("x.txt", euc), info, tenc_EucJp)), "漢字と〓\n");
  EXPECT_EQ(info.Replaced, 1);
  const std::string iso = "\x1B$B4A;z\x1B(B and \x1B$(D0!\x1B(B\n";  // 漢字 and 丂
  EXPECT_EQ(Cp932ToUtf8(ReadAll(dir.Write("y.txt", iso), info)), "漢字 and 〓\n");
  EXPECT_EQ(info.Encoding, tenc_Iso2022Jp);
  // An escape left open at a line end ends with the line.
  const std::string open = "\x1B$B4A\n4A\x1B(B\n";
  EXPECT_EQ(Cp932ToUtf8(ReadAll(dir.Write("z.txt", open), info, tenc_Iso2022Jp)), "漢\n4A\n");
  // Bytes that are not the encoding are an error naming the byte.
  for (auto [bytes, encoding] : {std::pair<std::string, TTextEncoding_t>{"ab\xA4", tenc_EucJp},
                                 {"ab\x80x", tenc_EucJp},
                                 {"ab\x1B$Z", tenc_Iso2022Jp},
                                 {"ab\xA4\xA2", tenc_Iso2022Jp}}) {
    EXPECT_THROW(ReadAll(dir.Write("bad.txt", bytes), info, encoding), EInvalidText)
        << EncodingName(encoding);
  }
  for (const char* name : {"euc-jp", "EUC-JP", "iso-2022-jp", "jis"}) {
    EXPECT_TRUE(EncodingFromName(name).has_value()) << name;
  }
}

// Code page 932 text whose first characters happen to be UTF-8 is code
// page 932, without a note: the kanji 0xE3 0x81 followed by the lead byte
// 0x82 reads as U+3042 in UTF-8.
TEST(EncodingDetection, ChanceUtf8InCodePage932IsNoUtf8) {
  TempDir dir;
  const std::string text = "\xE3\x81\x82\xA0 " + J("これは文字コード932のテキストです。\n");
  TTextSourceInfo info;
  EXPECT_EQ(ReadAll(dir.Write("a.txt", text), info), text);
  EXPECT_EQ(info.Encoding, tenc_Cp932);
  EXPECT_FALSE(info.FellBack);
}

// UTF-8 followed by code page 932, wherever the switch lies: before the end
// of the sample, or far behind it. Every line is searched, and the reader
// names the byte and the line where UTF-8 ends.
TEST(EncodingDetection, AUtf8FileThatTurnsIntoCodePage932LosesNoLine) {
  TempDir dir;
  for (size_t utf8Lines : {size_t{40}, size_t{20000}, size_t{120000}}) {
    std::string text;
    for (size_t i = 0; i < utf8Lines; ++i) text += "ユーティーエフ８の行です\n";
    const uint64_t at = text.size();
    text += J("ここからシフトJISの行\n") + "x\n" + J("最後もシフトJIS\n");
    const std::string path = dir.Write("mixed.txt", text);
    TTextSourceInfo info;
    const std::string read = ReadAll(path, info);
    EXPECT_EQ(info.Encoding, tenc_Utf8) << utf8Lines;
    EXPECT_TRUE(info.FellBack) << utf8Lines;
    EXPECT_EQ(info.NotUtf8At, at) << utf8Lines;
    EXPECT_EQ(info.NotUtf8Line, static_cast<int64_t>(utf8Lines) + 1) << utf8Lines;
    const int64_t n = static_cast<int64_t>(utf8Lines);
    EXPECT_EQ(Hits(path, "シフトJIS"),
              (std::vector<Hit>{{n + 1, "ここからシフトJISの行"}, {n + 3, "最後もシフトJIS"}}))
        << utf8Lines;
    EXPECT_EQ(Hits(path, "エフ８").size(), utf8Lines) << utf8Lines;
    // The same through a pipe, which cannot be read again for the line.
    const std::string fifo = (dir.path() / "fifo").string();
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      for (size_t done = 0; fd >= 0 && done < text.size();) {
        const ssize_t w = ::write(fd, text.data() + done, std::min<size_t>(65536, text.size() - done));
        if (w <= 0) break;
        done += static_cast<size_t>(w);
      }
      if (fd >= 0) ::close(fd);
    });
    TTextSourceInfo piped;
    const std::string readPiped = ReadAll(fifo, piped);
    writer.join();
    EXPECT_TRUE(readPiped == read) << utf8Lines;
    EXPECT_EQ(piped.NotUtf8At, at);
    EXPECT_EQ(piped.NotUtf8Line, n + 1);
  }
}

// A part of a file recognised as UTF-8, which goes on as code page 932
// where UTF-8 breaks: read raw (by a reader that converts lines itself) or
// converted, checked by the reader or by a thread beside it.
TTextReadOptions SwitchingUtf8(bool Raw, bool Aside, TTextSourceInfo& Info) {
  TTextReadOptions options;
  options.Encoding = tenc_Utf8;
  options.SwitchToCp932 = true;
  options.RawUtf8 = Raw;
  options.CheckAside = Aside;
  options.pInfo = &Info;
  return options;
}

// A part of such a file read on its own: one that starts where UTF-8 has
// already ended switches at its first byte and reads every line, handed
// out converted or as UTF-8 (for a reader that converts lines itself).
TEST(EncodingDetection, APartAfterTheSwitchReadsAsCodePage932) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 100; ++i) text += "ユーティーエフ８\n";
  const uint64_t at = text.size();
  std::string rest;
  for (int i = 0; i < 20000; ++i) rest += J("シフトJISの行\n");
  text += rest;
  const std::string path = dir.Write("mixed.txt", text);
  for (bool raw : {false, true}) {
    for (bool aside : {false, true}) {
      TTextSourceInfo info;
      TTextReadOptions options = SwitchingUtf8(raw, aside, info);
      for (uint64_t start : {uint64_t{0}, at}) {
        options.Start = start;
        TTextSource source(path, options);
        std::string read;
        unsigned char buf[1000];
        while (size_t n = source.Read(buf, sizeof buf)) read.append(reinterpret_cast<char*>(buf), n);
        EXPECT_NO_THROW(source.RaiseIfInvalid());
        if (raw) {
          EXPECT_TRUE(read == (start == 0 ? text.substr(0, at) : "") + Cp932ToUtf8(rest))
              << raw << aside << start;
        } else {
          EXPECT_TRUE(read == (start == 0 ? J(text.substr(0, at)) : "") + rest)
              << raw << aside << start;
        }
        EXPECT_TRUE(info.FellBack);
        EXPECT_EQ(info.NotUtf8At, at);
        EXPECT_EQ(info.NotUtf8Line, start == 0 ? 101 : 1);
      }
    }
  }
}

// After the break, a line that is UTF-8 again reads as UTF-8, and what code
// page 932 lacks in it is counted as 〓 whether the reader converts it or
// takes it as it stands.
TEST(EncodingDetection, CharactersReadAsGetaAfterTheSwitchAreCounted) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 100; ++i) text += "ユーティーエフ８\n";
  text += J("シフトJISの行\n");
  for (int i = 0; i < 5; ++i) text += "😀と😀\n";
  const std::string path = dir.Write("mixed.txt", text);
  for (bool raw : {false, true}) {
    for (bool aside : {false, true}) {
      TTextSourceInfo info;
      TTextSource source(path, SwitchingUtf8(raw, aside, info));
      unsigned char buf[1000];
      while (source.Read(buf, sizeof buf) > 0) {
      }
      EXPECT_NO_THROW(source.RaiseIfInvalid());
      EXPECT_TRUE(info.FellBack) << raw << aside;
      EXPECT_EQ(info.NotUtf8Line, 101) << raw << aside;
      EXPECT_EQ(info.Replaced, 10) << raw << aside;
      EXPECT_EQ(info.FirstReplacedLine, 102) << raw << aside;
    }
  }
}

}  // namespace
}  // namespace tamsel
