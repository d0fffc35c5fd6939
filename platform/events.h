// The hook through which a long-running search lets the user interface
// process its pending events. Without a window it does nothing.
#pragma once

#include <cstdint>
#include <functional>

namespace tamsel {

using TProcessMessagesHook = std::function<void()>;

// Installs the hook (an empty function removes it). Returns the previous one.
TProcessMessagesHook SetProcessMessagesHook(TProcessMessagesHook hook);

// Calls the hook, if any.
void ProcessMessages();

// How much of its file the running search has read, in bytes, for the
// window's progress: a reader starts it at 0 when it opens the file and
// adds every read to it, before it hands the window its events. Each thread
// counts its own search.
void SetBytesRead(uint64_t Bytes);
void AddBytesRead(uint64_t Bytes);
uint64_t BytesRead();

}  // namespace tamsel
