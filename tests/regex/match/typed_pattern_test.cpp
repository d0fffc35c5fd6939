// Patterns typed as characters: the look-alikes that convert to an ASCII
// byte stay literals, and every code page 932 code of a typed character is
// found when the equivalent-codes switch is on.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "regex/front/dbchar.h"
#include "regex/match/awk_str.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;
using test::Utf8Of;

std::string Code(uint16_t w) {
  return WCharToStr(w);
}

// Whether the pattern (code page 932) matches somewhere in the text.
bool Finds(const std::string& pattern, const std::string& text, bool equivalents = true,
           bool fuzzy = false) {
  TAWKStr awk(nullptr);
  awk.SetUseEquivalentCodes(equivalents);
  awk.SetUseFuzzyCharDic(fuzzy);
  awk.SetRegExp(pattern);
  int32_t start = 0, length = 0;
  return awk.Match(text, start, length) != 0;
}

TEST(TypedPattern, LookAlikesAreLiteralsNeverOperators) {
  struct Case {
    const char* typed;
    std::string cp932;
  } cases[] = {
      {"x¥.y", "x\\\\.y"},
      {"¥", "\\\\"},
      {"\\¥", "\\\\"},  // already escaped by the user
      {"\\\\¥", "\\\\\\\\"},
      {"[¥a]", "[\\\\a]"},
      {"‾", "~"},
      {"¬", Code(0x81CA)},
      {"日本¥", J("日本") + "\\\\"},
      {"表", J("表")},  // 0x955C: a trail byte 0x5C is no backslash
      {"a.b", "a.b"},
  };
  for (const Case& c : cases) EXPECT_EQ(TypedPatternToCp932(c.typed), c.cp932) << c.typed;

  const std::string yen = TypedPatternToCp932("x¥.y");
  EXPECT_TRUE(Finds(yen, "x\\.y"));
  EXPECT_FALSE(Finds(yen, "x.y"));
  EXPECT_TRUE(Finds(TypedPatternToCp932("¥"), "a\\b"));
  EXPECT_FALSE(Finds(TypedPatternToCp932("¥"), "ab"));
}

// The characters that convert to a code which converts back to another
// character, read off the conversion: exactly the ones the README lists.
TEST(TypedPattern, LookAlikesAreExactlyTheDocumentedOnes) {
  const std::map<uint32_t, uint16_t> documented = {
      {0x00A2, 0x8191}, {0x00A3, 0x8192}, {0x00A5, 0x5C},   {0x00AC, 0x81CA}, {0x2014, 0x815C},
      {0x2016, 0x8161}, {0x203E, 0x7E},   {0x2212, 0x817C}, {0x301C, 0x8160},
  };
  std::map<uint32_t, uint16_t> found;
  for (uint32_t cp = 0x80; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp < 0xE000) continue;
    const std::string utf8 = Utf8Of(cp);
    std::string cp932;
    try {
      cp932 = Utf8ToCp932(utf8);
    } catch (const EConvertError&) {
      continue;
    }
    if (Cp932ToUtf8(cp932) == utf8) continue;
    int32_t pos = 1;
    found[cp] = GetWChar(cp932, pos);
  }
  EXPECT_EQ(found, documented);
  // Each is found as its code, and only as that code.
  for (const auto& [cp, code] : documented) {
    SCOPED_TRACE(cp);
    const std::string utf8 = Utf8Of(cp);
    const std::string pattern = TypedPatternToCp932("a" + utf8 + "b");
    EXPECT_TRUE(Finds(pattern, "a" + Code(code) + "b"));
    EXPECT_FALSE(Finds(pattern, "ab"));
    EXPECT_FALSE(Finds(pattern, "axb"));
  }
}

TEST(TypedPattern, BytesThatAreNotUtf8AreReportedAsSuch) {
  for (const char* typed : {"\xFF", "a\xC0\xAF"}) {
    try {
      TypedPatternToCp932(typed);
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message().rfind(J("UTF-8として読めないバイトです")), 0u);
    }
  }
}

// With the switch on, a typed character finds every code of it; a code
// written as an escape finds that code alone.
TEST(EquivalentCodes, EveryCodeOfATypedCharacterIsFound) {
  const std::string nec = Code(0x81E0), ibm = Code(0x8790);  // both ≒
  struct Case {
    std::string pattern;
    std::string text;
    bool found;
  } cases[] = {
      {nec, ibm, true},
      {ibm, nec, true},
      {"a" + nec + "+b", "a" + ibm + nec + ibm + "b", true},
      {"[x" + nec + "]", ibm, true},
      {"[^" + nec + "]", ibm, false},
      {"[^" + nec + "]", "x", true},
      {"\\" + nec, ibm, true},
      {"\\x8790", nec, false},
      {"\\x8790", ibm, true},
      {Code(0xED40), Code(0xFA5C), true},  // 纊
      {Code(0x81CA), Code(0xEEF9), true},  // ￢, three codes
      {Code(0x81CA), Code(0xFA54), true},
      {"[" + Code(0x8150) + "-" + nec + "]", ibm, false},  // a range is a range of codes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(Finds(c.pattern, c.text), c.found);
  }
  EXPECT_FALSE(Finds(nec, ibm, false));
  // After the fuzzy dictionary: "1" finds Ⅰ under its IBM code as well.
  EXPECT_TRUE(Finds("1", Code(0xFA4A), true, true));
  EXPECT_FALSE(Finds("1", Code(0xFA4A), false, true));
}

}  // namespace
}  // namespace tamsel
