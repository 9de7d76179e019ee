#pragma once
// The platform layer's way to say why something fell back or failed. The
// platform links no logging library: the program points the sink at its log
// once it has one; until then (and in tests) warnings and errors go to
// stderr and notes nowhere.
#include <functional>
#include <string>

namespace platform {

enum class LogLevel { Error, Warning, Info };

using LogSink = std::function<void(LogLevel, const std::string&)>;

// Replaces the sink for every thread; an empty sink restores stderr.
void set_log_sink(LogSink sink);

// Hands one line to the sink (any thread; the sink is called under a lock).
void log_line(LogLevel level, const std::string& text);

}  // namespace platform
