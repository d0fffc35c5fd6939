// One file searched on several cores: cut at line ends into parts of whole
// lines, each searched on its own (a TGrep per thread, with ReadOptions.File,
// Start and End set to the part and Encoding to the cut's), their line
// numbers continued from the parts before. Everything reads the one open
// file (grep/open_file.h): the encoding is recognised once, here, for every
// part.
//
// A part searched alone finds what the search of the whole file finds there
// only when the pattern is searched a line at a time (TGrep::
// SearchesLineByLine) and the file is code page 932 or UTF-8: their line
// ends are single bytes that no character holds. UTF-16, a file that is not
// regular and a file too small to pay for the parts stay whole; so do binary
// files when asked (their output is one message).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "grep/aozora_notation.h"
#include "grep/open_file.h"
#include "platform/text_encoding.h"

namespace tamsel {

// The bytes [Start, End) of a file.
struct TByteRange {
  uint64_t Start = 0;
  uint64_t End = 0;
};

// Files up to this size are searched whole: cutting them would save less
// than the parts cost to start.
inline constexpr uint64_t kCutAbove = uint64_t{4} << 20;

struct TCutOptions {
  size_t Threads = 2;                    // that will search the parts
  TTextEncoding_t Encoding = tenc_Auto;  // given, or recognised here
  // The size of a part, equal parts of it; 0: chosen by size (CutOffsets).
  uint64_t PartBytes = 0;
  // A file with a NUL byte near its start (LooksBinary) stays whole.
  bool BinaryStaysWhole = false;
};

// How a file is to be searched: in the parts given (at least two), or whole.
struct TFileCut {
  std::shared_ptr<const TOpenFile> File;
  std::vector<TByteRange> Parts;          // empty: whole
  TTextEncoding_t Encoding = tenc_Cp932;  // the parts are read in it
  // The encoding was recognised here: a part in UTF-8 goes on as code page
  // 932 where it breaks (TTextReadOptions::SwitchToCp932).
  bool Recognised = false;
};

// Where a file of Size bytes is cut for Threads threads, before the cuts
// are moved to line starts. Chosen by size (PartBytes 0): each part is
// 1 / (4 * Threads) of what is left of the file, from 2 to 16 MiB, so there
// are several parts per thread (threads whose parts hold more matches are
// evened out) and the parts taken last are small (no thread waits long for
// the others at the end); none for a file up to kCutAbove. Otherwise parts
// of about PartBytes, for any size above it.
std::vector<uint64_t> CutOffsets(uint64_t Size, size_t Threads, uint64_t PartBytes);

// The parts of File, for Options. A file that cannot be read, or whose cut
// would fail, is left whole, for its search to report. Raises nothing but
// std::bad_alloc.
TFileCut CutFile(std::shared_ptr<const TOpenFile> File, const TCutOptions& Options);

// Whether a regular file holds a NUL byte in its first 32 KiB, as grep and
// ripgrep decide that a file is binary (code page 932 and UTF-8 text never
// hold one). UTF-16 (given, or marked by its byte-order mark), whose ASCII
// characters each hold a NUL, is not binary; nor is a file that is not
// regular, whose bytes can be read only once.
bool LooksBinary(const TOpenFile& File, TTextEncoding_t Encoding);

// The line ends (LF, CR LF, a lone CR) in the bytes [Start, End) of a
// regular file, which End leaves whole. Raises EInOutError, and
// EFileShrank when the file ends before End.
int64_t CountLineEnds(const TOpenFile& File, TByteRange Range);

}  // namespace tamsel
