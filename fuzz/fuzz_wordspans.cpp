// Any bytes as a code page 932 line: its conversion to UTF-8 with the map
// back, spans of UTF-8 bytes mapped to the line's characters, and MeCab's
// morphemes of the line placed on it. Every span mapped back lies on whole
// characters, in order, within the line; converting the characters of a
// span gives the UTF-8 bytes it was mapped from, completed to characters.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "words/morph_analyzer.h"

using namespace tamsel;

namespace {

// The character starts of a code page 932 line, as the conversion reads it:
// a lead byte takes the next byte along when it could be a trail byte.
std::vector<bool> CharacterStarts(const std::string& Line) {
  std::vector<bool> start(Line.size() + 1, false);
  for (size_t i = 0; i < Line.size();) {
    start[i] = true;
    const unsigned char t = i + 1 < Line.size() ? static_cast<unsigned char>(Line[i + 1]) : 0;
    const bool trail = (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC);
    i += IsDBCSLeadByte(static_cast<unsigned char>(Line[i])) && trail ? 2 : 1;
  }
  start[Line.size()] = true;
  return start;
}

void Check(bool Ok, const char* What) {
  if (!Ok) {
    std::fprintf(stderr, "fuzz_wordspans: %s\n", What);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzedDataProvider in(Data, Size);
  const size_t spans = in.ConsumeIntegralInRange<size_t>(0, 16);
  std::vector<std::pair<size_t, size_t>> cuts;
  for (size_t k = 0; k < spans; ++k) {
    const size_t a = in.ConsumeIntegral<uint16_t>(), b = in.ConsumeIntegral<uint16_t>();
    cuts.emplace_back(std::min(a, b), std::max(a, b));
  }
  std::string line = in.ConsumeRemainingBytesAsString();
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';  // a line holds no line end
  }

  std::vector<uint32_t> origin;
  const std::string utf8 = Cp932ToUtf8Mapped(line, origin);
  Check(utf8 == Cp932ToUtf8(line, true), "the mapped conversion differs from the plain one");
  Check(origin.size() == utf8.size(), "one origin per UTF-8 byte");
  const std::vector<bool> start = CharacterStarts(line);
  for (size_t k = 0; k < origin.size(); ++k) {
    Check(origin[k] < line.size() && start[origin[k]], "an origin inside a character");
    Check(k == 0 || origin[k - 1] <= origin[k], "origins out of order");
  }
  for (auto [a, b] : cuts) {
    const TByteSpan s = Cp932SpanOf(origin, line.size(), a, b);
    Check(s.Begin <= s.End && s.End <= line.size(), "a span outside the line");
    Check(start[s.Begin] && start[s.End], "a span cuts a character");
    if (a < b && a < utf8.size()) {
      // The span's characters convert to the UTF-8 bytes [a, b), whole.
      const std::string back = Cp932ToUtf8(line.substr(s.Begin, s.End - s.Begin), true);
      const size_t from = a, to = std::min(b, utf8.size());
      Check(back.find(utf8.substr(from, to - from)) != std::string::npos, "a span misses its bytes");
    }
  }

  static const auto model = std::make_shared<const TMorphModel>(TDictionaryChoice{});
  static TMorphAnalyzer analyzer(model);
  uint32_t previous = 0;
  for (const TMorpheme& m : analyzer.Analyse(line)) {
    Check(m.Begin < m.End && m.End <= line.size(), "a morpheme outside the line");
    Check(previous <= m.Begin, "morphemes out of order");
    Check(start[m.Begin] && start[m.End], "a morpheme cuts a character");
    Check(!m.Lemma.empty(), "a morpheme without a dictionary form");
    previous = m.End;
  }
  return 0;
}
