/*
 * One process-wide sink, built on first use, guarded by a mutex that both set_log_sink and
 * log_line take. log_line calls the sink under that lock. Since std::mutex is not recursive, a
 * sink must not call log_line or set_log_sink.
 */
#include "platform/Log.h"

#include <cstdio>
#include <mutex>

namespace platform {

namespace {

std::mutex& sink_lock() {
  static std::mutex m;
  return m;
}

LogSink& sink() {
  static LogSink s;
  return s;
}

const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Error:
      return "ERROR";
    case LogLevel::Warning:
      return "WARN";
    case LogLevel::Info:
      return "INFO";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

}  // namespace

void set_log_sink(LogSink s) {
  std::lock_guard<std::mutex> hold(sink_lock());
  sink() = std::move(s);
}

void log_line(LogLevel level, const std::string& text) {
  std::lock_guard<std::mutex> hold(sink_lock());
  if (sink()) {
    sink()(level, text);
    return;
  }
  // stderr is the session's log under a desktop launcher: notes stay out
  if (level != LogLevel::Info) std::fprintf(stderr, "lumora %s: %s\n", level_name(level), text.c_str());
}

}  // namespace platform
