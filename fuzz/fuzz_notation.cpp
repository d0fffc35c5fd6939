// Arbitrary bytes read in Aozora Bunko's notation. Each line read must map
// every byte back into its stored line, in order, and make no line end; a
// line without notation reads as itself. The file read through the reading
// layer, in pieces of changing sizes, must be every stored line as read with
// its line end as stored, and the search must report every body line ("^")
// with the file's numbers.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "grep/aozora_notation.h"
#include "grep/grep.h"
#include "grep/text_source.h"
#include "platform/cp932.h"

using namespace tamsel;

namespace {

const std::string& FilePath() {
  static const std::string path = fuzz::ScratchFile("notation");
  return path;
}

void CheckLine(std::string_view Stored, TReadingMode_t Mode) {
  std::vector<TStoredSpan> map;
  const std::string read = AozoraReadLine(Stored, Mode, &map);
  if (map.size() != read.size()) __builtin_trap();
  if (read.find_first_of("\r\n") != std::string::npos) __builtin_trap();
  uint32_t last = 0;
  for (const TStoredSpan& s : map) {
    if (s.Begin >= s.End || s.End > Stored.size() || s.Begin < last) __builtin_trap();
    last = s.Begin;
  }
  if (!HasAozoraNotation(Stored) && read != Stored) __builtin_trap();
  if (!read.empty()) {
    const TStoredSpan all = StoredSpanOf(map, 0, read.size());
    if (all.End > Stored.size()) __builtin_trap();
  }
  if (Mode != rdm_Text) return;
  // A needle looked for without reading the line: found only where the
  // line read holds it; not found only where it does not. The characters
  // read, one to three from each place, and a few fixed ones.
  auto holds = [&](const std::string& N) {
    for (size_t i = 0; i < read.size(); i += IsDBCSLeadByte(static_cast<unsigned char>(read[i])) ? 2 : 1) {
      if (read.compare(i, N.size(), N) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> needles = {"\x8A\x4F", "\x82\xA9", "a", "\x82\xA9\x82\xC8"};
  for (size_t i = 0; i < read.size() && needles.size() < 40;) {
    size_t j = i;
    for (int c = 0; c < 1 + static_cast<int>(i % 3) && j < read.size(); ++c) {
      j += IsDBCSLeadByte(static_cast<unsigned char>(read[j])) && j + 1 < read.size() ? 2 : 1;
    }
    needles.push_back(read.substr(i, j - i));
    i += IsDBCSLeadByte(static_cast<unsigned char>(read[i])) && i + 1 < read.size() ? 2 : 1;
  }
  for (const std::string& n : needles) {
    if (!AozoraNotationFree(n)) continue;
    const TAozoraFind f = AozoraTextFind(Stored, n);
    if (f == af_Yes && !holds(n)) __builtin_trap();
    if (f == af_No && holds(n)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzedDataProvider fdp(Data, Size);
  const TReadingMode_t mode = fdp.ConsumeBool() ? rdm_Readings : rdm_Text;
  uint32_t seed = fdp.ConsumeIntegral<uint32_t>();
  const std::string text = fdp.ConsumeRemainingBytesAsString();

  // The lines as the reader cuts them, each read on its own.
  std::string want;
  std::vector<bool> body;  // by line, from 1
  int64_t lines = 0;
  TAozoraLayoutScan scan;
  for (size_t i = 0; i < text.size();) {
    size_t e = text.find_first_of("\r\n", i);
    if (e == std::string::npos) e = text.size();
    const std::string_view line = std::string_view(text).substr(i, e - i);
    CheckLine(line, rdm_Text);
    CheckLine(line, rdm_Readings);
    const bool afterCR = !want.empty() && want.back() == '\r';
    const std::string lineRead = AozoraReadLine(line, mode);
    want += lineRead;
    scan.Feed(line);
    ++lines;
    size_t end = e;
    if (end < text.size()) end += text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
    // A line read as nothing between a lone CR and an LF ends in CR LF: the
    // two line ends stay two.
    if (lineRead.empty() && afterCR && text.compare(e, end - e, "\n") == 0) want += '\r';
    // The last line, without a line end, read as nothing ends in a CR: it
    // stays a line.
    if (lineRead.empty() && !line.empty() && e == text.size()) want += '\r';
    want.append(text, e, end - e);
    i = end;
  }

  if (!fuzz::WriteFile(FilePath(), text)) return 0;
  TTextReadOptions options;
  options.Encoding = tenc_Cp932;
  options.Notation = mode;
  TTextSourceInfo info;
  options.pInfo = &info;
  std::string read;
  {
    TTextSource source(FilePath(), options);
    std::vector<unsigned char> buf(1 << 17);
    for (;;) {
      seed = seed * 1103515245u + 12345u;
      const size_t n = source.Read(buf.data(), 1 + (seed >> 8) % ((seed & 7) == 0 ? 7 : buf.size()));
      if (n == 0) break;
      read.append(reinterpret_cast<const char*>(buf.data()), n);
    }
  }
  if (read != want) __builtin_trap();
  // The header, as the scan of the same lines finds it (the footer: from
  // its first line, which the reader finds too).
  if (scan.HeaderDecided() && info.Layout.HeaderLines != scan.Layout().HeaderLines) __builtin_trap();
  if (info.Layout.FooterLine != scan.Layout().FooterLine) __builtin_trap();

  // Every body line is reported, once, in order.
  TGrep grep(nullptr);
  grep.ReadOptions = options;
  grep.ReadOptions.pInfo = nullptr;
  if (!fuzz::SetPattern(grep, false, "^")) return 0;
  for (auto proc : {&TGrep::Grep, &TGrep::GrepByRegExp}) {
    int64_t expect = 0;
    grep.OnMatch = [&](TGrep&, RE_LineInfo_t& line) {
      do {
        ++expect;
      } while (!scan.Layout().InBody(expect));
      if (line.LineNo != expect) __builtin_trap();
    };
    (grep.*proc)(FilePath());
    int64_t after = expect;
    do {
      ++after;
    } while (after <= lines && !scan.Layout().InBody(after));
    if (after <= lines) __builtin_trap();  // a body line was not reported
  }
  return 0;
}
