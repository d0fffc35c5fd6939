// -b: where each line begins in the file, in bytes as the file holds them
// (a byte-order mark included), found by a pass of its own over the file's
// bytes: the search reads converted text, whose offsets are not the file's.
// Line ends are those of the reader: CR LF, LF and a lone CR, in bytes or in
// UTF-16 units.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text_encoding.h"

namespace tamsel::cli {

class TLineOffsets {
 public:
  // Raises EInOutError when the file cannot be opened.
  TLineOffsets(const std::string& Path, TTextEncoding_t Encoding);
  ~TLineOffsets();
  TLineOffsets(const TLineOffsets&) = delete;
  TLineOffsets& operator=(const TLineOffsets&) = delete;

  // The offset of line LineNo (1 = the first); lines are asked in ascending
  // order.
  uint64_t Of(int64_t LineNo);

  // The bytes that Chars characters of a line take in the file's encoding,
  // from the line as the file holds it (Original, UTF-8 for a UTF-8 file) or
  // as read (Cp932).
  static uint64_t BytesOf(const std::string& Cp932, size_t Bytes, const std::string* Original,
                          TTextEncoding_t Encoding);

 private:
  // The next unit of the file (a byte, or a UTF-16 unit); -1 at its end.
  int32_t Next();

  int FFd = -1;
  TTextEncoding_t FEncoding;
  std::string FBuffer;
  size_t FAt = 0;
  uint64_t FOffset = 0;   // of the next unit
  int64_t FLine = 1;      // the line the next unit belongs to
  uint64_t FLineStart = 0;
  int32_t FPending = -2;  // a unit read ahead (after a CR), -2 for none
};

}  // namespace tamsel::cli
