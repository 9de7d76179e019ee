#pragma once
// Thread identity (GetCurrentThreadId). Threads themselves are std::thread,
// always joined by their owner.
#include <cstdint>
#include <string_view>
#include <utility>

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

// Runs the calling thread ahead of the machine's ordinary work, as far as
// the system allows (a nice value of -10, or the lowest the process may
// set; nothing where it may set none): for threads that carry sound, whose
// pauses are heard, and that wake briefly every few milliseconds. Returns
// the nice value the thread has afterwards.
int raise_current_thread_for_sound();

// Gives the calling thread an alternate signal stack, once, so a crash
// handler still runs when the thread has overflowed its own stack. Freed when
// the thread ends.
void ensure_signal_stack();

// Runs `cleanup(arg)` when the calling thread ends, before what was asked
// for earlier on the same thread. Never on the main thread, whose objects
// last until the process ends.
void at_thread_end(void (*cleanup)(void*), void* arg);

// The calling thread's own T, made at its first use there and destroyed when
// the thread ends (the later made, the sooner destroyed). In place of a
// thread_local object with a destructor: the first use of one registers the
// destructor under the dynamic loader's lock, so a window thread whose first
// message or text came while another thread loaded a library (the transfer
// module during the start, the codecs at a classroom's entry) waited for the
// whole load. `Tag` tells apart two objects of the same type.
template <class T, class Tag = void>
T& thread_owned() {
  thread_local T* mine = nullptr;  // trivially destructible on purpose
  if (!mine) {
    mine = new T();
    at_thread_end([](void* slot) { delete std::exchange(*static_cast<T**>(slot), nullptr); }, &mine);
  }
  return *mine;
}

}  // namespace platform
