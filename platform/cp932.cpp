#include "platform/cp932.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>

#include "platform/cp932_table.h"
#include "platform/text_encoding.h"

namespace tamsel {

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
    for (size_t i = 0; i < offset; ++i)
      chars += (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80;
    char code[64];
    if (n == 0) {
      // Not a character at all: the byte is what there is to point at.
      std::snprintf(code, sizeof code, "0x%02X (%zu", static_cast<unsigned char>(in[0]), offset + 1);
      throw EConvertError(Literal("UTF-8として読めないバイトです: ") + code + Literal("バイト目)"));
    }
    const std::string place = " (" + std::to_string(chars) + Literal("文字目") + ")";
    uint32_t cp = static_cast<unsigned char>(in[0]) & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (static_cast<unsigned char>(in[i]) & 0x3F);
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
    throw EConvertError(Literal("文字コード932で表せない文字です: ") + code + place);
  }
  return out;
}

namespace {

// The code of every character of the plane into T.Code, one iconv call per
// character. (When iconv meets a character it cannot convert it works its
// way back over all it was given, which makes one call over the whole plane
// far slower than 63 488 small ones.) Both encodings are stateless: a failed
// call leaves nothing for the next to undo. WCHAR_T is the C library's own
// form of characters, which it converts from in one step, not two.
void FillCodes(TCp932Table& T) {
  static_assert(sizeof(wchar_t) == 4, "wchar_t holds a code point on the systems this builds on");
  TIconv conv("CP932", "WCHAR_T");
  for (uint32_t cp = 0; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    wchar_t in = static_cast<wchar_t>(cp);
    unsigned char out[8];
    char* src = reinterpret_cast<char*>(&in);
    size_t srcLeft = sizeof in;
    char* dst = reinterpret_cast<char*>(out);
    size_t dstLeft = sizeof out;
    if (iconv(conv.Handle(), &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) continue;
    const size_t n = sizeof out - dstLeft;
    if (n == 1) {
      T.Code[cp] = out[0];
    } else if (n == 2) {
      T.Code[cp] = static_cast<uint16_t>(out[0] << 8 | out[1]);
    }  // otherwise not one code: treated as not held
  }
}

}  // namespace

const TCp932Table& Cp932Table() {
  static const std::unique_ptr<TCp932Table> table = [] {
    auto t = std::make_unique<TCp932Table>();
    std::fill(std::begin(t->Code), std::end(t->Code), TCp932Table::kNone);
    FillCodes(*t);
    std::fill(std::begin(t->Held), std::end(t->Held), 0);
    for (uint32_t cp = 0; cp < 0x10000; ++cp) {
      const bool held = t->Code[cp] != TCp932Table::kNone;
      t->Held[cp >> 6] |= uint64_t{held} << (cp & 63);
      t->Unheld[cp] = held ? 0 : 1;
    }
    return t;
  }();
  return *table;
}

std::optional<uint16_t> Cp932CodeOf(char32_t Ch) {
  if (Ch >= 0x10000) return std::nullopt;
  const uint16_t code = Cp932Table().Code[Ch];
  if (code == TCp932Table::kNone) return std::nullopt;
  return code;
}

namespace {

// The table read backwards: the characters of each code, ascending, made
// once (two passes over the table) for every search that spells needles in
// UTF-8, which a search of many small files does once per file.
struct TSourceIndex {
  std::vector<uint32_t> First;  // code c: Sources[First[c], First[c + 1])
  std::vector<char32_t> Sources;

  TSourceIndex() : First(0x10001, 0) {
    const TCp932Table& t = Cp932Table();
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
      if (t.Code[cp] != TCp932Table::kNone) ++First[t.Code[cp] + 1];
    }
    for (size_t c = 1; c <= 0x10000; ++c) First[c] += First[c - 1];
    Sources.resize(First[0x10000]);
    std::vector<uint32_t> next(First.begin(), First.end() - 1);
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
      if (t.Code[cp] != TCp932Table::kNone) Sources[next[t.Code[cp]]++] = cp;
    }
  }
};

}  // namespace

std::vector<char32_t> Cp932SourcesOf(uint16_t Code) {
  if (Code == TCp932Table::kNone) return {};
  static const TSourceIndex index;
  return std::vector<char32_t>(index.Sources.begin() + index.First[Code],
                               index.Sources.begin() + index.First[Code + 1]);
}

