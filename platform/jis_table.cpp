#include "platform/jis_table.h"

#include <iconv.h>

#include <memory>

#include "platform/cp932_table.h"

namespace tamsel {

namespace {

// An iconv descriptor, closed with the object; invalid when the C library
// lacks the conversion.
class TDescriptor {
 public:
  TDescriptor(const char* To, const char* From) : FCd(iconv_open(To, From)) {}
  ~TDescriptor() {
    if (Valid()) iconv_close(FCd);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  bool Valid() const { return FCd != reinterpret_cast<iconv_t>(-1); }

  // The code points of the N bytes at In, or false when they are not text.
  bool Decode(const char* In, size_t N, wchar_t* Out, size_t& Count) {
    iconv(FCd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(In);
    size_t srcLeft = N;
    char* dst = reinterpret_cast<char*>(Out);
    size_t dstLeft = 4 * sizeof(wchar_t);
    if (iconv(FCd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0) {
      return false;
    }
    Count = (4 * sizeof(wchar_t) - dstLeft) / sizeof(wchar_t);
    return true;
  }

  // The N bytes at In converted whole, or empty.
  std::string Convert(const char* In, size_t N) {
    if (!Valid()) return {};
    iconv(FCd, nullptr, nullptr, nullptr, nullptr);
    char out[32];
    char* src = const_cast<char*>(In);
    size_t srcLeft = N;
    char* dst = out;
    size_t dstLeft = sizeof out;
    if (iconv(FCd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0) {
      return {};
    }
    // A cell's letter and mark may wait in the converter for what follows.
    if (iconv(FCd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) return {};
    return std::string(out, sizeof out - dstLeft);
  }

 private:
  iconv_t FCd;
};

// The code page 932 code of the one character Bytes decode to.
uint16_t CodeOf(TDescriptor& D, const char* Bytes, size_t N) {
  wchar_t out[4];
  size_t count = 0;
  if (!D.Valid() || !D.Decode(Bytes, N, out, count) || count != 1) return TJisTable::kInvalid;
  const uint32_t cp = static_cast<uint32_t>(out[0]);
  const uint16_t code = cp < 0x10000 ? Cp932Table().Code[cp] : TCp932Table::kNone;
  return code == TCp932Table::kNone ? TJisTable::kUnheld : code;
}

}  // namespace

const TJisTable& JisTable() {
  static const std::unique_ptr<TJisTable> table = [] {
    static_assert(sizeof(wchar_t) == 4, "wchar_t holds a code point on the systems this builds on");
    auto t = std::make_unique<TJisTable>();
    TDescriptor ms("WCHAR_T", "EUC-JP-MS");
    TDescriptor plain("WCHAR_T", "EUC-JP");
    TDescriptor& euc = ms.Valid() ? ms : plain;
    for (int r = 0; r < 94; ++r) {
      for (int c = 0; c < 94; ++c) {
        const char two[2] = {static_cast<char>(0xA1 + r), static_cast<char>(0xA1 + c)};
        const char three[3] = {static_cast<char>(0x8F), two[0], two[1]};
        t->X0208[r * 94 + c] = CodeOf(euc, two, 2);
        t->X0212[r * 94 + c] = CodeOf(euc, three, 3);
      }
    }
    return t;
  }();
  return *table;
}

std::string JisX0213Utf8(int Plane, int Row, int Cell) {
  if (Plane < 1 || Plane > 2 || Row < 1 || Row > 94 || Cell < 1 || Cell > 94) return {};
  // EUC-JISX0213 writes plane 1 as EUC-JP's two bytes, plane 2 after 0x8F.
  char bytes[3];
  size_t n = 0;
  if (Plane == 2) bytes[n++] = static_cast<char>(0x8F);
  bytes[n++] = static_cast<char>(0xA0 + Row);
  bytes[n++] = static_cast<char>(0xA0 + Cell);
  // A descriptor per thread: iconv's state is not to be shared.
  thread_local TDescriptor d("UTF-8", "EUC-JISX0213");
  return d.Convert(bytes, n);
}

}  // namespace tamsel
