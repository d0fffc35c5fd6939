// The fill reader of the fast search: the file, read into one buffer 102400
// bytes (one fill) at a time, keeping the text from a position the caller
// names. It lets the user interface process its events after every fill
// that read something, and tests the cancel flag right after.
//
// Invariant: the buffer holds the text as the reader sees it: NUL bytes read
// as spaces (but for a raw source, whose lines are converted one by one and
// printed as the file holds them), and at the end of the file a final LF when the file lacks one;
// kMargin zero bytes follow the data, so wide loads may read past its end.
// A fill keeps every byte from Keep on, so the caller's positions stay valid
// once moved back by the shift it reports.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "grep/byte_buffer.h"
#include "grep/text_source.h"

namespace tamsel {

namespace fastgrep {

constexpr size_t kFill = 102400;  // bytes per fill, as the reader reads them
constexpr size_t kMargin = 64;    // zero bytes after the data, for wide loads

}  // namespace fastgrep

class TFillReader {
 public:
  TFillReader(const std::string& FileName, const bool* pCancel, const TTextReadOptions& Options)
      // Allocated first: nothing after the open may fail without closing.
      : FpCancel(pCancel),
        FBuf(kAlign + 2 * fastgrep::kFill + fastgrep::kMargin),
        FSource(FileName, Options),
        FMaxKeep(Options.MaxLineBytes),
        FDropped(Options.Start) {}
  TFillReader(const TFillReader&) = delete;
  TFillReader& operator=(const TFillReader&) = delete;

  const unsigned char* Data() const { return FBuf.data() + FBase; }
  size_t Len() const { return FLen; }
  bool Eof() const { return FEof; }
  bool HasCR() const { return FHasCR; }

  // Drops the bytes before Keep (Shift := Keep) and reads one fill after the
  // rest. False, with nothing changed, once the end of the file has been
  // reached (or for an empty file). ELineTooLong when what is kept would
  // outgrow the options' MaxLineBytes.
  bool Fill(size_t Keep, size_t& Shift);

  TTextSource& Source() { return FSource; }

 private:
  static constexpr size_t kAlign = 64;
  const bool* FpCancel;
  TByteBuffer FBuf;
  TTextSource FSource;
  size_t FBase = 0;  // the text begins at FBuf[FBase]
  size_t FLen = 0;
  size_t FMaxKeep;
  uint64_t FDropped;  // the text's offset of the buffer's first byte
  bool FEof = false;
  bool FHasCR = false;
  bool FAnyByte = false;
  unsigned char FLastByte = 0;
};

}  // namespace tamsel
