#pragma once
// Runs a helper program (the PDF tools) by argument vector: no shell, a
// cleared environment, limits on memory and CPU time, its own process group
// killed when the deadline passes or the run is cancelled, output captured
// up to a bound. The one place the converters start programs.
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace DocumentManager {

struct ToolResult {
  bool started = false;   // the program ran (exec succeeded)
  bool timedOut = false;  // killed at the deadline or on cancel
  int exitCode = -1;      // its exit status, -1 when it did not exit normally
  std::string output;     // standard output, at most kToolOutputMax bytes
  std::string error;      // standard error, likewise
  bool ok() const { return started && !timedOut && exitCode == 0; }
};

inline constexpr size_t kToolOutputMax = 1 << 20;

// argv[0] is a full path (see FindTool). `cancel`, when given, is polled.
ToolResult RunTool(const std::vector<std::string>& argv, std::chrono::milliseconds deadline,
                   const std::atomic<bool>* cancel = nullptr);

// The full path of a helper program in the system folders, or empty.
std::string FindTool(const std::string& name);

}  // namespace DocumentManager
