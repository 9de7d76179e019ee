/*
 * Runs helper programs: FindTool supplies the full path that argv[0] needs, and RunTool fills the
 * process options from its arguments and this file's limits, then folds the platform outcome into
 * a ToolResult.
 */
#include "module/DocumentManager/ToolRunner.h"

#include <unistd.h>

#include "platform/Process.h"

namespace DocumentManager {
namespace {

// A page of a hostile PDF must not take the machine with it.
constexpr std::uint64_t kMemoryLimit = 2048ull << 20;
// Counted apart from the wall-clock deadline.
constexpr std::uint64_t kCpuSeconds = 120;
// 1024 << 20 bytes, 1 GiB, the largest file the program may write.
constexpr std::uint64_t kFileSizeLimit = 1024ull << 20;

}  // namespace

std::string FindTool(const std::string& name) {
  // The first executable match in this order wins.
  for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    const std::string path = std::string(folder) + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

ToolResult RunTool(const std::vector<std::string>& argv, std::chrono::milliseconds deadline,
                   const std::atomic<bool>* cancel, const std::string& folder) {
  platform::ProcessOptions options;
  options.argv = argv;
  options.searchPath = false;
  options.environment = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  options.outputCap = kToolOutputMax;
  options.limits.cpuSeconds = kCpuSeconds;
  options.limits.addressSpace = kMemoryLimit;
  options.limits.fileSize = kFileSizeLimit;
  options.timeout = deadline;
  options.cancel = cancel;
  options.sandbox = !folder.empty();
  options.writableDir = folder;
  const platform::ProcessResult run = platform::run_process(options);

  ToolResult result;
  result.started = run.outcome != platform::ProcessOutcome::StartFailed;
  // Cancelled counts as timed out; exitCode stays -1 unless the program exited.
  result.timedOut =
      run.outcome == platform::ProcessOutcome::TimedOut || run.outcome == platform::ProcessOutcome::Cancelled;
  result.exitCode = run.outcome == platform::ProcessOutcome::Exited ? run.exitCode : -1;
  result.output = run.out;
  // A failed start reports the runner's reason; any other run that is not ok and wrote nothing to
  // standard error gets describe's text.
  result.error = run.outcome == platform::ProcessOutcome::StartFailed ? run.error : run.err;
  if (result.error.empty() && !run.ok()) result.error = platform::describe(run);
  return result;
}

}  // namespace DocumentManager
