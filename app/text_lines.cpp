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
  FCounter.Feed(Text, Size);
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
  while (const size_t got = source->Read(block.data(), block.size())) {
    counter.Feed(reinterpret_cast<const char*>(block.data()), got);
  }
  source->RaiseIfInvalid();
  FCount = counter.Lines();
  FInfo = source->Info();
}

}  // namespace tamsel
