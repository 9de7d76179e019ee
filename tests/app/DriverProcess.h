/*
 * Starts the instance driver as a child process, keeping its runtime folder and event log in one
 * temporary folder, then reads that log back to follow what the child did. start builds the
 * child's environment and argument list. lines, count, waitFor and text all reread the log file on
 * each call, and waitExit reaps a child with a bounded wait. Tests call start, then waitFor on the
 * lines they expect, then waitExit, or kill the child.
 */
#pragma once
// Runs the instance driver as a real process with its own runtime folder and
// event log, and waits (bounded) for lines in that log.
#include "tests/support/TempDir.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

class DriverRun {
 public:
  // The run folder is made owner-only (0700), the mode expected of a folder named by
  // XDG_RUNTIME_DIR. dir_ already exists here, because members are initialised before the
  // constructor body runs.
  explicit DriverRun(std::string program = LUMORA_INSTANCE_DRIVER) : program_(std::move(program)) {
    std::filesystem::create_directories(dir_.path() / "run");
    std::filesystem::permissions(dir_.path() / "run", std::filesystem::perms::owner_all);
  }
  const TempDir& dir() const { return dir_; }
  std::string log() const { return dir_.str() + "/events.log"; }
  std::string runtime() const { return dir_.str() + "/run"; }

  pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) const {
    // The test's own values come first; the headless display and the disabled leak report are
    // defaults the caller can override through extraEnv.
    std::vector<std::string> env{"XDG_RUNTIME_DIR=" + runtime(), "LUMORA_TEST_LOG=" + log(), "LUMORA_DISPLAY=headless",
                                 "ASAN_OPTIONS=detect_leaks=0"};
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      // rfind(prefix, 0) is 0 only when v starts with prefix, so the variable is kept only if all
      // five results are nonzero. This drops the inherited runtime folder, log, display, sanitizer
      // options and startup id.
      if (v.rfind("XDG_RUNTIME_DIR=", 0) && v.rfind("LUMORA_TEST_LOG=", 0) && v.rfind("DISPLAY=", 0) &&
          v.rfind("ASAN_OPTIONS=", 0) && v.rfind("DESKTOP_STARTUP_ID=", 0))
        env.push_back(v);
    }
    // The first of two equal names wins for getenv: the caller's come first.
    env.insert(env.begin(), extraEnv.begin(), extraEnv.end());
    std::vector<std::string> all{program_};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    // The pointers stay valid because all and env outlive the spawn call.
    for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so program_ must be a path; -1 reports a failed spawn.
    if (posix_spawn(&pid, program_.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
  }

  // Reads the whole log again on each call; if the log has not been written yet, it gives no
  // lines.
  std::vector<std::string> lines() const {
    std::ifstream in(log());
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // Counts the lines that start with prefix; for example, "instance " matches "instance 1234".
  int count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& l : lines())
      if (l.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  // Waits up to 20 s until `n` lines start with `prefix`.
  bool waitFor(const std::string& prefix, int n = 1) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      if (count(prefix) >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The wait status of `pid`, waiting up to 20 s (-1 on time out).
  static int waitExit(pid_t pid) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      // WNOHANG lets the loop keep its own deadline; a negative result, such as for a pid that is
      // not a child of this process, ends the wait with -1.
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) return status;
      if (r < 0) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // On time out the child is killed and reaped, so it leaves no zombie.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  // Returns the whole log with a newline after each line, for failure messages.
  std::string text() const {
    std::string all;
    for (const std::string& l : lines()) all += l + "\n";
    return all;
  }

 private:
  std::string program_;
  TempDir dir_;
};
