// The table converter to code page 932 against iconv, the lookups of codes
// and their sources, and the UTF-8 check's count of characters code page
// 932 cannot hold.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "platform/cp932.h"
#include "platform/text_encoding.h"
#include "tests/support/iconv_converter.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using TStep = TCp932Converter::TStep;
using test::TIconvCp932Converter;
using test::Utf16;
using test::Utf8Of;

const unsigned char* U(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

struct TResult {
  std::string Out;
  TStep Step;
};

template <class TConv>
TResult ConvertWith(TTextEncoding_t From, const std::string& In, size_t Room) {
  TConv conv(From);
  std::vector<unsigned char> out(Room + 1);
  TResult r;
  r.Step = conv.Convert(U(In), In.size(), out.data(), Room);
  r.Out.assign(reinterpret_cast<const char*>(out.data()), r.Step.Written);
  return r;
}

void ExpectSame(const TResult& Table, const TResult& Iconv, const std::string& What) {
  EXPECT_EQ(Table.Out, Iconv.Out) << What;
  EXPECT_EQ(Table.Step.Read, Iconv.Step.Read) << What;
  EXPECT_EQ(Table.Step.Written, Iconv.Step.Written) << What;
  EXPECT_EQ(Table.Step.Replaced, Iconv.Step.Replaced) << What;
  EXPECT_EQ(Table.Step.FirstReplacedAt, Iconv.Step.FirstReplacedAt) << What;
  EXPECT_EQ(Table.Step.Stop, Iconv.Step.Stop) << What;
}

std::string Hex(const std::string& s) {
  std::string h;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X ", c);
    h += b;
  }
  return h;
}

// Every character of the plane, alone, converts as iconv converts it, and
// its code is the one Cp932CodeOf gives; the whole plane in UTF-16 converts
// as the whole plane in UTF-8.
TEST(Cp932Converter, EveryCharacterOfThePlaneConvertsAsIconvDoes) {
  std::string plane8;
  std::string plane16le, plane16be;
  size_t held = 0;
  for (char32_t cp = 0; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string in = Utf8Of(cp);
    const TResult table = ConvertWith<TCp932Converter>(tenc_Utf8, in, 4);
    const TResult iconv = ConvertWith<TIconvCp932Converter>(tenc_Utf8, in, 4);
    if (table.Out != iconv.Out || table.Step.Replaced != iconv.Step.Replaced ||
        table.Step.Stop != TCp932Converter::cs_Done) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(cp) << ": " << Hex(table.Out)
                    << "against iconv's " << Hex(iconv.Out);
      continue;
    }
    const std::optional<uint16_t> code = Cp932CodeOf(cp);
    if (table.Step.Replaced == 1) {
      EXPECT_FALSE(code.has_value()) << std::hex << static_cast<uint32_t>(cp);
    } else {
      ++held;
      const uint16_t w = static_cast<uint16_t>(
          table.Out.size() == 1 ? static_cast<unsigned char>(table.Out[0])
                                : static_cast<unsigned char>(table.Out[0]) << 8 |
                                      static_cast<unsigned char>(table.Out[1]));
      EXPECT_EQ(code, std::optional<uint16_t>(w)) << std::hex << static_cast<uint32_t>(cp);
    }
    plane8 += in;
    plane16le += Utf16(in, false);
    plane16be += Utf16(in, true);
  }
  EXPECT_GT(held, 9000u);  // ASCII, kana, the JIS levels and the extensions
  const TResult whole = ConvertWith<TCp932Converter>(tenc_Utf8, plane8, 2 * plane8.size());
  EXPECT_EQ(whole.Step.Stop, TCp932Converter::cs_Done);
  EXPECT_EQ(whole.Step.Replaced, 0xF800 - held);
  for (const std::string* in16 : {&plane16le, &plane16be}) {
    const TResult r = ConvertWith<TCp932Converter>(in16 == &plane16le ? tenc_Utf16LE : tenc_Utf16BE, *in16,
                                           2 * in16->size());
    EXPECT_EQ(r.Out, whole.Out);
    EXPECT_EQ(r.Step.Replaced, whole.Step.Replaced);
    EXPECT_EQ(r.Step.FirstReplacedAt, whole.Step.FirstReplacedAt);
    EXPECT_EQ(r.Step.Read, in16->size());
  }
}

