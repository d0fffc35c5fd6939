#include "platform/cp932.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>

namespace tamsel {

namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw EConvertError(std::string("iconv cannot convert from ") + from + " to " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts as much as possible; returns false at the first input byte that
  // cannot be converted, leaving `in` there.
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

// The length of the well-formed UTF-8 sequence at s, or 0 when it is not one
// (a stray continuation byte, a truncated sequence, an overlong form, a
// surrogate, a code point above U+10FFFF).
size_t Utf8SequenceLength(std::string_view s) {
  const unsigned char b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return 1;
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return 0;
  }
  return n;
}

// Converts a literal of our own, known to fit code page 932.
std::string Literal(std::string_view utf8) {
  thread_local Converter conv("CP932", "UTF-8");
  std::string out;
  conv.Run(utf8, out);
  return out;
}

}  // namespace

std::string Utf8ToCp932(std::string_view utf8) {
  // One converter per thread: iconv descriptors carry state.
  thread_local Converter conv("CP932", "UTF-8");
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
      Converter conv("UTF-8", "CP932");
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
  thread_local Converter conv("UTF-8", "CP932");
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

}  // namespace tamsel
