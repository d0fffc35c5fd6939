#include "platform/events.h"

#include <utility>

namespace tamsel {

namespace {
// Per thread: searches on other threads (the command line's workers) count
// their own files.
thread_local uint64_t gBytesRead = 0;

TProcessMessagesHook& Hook() {
  static TProcessMessagesHook hook;
  return hook;
}
}  // namespace

TProcessMessagesHook SetProcessMessagesHook(TProcessMessagesHook hook) {
  return std::exchange(Hook(), std::move(hook));
}

void ProcessMessages() {
  if (Hook()) Hook()();
}

void SetBytesRead(uint64_t Bytes) {
  gBytesRead = Bytes;
}

void AddBytesRead(uint64_t Bytes) {
  gBytesRead += Bytes;
}

uint64_t BytesRead() {
  return gBytesRead;
}

}  // namespace tamsel
