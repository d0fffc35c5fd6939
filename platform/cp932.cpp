#include "platform/cp932.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>

#include "platform/text_encoding.h"

namespace tamsel {

namespace {

}  // namespace

class TIconv {
 public:
  TIconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw EConvertError(std::string("iconv cannot convert from ") + from + " to " + to);
    }
  }
  ~TIconv() { iconv_close(cd_); }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;

  // Converts as much as possible; returns false at the first input byte that
  // cannot be converted, leaving `in` there.
  iconv_t Handle() const { return cd_; }

  bool Run(std::string_view& in, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // reset shift state
    char buf[4096];
    while (!in.empty()) {
      char* src = const_cast<char*>(in.data());
      size_t srcLeft = in.size();
      char* dst = buf;
      size_t dstLeft = sizeof buf;
      size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      out.append(buf, dst - buf);
      in.remove_prefix(in.size() - srcLeft);
      if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
  }

 private:
  iconv_t cd_;
};

namespace {

// Converts a literal of our own, known to fit code page 932.
std::string Literal(std::string_view utf8) {
  thread_local TIconv conv("CP932", "UTF-8");
  std::string out;
  conv.Run(utf8, out);
  return out;
}

}  // namespace

std::string Utf8ToCp932(std::string_view utf8) {
  // One converter per thread: iconv descriptors carry state.
  thread_local TIconv conv("CP932", "UTF-8");
  std::string out;
  std::string_view in = utf8;
  if (!conv.Run(in, out)) {
    const size_t offset = utf8.size() - in.size();
    const size_t n = Utf8SequenceLength(in);
    // The user counts characters, not UTF-8 bytes: every byte that does not
    // continue a sequence starts one.
    size_t chars = 1;
    for (size_t i = 0; i < offset; ++i) chars += (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80;
    char code[64];
    if (n == 0) {
      // Not a character at all: the byte is what there is to point at.
      std::snprintf(code, sizeof code, "0x%02X (byte %zu)", static_cast<unsigned char>(in[0]),
                    offset + 1);
      throw EConvertError(Literal("UTF-8として読めないバイトです: ") + code);
    }
    const std::string place = " (" + std::to_string(chars) + Literal("文字目") + ")";
    uint32_t cp = static_cast<unsigned char>(in[0]) & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (static_cast<unsigned char>(in[i]) & 0x3F);
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
    throw EConvertError(Literal("文字コード932で表せない文字です: ") + code + place);
  }
  return out;
}

const std::vector<uint16_t>& Cp932Equivalents(uint16_t Code) {
  // For every code: the codes that decode to the same character, shared by
  // all of them; built by decoding each single byte and each lead and trail
  // byte pair once.
  struct TTable {
    std::vector<std::vector<uint16_t>> Groups{1};  // group 0: empty
    std::vector<uint32_t> GroupOf = std::vector<uint32_t>(0x10000, 0);
    TTable() {
      TIconv conv("UTF-8", "CP932");
      std::vector<std::pair<std::string, uint16_t>> decoded;
      auto decode = [&](uint16_t code, std::string bytes) {
        std::string_view in = bytes;
        std::string out;
        if (conv.Run(in, out) && !out.empty()) decoded.emplace_back(std::move(out), code);
      };
      for (unsigned b = 0; b < 0x100; ++b) {
        if (!IsDBCSLeadByte(static_cast<unsigned char>(b))) {
          decode(static_cast<uint16_t>(b), std::string(1, static_cast<char>(b)));
          continue;
        }
        for (unsigned t = 0x40; t < 0x100; ++t) {
          decode(static_cast<uint16_t>(b << 8 | t),
                 std::string{static_cast<char>(b), static_cast<char>(t)});
        }
      }
      std::sort(decoded.begin(), decoded.end());
      for (size_t i = 0; i < decoded.size();) {
        size_t j = i + 1;
        while (j < decoded.size() && decoded[j].first == decoded[i].first) ++j;
        if (j - i > 1) {
          std::vector<uint16_t> group;
          for (size_t k = i; k < j; ++k) {
            group.push_back(decoded[k].second);
            GroupOf[decoded[k].second] = static_cast<uint32_t>(Groups.size());
          }
          Groups.push_back(std::move(group));
        }
        i = j;
      }
    }
  };
  static const TTable table;
  return table.Groups[table.GroupOf[Code]];
}

std::string Cp932ToUtf8(std::string_view cp932, bool lenient) {
  thread_local TIconv conv("UTF-8", "CP932");
  std::string out;
  std::string_view in = cp932;
  while (!conv.Run(in, out)) {
    if (!lenient) {
      char code[48];
      std::snprintf(code, sizeof code, "0x%02X (byte %zu)", static_cast<unsigned char>(in[0]),
                    cp932.size() - in.size() + 1);
      throw EConvertError(Literal("文字コード932として読めないバイトです: ") + code);
    }
    out += "\xEF\xBF\xBD";  // U+FFFD
    // An unconvertible pair is one character; a lead byte whose next byte
    // cannot be a trail byte stands alone, so that a line end after it stays.
    unsigned char b = static_cast<unsigned char>(in[0]);
    unsigned char t = in.size() >= 2 ? static_cast<unsigned char>(in[1]) : 0;
    bool trail = (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC);
    size_t skip = (IsDBCSLeadByte(b) && trail) ? 2 : 1;
    in.remove_prefix(skip);
  }
  return out;
}

namespace {

// The names EncodingName gives are iconv's.
const char* IconvName(TTextEncoding_t From) {
  if (From == tenc_Cp932 || From == tenc_Auto) {
    throw EConvertError(std::string("no conversion from ") + EncodingName(From));
  }
  return EncodingName(From);
}

}  // namespace

TCp932Converter::TCp932Converter(TTextEncoding_t From)
    : FFrom(From), FConv(std::make_unique<TIconv>("CP932", IconvName(From))) {}

TCp932Converter::~TCp932Converter() = default;

size_t TCp932Converter::CharLength(const unsigned char* In, size_t Avail) const {
  if (FFrom == tenc_Utf8) {
    return Utf8SequenceLength(std::string_view(reinterpret_cast<const char*>(In), Avail));
  }
  if (Avail < 2) return 0;
  const bool le = FFrom == tenc_Utf16LE;
  auto unit = [&](size_t i) {
    return static_cast<uint16_t>(le ? In[i] | In[i + 1] << 8 : In[i] << 8 | In[i + 1]);
  };
  const uint16_t u = unit(0);
  if (u >= 0xDC00 && u <= 0xDFFF) return 0;  // a low surrogate alone
  if (u < 0xD800 || u > 0xDBFF) return 2;
  if (Avail < 4) return 0;
  const uint16_t v = unit(2);
  return v >= 0xDC00 && v <= 0xDFFF ? 4 : 0;
}

TCp932Converter::TStep TCp932Converter::Convert(const unsigned char* In, size_t InLen,
                                                 unsigned char* Out, size_t OutCap) {
  TStep step;
  while (step.Read < InLen) {
    // iconv is given a slice at a time: after a character it cannot convert
    // it works its way back over what it was given, so slices are small
    // where such characters are met and grow where none are.
    const size_t slice = std::min(InLen - step.Read, FSlice);
    const bool last = slice == InLen - step.Read;
    char* src = const_cast<char*>(reinterpret_cast<const char*>(In + step.Read));
    size_t srcLeft = slice;
    char* dst = reinterpret_cast<char*>(Out + step.Written);
    size_t dstLeft = OutCap - step.Written;
    const size_t r = iconv(FConv->Handle(), &src, &srcLeft, &dst, &dstLeft);
    const int err = errno;
    step.Read += slice - srcLeft;
    step.Written = OutCap - dstLeft;
    if (r != static_cast<size_t>(-1) || (err == EINVAL && !last)) {
      // Done with the slice (up to a character it cuts).
      FSlice = std::min(2 * FSlice, kMaxSlice);
      continue;
    }
    if (err == E2BIG) {
      step.Stop = cs_OutputFull;
      return step;
    }
    if (err == EINVAL) {
      step.Stop = cs_NeedInput;  // a character cut by the end of the input
      return step;
    }
    FSlice = kMinSlice;
    // EILSEQ: a character code page 932 lacks, or input that is not text in
    // the encoding converted from.
    const size_t n = CharLength(In + step.Read, InLen - step.Read);
    if (n == 0) {
      step.Stop = cs_Invalid;
      return step;
    }
    if (OutCap - step.Written < 2) {
      step.Stop = cs_OutputFull;
      return step;
    }
    if (step.Replaced == 0) step.FirstReplacedAt = step.Written;
    ++step.Replaced;
    Out[step.Written++] = kReplacementLead;
    Out[step.Written++] = kReplacementTrail;
    step.Read += n;
  }
  step.Stop = cs_Done;
  return step;
}

std::string Utf16ToUtf8(std::string_view Utf16, bool BigEndian) {
  thread_local TIconv le("UTF-8", "UTF-16LE");
  thread_local TIconv be("UTF-8", "UTF-16BE");
  TIconv& conv = BigEndian ? be : le;
  std::string out;
  std::string_view in = Utf16;
  while (!conv.Run(in, out)) {
    out += "\xEF\xBF\xBD";  // U+FFFD for a unit that is no character
    in.remove_prefix(std::min<size_t>(2, in.size()));
  }
  return out;
}

}  // namespace tamsel