// Above U+FFFF iconv converts only the tag characters, and to nothing; the
// table converter relies on that: everything there is one 〓, tags too, so
// that no character vanishes from the text.
TEST(Cp932Converter, AboveThePlaneEveryCharacterIsOneMarker) {
  iconv_t cd = iconv_open("CP932", "UTF-32LE");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::vector<uint32_t> converted;
  for (uint32_t cp = 0x10000; cp <= 0x10FFFF; ++cp) {
    char* src = reinterpret_cast<char*>(&cp);
    size_t srcLeft = 4;
    char out[8];
    char* dst = out;
    size_t dstLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) {
      converted.push_back(cp);
      EXPECT_EQ(dstLeft, sizeof out) << std::hex << cp << " gives bytes";
    }
  }
  iconv_close(cd);
  ASSERT_EQ(converted.size(), 0x80u);
  EXPECT_EQ(converted.front(), 0xE0000u);
  EXPECT_EQ(converted.back(), 0xE007Fu);

  const std::string marker = "\x81\xAC";
  for (char32_t cp : {0x10000u, 0x1F600u, 0x2000Bu, 0xE0001u, 0xE0067u, 0x10FFFFu}) {
    const std::string in = "a" + Utf8Of(cp) + "b";
    for (TTextEncoding_t from : {tenc_Utf8, tenc_Utf16LE, tenc_Utf16BE}) {
      const std::string text = from == tenc_Utf8 ? in : Utf16(in, from == tenc_Utf16BE);
      const TResult r = ConvertWith<TCp932Converter>(from, text, 16);
      EXPECT_EQ(r.Out, "a" + marker + "b") << std::hex << static_cast<uint32_t>(cp);
      EXPECT_EQ(r.Step.Replaced, 1u);
      EXPECT_EQ(r.Step.FirstReplacedAt, 1u);
      EXPECT_FALSE(Cp932CodeOf(cp).has_value());
    }
  }
}

// Broken, cut and unheld input, in each encoding, at every size of room: the
// same bytes, counts and stop as iconv.
TEST(Cp932Converter, CornerCasesStopAsIconvStops) {
  struct Case {
    TTextEncoding_t from;
    std::string in;
    TCp932Converter::TStop_t stop;  // with room for everything
  };
  auto le = [](const std::string& s) { return Utf16(s, false); };
  auto be = [](const std::string& s) { return Utf16(s, true); };
  const Case cases[] = {
      {tenc_Utf8, "日本語\xA5", TCp932Converter::cs_Invalid},       // a stray continuation
      {tenc_Utf8, "ab\xC0\xAF", TCp932Converter::cs_Invalid},        // an overlong "/"
      {tenc_Utf8, "a\xE0\x81\x81", TCp932Converter::cs_Invalid},     // an overlong "A"
      {tenc_Utf8, "a\xF0\x80\x81\x81", TCp932Converter::cs_Invalid}, // another
      {tenc_Utf8, "\xED\xA0\x80z", TCp932Converter::cs_Invalid},     // a surrogate
      {tenc_Utf8, "\xF4\x90\x80\x80", TCp932Converter::cs_Invalid},  // above U+10FFFF
      {tenc_Utf8, "\xE3\x81" "a", TCp932Converter::cs_Invalid},      // broken by ASCII
      {tenc_Utf8, "\xF8\x88\x80\x80\x80", TCp932Converter::cs_Invalid},
      {tenc_Utf8, "あ\xE3\x81", TCp932Converter::cs_NeedInput},      // cut by the end
      {tenc_Utf8, "あ\xF0\x9F\x98", TCp932Converter::cs_NeedInput},
      {tenc_Utf8, "x\xE0\x80", TCp932Converter::cs_NeedInput},  // iconv waits for the verdict
      {tenc_Utf8, "x\xED\xA0", TCp932Converter::cs_NeedInput},
      {tenc_Utf8, "x\xF5", TCp932Converter::cs_NeedInput},
      {tenc_Utf8, "x\xFC\x80\x80\x80\x80", TCp932Converter::cs_NeedInput},
      {tenc_Utf8, "x\xFE", TCp932Converter::cs_Invalid},
      {tenc_Utf8, "é¥‾～ｱ😀〓", TCp932Converter::cs_Done},  // unheld, look-alikes, one byte
      {tenc_Utf16LE, le("aé") + std::string("\x00\xDC", 2), TCp932Converter::cs_Invalid},
      {tenc_Utf16LE, le("a") + std::string("\x3D\xD8" "a\0", 4), TCp932Converter::cs_Invalid},
      {tenc_Utf16LE, le("a") + std::string("\x3D\xD8\x00", 3), TCp932Converter::cs_NeedInput},
      {tenc_Utf16LE, le("a") + std::string("\x3D\xD8", 2), TCp932Converter::cs_NeedInput},
      {tenc_Utf16LE, le("ab") + "c", TCp932Converter::cs_NeedInput},  // an odd byte
      {tenc_Utf16LE, le("\uFEFF日本😀"), TCp932Converter::cs_Done},   // a mark inside is a character
      {tenc_Utf16BE, be("日") + std::string("\xDC\x00", 2), TCp932Converter::cs_Invalid},
      {tenc_Utf16BE, be("ｱ¥") + std::string("\xD8\x3D", 2), TCp932Converter::cs_NeedInput},
      {tenc_Utf16BE, be("é¥‾～ｱ😀〓"), TCp932Converter::cs_Done},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(EncodingName(c.from)) + " " + Hex(c.in);
    EXPECT_EQ(ConvertWith<TCp932Converter>(c.from, c.in, 64).Step.Stop, c.stop) << what;
    for (size_t room = 0; room <= 2 * c.in.size(); ++room) {
      // With no room at all, iconv reports a four- to six-byte form beyond
      // U+10FFFF as no room; the table converter judges the bytes first.
      // The reader gives room and meets the same verdict at the same byte.
      if (room == 0 && static_cast<unsigned char>(c.in[0]) >= 0xF4) continue;
      ExpectSame(ConvertWith<TCp932Converter>(c.from, c.in, room),
                 ConvertWith<TIconvCp932Converter>(c.from, c.in, room),
                 what + " room " + std::to_string(room));
    }
  }
}

