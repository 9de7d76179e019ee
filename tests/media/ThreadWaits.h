#pragma once
// How often threads of this process slept and woke: the waits that ended so
// far (voluntary context switches) of the threads with a given name.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

inline long WaitsOfThreads(const std::string& name) {
  long total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string n;
    if (!std::getline(comm, n) || n != name) continue;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::atol(line.c_str() + 24);
  }
  return total;
}
