#include "grep/file_cut.h"

#include <algorithm>
#include <cstring>

#include "grep/byte_count.h"
#include "grep/file_bytes.h"
#include "grep/notation_reader.h"
#include "grep/text_source.h"

namespace tamsel {

namespace {

// Parts chosen by size: each is 1 / (kShareOfRest * threads) of what is
// left of the file, from kMinPart to kMaxPart.
constexpr uint64_t kMinPart = uint64_t{2} << 20;
constexpr uint64_t kMaxPart = uint64_t{16} << 20;
constexpr uint64_t kShareOfRest = 4;
// How far past a cut the next line end is looked for; a longer line is not
// cut there.
constexpr size_t kLineEndReach = size_t{1} << 20;

// The offset after the first LF at or after From, or 0 when there is none
// within reach. An LF is always a line end of its own in code page 932 and
// UTF-8 (no byte of another character is one), and a CR before it belongs
// to it. Read a block at a time: a line end is usually within the first few
// hundred bytes.
uint64_t NextLineStart(const TOpenFile& File, uint64_t From) {
  constexpr size_t kBlock = 4096;
  char buf[kBlock];
  for (size_t looked = 0; looked < kLineEndReach; looked += kBlock) {
    const size_t got = File.ReadAt(buf, kBlock, From + looked);
    const void* lf = std::memchr(buf, '\n', got);
    if (lf != nullptr) {
      return From + looked + static_cast<uint64_t>(static_cast<const char*>(lf) - buf) + 1;
    }
    if (got < kBlock) break;
  }
  return 0;
}

}  // namespace

std::vector<uint64_t> CutOffsets(uint64_t Size, size_t Threads, uint64_t PartBytes) {
  std::vector<uint64_t> cuts;
  Threads = std::max<size_t>(Threads, 1);
  if (PartBytes == 0) {
    if (Size <= kCutAbove) return cuts;
    for (uint64_t at = 0;;) {
      const uint64_t part = std::clamp((Size - at) / (kShareOfRest * Threads), kMinPart, kMaxPart);
      if (Size - at < part + kMinPart) break;
      at += part;
      cuts.push_back(at);
    }
  } else if (Size > PartBytes) {
    const uint64_t count = (Size + PartBytes - 1) / PartBytes;
    for (uint64_t k = 1; k < count; ++k) cuts.push_back(k * Size / count);
  }
  return cuts;
}

bool LooksBinary(const TOpenFile& File, TTextEncoding_t Encoding) {
  if (Encoding == tenc_Utf16LE || Encoding == tenc_Utf16BE || !File.Regular()) return false;
  std::string buf(kBinaryProbe, '\0');
  size_t got = 0;
  try {
    got = File.ReadAt(buf.data(), buf.size(), 0);
  } catch (const EInOutError&) {
    return false;  // the search reports it
  }
  size_t bom = 0;
  const TTextEncoding_t marked = EncodingOfBom(std::string_view(buf.data(), got), bom);
  return marked != tenc_Utf16LE && marked != tenc_Utf16BE &&
         std::memchr(buf.data(), 0, got) != nullptr;
}

TFileCut CutFile(std::shared_ptr<const TOpenFile> File, const TCutOptions& Options) {
  TFileCut cut;
  cut.File = std::move(File);
  const TOpenFile& file = *cut.File;
  cut.Encoding = Options.Encoding;
  if (Options.Threads < 2 || !file.Regular()) return cut;
  if (Options.Encoding != tenc_Auto && Options.Encoding != tenc_Cp932 &&
      Options.Encoding != tenc_Utf8) {
    return cut;
  }
  const uint64_t size = file.Size();
  const std::vector<uint64_t> wanted = CutOffsets(size, Options.Threads, Options.PartBytes);
  if (wanted.empty()) return cut;
  if (Options.BinaryStaysWhole && LooksBinary(file, Options.Encoding)) return cut;
  try {
    if (Options.Encoding == tenc_Auto) {
      // Recognised once, as the search of the whole file would; the parts
      // are then read as what it found.
      TTextReadOptions read;
      read.File = cut.File;
      TTextSource source(file.Path(), read);
      cut.Encoding = source.Info().Encoding;
      cut.Recognised = true;
      if (cut.Encoding != tenc_Cp932 && cut.Encoding != tenc_Utf8) return cut;
    }
    // Read in the notation, the part where a work's footer begins ends the
    // search (its reader finds the footer): the file is not read for it first.
    const uint64_t end = size;
    uint64_t start = 0;
    for (const uint64_t w : wanted) {
      const uint64_t next = NextLineStart(file, std::max(start, w));
      if (next == 0 || next >= end || next <= start) continue;
      cut.Parts.push_back({start, next});
      start = next;
    }
    if (!cut.Parts.empty()) cut.Parts.push_back({start, end});
  } catch (const Exception&) {
    cut.Parts.clear();  // the search of the whole file reports it
  }
  return cut;
}

int64_t CountLineEnds(const TOpenFile& File, TByteRange Range) {
  constexpr size_t kBlock = size_t{1} << 18;  // stays in the cache while counted
  std::unique_ptr<char[]> buf(new char[kBlock + 1]);
  int64_t ends = 0;
  for (uint64_t at = Range.Start; at < Range.End;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock + 1, Range.End - at));
    const size_t got = File.ReadAt(buf.get(), want, at);
    if (got == 0) File.CheckEndAt(at, Range.End);
    // The block's last byte is read again with the next block, so that a CR
    // there sees what follows it; the range's last byte ends a line.
    const size_t n = got == want && at + got < Range.End ? got - 1 : got;
    ends += static_cast<int64_t>(
        CountLineEndBytes(reinterpret_cast<const unsigned char*>(buf.get()), n, got));
    at += n;
  }
  return ends;
}

}  // namespace tamsel
