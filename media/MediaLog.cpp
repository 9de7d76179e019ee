#include "media/MediaLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<MediaLogHook> g_hook{nullptr};

}  // namespace

void media_set_log_hook(MediaLogHook hook) { g_hook.store(hook, std::memory_order_release); }

void media_log(const char* fmt, ...) {
  char line[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  if (MediaLogHook hook = g_hook.load(std::memory_order_acquire)) {
    hook(line);
    return;
  }
  std::fprintf(stderr, "media: %s\n", line);
}