// A text cut in two at every offset, each part given as the reader gives
// it (what the first left over goes before the second), converts as the
// whole does, up to the same bad byte.
TEST(Cp932Converter, TextCutAtEveryOffsetConvertsAsTheWhole) {
  const std::string texts[] = {"ab日本語😀\r\nｶﾀｶﾅé〜x\n¥", "かな\xE3\x81" "a", "ok\xF5\x80 rest"};
  for (TTextEncoding_t from : {tenc_Utf8, tenc_Utf16LE, tenc_Utf16BE}) {
    for (const std::string& text : texts) {
      if (from != tenc_Utf8 && &text != &texts[0]) continue;  // invalid only as UTF-8
      const std::string in = from == tenc_Utf8 ? text : Utf16(text, from == tenc_Utf16BE);
      const TResult whole = ConvertWith<TCp932Converter>(from, in, 2 * in.size());
      for (size_t cut = 0; cut <= in.size(); ++cut) {
        TCp932Converter conv(from);
        std::vector<unsigned char> buf(2 * in.size());
        const TStep a = conv.Convert(U(in), cut, buf.data(), buf.size());
        std::string out(reinterpret_cast<const char*>(buf.data()), a.Written);
        size_t read = a.Read, replaced = a.Replaced;
        TCp932Converter::TStop_t stop = a.Stop;
        if (a.Stop != TCp932Converter::cs_Invalid) {
          const TStep b = conv.Convert(U(in) + a.Read, in.size() - a.Read, buf.data(), buf.size());
          out.append(reinterpret_cast<const char*>(buf.data()), b.Written);
          read += b.Read;
          replaced += b.Replaced;
          stop = b.Stop;
        }
        const std::string what = std::string(EncodingName(from)) + " cut at " + std::to_string(cut);
        EXPECT_EQ(out, whole.Out) << what;
        EXPECT_EQ(read, whole.Step.Read) << what;
        EXPECT_EQ(replaced, whole.Step.Replaced) << what;
        EXPECT_EQ(stop, whole.Step.Stop) << what;
      }
    }
  }
}

TEST(Cp932Converter, CodesAndTheirSources) {
  struct Case {
    uint16_t code;
    std::vector<char32_t> sources;
  };
  const Case cases[] = {
      {0x5C, {U'\\', U'¥'}},       // the yen sign's look-alike
      {0x7E, {U'~', U'‾'}},        // the overline's
      {0x41, {U'A'}},
      {0xB1, {U'ｱ'}},
      {0x82A0, {U'あ'}},
      {0x81AC, {U'〓'}},
      {0x81E0, {U'≒'}},            // held twice: iconv gives this code
      {0x8790, {}},                // and never the other
      {0xED40, {}},                // 纊 converts to 0xFA5C
      {0xFA5C, {U'纊'}},
      {0x8140 + 0x3F, {}},         // no character
      {0xFFFF, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp932SourcesOf(c.code), c.sources) << std::hex << c.code;
    for (char32_t s : c.sources) EXPECT_EQ(Cp932CodeOf(s), c.code) << std::hex << c.code;
  }
  // Every code of a character of the plane lists that character among its
  // sources, and every code decodes to one of its sources.
  size_t codes = 0;
  for (uint32_t code = 0; code < 0x10000; ++code) {
    const std::vector<char32_t> sources = Cp932SourcesOf(static_cast<uint16_t>(code));
    if (sources.empty()) continue;
    ++codes;
    std::string bytes;
    if (code > 0xFF) bytes += static_cast<char>(code >> 8);
    bytes += static_cast<char>(code);
    const std::string utf8 = Cp932ToUtf8(bytes);
    bool found = false;
    for (char32_t s : sources) {
      EXPECT_EQ(Cp932CodeOf(s), code);
      found |= Utf8Of(s) == utf8;
    }
    EXPECT_TRUE(found) << std::hex << code;
  }
  EXPECT_GT(codes, 9000u);
  EXPECT_EQ(Cp932CodeOf(U'é'), std::nullopt);
}

