#include "cli/file_parts.h"

#include <sys/stat.h>

#include <algorithm>

namespace tamsel::cli {

std::vector<bool> WorthSplitting(const std::vector<TFileItem>& Items, size_t Threads) {
  std::vector<uint64_t> sizes(Items.size(), 0);
  uint64_t total = 0;
  for (size_t i = 0; i < Items.size(); ++i) {
    const TFileItem& item = Items[i];
    struct stat st;
    if (!item.Message.empty() || item.Path == "-" || ::stat(item.Path.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode)) {
      continue;
    }
    sizes[i] = static_cast<uint64_t>(st.st_size);
    total += sizes[i];
  }
  std::vector<bool> worth(Items.size(), false);
  const uint64_t share = total / (2 * std::max<size_t>(Threads, 1));
  for (size_t i = 0; i < Items.size(); ++i) worth[i] = sizes[i] > kCutAbove && sizes[i] > share;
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
  cut.Notation = Options.Notation;
  return CutFile(std::move(File), cut);
}

}  // namespace tamsel::cli
