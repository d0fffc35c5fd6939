/*
 * Finds, for -b, the file offset where each line begins by reading the raw file through a
 * descriptor of its own, apart from the converted text the search sees. Next hands out one unit at
 * a time: a byte, or a UTF-16 unit put together in the file's byte order from a 64 KiB buffer. Of
 * takes units until it reaches the line asked for and keeps where that line began, so calls must
 * come in ascending order and each byte is read once. BytesOf is static.
 */
#include "cli/line_offsets.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/cp932.h"
#include "platform/exception.h"
#include "platform/long_path.h"

namespace tamsel::cli {

TLineOffsets::TLineOffsets(const std::string& Path, TTextEncoding_t Encoding)
    : FFd(OpenPath(Path, O_RDONLY)), FEncoding(Encoding) {
  if (FFd < 0) throw EInOutError(Path + ": " + std::strerror(errno));
}

TLineOffsets::~TLineOffsets() {
  if (FFd >= 0) ::close(FFd);
}

int32_t TLineOffsets::Next() {
  const size_t unit = FEncoding == tenc_Utf16LE || FEncoding == tenc_Utf16BE ? 2 : 1;
  // Fewer bytes are left than one unit, at most one byte of a UTF-16 unit. That leftover moves to
  // the front and the rest of the buffer is refilled, so a unit split across two reads is still
  // joined.
  if (FBuffer.size() - FAt < unit) {
    std::string rest = FBuffer.substr(FAt);
    FBuffer.resize(65536);
    std::memcpy(FBuffer.data(), rest.data(), rest.size());
    ssize_t n;
    // A read interrupted by a signal is retried.
    do {
      n = ::read(FFd, FBuffer.data() + rest.size(), FBuffer.size() - rest.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw EInOutError(std::strerror(errno));
    FBuffer.resize(rest.size() + static_cast<size_t>(n));
    FAt = 0;
    // A read of 0 bytes leaves less than a unit here, and that is the end. This includes a lone
    // odd byte at the end of a UTF-16 file.
    if (FBuffer.size() < unit) return -1;
  }
  const unsigned char a = static_cast<unsigned char>(FBuffer[FAt]);
  int32_t u = a;
  if (unit == 2) {
    const unsigned char b = static_cast<unsigned char>(FBuffer[FAt + 1]);
    u = FEncoding == tenc_Utf16LE ? (b << 8 | a) : (a << 8 | b);
  }
  FAt += unit;
  FOffset += unit;
  return u;
}

uint64_t TLineOffsets::Of(int64_t LineNo) {
  const uint64_t unit = FEncoding == tenc_Utf16LE || FEncoding == tenc_Utf16BE ? 2 : 1;
  while (FLine < LineNo) {
    // A unit read ahead after a lone CR is used before anything new is read.
    int32_t u = FPending != -2 ? FPending : Next();
    FPending = -2;
    if (u < 0) return FLineStart;  // past the end: the end itself
    if (u == '\n') {
      ++FLine;
      FLineStart = FOffset;
    } else if (u == '\r') {
      const int32_t after = Next();
      if (after == '\n') {
        ++FLine;
        FLineStart = FOffset;
      } else {
        // A lone CR ends its line; the unit after it begins the next.
        ++FLine;
        FLineStart = FOffset - (after < 0 ? 0 : unit);
        FPending = after;
      }
    }
  }
  return FLineStart;
}

uint64_t TLineOffsets::BytesOf(const std::string& Cp932, size_t Bytes, const std::string* Original,
                               TTextEncoding_t Encoding) {
  // For these encodings the count is returned unchanged.
  if (Encoding == tenc_Cp932 || Encoding == tenc_Auto) return Bytes;
  // Characters correspond one to one between the line as read and as held.
  size_t chars = 0;
  // Counts the characters in the first Bytes bytes; a lead byte with a byte after it takes two.
  // With "aあb" and Bytes 3 this gives 2 characters.
  for (size_t i = 0; i < Bytes; ++chars) {
    i += IsDBCSLeadByte(static_cast<unsigned char>(Cp932[i])) && i + 1 < Cp932.size() ? 2 : 1;
  }
  // Without the UTF-8 line, or for any other encoding, each character counts as two bytes: 2
  // characters give 4.
  if (Encoding != tenc_Utf8 || Original == nullptr) return 2 * chars;
  size_t at = 0;
  // Walks as many UTF-8 sequences as there were characters, reading each length from its lead
  // byte; a byte that is no lead moves on one. Original "aあb" and 2 characters end at 4.
  for (size_t k = 0; k < chars && at < Original->size(); ++k) {
    const unsigned char b = static_cast<unsigned char>((*Original)[at]);
    at += b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  }
  return std::min(at, Original->size());
}

}  // namespace tamsel::cli
