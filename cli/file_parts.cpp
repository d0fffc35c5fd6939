#include "cli/file_parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "grep/file_bytes.h"
#include "grep/text_source.h"
#include "platform/exception.h"

namespace tamsel::cli {

namespace {

// Files up to this size are searched whole: cutting them would save less
// than the parts cost to start.
constexpr uint64_t kSplitAbove = uint64_t{4} << 20;
// Parts chosen by size: each is 1 / (kShareOfRest * threads) of what is
// left of the file, from 2 to 16 MiB. Several parts per thread even out the
// work of threads whose parts hold more matches than others, and the parts
// taken last are small, so that no thread waits long for the others at the
// end.
constexpr uint64_t kMinPart = uint64_t{2} << 20;
constexpr uint64_t kMaxPart = uint64_t{16} << 20;
constexpr uint64_t kShareOfRest = 4;
// How far past a cut the next line end is looked for; a longer line is not
// cut there.
constexpr size_t kLineEndReach = size_t{1} << 20;

// The offset after the first LF at or after From, or 0 when there is none
// within reach. An LF is always a line end of its own in code page 932 (no
// trail byte is one), and a CR before it belongs to it.
// Read a block at a time: a line end is usually within the first few
// hundred bytes, and the cuts are made before any thread starts.
uint64_t NextLineStart(int Fd, const std::string& Path, uint64_t From) {
  constexpr size_t kBlock = 4096;
  char buf[kBlock];
  for (size_t looked = 0; looked < kLineEndReach; looked += kBlock) {
    const size_t got = ReadAt(Fd, Path, buf, kBlock, From + looked);
    const void* lf = std::memchr(buf, '\n', got);
    if (lf != nullptr) {
      return From + looked + static_cast<uint64_t>(static_cast<const char*>(lf) - buf) + 1;
    }
    if (got < kBlock) break;
  }
  return 0;
}

bool UsesContext(const TCliOptions& Options) {
  return Options.After || Options.Before || Options.Context;
}

}  // namespace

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
  for (size_t i = 0; i < Items.size(); ++i) worth[i] = sizes[i] > kSplitAbove && sizes[i] > share;
  return worth;
}

TSplit SplitForThreads(const TFileItem& Item, const TCliOptions& Options, size_t Threads,
                       uint64_t PartBytes) {
  TSplit split;
  if (Threads < 2 || !Item.Message.empty() || Item.Path == "-" || UsesContext(Options)) {
    return split;
  }
  if (Options.Encoding != tenc_Auto && Options.Encoding != tenc_Cp932 &&
      Options.Encoding != tenc_Utf8) {
    return split;
  }
  split.Encoding = Options.Encoding;
  struct stat st;
  if (::stat(Item.Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return split;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const bool bySize = PartBytes == 0;
  if (size <= (bySize ? kSplitAbove : PartBytes)) return split;
  if (Options.Mode == TOutputMode::Lines && !Options.Text &&
      LooksBinary(Item.Path, Options.Encoding)) {
    return split;
  }
  try {
    if (Options.Encoding == tenc_Auto) {
      // Recognised once, as the search of the whole file would; the parts
      // are then read as what it found.
      TTextReadOptions read;
      TTextSource source(Item.Path, read);
      split.Encoding = source.Info().Encoding;
      if (split.Encoding != tenc_Cp932 && split.Encoding != tenc_Utf8) return split;
      split.FellBack = source.Info().FellBack;
      split.NotUtf8At = source.Info().NotUtf8At;
    }
    const TFd fd(Item.Path);
    if (fd.Get() < 0) return split;
    // Where to cut: parts of a size given (for tests) are equal; chosen by
    // size, each is a share of what is left.
    std::vector<uint64_t> cuts;
    if (bySize) {
      for (uint64_t at = 0;;) {
        const uint64_t part =
            std::clamp((size - at) / (kShareOfRest * Threads), kMinPart, kMaxPart);
        if (size - at < part + kMinPart) break;
        at += part;
        cuts.push_back(at);
      }
    } else {
      const uint64_t count = (size + PartBytes - 1) / PartBytes;
      for (uint64_t k = 1; k < count; ++k) cuts.push_back(k * size / count);
    }
    uint64_t start = 0;
    for (const uint64_t wanted : cuts) {
      const uint64_t cut = std::max(start, wanted);
      const uint64_t next = NextLineStart(fd.Get(), Item.Path, cut);
      if (next == 0 || next >= size) continue;
      if (next <= start) continue;
      split.Parts.push_back({start, next});
      start = next;
    }
    if (split.Parts.empty()) return split;
    split.Parts.push_back({start, size});
  } catch (const Exception&) {
    split.Parts.clear();  // the search of the whole file reports it
  }
  return split;
}

int64_t CountLineEnds(const std::string& Path, TByteRange Range) {
  return tamsel::CountLineEnds(Path, Range.Start, Range.End);
}

}  // namespace tamsel::cli
