#pragma once
// Runs a helper program (the PDF tools) through the platform's process
// runner: by argument vector, a cleared environment, limits on memory, CPU
// time and file size, its own process group killed at the deadline or on
// cancel, and inside the sandbox (no network, the system read-only, only the
// converter's own folder writable) where the machine allows one.
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace DocumentManager {

struct ToolResult {
  bool started = false;   // the program ran
  bool timedOut = false;  // killed at the deadline or on cancel
  int exitCode = -1;      // its exit status, -1 when it did not exit normally
  std::string output;     // standard output, at most kToolOutputMax bytes
  std::string error;      // standard error, likewise, or why it did not start
  bool ok() const { return started && !timedOut && exitCode == 0; }
};

inline constexpr size_t kToolOutputMax = 1 << 20;

// argv[0] is a full path (see FindTool). `folder`, when given, is the one
// folder the program may write (and read, inside the sandbox).
ToolResult RunTool(const std::vector<std::string>& argv, std::chrono::milliseconds deadline,
                   const std::atomic<bool>* cancel = nullptr, const std::string& folder = {});

// The full path of a helper program in the system folders, or empty.
std::string FindTool(const std::string& name);

}  // namespace DocumentManager
