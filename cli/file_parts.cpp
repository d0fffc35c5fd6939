/*
 * Decides which files are searched in parts. LearnSizes fills in the byte sizes it knows, leaving
 * -1 where none is known. WorthSplitting turns those sizes into a flag per item. SplitForThreads
 * passes a chosen file to CutFile with the options that limit cutting.
 */
#include "cli/file_parts.h"

#include <sys/stat.h>

#include <algorithm>

namespace tamsel::cli {

void LearnSizes(const std::vector<TFileItem>& Items, size_t From, bool AskUnsized,
                std::vector<int64_t>& Sizes) {
  // resize keeps sizes already learnt, so a later call from a greater From only adds the missing
  // ones.
  Sizes.resize(Items.size(), -1);
  for (size_t i = From; i < Items.size(); ++i) {
    const TFileItem& item = Items[i];
    // Items with a message, and the standard input, keep -1.
    if (Sizes[i] >= 0 || !item.Message.empty() || item.Path == "-") continue;
    if (item.Size >= 0) {
      Sizes[i] = item.Size;
      continue;
    }
    struct stat st;
    if ((!item.Unsized || AskUnsized) && ::stat(item.Path.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode)) {
      Sizes[i] = static_cast<int64_t>(st.st_size);
    }
  }
}

std::vector<bool> WorthSplitting(const std::vector<int64_t>& Sizes, size_t Threads) {
  uint64_t total = 0;
  for (const int64_t size : Sizes) total += static_cast<uint64_t>(std::max<int64_t>(size, 0));
  std::vector<bool> worth(Sizes.size(), false);
  // Threads 0 counts as 1. For example, 800 MB known over 4 threads gives a share of 100 MB, and a
  // file must exceed both that share and kCutAbove.
  const uint64_t share = total / (2 * std::max<size_t>(Threads, 1));
  for (size_t i = 0; i < Sizes.size(); ++i) {
    const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(Sizes[i], 0));
    worth[i] = size > kCutAbove && size > share;
  }
  return worth;
}

TFileCut SplitForThreads(std::shared_ptr<const TOpenFile> File, const TCliOptions& Options,
                         size_t Threads, uint64_t PartBytes) {
  TCutOptions cut;
  const bool context = Options.After || Options.Before || Options.Context;
  cut.Threads = context ? 1 : Threads;
  cut.Encoding = Options.Encoding;
  cut.PartBytes = PartBytes;
  cut.BinaryStaysWhole = Options.Mode == TOutputMode::Lines && !Options.Text;
  return CutFile(std::move(File), cut);
}

}  // namespace tamsel::cli
