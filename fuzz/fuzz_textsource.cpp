// Arbitrary bytes read as a file in a chosen or recognised encoding. The text
// read in pieces of changing sizes must be the one conversion of the whole
// input, ending where that conversion finds invalid input and reporting it at
// the same byte (or, recognised as UTF-8, falling back to code page 932 line
// by line from the first break); the two readers must report every line
// ("^"), as many as the input has, and each line's own bytes must be that
// line of the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "grep/grep.h"
#include "grep/text_source.h"
#include "platform/cp932.h"
#include "platform/text_encoding.h"

using namespace tamsel;

namespace {

const std::string& FilePath() {
  static const std::string path = fuzz::ScratchFile("textsource");
  return path;
}

struct TRead {
  std::string Text;
  TTextSourceInfo Info;
  bool Invalid = false;
  uint64_t InvalidAt = 0;
};

// The file through a source, in reads whose sizes come from Seed.
TRead ReadInPieces(TTextEncoding_t Encoding, uint32_t Seed) {
  TRead r;
  TTextSource source(FilePath(), {Encoding, false, nullptr});
  std::vector<unsigned char> buf(1 << 17);
  for (;;) {
    Seed = Seed * 1103515245u + 12345u;
    const size_t want = 1 + (Seed >> 8) % ((Seed & 7) == 0 ? 7 : buf.size());
    const size_t n = source.Read(buf.data(), want);
    if (n == 0) break;
    if (n > want) __builtin_trap();
    r.Text.append(reinterpret_cast<const char*>(buf.data()), n);
  }
  r.Info = source.Info();
  try {
    source.RaiseIfInvalid();
  } catch (const EInvalidText& e) {
    r.Invalid = true;
    r.InvalidAt = e.Offset();
  }
  return r;
}

// The input split into lines (CR LF, LF, CR end one) by code units.
std::vector<std::string> Lines(const std::string& In, TTextEncoding_t Encoding) {
  const size_t u = Encoding == tenc_Utf16LE || Encoding == tenc_Utf16BE ? 2 : 1;
  auto unit = [&](size_t i) -> unsigned {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(In[k]); };
    if (u == 1) return b(i);
    return Encoding == tenc_Utf16LE ? b(i) | b(i + 1) << 8 : b(i) << 8 | b(i + 1);
  };
  std::vector<std::string> lines;
  size_t start = 0, i = 0;
  const size_t end = In.size() - In.size() % u;
  while (i < end) {
    const unsigned c = unit(i);
    if (c != '\n' && c != '\r') {
      i += u;
      continue;
    }
    lines.push_back(In.substr(start, i - start));
    i += u;
    if (c == '\r' && i < end && unit(i) == '\n') i += u;
    start = i;
  }
  if (start < In.size()) lines.push_back(In.substr(start, end - start));
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  static const TTextEncoding_t kChoices[] = {tenc_Auto, tenc_Cp932, tenc_Utf8, tenc_Utf16LE,
                                             tenc_Utf16BE};
  const TTextEncoding_t choice = in.PickValueInArray(kChoices);
  const uint32_t seed = in.ConsumeIntegral<uint32_t>();
  const unsigned repeat = in.ConsumeIntegralInRange<unsigned>(1, 4096);
  const std::string chunk = in.ConsumeRemainingBytesAsString();
  std::string body;
  // Up to past the first fill of the readers and the conversion's second piece.
  for (unsigned i = 0; i < repeat && body.size() < 140000; ++i) body += chunk;
  if (!fuzz::WriteFile(FilePath(), body)) return 0;

  const TRead pieces = ReadInPieces(choice, seed);
  const TRead whole = ReadInPieces(choice, 0xFFFFFFFEu);  // large reads only
  if (pieces.Text != whole.Text || pieces.Invalid != whole.Invalid ||
      pieces.InvalidAt != whole.InvalidAt || pieces.Info.Replaced != whole.Info.Replaced ||
      pieces.Info.FirstReplacedLine != whole.Info.FirstReplacedLine) {
    __builtin_trap();
  }
  const TTextEncoding_t encoding = pieces.Info.Encoding;
  if (choice != tenc_Auto && encoding != choice) __builtin_trap();

