#include "platform/cp932.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel {
namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

TEST(Cp932, MessageBytesArePinned) {
  // A broken or wrongly configured conversion shows here first.
  EXPECT_EQ(Cp932("不正な２バイト文字コードです。"),
            Bytes({0x95, 0x73, 0x90, 0xB3, 0x82, 0xC8, 0x82, 0x51, 0x83, 0x6F,
                   0x83, 0x43, 0x83, 0x67, 0x95, 0xB6, 0x8E, 0x9A, 0x83, 0x52,
                   0x81, 0x5B, 0x83, 0x68, 0x82, 0xC5, 0x82, 0xB7, 0x81, 0x42}));
}

TEST(Cp932, CodePage932MappingsRoundTrip) {
  // Characters where code page 932 differs from plain Shift-JIS, the
  // extensions, half-width katakana and ASCII.
  struct Case {
    const char* utf8;
    std::string cp932;
  };
  const Case cases[] = {
      {"～", Bytes({0x81, 0x60})},  // U+FF5E
      {"－", Bytes({0x81, 0x7C})},  // U+FF0D
      {"∥", Bytes({0x81, 0x61})},   // U+2225
      {"￢", Bytes({0x81, 0xCA})},  // U+FFE2
      {"①", Bytes({0x87, 0x40})},   // NEC special characters
      {"髙", Bytes({0xFB, 0xFC})},  // IBM extensions
      {"ｱﾟ", Bytes({0xB1, 0xDF})}, {"a\\~", "a\\~"}, {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToCp932(c.utf8), c.cp932) << c.utf8;
    EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8) << c.utf8;
  }
}

// A character code page 932 cannot hold and bytes that are not UTF-8 are
// different errors, each naming its place.
TEST(Cp932, Utf8ToCp932RejectsWhatCodePage932CannotHold) {
  struct Case {
    std::string utf8;
    bool utf8Valid;     // false: not UTF-8
    std::string where;  // the character or byte and its place, in the message
  };
  const Case cases[] = {
      {"𠀋", true, "U+2000B (1文字目)"},
      {"a😀b", true, "U+1F600 (2文字目)"},
      {"日本語é", true, "U+00E9 (4文字目)"},  // counted in characters, not UTF-8 bytes
      {"あ\xFF", false, "0xFF (4バイト目)"},  // not a character: its byte
      {"\xFF", false, "0xFF (1バイト目)"},
      {"\xE3\x81", false, "0xE3 (1バイト目)"},   // cut off
      {"a\xC0\xAF", false, "0xC0 (2バイト目)"},  // an overlong "/"
      {"a\xE0\x80\xAF", false, "0xE0 (2バイト目)"},
      {"\xED\xA0\x80", false, "0xED (1バイト目)"},      // a surrogate
      {"\xF4\x90\x80\x80", false, "0xF4 (1バイト目)"},  // above U+10FFFF
      {"ab\x80", false, "0x80 (3バイト目)"},            // a stray continuation byte
  };
  for (const auto& c : cases) {
    try {
      Utf8ToCp932(c.utf8);
      ADD_FAILURE() << "no error for " << c.where;
    } catch (const EConvertError& e) {
      const std::string kind = c.utf8Valid ? Cp932("文字コード932で表せない文字です")
                                           : Cp932("UTF-8として読めないバイトです");
      EXPECT_EQ(e.Message().rfind(kind, 0), 0u) << c.where;
      EXPECT_NE(e.Message().find(Cp932(c.where)), std::string::npos) << c.where;
    }
  }
}

// The characters that code page 932 holds more than once, taken from the
// conversion: every code of one character lists all of them.
TEST(Cp932, EquivalentCodesComeFromTheConversion) {
  struct Case {
    uint16_t code;
    std::vector<uint16_t> all;
  };
  const Case cases[] = {
      {0x81E0, {0x81E0, 0x8790}},  // ≒
      {0x8790, {0x81E0, 0x8790}},
      {0xED40, {0xED40, 0xFA5C}},  // 纊
      {0xFA5C, {0xED40, 0xFA5C}},
      {0x81CA, {0x81CA, 0xEEF9, 0xFA54}},  // ￢
      {0x81E6, {0x81E6, 0x879A, 0xFA5B}},  // ∵
      {0x8754, {0x8754, 0xFA4A}},          // Ⅰ
      {0x82A0, {}},                        // あ: one code
      {0x5C, {}},
      {0x41, {}},
      {0xB1, {}},
      {0x8140 + 0x3F, {}},  // 0x817F is no character
  };
  for (const Case& c : cases) EXPECT_EQ(Cp932Equivalents(c.code), c.all) << std::hex << c.code;
  // Every listed code converts to the same character as the others.
  size_t groups = 0;
  for (uint32_t code = 0; code < 0x10000; ++code) {
    const std::vector<uint16_t>& all = Cp932Equivalents(static_cast<uint16_t>(code));
    if (all.empty() || all.front() != code) continue;
    ++groups;
    auto text = [](uint16_t w) {
      return Cp932ToUtf8(std::string{static_cast<char>(w >> 8), static_cast<char>(w & 0xFF)});
    };
    for (uint16_t other : all) {
      EXPECT_EQ(text(other), text(all.front())) << std::hex << other;
      EXPECT_GE(other, 0x8140) << "a single-byte code: " << std::hex << other;
    }
  }
  EXPECT_GT(groups, 300u);
}

