#pragma once
// Thread identity (GetCurrentThreadId). Threads themselves are std::thread,
// always joined by their owner.
#include <cstdint>
#include <string_view>

namespace platform {

// The kernel's id of the calling thread; unique among live threads.
uint32_t current_thread_id();

// Names the calling thread for debuggers and ps (at most 15 bytes are kept).
// Also gives the thread its alternate signal stack (see below): naming is
// the first thing every thread of ours does.
void set_current_thread_name(std::string_view name);
// The name the calling thread gave itself (as kept: at most 15 bytes), or
// "" when it gave none.
const char* current_thread_name();

// Gives the calling thread an alternate signal stack, once, so a crash
// handler still runs when the thread has overflowed its own stack. Freed when
// the thread ends.
void ensure_signal_stack();

}  // namespace platform
