#include "cli/file_parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "grep/text_source.h"
#include "platform/exception.h"
#include "platform/long_path.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tamsel::cli {

namespace {

// How much of a file decides whether it is binary: a NUL byte there, as grep
// and ripgrep look for. Code page 932 text never holds one.
constexpr size_t kBinaryProbe = 32768;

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

// An open descriptor, closed on every way out.
class TFd {
 public:
  explicit TFd(const std::string& Path) : FFd(OpenPath(Path, O_RDONLY)) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }

 private:
  int FFd;
};

// Up to N bytes at Offset into D; fewer only at the end of the file.
size_t ReadAt(int Fd, const std::string& Path, char* D, size_t N, uint64_t Offset) {
  size_t got = 0;
  while (got < N) {
    const ssize_t r = ::pread(Fd, D + got, N - got, static_cast<off_t>(Offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(Path + ": " + std::strerror(errno));
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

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

// The line ends that begin in P[0, N): LFs, and CRs that are not followed by
// an LF in P[0, Got) (nothing follows P[Got - 1]).
int64_t CountBlockLineEnds(const char* P, size_t N, size_t Got) {
  const auto loneCR = [&](size_t i) { return P[i] == '\r' && (i + 1 == Got || P[i + 1] != '\n'); };
  int64_t ends = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (; i + 16 <= N; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + i));
    ends += __builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)) != 0) {
      for (size_t j = i; j < i + 16; ++j) ends += loneCR(j);
    }
  }
#endif
  for (; i < N; ++i) ends += P[i] == '\n' || loneCR(i);
  return ends;
}

bool UsesContext(const TCliOptions& Options) {
  return Options.After || Options.Before || Options.Context;
}

}  // namespace

bool LooksBinary(const std::string& Path, TTextEncoding_t Encoding) {
  // Anything but a regular file (the standard input, a FIFO) is not read
  // ahead, since its bytes can be read only once; nor is UTF-16 text (given,
  // or with its byte-order mark), whose ASCII characters each hold a NUL.
  if (Encoding == tenc_Utf16LE || Encoding == tenc_Utf16BE) return false;
  const TFd fd(Path);
  if (fd.Get() < 0) return false;  // the search reports why
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string buf(kBinaryProbe, '\0');
  size_t got = 0;
  try {
    got = ReadAt(fd.Get(), Path, buf.data(), buf.size(), 0);
  } catch (const EInOutError&) {
    return false;  // the search reports it
  }
  size_t bom = 0;
  const TTextEncoding_t marked = EncodingOfBom(std::string_view(buf.data(), got), bom);
  return marked != tenc_Utf16LE && marked != tenc_Utf16BE &&
         std::memchr(buf.data(), 0, got) != nullptr;
}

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
  const TFd fd(Path);
  if (fd.Get() < 0) throw EInOutError(Path + ": " + std::strerror(errno));
  constexpr size_t kBlock = size_t{1} << 18;  // stays in the cache while counted
  std::unique_ptr<char[]> buf(new char[kBlock + 1]);
  int64_t ends = 0;
  for (uint64_t at = Range.Start; at < Range.End;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock + 1, Range.End - at));
    const size_t got = ReadAt(fd.Get(), Path, buf.get(), want, at);
    if (got == 0) break;
    // The block's last byte is read again with the next block, so that a CR
    // there sees what follows it; the range's last byte ends a line.
    const size_t n = got == want && at + got < Range.End ? got - 1 : got;
    ends += CountBlockLineEnds(buf.get(), n, got);
    at += n;
  }
  return ends;
}

}  // namespace tamsel::cli