  // The reference: one conversion of the input after its byte-order mark.
  const size_t bom = pieces.Info.Bom ? (encoding == tenc_Utf8 ? 3 : 2) : 0;
  std::string expect = body.substr(bom);
  const std::string input = expect;
  bool invalid = false;
  if (pieces.Info.FellBack) {
    // Recognised as UTF-8 and broken: UTF-8 up to the break, code page 932
    // for the rest of that line, then each line as UTF-8 where it is.
    if (choice != tenc_Auto || encoding != tenc_Utf8 || pieces.Invalid) __builtin_trap();
    if (pieces.Info.NotUtf8At < bom || pieces.Info.NotUtf8At >= body.size()) __builtin_trap();
    const size_t at = pieces.Info.NotUtf8At - bom;
    int64_t replaced = 0;
    auto asUtf8 = [&](const std::string& In, std::string& Out) {
      TCp932Converter conv(tenc_Utf8);
      std::vector<unsigned char> out(2 * In.size() + 2);
      const auto step = conv.Convert(reinterpret_cast<const unsigned char*>(In.data()),
                                     In.size(), out.data(), out.size());
      if (step.Stop != TCp932Converter::cs_Done) return false;
      Out.append(reinterpret_cast<const char*>(out.data()), step.Written);
      replaced += static_cast<int64_t>(step.Replaced);
      return true;
    };
    expect.clear();
    if (!asUtf8(input.substr(0, at), expect)) __builtin_trap();
    int64_t line = 1;
    for (size_t i = 0; i < at; ++i) {
      if (input[i] == '\n' && (i == 0 || input[i - 1] != '\r')) ++line;
      if (input[i] == '\r') ++line;
    }
    if (line != pieces.Info.NotUtf8Line) __builtin_trap();
    size_t i = at;
    bool first = true;
    while (i < input.size()) {
      size_t e = input.find_first_of("\r\n", i);
      if (e == std::string::npos) e = input.size();
      const std::string text = input.substr(i, e - i);
      if (first || !asUtf8(text, expect)) expect += text;
      first = false;
      if (e < input.size()) expect += input[e++];
      i = e;
    }
    if (replaced != pieces.Info.Replaced) __builtin_trap();
  } else if (encoding != tenc_Cp932) {
    TCp932Converter conv(encoding);
    std::vector<unsigned char> out(2 * input.size() + 2);
    const auto step = conv.Convert(reinterpret_cast<const unsigned char*>(input.data()),
                                   input.size(), out.data(), out.size());
    expect.assign(reinterpret_cast<const char*>(out.data()), step.Written);
    invalid = step.Stop != TCp932Converter::cs_Done;
    if (step.Stop == TCp932Converter::cs_OutputFull) __builtin_trap();
    if (static_cast<int64_t>(step.Replaced) != pieces.Info.Replaced) __builtin_trap();
    if (invalid &&
        pieces.InvalidAt != step.Read + bom) {
      __builtin_trap();
    }
  }
  if (pieces.Text != expect || pieces.Invalid != invalid) __builtin_trap();
  if ((pieces.Info.Replaced > 0) != (pieces.Info.FirstReplacedLine > 0)) __builtin_trap();
  if (invalid) return 0;

  // Every line, by both readers, with the file's own bytes.
  static TGrep* grep = new TGrep(nullptr);
  grep->ReadOptions.Encoding = choice;
  grep->ReadOptions.KeepOriginal = true;
  grep->SetRegExp("^");
  const std::vector<std::string> lines = Lines(input, encoding);
  for (auto proc : {&TGrep::Grep, &TGrep::GrepByRegExp}) {
    int64_t n = 0;
    grep->OnMatch = [&](TGrep&, RE_LineInfo_t& info) {
      if (info.LineNo != ++n || n > static_cast<int64_t>(lines.size())) __builtin_trap();
      // A file that fell back hands out some lines converted to UTF-8, not
      // as stored; any line kept as stored must be the file's.
      if (encoding != tenc_Cp932 && (info.Original || !pieces.Info.FellBack) &&
          info.Original != lines[static_cast<size_t>(n - 1)]) {
        __builtin_trap();
      }
    };
    (grep->*proc)(FilePath());
    if (n != static_cast<int64_t>(lines.size())) __builtin_trap();
  }
  return 0;
}
