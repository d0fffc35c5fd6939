#include "app/text_lines.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/exception.h"

namespace tamsel {

namespace {
constexpr size_t kBlockSize = size_t{1} << 20;
}  // namespace

void TLineCounter::Feed(const char* Text, size_t Size) {
  if (FEndedByNul || Size == 0) return;
  if (const void* nul = std::memchr(Text, '\0', Size)) {
    FEndedByNul = true;
    Size = static_cast<const char*>(nul) - Text;
    if (Size == 0) return;
  }
  const char* end = Text + Size;
  // A CR that ended the previous piece is a line end of its own unless this
  // piece goes on with its LF.
  if (FPendingCR && *Text != '\n') ++FEnds;
  // Every LF ends a line (alone or as the end of a CR LF); a CR ends one
  // only when no LF follows it.
  FEnds += std::count(Text, end, '\n');
  for (const char* cr = Text;
       (cr = static_cast<const char*>(std::memchr(cr, '\r', end - cr))) != nullptr; ++cr) {
    if (cr + 1 < end && cr[1] != '\n') ++FEnds;
  }
  FPendingCR = end[-1] == '\r';
  FOpenLine = end[-1] != '\r' && end[-1] != '\n';
}

void TLineSplitter::Feed(const char* Text, size_t Size) {
  if (FEnded || Size == 0) return;
  if (const void* nul = std::memchr(Text, '\0', Size)) {
    FEnded = true;
    Size = static_cast<const char*>(nul) - Text;
  }
  const char* p = Text;
  const char* end = Text + Size;
  if (FAfterCR && p < end && *p == '\n') ++p;  // the LF of a CR LF cut in two
  FAfterCR = false;
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
    const char* stop = lf ? lf : end;
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', stop - p));
    const char* eol = cr ? cr : lf;
    if (eol == nullptr) {
      FLine.append(p, end);
      FOpen = true;
      break;
    }
    if (FOpen) {
      FLine.append(p, eol);
      FScan.Feed(FLine);
      FLine.clear();
      FOpen = false;
    } else {
      FScan.Feed(std::string_view(p, static_cast<size_t>(eol - p)));
    }
    p = eol + 1;
    if (*eol == '\r') {
      if (p == end) FAfterCR = true;
      else if (*p == '\n') ++p;
    }
  }
  if (FEnded) Finish();
}

void TLineSplitter::Finish() {
  if (FOpen) FScan.Feed(FLine);
  FLine.clear();
  FOpen = false;
}

int64_t TLineCounter::Lines() const {
  return FEnds + (FPendingCR ? 1 : 0) + (FOpenLine ? 1 : 0);
}

void TTextLines::LoadFromFile(const std::string& Path, TTextEncoding_t Encoding) {
  std::unique_ptr<TTextSource> source;
  try {
    source = std::make_unique<TTextSource>(Path, TTextReadOptions{Encoding, false, nullptr});
  } catch (const EFileNotFound& e) {
    throw EInOutError(e.Message());  // as the string list raises it
  }
  std::vector<unsigned char> block(kBlockSize);
  TLineCounter counter;
  TAozoraLayoutScan scan;
  TLineSplitter lines(scan);
  while (const size_t got = source->Read(block.data(), block.size())) {
    counter.Feed(reinterpret_cast<const char*>(block.data()), got);
    lines.Feed(reinterpret_cast<const char*>(block.data()), got);
  }
  lines.Finish();
  source->RaiseIfInvalid();
  FCount = counter.Lines();
  FInfo = source->Info();
  FInNotation = scan.InNotation();
  FLayout = FInNotation ? scan.Layout() : TAozoraLayout{};
}

}  // namespace tamsel
