// Arbitrary bytes converted to code page 932 from UTF-8, UTF-16LE or
// UTF-16BE by the table converter, whole and in pieces of changing sizes
// into room of changing sizes, against iconv converting the whole; and the
// UTF-8 check, fed in pieces, against a check sequence by sequence and
// against the converter's count of characters written as 〓.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "platform/cp932.h"
#include "platform/text_encoding.h"
#include "tests/support/iconv_converter.h"

using namespace tamsel;

namespace {

using TStep = TCp932Converter::TStep;

const unsigned char* U(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Whether the text holds a tag character (U+E0000-U+E007F), which iconv
// drops and the table converter writes as 〓.
bool HoldsTag(const std::string& In, TTextEncoding_t From) {
  for (size_t i = 0; i + 3 < In.size(); ++i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(In[i + k]); };
    if (From == tenc_Utf8 && b(0) == 0xF3 && b(1) == 0xA0 && (b(2) == 0x80 || b(2) == 0x81)) {
      return true;
    }
    if (From == tenc_Utf16LE && b(1) == 0xDB && b(0) == 0x40 && b(3) == 0xDC && b(2) < 0x80) return true;
    if (From == tenc_Utf16BE && b(0) == 0xDB && b(1) == 0x40 && b(2) == 0xDC && b(3) < 0x80) return true;
  }
  return false;
}

struct TWhole {
  std::string Out;
  TStep Step;
};

TWhole ConvertWhole(TTextEncoding_t From, const std::string& In) {
  TCp932Converter conv(From);
  std::vector<unsigned char> out(2 * In.size() + 2);
  TWhole r;
  r.Step = conv.Convert(U(In), In.size(), out.data(), out.size());
  r.Out.assign(reinterpret_cast<const char*>(out.data()), r.Step.Written);
  return r;
}

// The first sequence that is not UTF-8, as Utf8SequenceLength judges it.
size_t FirstBad(const std::string& In, bool& Multibyte) {
  Multibyte = false;
  for (size_t i = 0; i < In.size();) {
    const size_t n = Utf8SequenceLength(std::string_view(In).substr(i));
    if (n == 0) return i;
    Multibyte |= n > 1;
    i += n;
  }
  return In.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  static const TTextEncoding_t kFrom[] = {tenc_Utf8, tenc_Utf16LE, tenc_Utf16BE};
  const TTextEncoding_t from = fdp.PickValueInArray(kFrom);
  uint32_t seed = fdp.ConsumeIntegral<uint32_t>();
  const unsigned repeat = fdp.ConsumeIntegralInRange<unsigned>(1, 64);
  const std::string chunk = fdp.ConsumeRemainingBytesAsString();
  std::string in;
  // Repeats reach past the check's wide blocks and its groups.
  for (unsigned i = 0; i < repeat && in.size() < 4096; ++i) in += chunk;

  const TWhole whole = ConvertWhole(from, in);
  const TStep& w = whole.Step;
  if (w.Stop == TCp932Converter::cs_OutputFull) __builtin_trap();

  // iconv itself.
  if (!HoldsTag(in, from)) {
    test::TIconvCp932Converter ref(from);
    std::vector<unsigned char> out(2 * in.size() + 2);
    const TStep r = ref.Convert(U(in), in.size(), out.data(), out.size());
    if (r.Read != w.Read || r.Written != w.Written || r.Replaced != w.Replaced ||
        r.FirstReplacedAt != w.FirstReplacedAt || r.Stop != w.Stop ||
        whole.Out != std::string(reinterpret_cast<const char*>(out.data()), r.Written)) {
      __builtin_trap();
    }
  }

  // In pieces, into small room: the same text, count and stop.
  {
    TCp932Converter conv(from);
    std::string out, pending;
    size_t pos = 0, consumed = 0, replaced = 0, firstReplaced = 0;
    TCp932Converter::TStop_t stop = TCp932Converter::cs_Done;
    for (;;) {
      seed = seed * 1103515245u + 12345u;
      const size_t piece = 1 + (seed >> 8) % ((seed & 3) == 0 ? 5 : 300);
      const size_t room = 1 + (seed >> 20) % ((seed & 4) == 0 ? 4 : 400);
      const size_t add = std::min(piece, in.size() - pos);
      pending.append(in, pos, add);
      pos += add;
      std::vector<unsigned char> buf(room);
      const TStep s = conv.Convert(U(pending), pending.size(), buf.data(), buf.size());
      if (s.Written > room || s.Read > pending.size()) __builtin_trap();
      if (s.Replaced > 0 && replaced == 0) firstReplaced = out.size() + s.FirstReplacedAt;
      replaced += s.Replaced;
      out.append(reinterpret_cast<const char*>(buf.data()), s.Written);
      pending.erase(0, s.Read);
      consumed += s.Read;
      stop = s.Stop;
      if (s.Stop == TCp932Converter::cs_Invalid) break;
      // No character needs more than two bytes.
      if (s.Stop == TCp932Converter::cs_OutputFull && room - s.Written >= 2) __builtin_trap();
      if (pos == in.size() && s.Stop != TCp932Converter::cs_OutputFull) break;
    }
    if (out != whole.Out || consumed != w.Read || replaced != w.Replaced ||
        (replaced > 0 && firstReplaced != w.FirstReplacedAt) || stop != w.Stop) {
      __builtin_trap();
    }
  }

  if (from != tenc_Utf8) return 0;

  // The check in pieces against a check sequence by sequence, and its
  // count against the converter's.
  TUtf8Check check(true);
  for (size_t pos = 0; pos < in.size();) {
    seed = seed * 1103515245u + 12345u;
    const size_t piece = std::min<size_t>(in.size() - pos, 1 + (seed >> 8) % ((seed & 1) ? 7 : 1000));
    check.Feed(U(in) + pos, piece);
    pos += piece;
  }
  check.Finish();
  bool multibyte = false;
  const size_t bad = FirstBad(in, multibyte);
  if (check.Valid() != (bad == in.size()) || (!check.Valid() && check.BadOffset() != bad) ||
      check.SawMultibyte() != multibyte) {
    __builtin_trap();
  }
  // The converter stops where the check found the first bad byte (iconv
  // waits for more input at some of them; either way, there).
  if (check.Valid() != (w.Stop == TCp932Converter::cs_Done)) __builtin_trap();
  if (!check.Valid() && w.Read != bad) __builtin_trap();
  if (check.Unheld() != w.Replaced) __builtin_trap();
  if (check.Unheld() > 0) {
    const TWhole before = ConvertWhole(from, in.substr(0, check.FirstUnheldAt()));
    if (before.Step.Replaced != 0 || before.Out.size() != w.FirstReplacedAt) __builtin_trap();
  }
  return 0;
}
