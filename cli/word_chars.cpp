#include "cli/word_chars.h"

namespace tamsel::cli {

namespace {

// The word characters as ranges of codes, ascending.
struct TRange {
  WChar First, Last;
};
constexpr TRange kWordRanges[] = {
    {'0', '9'},     {'A', 'Z'},     {'_', '_'},     {'a', 'z'},
    {0xA6, 0xDF},                    // half-width katakana
    {0x8152, 0x815B},                // ヽヾゝゞ〃仝々〆〇ー
    {0x824F, 0x8491},                // full-width digits and Latin, kana, Greek, Cyrillic
    {0x889F, 0xFCFC},                // kanji, with the NEC and IBM extensions
};

}  // namespace

bool IsWordWChar(WChar C) {
  for (const TRange& r : kWordRanges) {
    if (C >= r.First && C <= r.Last) return true;
  }
  return false;
}

const std::string& NonWordClass() {
  static const std::string text = [] {
    std::string s = "[^\\n";
    for (const TRange& r : kWordRanges) {
      s += WCharToStr(r.First);
      if (r.Last != r.First) s += "-" + WCharToStr(r.Last);
    }
    return s + "]";
  }();
  return text;
}

std::string AsWord(const std::string& Pattern) {
  return "(^|" + NonWordClass() + ")(" + Pattern + ")(" + NonWordClass() + "|$)";
}

}  // namespace tamsel::cli
