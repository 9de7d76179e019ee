// Binds a slot of Trampolines.S: the codec module is loaded on the first
// call of any codec function, and each function looked up on its own first
// call.
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/Log.h"
#include "platform/lazycodecs/CodecSymbols.h"

extern "C" void* lumora_codec_slots[];

namespace {

const char* const kNames[] = {
#define NAME(i, n) #n,
    LUMORA_CODEC_SYMBOLS(NAME)
#undef NAME
};
static_assert(sizeof kNames / sizeof kNames[0] == LUMORA_CODEC_SYMBOL_COUNT);

std::once_flag g_once;
void* g_module = nullptr;

// Beside the program (installed: the library folder), else where the build
// put it (tests and tools run from the build tree).
void* OpenModule() {
  const auto start = std::chrono::steady_clock::now();
  void* module = dlopen("liblumora-codecs.so", RTLD_NOW | RTLD_LOCAL);
  std::string first = module ? std::string() : std::string(dlerror());
#ifdef LUMORA_CODEC_MODULE_PATH
  if (!module) module = dlopen(LUMORA_CODEC_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
#endif
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (module)
    platform::log_line(platform::LogLevel::Info, "codec libraries loaded in " + std::to_string(ms.count()) + " ms");
  else
    platform::log_line(platform::LogLevel::Error, "the codec libraries cannot be loaded: " + first);
  return module;
}

}  // namespace

extern "C" void* lumora_codec_bind(int index) {
  std::call_once(g_once, [] { g_module = OpenModule(); });
  void* f = g_module && index >= 0 && index < LUMORA_CODEC_SYMBOL_COUNT ? dlsym(g_module, kNames[index]) : nullptr;
  if (!f) {
    // Nothing sensible to return to a caller that expects the function.
    platform::log_line(platform::LogLevel::Error, std::string("codec function missing: ") +
                                                      (index >= 0 && index < LUMORA_CODEC_SYMBOL_COUNT ? kNames[index] : "?"));
    std::abort();
  }
  __atomic_store_n(&lumora_codec_slots[index], f, __ATOMIC_RELEASE);
  return f;
}
