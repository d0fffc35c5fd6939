// Which files of a run are searched in parts on several cores. The cutting
// itself is the library's (grep/file_cut.h); here the command line decides
// which files it is worth it for, and which options forbid it: context
// lines, since those of a part's first and last matches lie in its
// neighbours; binary files, whose output is one message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/file_list.h"
#include "cli/options.h"
#include "grep/file_cut.h"

namespace tamsel::cli {

// The sizes of the regular files among Items from From on, into Sizes
// (kept where known; -1 where not): as the walk gave them, or asked by name;
// a file the walk took without its size (Unsized) only when AskUnsized.
void LearnSizes(const std::vector<TFileItem>& Items, size_t From, bool AskUnsized,
                std::vector<int64_t>& Sizes);

// Which files of Sizes (-1: not known, not cut) are worth cutting for
// Threads threads: regular files large enough that one of them searched
// whole would hold the others' threads up at the end (more than kCutAbove
// and more than 1 / (2 * Threads) of all the bytes known). Files of about
// equal size are shared out whole: the pool evens them out without the
// cost of parts.
std::vector<bool> WorthSplitting(const std::vector<int64_t>& Sizes, size_t Threads);

// The parts of the open File, searched with Options on Threads threads;
// PartBytes, if not 0, is the size of a part (otherwise it follows from the
// file's size and the threads).
TFileCut SplitForThreads(std::shared_ptr<const TOpenFile> File, const TCliOptions& Options,
                         size_t Threads, uint64_t PartBytes);

}  // namespace tamsel::cli
