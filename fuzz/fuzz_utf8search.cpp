// A UTF-8 file searched for needles in its own bytes (TGrep::Grep) against
// the straightforward search, which reads it converted: the same lines,
// numbers, texts, the file's own lines, the characters read as 〓 with the
// line of the first, and the same error for input that is not UTF-8; or a
// trap. The fast search checks the text as it reads it, or on a thread of
// its own.
//
// The input picks a pattern and a body from pieces of UTF-8 (with the odd
// cases: look-alikes, characters code page 932 lacks, NUL, line ends, now
// and then a byte that is no UTF-8), so that the text stays mostly UTF-8;
// the body is repeated to cross the 102400-byte fills at odd places. A
// search whose reports need no text (a count) must find the same lines.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "grep/grep.h"
#include "platform/cp932.h"

using namespace tamsel;

namespace {

const std::string& FilePath() {
  static const std::string path = fuzz::ScratchFile("utf8search");
  return path;
}

using namespace std::string_literals;

const std::vector<std::string>& TextPieces() {
  static const std::vector<std::string> pieces = {
      "a", "b", " ", "\n", "\r\n", "\r", "\0"s, "\\", "¥", "~", "‾", "～", "〜", "é", "😀",
      "〓", "ユ", "ー", "ザ", "ア", "ｱ", "あ", "を", "\xE3\x83", "\xFF", "\x80"};
  return pieces;
}

const std::vector<std::string>& PatternPieces() {
  static const std::vector<std::string> pieces = {
      "a",  "b", " ", "\\\\", "~",  "ユ", "ー", "ザ", "ア", "ｱ", "あ", "を", "〓", "～",
      ".", "*", "|", "(",    ")",  "[",  "]",  "^",  "$",  "?", "+", "[ァ-ヶ]", "[^a]"};
  return pieces;
}

struct TResult {
  std::vector<std::pair<int64_t, std::string>> Lines;
  std::vector<std::string> Originals;
  int64_t Replaced = 0;
  int64_t FirstReplacedLine = 0;
  std::string Error;
  bool operator==(const TResult&) const = default;
};

TResult Search(TGrep& g, void (TGrep::*proc)(const std::string&)) {
  TResult r;
  g.OnMatch = [&](TGrep&, RE_LineInfo_t& info) {
    r.Lines.emplace_back(info.LineNo, info.Line);
    r.Originals.push_back(info.Original.value_or(""));
  };
  try {
    (g.*proc)(FilePath());
  } catch (const EInvalidText& e) {
    r.Error = e.what();
  } catch (const EGrepCancel&) {
    __builtin_trap();  // nobody cancelled
  }
  g.OnMatch = nullptr;
  r.Replaced = g.SourceInfo.Replaced;
  r.FirstReplacedLine = g.SourceInfo.FirstReplacedLine;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  static TGrep* grep = [] {
    auto* g = new TGrep(nullptr);
    g->ReadOptions.KeepOriginal = true;
    return g;
  }();
  grep->ReadOptions.Encoding = in.ConsumeBool() ? tenc_Utf8 : tenc_Auto;
  grep->SetUseFuzzyCharDic(in.ConsumeBool());
  // The check made by the reader, or by a thread of its own beside it.
  grep->ReadOptions.CheckAside = in.ConsumeBool();
  // Its pieces as small as a byte.
  grep->ReadOptions.AsidePieceBytes = in.ConsumeIntegralInRange<size_t>(1, 4096);
  const unsigned repeat = in.ConsumeIntegralInRange<unsigned>(1, 2048);
  const bool alsoCounting = in.ConsumeBool();
  std::string pattern;
  for (size_t n = in.ConsumeIntegralInRange<size_t>(1, 6); n > 0; --n) {
    pattern += PatternPieces()[in.ConsumeIntegralInRange<size_t>(0, PatternPieces().size() - 1)];
  }
  std::string chunk;
  for (size_t n = 0; n < 512 && in.remaining_bytes() > 0; ++n) {
    chunk += TextPieces()[in.ConsumeIntegralInRange<size_t>(0, TextPieces().size() - 1)];
  }
  // Lines short enough for the straightforward search, which tries every
  // start: the chunk gets a line end when it has none.
  if (chunk.find('\n') == std::string::npos) chunk += '\n';
  std::string body;
  for (unsigned i = 0; i < repeat && body.size() < 3 * 102400; ++i) body += chunk;
  fuzz::WriteFile(FilePath(), body);
  try {
    grep->SetRegExp(Utf8ToCp932(pattern));
  } catch (const Exception&) {
    return 0;  // not a pattern
  }
  TResult fast = Search(*grep, &TGrep::Grep);
  const TResult slow = Search(*grep, &TGrep::GrepByRegExp);
  if (alsoCounting && fast == slow) {
    // Without the text: the same numbers, counts and error (the texts are
    // not reported, and taken from the search with them).
    grep->ReportText = false;
    TResult counted = Search(*grep, &TGrep::Grep);
    grep->ReportText = true;
    if (counted.Lines.size() == fast.Lines.size()) {
      for (size_t i = 0; i < counted.Lines.size(); ++i) {
        counted.Lines[i].second = fast.Lines[i].second;
        counted.Originals[i] = fast.Originals[i];
      }
    }
    fast = std::move(counted);
  }
  if (!(fast == slow)) {
    std::fprintf(stderr, "pattern %s: %zu/%zu lines, replaced %lld/%lld first %lld/%lld, error '%s'/'%s'\n",
                 pattern.c_str(), fast.Lines.size(), slow.Lines.size(),
                 static_cast<long long>(fast.Replaced), static_cast<long long>(slow.Replaced),
                 static_cast<long long>(fast.FirstReplacedLine),
                 static_cast<long long>(slow.FirstReplacedLine), fast.Error.c_str(), slow.Error.c_str());
    for (size_t i = 0; i < fast.Lines.size() || i < slow.Lines.size(); ++i) {
      const bool f = i < fast.Lines.size(), w = i < slow.Lines.size();
      if (f && w && fast.Lines[i] == slow.Lines[i] && fast.Originals[i] == slow.Originals[i]) continue;
      std::fprintf(stderr, "first difference at hit %zu: line %lld / %lld\n", i,
                   f ? static_cast<long long>(fast.Lines[i].first) : -1LL,
                   w ? static_cast<long long>(slow.Lines[i].first) : -1LL);
      break;
    }
    __builtin_trap();
  }
  return 0;
}
