// The JIS character sets of the older Japanese encodings (EUC-JP,
// ISO-2022-JP) as code page 932 codes, taken from the C library's iconv
// once: JIS X 0208 with the extensions code page 932 shares with it (the NEC
// and IBM rows, the user-defined area, as EUC-JP-MS holds them) and JIS X
// 0212.
#pragma once

#include <cstdint>
#include <string>

namespace tamsel {

struct TJisTable {
  // A cell that is no character, and one that code page 932 lacks.
  static constexpr uint16_t kInvalid = 0xFFFF;
  static constexpr uint16_t kUnheld = 0xFFFE;
  // Row r, cell c (1 to 94 each) at [(r - 1) * 94 + c - 1]: the code page
  // 932 code, or kInvalid or kUnheld. X0208 is read as EUC-JP-MS reads the
  // two-byte codes, X0212 as it reads those after 0x8F.
  uint16_t X0208[94 * 94];
  uint16_t X0212[94 * 94];
};

// Built on first use, from any thread. Cells the C library cannot read are
// kInvalid.
const TJisTable& JisTable();

// The text of JIS X 0213's plane Plane (1 or 2), row Row, cell Cell (1 to
// 94) in UTF-8, as the C library's EUC-JISX0213 reads it: one character, or
// a letter with its combining mark. Empty where the cell holds none, the
// numbers are out of range, or the C library lacks the table.
std::string JisX0213Utf8(int Plane, int Row, int Cell);

}  // namespace tamsel
