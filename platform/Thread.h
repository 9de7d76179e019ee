#pragma once
// Thread identity (GetCurrentThreadId). Threads themselves are std::thread,
// always joined by their owner.
#include <cstdint>
#include <string_view>

namespace platform {

// The kernel's id of the calling thread; unique among live threads.
uint32_t current_thread_id();

// Names the calling thread for debuggers and ps (at most 15 bytes are kept).
void set_current_thread_name(std::string_view name);

}  // namespace platform