// The check's count is the converter's: at every place of a long text, so
// that the unheld character, a bad byte or a cut sequence falls on every
// edge of the check's wide blocks, and fed in pieces of several sizes.
TEST(Cp932Converter, Utf8CheckCountsWhatTheConverterMarks) {
  std::string base;
  while (base.size() < 400) base += "日本語のテキスト、ascii text; ｶﾀｶﾅ ¥\n";
  const std::string inserts[] = {"é", "😀", "丂", "\xFF", "\xE3\x81", "\xC3", "Ω", "〓", "ゕ", "〄"};
  for (const std::string& insert : inserts) {
    for (size_t at = 90; at <= 300; ++at) {
      std::string text = base;
      text.insert(at, insert);
      text += "é end";  // one more after it, valid or not
      // What the converter marks, and where it stops.
      const TResult conv = ConvertWith<TCp932Converter>(tenc_Utf8, text, 2 * text.size());
      bool multibyte = false;
      size_t bad = text.size();
      for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8SequenceLength(std::string_view(text).substr(i));
        if (n == 0) {
          bad = i;
          break;
        }
        multibyte |= n > 1;
        i += n;
      }
      for (size_t piece : {size_t{7}, size_t{129}, text.size()}) {
        TUtf8Check check(true);
        for (size_t i = 0; i < text.size(); i += piece) {
          check.Feed(U(text) + i, std::min(piece, text.size() - i));
        }
        check.Finish();
        const std::string what = Hex(insert) + "at " + std::to_string(at) + " pieces " +
                                 std::to_string(piece);
        ASSERT_EQ(check.Valid(), bad == text.size()) << what;
        if (!check.Valid()) {
          ASSERT_EQ(check.BadOffset(), bad) << what;
        }
        ASSERT_EQ(check.SawMultibyte(), multibyte) << what;
        ASSERT_EQ(check.Unheld(), conv.Step.Replaced) << what;
        if (check.Unheld() > 0) {
          const TResult before =
              ConvertWith<TCp932Converter>(tenc_Utf8, text.substr(0, check.FirstUnheldAt()), 2 * text.size());
          ASSERT_EQ(before.Step.Replaced, 0u) << what;
          ASSERT_EQ(before.Out.size(), conv.Step.FirstReplacedAt) << what;
        }
        // Without the count, nothing is counted and the verdict is the same.
        TUtf8Check plain;
        plain.Feed(U(text), text.size());
        plain.Finish();
        ASSERT_EQ(plain.Valid(), check.Valid()) << what;
        ASSERT_EQ(plain.Unheld(), 0u) << what;
      }
    }
  }
}

// Every character of the Basic Multilingual Plane in runs long enough for
// the check's wide blocks: each run's count and its first unheld character
// are those of the table the converter uses. An ASCII byte now and then
// moves the characters across block edges.
TEST(Cp932Converter, Utf8CheckCountsEveryCharacter) {
  for (char32_t from = 0x80; from < 0x10000; from += 256) {
    std::string text;
    uint64_t unheld = 0;
    uint64_t firstAt = 0;
    for (char32_t cp = from; cp < from + 256; ++cp) {
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      if (cp % 7 == 0) text += 'a';
      if (!Cp932CodeOf(cp) && unheld++ == 0) firstAt = text.size();
      text += Utf8Of(cp);
    }
    text += "\n";
    TUtf8Check check(true);
    check.Feed(U(text), text.size());
    ASSERT_TRUE(check.Finish()) << std::hex << static_cast<uint32_t>(from);
    EXPECT_EQ(check.Unheld(), unheld) << std::hex << static_cast<uint32_t>(from);
    if (unheld > 0) {
      EXPECT_EQ(check.FirstUnheldAt(), firstAt) << std::hex << static_cast<uint32_t>(from);
    }
  }
}

}  // namespace
}  // namespace tamsel
