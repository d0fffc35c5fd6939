// Recognising encodings, checking UTF-8 in pieces, and converting UTF-8 and
// UTF-16 to code page 932 a piece at a time.
#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp932.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::Utf16;

const unsigned char* U(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

TEST(TextEncoding, NamesAndByteOrderMarks) {
  EXPECT_EQ(EncodingFromName("UTF-8"), tenc_Utf8);
  EXPECT_EQ(EncodingFromName("utf-16be"), tenc_Utf16BE);
  EXPECT_EQ(EncodingFromName("cp932"), tenc_Cp932);
  EXPECT_EQ(EncodingFromName("auto"), tenc_Auto);
  EXPECT_EQ(EncodingFromName("latin1"), std::nullopt);
  EXPECT_STREQ(EncodingName(tenc_Utf16LE), "UTF-16LE");

  struct Case {
    std::string head;
    TTextEncoding_t encoding;
    size_t length;
  } cases[] = {
      {"\xEF\xBB\xBFx", tenc_Utf8, 3}, {"\xFF\xFEx", tenc_Utf16LE, 2}, {"\xFE\xFF", tenc_Utf16BE, 2},
      {"\xEF\xBB", tenc_Auto, 0},      {"abc", tenc_Auto, 0},           {"", tenc_Auto, 0},
  };
  for (const Case& c : cases) {
    size_t length = 99;
    EXPECT_EQ(EncodingOfBom(c.head, length), c.encoding) << c.head;
    EXPECT_EQ(length, c.length) << c.head;
  }
}

// The check gives the same answer and the same offset however the text is
// cut into pieces, also inside a sequence.
TEST(TextEncoding, Utf8CheckInPiecesFindsTheFirstBadByte) {
  struct Case {
    std::string text;
    bool valid;
    uint64_t badAt;
    bool multibyte;
  } cases[] = {
      {"plain ASCII text, long enough for the fast path", true, 0, false},
      {"日本語 and 😀 and é", true, 0, true},
      {"abc\xFF", false, 3, false},
      {"日本\x93\xFA", false, 6, true},             // code page 932 after UTF-8
      {"ab\xE3\x81", false, 2, false},             // cut off by the end
      {"a\xC0\xAF", false, 1, false},              // overlong
      {"x\xED\xA0\x80", false, 1, false},          // a surrogate
      {"\xF4\x90\x80\x80", false, 0, false},       // above U+10FFFF
      {"あ\xE3\x81" "a", false, 3, true},           // a sequence broken by ASCII
      {"\x93\xFA\x96\x7B", false, 0, false},       // code page 932
  };
  for (const Case& c : cases) {
    for (size_t piece = 1; piece <= c.text.size(); ++piece) {
      TUtf8Check check;
      for (size_t i = 0; i < c.text.size(); i += piece) {
        check.Feed(U(c.text) + i, std::min(piece, c.text.size() - i));
      }
      EXPECT_EQ(check.Finish(), c.valid) << c.text << " in pieces of " << piece;
      if (!c.valid) {
        EXPECT_EQ(check.BadOffset(), c.badAt) << c.text << " in pieces of " << piece;
      }
      EXPECT_EQ(check.SawMultibyte(), c.multibyte) << c.text << " in pieces of " << piece;
    }
  }
}

// A sequence left unfinished by ASCII where the wide pass's blocks meet (the
// check reads 32 or 64 bytes at a time, ASCII blocks too): the error is at
// its first byte, counting or not.
TEST(TextEncoding, Utf8CheckFindsSequencesCutWhereBlocksMeet) {
  for (const std::string broken : {"\xC3", "\xE3", "\xE3\x83", "\xF0\x90", "\xF0\x90\x80"}) {
    for (size_t end = 60; end <= 132; ++end) {
      const std::string text = "日本語" + std::string(end - broken.size() - 9, 'a') + broken +
                               std::string(200, 'b');
      for (const bool count : {false, true}) {
        TUtf8Check check(count);
        check.Feed(U(text), text.size());
        EXPECT_FALSE(check.Finish());
        EXPECT_EQ(check.BadOffset(), end - broken.size())
            << testing::PrintToString(broken) << " ending at " << end;
      }
    }
  }
}

// Converting in pieces cut anywhere, into room of any size, gives what one
// conversion of the whole gives; characters code page 932 lacks become 〓.
TEST(TextEncoding, ConversionInPiecesIsTheWholeConversion) {
  const std::string text = "a日本語😀\r\nｶﾀｶﾅ𠀋é〜x\n";
  const std::string marker = "\x81\xAC";  // 〓
  const std::string want = Cp932("a日本語") + marker + "\r\n" + Cp932("ｶﾀｶﾅ") + marker + marker +
                           Cp932("〜x\n");
  for (TTextEncoding_t from : {tenc_Utf8, tenc_Utf16LE, tenc_Utf16BE}) {
    const std::string in = from == tenc_Utf8 ? text : Utf16(text, from == tenc_Utf16BE);
    for (size_t piece = 1; piece <= 5; ++piece) {
      for (size_t room = 2; room <= 5; ++room) {
        TCp932Converter conv(from);
        std::string out, pending;
        size_t replaced = 0;
        for (size_t i = 0; i < in.size(); i += piece) {
          pending += in.substr(i, piece);
          for (;;) {
            unsigned char buf[8];
            const auto step = conv.Convert(U(pending), pending.size(), buf, room);
            out.append(reinterpret_cast<const char*>(buf), step.Written);
            pending.erase(0, step.Read);
            replaced += step.Replaced;
            ASSERT_NE(step.Stop, TCp932Converter::cs_Invalid) << EncodingName(from);
            if (step.Stop != TCp932Converter::cs_OutputFull) break;
          }
        }
        EXPECT_EQ(out, want) << EncodingName(from) << " pieces " << piece << " room " << room;
        EXPECT_EQ(pending, "");
        EXPECT_EQ(replaced, 3u);
      }
    }
  }
}

TEST(TextEncoding, ConversionStopsAtInputThatIsNotText) {
  struct Case {
    TTextEncoding_t from;
    std::string in;
    size_t read;  // where it stops
  } cases[] = {
      {tenc_Utf8, "ab\xFF" "cd", 2},
      {tenc_Utf8, "a\xC0\xAF", 1},
      {tenc_Utf16LE, std::string("a\0\x00\xDC" "b\0", 6), 2},   // a low surrogate alone
      {tenc_Utf16BE, std::string("\xD8\x00\x00" "a", 4), 0},     // a high surrogate alone
  };
  for (const Case& c : cases) {
    TCp932Converter conv(c.from);
    unsigned char buf[16];
    const auto step = conv.Convert(U(c.in), c.in.size(), buf, sizeof buf);
    EXPECT_EQ(step.Stop, TCp932Converter::cs_Invalid) << c.in;
    EXPECT_EQ(step.Read, c.read) << c.in;
  }
  // A character cut by the end of the input waits for the rest.
  TCp932Converter conv(tenc_Utf8);
  unsigned char buf[16];
  const auto step = conv.Convert(U("a\xE6\x97"), 3, buf, sizeof buf);
  EXPECT_EQ(step.Stop, TCp932Converter::cs_NeedInput);
  EXPECT_EQ(step.Read, 1u);
}

}  // namespace
}  // namespace tamsel
