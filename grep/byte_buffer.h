// A vector of bytes whose growth leaves the new bytes as they are, for the
// readers' buffers: every byte is written (by a read) before it is read, and
// a search of many small files would otherwise spend more on zeroing
// buffers of a few hundred KiB than on reading the files.
#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace tamsel {

template <typename T>
struct TNoInitAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = TNoInitAllocator<U>;
  };
  TNoInitAllocator() = default;
  template <typename U>
  TNoInitAllocator(const TNoInitAllocator<U>&) noexcept {}
  // Made without a value: left as it is.
  template <typename U>
  void construct(U* P) noexcept {
    ::new (static_cast<void*>(P)) U;
  }
  template <typename U, typename... A>
  void construct(U* P, A&&... Args) {
    ::new (static_cast<void*>(P)) U(std::forward<A>(Args)...);
  }
};

using TByteBuffer = std::vector<unsigned char, TNoInitAllocator<unsigned char>>;

}  // namespace tamsel