namespace {

// What each code decodes to, from iconv once: the UTF-8 bytes of the
// character, left-aligned in the low three bytes, and their count in the
// top byte; 0 for a code iconv does not decode. Indexed by the single byte
// (a lead byte alone decodes to nothing) or by lead byte * 256 + trail
// byte. Code page 932 holds only characters of the Basic Multilingual
// Plane, three UTF-8 bytes at most.
struct TDecodeTable {
  uint32_t Utf8[0x10000] = {};

  TDecodeTable() {
    TIconv conv("UTF-8", "CP932");
    std::string out;
    auto decode = [&](uint16_t code, const char* bytes, size_t n) {
      std::string_view in(bytes, n);
      out.clear();
      if (!conv.Run(in, out) || out.empty() || out.size() > 3) return;
      uint32_t packed = static_cast<uint32_t>(out.size()) << 24;
      for (size_t i = 0; i < out.size(); ++i) {
        packed |= static_cast<uint32_t>(static_cast<unsigned char>(out[i])) << (16 - 8 * i);
      }
      Utf8[code] = packed;
    };
    for (unsigned b = 0; b < 0x100; ++b) {
      const char lead = static_cast<char>(b);
      if (!IsDBCSLeadByte(static_cast<unsigned char>(b))) {
        decode(static_cast<uint16_t>(b), &lead, 1);
      } else if (!DecodeRow(conv, b)) {
        // No byte below 0x40 is a trail byte.
        for (unsigned t = 0x40; t < 0x100; ++t) {
          const char pair[2] = {lead, static_cast<char>(t)};
          decode(static_cast<uint16_t>(b << 8 | t), pair, 2);
        }
      }
    }
  }

  // The pairs of one lead byte with every trail byte from 0x40, in a few
  // calls (one per stretch of codes that decode; a call per code made the
  // table a third of the start-up of a program): each pair decodes to one
  // character or none. False, with nothing kept, if the output cannot be
  // matched with the pairs so.
  bool DecodeRow(TIconv& Conv, unsigned Lead) {
    constexpr unsigned kFirst = 0x40, kPairs = 0x100 - kFirst;
    char in[2 * kPairs];
    for (unsigned t = kFirst; t < 0x100; ++t) {
      in[2 * (t - kFirst)] = static_cast<char>(Lead);
      in[2 * (t - kFirst) + 1] = static_cast<char>(t);
    }
    uint32_t row[kPairs] = {};
    unsigned pair = 0;
    while (pair < kPairs) {
      char* src = in + 2 * pair;
      size_t srcLeft = sizeof in - 2 * pair;
      unsigned char out[4 * kPairs];
      char* dst = reinterpret_cast<char*>(out);
      size_t dstLeft = sizeof out;
      iconv(Conv.Handle(), nullptr, nullptr, nullptr, nullptr);
      const size_t r = iconv(Conv.Handle(), &src, &srcLeft, &dst, &dstLeft);
      const size_t consumed = sizeof in - 2 * pair - srcLeft;
      if (consumed % 2 != 0) return false;
      // One character per pair consumed.
      const size_t written = sizeof out - dstLeft;
      size_t at = 0;
      for (size_t k = 0; k < consumed / 2; ++k) {
        if (at >= written) return false;
        const unsigned char c = out[at];
        const size_t n = c < 0x80 ? 1 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        if (n == 0 || (c >= 0xF0) || at + n > written) return false;
        uint32_t packed = static_cast<uint32_t>(n) << 24;
        for (size_t i = 0; i < n; ++i) packed |= static_cast<uint32_t>(out[at + i]) << (16 - 8 * i);
        row[pair + k] = packed;
        at += n;
      }
      if (at != written) return false;
      pair += static_cast<unsigned>(consumed / 2);
      if (r == static_cast<size_t>(-1)) {
        if (errno != EILSEQ && errno != EINVAL) return false;
        ++pair;  // this pair decodes to nothing
      }
    }
    for (unsigned k = 0; k < kPairs; ++k) Utf8[Lead << 8 | (kFirst + k)] = row[k];
    return true;
  }
};

const TDecodeTable& DecodeTable() {
  static const std::unique_ptr<TDecodeTable> table = std::make_unique<TDecodeTable>();
  return *table;
}

}  // namespace

