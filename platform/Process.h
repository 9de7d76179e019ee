#pragma once
// Running another program to completion and reading what it printed (the
// document converters, the file dialogs). The program is started by argument
// vector, never through a shell, in a session and process group of its own
// that is killed whole when the run ends, so nothing it forked outlives it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ProcessLimits {
  // Each 0 means "no limit of ours" (the inherited one stays).
  std::uint64_t cpuSeconds = 0;    // RLIMIT_CPU
  std::uint64_t addressSpace = 0;  // RLIMIT_AS, bytes
  std::uint64_t fileSize = 0;      // RLIMIT_FSIZE, bytes
                                   // Core dumps are always off (RLIMIT_CORE 0).
};

struct ProcessOptions {
  // argv[0] is looked up when it has no "/" and searchPath is set: on the
  // PATH of `environment`, or on ours when that has none.
  std::vector<std::string> argv;
  bool searchPath = true;
  // The whole environment of the program as "NAME=value" lines; nothing of
  // ours is inherited unless copied here (see inherit_environment).
  std::vector<std::string> environment;
  // The program's working folder; empty keeps ours.
  std::string workingDir;
  // What is kept of stdout and of stderr each; the rest is read and dropped
  // so the program never blocks on a full pipe.
  std::size_t outputCap = 1 << 20;
  ProcessLimits limits;
  // 0: no deadline. At the deadline the process group is killed.
  std::chrono::milliseconds timeout{0};
  // Set from any thread to kill the process group; looked at every 20 ms.
  const std::atomic<bool>* cancel = nullptr;
  // Inside bubblewrap: no network, the system read-only, a private /tmp,
  // and `writableDir` (when set) bound read-write at its own path. When the
  // sandbox cannot run here (no user namespaces) the program runs without
  // it, the reason is logged once and the result says so.
  bool sandbox = false;
  std::string writableDir;
};

enum class ProcessOutcome {
  Exited,       // exitCode holds its status
  Signalled,    // killed by `signal` (not by us)
  TimedOut,     // we killed it at the deadline
  Cancelled,    // we killed it on the cancel flag
  StartFailed,  // it never ran; `error` says why
};

struct ProcessResult {
  ProcessOutcome outcome = ProcessOutcome::StartFailed;
  int exitCode = -1;
  int signal = 0;
  std::string out;
  std::string err;
  bool outTruncated = false;
  bool errTruncated = false;
  bool sandboxed = false;  // it really ran inside bubblewrap
  std::string error;       // for StartFailed: what went wrong

  // Exited with status 0.
  bool ok() const { return outcome == ProcessOutcome::Exited && exitCode == 0; }
};

// Runs the program and waits until it and its process group are gone.
// Safe to call from several threads at once.
ProcessResult run_process(const ProcessOptions& options);

// "exit 3", "signal 9", "timed out", "cancelled", "could not start: ...".
std::string describe(const ProcessResult& result);

// "NAME=value" for each of `names` set in our own environment.
std::vector<std::string> inherit_environment(const std::vector<std::string>& names);

// Whether bubblewrap works on this machine (tried once, then remembered).
bool sandbox_available();

// The bubblewrap to use (empty: "bwrap" on PATH); it is tried again on the
// next sandboxed run. For tests of a machine where it cannot run.
void set_sandbox_program(const std::string& path);

}  // namespace platform
