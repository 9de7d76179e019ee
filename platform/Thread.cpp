#include "platform/Thread.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

uint32_t current_thread_id() {
  thread_local const uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
  return id;
}

namespace {
// Enough for the crash handler's own frames, also under the sanitizers.
constexpr size_t kSignalStackBytes = 256 * 1024;

// The stack goes with its thread through a key's destructor, not a
// thread_local object's: the first use of one with a destructor registers it
// under the dynamic loader's lock, so a thread named while another loads a
// library (the codec module at a classroom's entry) waited out the load.
void ReleaseSignalStack(void* base) {
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  munmap(base, kSignalStackBytes);
}

pthread_key_t SignalStackKey() {
  static const pthread_key_t key = [] {
    pthread_key_t k{};
    if (pthread_key_create(&k, ReleaseSignalStack) != 0) std::abort();
    return k;
  }();
  return key;
}
}  // namespace

void ensure_signal_stack() {
  thread_local void* stack = nullptr;  // trivially destructible on purpose
  if (stack) return;
  const pthread_key_t key = SignalStackKey();
  void* base = mmap(nullptr, kSignalStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) return;
  stack_t ss{};
  ss.ss_sp = base;
  ss.ss_size = kSignalStackBytes;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(base, kSignalStackBytes);
    return;
  }
  stack = base;
  pthread_setspecific(key, base);
}

namespace {
// Trivially destructible, as the signal stack's pointer above.
thread_local char g_threadName[16] = {};
}  // namespace

void set_current_thread_name(std::string_view name) {
  ensure_signal_stack();
  std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
  std::memcpy(g_threadName, cut.c_str(), cut.size() + 1);
}

const char* current_thread_name() { return g_threadName; }

int raise_current_thread_for_sound() {
  constexpr int kWanted = -10;
  const id_t self = static_cast<id_t>(current_thread_id());
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, self);
  if (errno != 0 || now <= kWanted) return now;
  if (setpriority(PRIO_PROCESS, self, kWanted) == 0) return kWanted;
  // Without the right to any nice value, RLIMIT_NICE may still allow some:
  // its soft limit r lets the nice value go down to 20 - r.
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const int lowest = 20 - static_cast<int>(limit.rlim_cur);
    if (lowest < now && setpriority(PRIO_PROCESS, self, lowest) == 0) return lowest;
  }
  return now;
}

namespace {
using Cleanups = std::vector<std::pair<void (*)(void*), void*>>;
// Trivially destructible: the list goes with its thread through the key.
thread_local Cleanups* t_cleanups = nullptr;

void RunCleanups(void* list) {
  auto* cleanups = static_cast<Cleanups*>(list);
  // a cleanup may ask for another: it runs too, in this same pass
  while (!cleanups->empty()) {
    const auto [cleanup, arg] = cleanups->back();
    cleanups->pop_back();
    cleanup(arg);
  }
  t_cleanups = nullptr;
  delete cleanups;
}

pthread_key_t CleanupKey() {
  static const pthread_key_t key = [] {
    pthread_key_t k{};
    if (pthread_key_create(&k, RunCleanups) != 0) std::abort();
    return k;
  }();
  return key;
}
}  // namespace

void at_thread_end(void (*cleanup)(void*), void* arg) {
  if (!t_cleanups) {
    t_cleanups = new Cleanups();
    // (a list made again while the thread ends, by another key's destructor,
    // is run in the next pass over the thread's keys)
    pthread_setspecific(CleanupKey(), t_cleanups);
  }
  t_cleanups->emplace_back(cleanup, arg);
}

}  // namespace platform
