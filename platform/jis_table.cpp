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

}  // namespace tamsel
