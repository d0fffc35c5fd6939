/*
 * Counts a file's lines in one pass over 1 MiB blocks and decides cheaply whether the file may use
 * Aozora Bunko's notation. Each block goes to TLineCounter for the count, to TLineSplitter, which
 * hands whole lines to a layout scan only until that scan has decided on a header, and to
 * TFooterWatch, which looks for a footer's first line. Only when either finds something is the
 * file scanned a second time for its layout. The counter and the splitter both stop at the first
 * NUL byte.
 */
#include "app/text_lines.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "grep/notation_reader.h"
#include "platform/exception.h"

namespace tamsel {

namespace {
constexpr size_t kBlockSize = size_t{1} << 20;
}  // namespace

void TLineCounter::Feed(const char* Text, size_t Size) {
  if (FEndedByNul || Size == 0) return;
  // Text after a NUL is ignored for good: "ab\0cd" counts as "ab", and every later piece returns
  // at once.
  if (const void* nul = std::memchr(Text, '\0', Size)) {
    FEndedByNul = true;
    Size = static_cast<const char*>(nul) - Text;
    if (Size == 0) return;
  }
  FCounter.Feed(Text, Size);
}

void TLineSplitter::Feed(const char* Text, size_t Size) {
  if (FEnded || Size == 0) return;
  if (const void* nul = std::memchr(Text, '\0', Size)) {
    FEnded = true;
    Size = static_cast<const char*>(nul) - Text;
  }
  const char* p = Text;
  const char* end = Text + Size;
  // The piece before ended with a CR, so an LF at the start of this piece completes that CR LF
  // instead of making an empty line.
  if (FAfterCR && p < end && *p == '\n') ++p;  // the LF of a CR LF cut in two
  FAfterCR = false;
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
    const char* stop = lf ? lf : end;
    // A CR is looked for only before the next LF, so the earlier line end wins: in "a\rb\nc" the
    // line "a" ends at the CR.
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', stop - p));
    const char* eol = cr ? cr : lf;
    // No line end left: the rest is kept in FLine as an open line for the next piece or for
    // Finish.
    if (eol == nullptr) {
      FLine.append(p, end);
      FOpen = true;
      break;
    }
    // A line begun in an earlier piece is completed and fed from FLine; a line wholly inside this
    // piece is fed as a view with no copy.
    if (FOpen) {
      FLine.append(p, eol);
      FScan.Feed(FLine);
      FLine.clear();
      FOpen = false;
    } else {
      FScan.Feed(std::string_view(p, static_cast<size_t>(eol - p)));
    }
    p = eol + 1;
    // A CR at the very end of the piece leaves its possible LF to the next piece; otherwise a
    // following LF is skipped.
    if (*eol == '\r') {
      if (p == end) FAfterCR = true;
      else if (*p == '\n') ++p;
    }
  }
  if (FEnded) Finish();
}

// Safe to call more than once: FOpen is cleared, so a second call feeds nothing.
void TLineSplitter::Finish() {
  if (FOpen) FScan.Feed(FLine);
  FLine.clear();
  FOpen = false;
}

namespace {
constexpr std::string_view kFooterStart("\x92\xEA\x96\x7B\x81\x46", 6);  // 底本：
bool EndsLine(char C) {
  return C == '\n' || C == '\r';
}
}  // namespace

void TFooterWatch::Feed(const char* Text, size_t Size) {
  if (FFound || Size == 0) return;
  const size_t n = kFooterStart.size();
  // A footer's start that began in the pieces before.
  if (!FTail.empty()) {
    std::string seam = FTail;
    seam.append(Text, std::min(Size, n - 1));
    for (size_t at = 0; at < FTail.size() && at + n <= seam.size(); ++at) {
      // At index 0 the tail's first byte is the start of the text only when every byte fed so far
      // is in the tail.
      const bool lineStart = at > 0 ? EndsLine(seam[at - 1]) : FFed == FTail.size();
      if (lineStart && seam.compare(at, n, kFooterStart) == 0) {
        FFound = true;
        return;
      }
    }
  }
  const char* end = Text + Size;
  for (const char* p = Text; p + n <= end; ++p) {
    p = static_cast<const char*>(::memmem(p, static_cast<size_t>(end - p), kFooterStart.data(), n));
    if (p == nullptr) break;
    // At the start of the piece, the match begins a line if nothing was fed before or the previous
    // piece ended with CR or LF.
    const bool lineStart = p > Text ? EndsLine(p[-1]) : (FFed == 0 || EndsLine(FTail.back()));
    if (lineStart) {
      FFound = true;
      return;
    }
  }
  FFed += Size;
  // The tail keeps the last n bytes: with n 6, a tail "abcd" and a piece "xyz" give "abcdxyz",
  // trimmed to "bcdxyz".
  if (Size >= n) {
    FTail.assign(end - n, end);
  } else {
    FTail.append(Text, Size);
    if (FTail.size() > n) FTail.erase(0, FTail.size() - n);
  }
}

void TTextLines::LoadFromFile(const std::string& Path, TTextEncoding_t Encoding) {
  std::unique_ptr<TTextSource> source;
  try {
    source = std::make_unique<TTextSource>(Path, TTextReadOptions{Encoding, false, nullptr});
  } catch (const EFileNotFound& e) {
    // Failures are raised before any member is assigned below, which keeps the previous count and
    // info on every error.
    throw EInOutError(e.Message());  // as the string list raises it
  }
  std::vector<unsigned char> block(kBlockSize);
  TLineCounter counter;
  // Whether the file may be in Aozora Bunko's notation: the header's block
  // among its first lines, or a line that begins a footer. Only then is it
  // read again, line by line, for its layout; every other file is counted
  // as fast as before.
  TAozoraLayoutScan head;
  TLineSplitter lines(head);
  TFooterWatch footer;
  while (const size_t got = source->Read(block.data(), block.size())) {
    const char* text = reinterpret_cast<const char*>(block.data());
    counter.Feed(text, got);
    // Once the scan has decided on a header, lines are no longer split, so most of a big file is
    // only counted.
    if (!head.HeaderDecided()) lines.Feed(text, got);
    footer.Feed(text, got);
  }
  lines.Finish();
  source->RaiseIfInvalid();
  FCount = counter.Lines();
  FInfo = source->Info();
  FInNotation = false;
  FLayout = {};
  // The second scan reads in the encoding the first pass found, so a file opened with tenc_Auto is
  // not recognised twice.
  if (head.Layout().HeaderLines > 0 || footer.Found()) {
    TTextReadOptions options;
    options.Encoding = FInfo.Encoding;
    const TAozoraLayoutScan scan = ScanAozoraFile(Path, options);
    FInNotation = scan.InNotation();
    if (FInNotation) FLayout = scan.Layout();
  }
}

}  // namespace tamsel
