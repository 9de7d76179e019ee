/*
 * Formats each line into 512 bytes, so longer text is cut by vsnprintf. The line goes to the hook
 * when one is set, otherwise only warnings reach stderr. The hook is atomic, so any thread may set
 * it.
 */
#include "picport/PicportLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<PicportLogHook> g_hook{nullptr};

}  // namespace

void picport_set_log_hook(PicportLogHook hook) { g_hook.store(hook, std::memory_order_release); }

void picport_log(int level, const char* fmt, ...) {
  char line[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  if (PicportLogHook hook = g_hook.load(std::memory_order_acquire)) {
    hook(level, line);
    return;
  }
  if (level == IMAGE_LOG_WARNING) std::fprintf(stderr, "picport: %s\n", line);
}