TEST(Cp932, Cp932ToUtf8StrictOrLenient) {
  struct Case {
    std::string cp932;
    std::string lenient;
  };
  const Case cases[] = {
      {Bytes({0x82, 0xA0, 0xFF, 'A'}), "あ\uFFFDA"},
      {Bytes({'a', 0x82}), "a\uFFFD"},                  // a lead byte cut off by the end
      {Bytes({0x82, 0x40, 'b'}), "\uFFFDb"},            // an unassigned pair is one character
      {Bytes({0x82, '\n', 'A'}), "\uFFFD\nA"},          // a lead byte without a trail byte
      {Bytes({0x82, '\r', 0x82, 0xA0}), "\uFFFD\rあ"},  //
  };
  for (const auto& c : cases) {
    EXPECT_THROW(Cp932ToUtf8(c.cp932), EConvertError);
    EXPECT_EQ(Cp932ToUtf8(c.cp932, true), c.lenient);
  }
}

// The decoding straight from iconv, a call per stretch as the conversion
// once was, with U+FFFD in the lenient way: what the table-driven
// Cp932ToUtf8 must give for every input.
std::string IconvCp932ToUtf8(std::string_view in, bool& Valid) {
  Valid = true;
  iconv_t cd = iconv_open("UTF-8", "CP932");
  std::string out;
  char buf[256];
  while (!in.empty()) {
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, static_cast<size_t>(dst - buf));
    in.remove_prefix(in.size() - srcLeft);
    if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
    Valid = false;
    out += "\uFFFD";
    const auto b = static_cast<unsigned char>(in[0]);
    const auto t = in.size() >= 2 ? static_cast<unsigned char>(in[1]) : 0;
    const bool trail = (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC);
    in.remove_prefix(IsDBCSLeadByte(b) && trail ? 2 : 1);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

void ExpectDecodedAsIconvDoes(const std::string& Cp932) {
  bool valid = false;
  const std::string expected = IconvCp932ToUtf8(Cp932, valid);
  EXPECT_EQ(Cp932ToUtf8(Cp932, true), expected);
  if (valid) {
    EXPECT_EQ(Cp932ToUtf8(Cp932), expected);
  } else {
    EXPECT_THROW(Cp932ToUtf8(Cp932), EConvertError);
  }
}

TEST(Cp932, Cp932ToUtf8DecodesEveryCodeAsIconv) {
  // Every byte alone and every byte after every lead byte, each between
  // ASCII so that a code cut short or a lone lead byte shows.
  for (int b = 0; b < 256; ++b) {
    ExpectDecodedAsIconvDoes(Bytes({'x', b, 'y'}));
    if (!IsDBCSLeadByte(static_cast<unsigned char>(b))) continue;
    ExpectDecodedAsIconvDoes(Bytes({'x', b}));
    for (int t = 0; t < 256; ++t) ExpectDecodedAsIconvDoes(Bytes({b, t, 'z'}));
  }
}

TEST(Cp932, Cp932ToUtf8DecodesMixedBytesAsIconv) {
  // Random runs of text-like and stray bytes: the table's walk through
  // ASCII, pairs, half-width kana and faults agrees with iconv's.
  std::mt19937 rng(932);
  const unsigned char pool[] = {'a', ' ', '\n', '\r', 0x00, 0x5C, 0x7E, 0x80, 0x81, 0x82, 0x9F, 0xA0,
                                0xA1, 0xB1, 0xDF, 0xE0, 0xEA, 0xED, 0xFA, 0xFC, 0xFD, 0xFF, 0x40, 0xA4};
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    const int len = static_cast<int>(rng() % 24);
    for (int i = 0; i < len; ++i) s += static_cast<char>(rng() % 3 == 0 ? rng() % 256 : pool[rng() % sizeof pool]);
    ExpectDecodedAsIconvDoes(s);
  }
}

TEST(Cp932, LeadBytes) {
  int count = 0;
  for (int b = 0; b < 256; ++b) count += IsDBCSLeadByte(static_cast<unsigned char>(b));
  EXPECT_EQ(count, (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1));
  for (int b : {0x81, 0x9F, 0xE0, 0xFC})
    EXPECT_TRUE(IsDBCSLeadByte(static_cast<unsigned char>(b))) << b;
  for (int b : {0x00, 0x5C, 0x80, 0xA0, 0xA1, 0xDF, 0xFD, 0xFF}) {
    EXPECT_FALSE(IsDBCSLeadByte(static_cast<unsigned char>(b))) << b;
  }
}

}  // namespace
}  // namespace tamsel
