// The code page 932 code of every character of the Basic Multilingual Plane,
// taken from iconv once, for the converters and the UTF-8 check that must
// not call iconv per character. Above U+FFFF code page 932 holds nothing.
#pragma once

#include <cstdint>

namespace tamsel {

struct TCp932Table {
  static constexpr uint16_t kNone = 0xFFFF;  // no lead byte is 0xFF
  // The code (a WChar: one byte, or lead byte * 256 + trail byte) or kNone.
  uint16_t Code[0x10000];
  // Bit cp % 64 of Held[cp / 64]: whether code page 932 holds cp.
  uint64_t Held[0x10000 / 64];
  // The same as bytes, 1 where it does not: a lookup of one character in
  // one load, for the count of the UTF-8 check.
  uint8_t Unheld[0x10000];

  bool Holds(uint32_t Cp) const { return Cp < 0x10000 && (Held[Cp >> 6] >> (Cp & 63) & 1) != 0; }
};

// Built on first use, from any thread.
const TCp932Table& Cp932Table();

}  // namespace tamsel