const std::vector<uint16_t>& Cp932Equivalents(uint16_t Code) {
  // For every code: the codes that decode to the same character, shared by
  // all of them.
  struct TTable {
    std::vector<std::vector<uint16_t>> Groups{1};  // group 0: empty
    std::vector<uint32_t> GroupOf = std::vector<uint32_t>(0x10000, 0);
    TTable() {
      const TDecodeTable& d = DecodeTable();
      // Codes are grouped by the character they decode to, in one pass
      // over the codes in order after one that counts them; this runs when
      // a program starts.
      auto characterOf = [&](uint32_t code) -> uint32_t {
        const uint32_t packed = d.Utf8[code];
        const unsigned b0 = packed >> 16 & 0xFF, b1 = packed >> 8 & 0x3F, b2 = packed & 0x3F;
        switch (packed >> 24) {
          case 1:
            return b0;
          case 2:
            return (b0 & 0x1F) << 6 | b1;
          default:
            return (b0 & 0x0F) << 12 | b1 << 6 | b2;
        }
      };
      std::vector<uint8_t> codesOf(0x10000, 0);
      for (uint32_t code = 0; code < 0x10000; ++code) {
        if (d.Utf8[code] != 0) ++codesOf[characterOf(code)];
      }
      std::vector<uint32_t> groupOfCharacter(0x10000, 0);
      for (uint32_t code = 0; code < 0x10000; ++code) {
        if (d.Utf8[code] == 0) continue;
        const uint32_t ch = characterOf(code);
        if (codesOf[ch] < 2) continue;
        if (groupOfCharacter[ch] == 0) {
          groupOfCharacter[ch] = static_cast<uint32_t>(Groups.size());
          Groups.emplace_back();
        }
        Groups[groupOfCharacter[ch]].push_back(static_cast<uint16_t>(code));
        GroupOf[code] = groupOfCharacter[ch];
      }
    }
  };
  static const TTable table;
  return table.Groups[table.GroupOf[Code]];
}

namespace {

// The conversion of Cp932ToUtf8; with kMap, also the code page 932 offset
// of the character each UTF-8 byte comes from into *pOrigin (a template
// parameter, so that printing lines pays nothing for it).
template <bool kMap>
std::string DecodeCp932(std::string_view cp932, bool lenient, std::vector<uint32_t>* pOrigin) {
  // A lookup per character in the table iconv filled: printing every line
  // of a search goes through here.
  const TDecodeTable& table = DecodeTable();
  const auto* in = reinterpret_cast<const unsigned char*>(cp932.data());
  const size_t n = cp932.size();
  std::string out;
  out.resize(3 * n + 3);  // each byte gives at most three (half-width kana, U+FFFD)
  char* q = out.data();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = in[i];
    if (b < 0x80) {
      // ASCII decodes to itself in code page 932.
      if (table.Utf8[b] == (uint32_t{1} << 24 | uint32_t{b} << 16)) {
        if constexpr (kMap) pOrigin->push_back(static_cast<uint32_t>(i));
        *q++ = static_cast<char>(b);
        ++i;
        continue;
      }
    }
    uint32_t packed = 0;
    size_t len = 1;
    if (IsDBCSLeadByte(b)) {
      if (i + 1 < n) {
        packed = table.Utf8[b << 8 | in[i + 1]];
        len = 2;
      }
    } else {
      packed = table.Utf8[b];
    }
    if (packed == 0) {
      if (!lenient) {
        char code[48];
        std::snprintf(code, sizeof code, "0x%02X (byte %zu)", b, i + 1);
        throw EConvertError(Literal("文字コード932として読めないバイトです: ") + code);
      }
      if constexpr (kMap) pOrigin->insert(pOrigin->end(), 3, static_cast<uint32_t>(i));
      *q++ = '\xEF';  // U+FFFD
      *q++ = '\xBF';
      *q++ = '\xBD';
      // An unconvertible pair is one character; a lead byte whose next byte
      // cannot be a trail byte stands alone, so that a line end after it stays.
      const unsigned char t = i + 1 < n ? in[i + 1] : 0;
      const bool trail = (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC);
      i += IsDBCSLeadByte(b) && trail ? 2 : 1;
      continue;
    }
    const unsigned count = packed >> 24;
    if constexpr (kMap) pOrigin->insert(pOrigin->end(), count, static_cast<uint32_t>(i));
    q[0] = static_cast<char>(packed >> 16);
    q[1] = static_cast<char>(packed >> 8);
    q[2] = static_cast<char>(packed);
    q += count;
    i += len;
  }
  out.resize(static_cast<size_t>(q - out.data()));
  return out;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932, bool lenient) {
  return DecodeCp932<false>(cp932, lenient, nullptr);
}

std::string Cp932ToUtf8Mapped(std::string_view cp932, std::vector<uint32_t>& Origin) {
  Origin.clear();
  Origin.reserve(cp932.size() * 3 / 2 + 1);
  return DecodeCp932<true>(cp932, true, &Origin);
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
