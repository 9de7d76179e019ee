// Binds a slot of Trampolines.S: a module is loaded on the first call of
// any of its functions (the codec, recording, transfer and keyring modules), and each
// function looked up on its own first call.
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
    LUMORA_CODEC_SYMBOLS(NAME) LUMORA_RECORDING_SYMBOLS(NAME) LUMORA_TRANSFER_SYMBOLS(NAME) LUMORA_KEYRING_SYMBOLS(NAME)
#undef NAME
};
static_assert(sizeof kNames / sizeof kNames[0] == LUMORA_LAZY_SYMBOL_COUNT);

struct Module {
  const char* file;   // looked for beside the program first
  const char* built;  // where the build put it
  const char* what;   // for the log
  std::once_flag once;
  void* handle = nullptr;
};

#ifndef LUMORA_CODEC_MODULE_PATH
#define LUMORA_CODEC_MODULE_PATH nullptr
#endif
#ifndef LUMORA_RECORDING_MODULE_PATH
#define LUMORA_RECORDING_MODULE_PATH nullptr
#endif
#ifndef LUMORA_TRANSFER_MODULE_PATH
#define LUMORA_TRANSFER_MODULE_PATH nullptr
#endif
#ifndef LUMORA_KEYRING_MODULE_PATH
#define LUMORA_KEYRING_MODULE_PATH nullptr
#endif

Module g_codecs{"liblumora-codecs.so", LUMORA_CODEC_MODULE_PATH, "codec", {}, nullptr};
Module g_recording{"liblumora-recording.so", LUMORA_RECORDING_MODULE_PATH, "recording", {}, nullptr};
Module g_transfer{"liblumora-transfer.so", LUMORA_TRANSFER_MODULE_PATH, "transfer", {}, nullptr};
Module g_keyring{"liblumora-keyring.so", LUMORA_KEYRING_MODULE_PATH, "keyring", {}, nullptr};

// Beside the program (installed: the library folder), else where the build
// put it (tests and tools run from the build tree).
//
// Bound lazily: the loader holds its lock while it binds, and every thread
// the program starts and every first use of a library's thread-local data
// waits for it (the interface thread's first text among them, as Pango
// starts threads for each new font). The libraries that allow it then bind
// each function on its first call instead of all of them at load.
void* OpenModule(const Module& m) {
  const auto start = std::chrono::steady_clock::now();
  void* module = dlopen(m.file, RTLD_LAZY | RTLD_LOCAL);
  std::string first = module ? std::string() : std::string(dlerror());
  if (!module && m.built) module = dlopen(m.built, RTLD_LAZY | RTLD_LOCAL);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (module)
    platform::log_line(platform::LogLevel::Info,
                       std::string(m.what) + " libraries loaded in " + std::to_string(ms.count()) + " ms");
  else
    platform::log_line(platform::LogLevel::Error,
                       std::string("the ") + m.what + " libraries cannot be loaded: " + first);
  return module;
}

}  // namespace

extern "C" void* lumora_codec_bind(int index) {
  Module& m = index < LUMORA_CODEC_SYMBOL_COUNT     ? g_codecs
              : index < LUMORA_RECORDING_SYMBOL_END ? g_recording
              : index < LUMORA_TRANSFER_SYMBOL_END  ? g_transfer
                                                    : g_keyring;
  std::call_once(m.once, [&m] { m.handle = OpenModule(m); });
  void* f = m.handle && index >= 0 && index < LUMORA_LAZY_SYMBOL_COUNT ? dlsym(m.handle, kNames[index]) : nullptr;
  if (!f) {
    // Nothing sensible to return to a caller that expects the function.
    platform::log_line(platform::LogLevel::Error,
                       std::string(m.what) + " function missing: " +
                           (index >= 0 && index < LUMORA_LAZY_SYMBOL_COUNT ? kNames[index] : "?"));
    std::abort();
  }
  __atomic_store_n(&lumora_codec_slots[index], f, __ATOMIC_RELEASE);
  return f;
}
