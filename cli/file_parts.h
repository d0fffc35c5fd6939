// A large file searched on several cores: cut at line ends into parts of
// whole lines, each searched on its own by a worker (cli/file_search.cpp)
// and written as the file's one output (TFileParts in cli/output.h).
//
// A part is searched alone only when that finds what the search of the
// whole file finds there: the pattern must be searched a line at a time (no
// match runs over a line end), the file must be a regular file in code page
// 932 or UTF-8 (given, or recognised once for the whole file; their line
// ends are single bytes no character holds), and no context lines
// are asked for, since those of a part's first and last matches lie in its
// neighbours. Binary files are not cut either: their output is one message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/file_list.h"
#include "cli/options.h"
#include "grep/file_bytes.h"
#include "platform/text_encoding.h"

namespace tamsel::cli {

// The bytes [Start, End) of a file.
struct TByteRange {
  uint64_t Start = 0;
  uint64_t End = 0;
};

// How an item is searched: in the parts given (at least two), or whole.
struct TSplit {
  std::vector<TByteRange> Parts;  // empty: whole
  TTextEncoding_t Encoding = tenc_Cp932;  // the parts are read in it
  // The file was recognised as code page 932 after text that reads as UTF-8.
  bool FellBack = false;
  uint64_t NotUtf8At = 0;
};

// Which of Items are worth cutting for Threads threads: regular files large
// enough that one of them searched whole would hold the others' threads up
// at the end (more than 1 / (2 * Threads) of all the bytes). Files
// of about equal size are shared out whole: the pool evens them out
// without the cost of parts.
std::vector<bool> WorthSplitting(const std::vector<TFileItem>& Items, size_t Threads);

// The parts for Item, searched with Options on Threads threads; PartBytes,
// if not 0, is the size of a part (otherwise it follows from the file's size
// and the threads). A file that cannot be read is left whole, for its search
// to report.
TSplit SplitForThreads(const TFileItem& Item, const TCliOptions& Options, size_t Threads,
                       uint64_t PartBytes);

// The line ends (LF, CR LF, a lone CR) in the bytes [Start, End) of the
// file, which End leaves whole. Raises EInOutError.
int64_t CountLineEnds(const std::string& Path, TByteRange Range);

}  // namespace tamsel::cli
