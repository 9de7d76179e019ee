#include "platform/Spawn.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/Thread.h"

namespace platform {

std::string find_on_path(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

namespace {

// The program and its arguments as execv takes them, found before fork:
// after it only async-signal-safe calls are allowed. False when there is
// no program to run.
struct ExecArgs {
  std::string program;
  std::vector<char*> args;
};

bool PrepareExec(const std::vector<std::string>& argv, bool searchPath, ExecArgs& out) {
  if (argv.empty() || argv[0].empty()) return false;
  out.program = searchPath ? find_on_path(argv[0]) : argv[0];
  if (out.program.empty()) return false;
  for (const std::string& a : argv) out.args.push_back(const_cast<char*>(a.c_str()));
  out.args.push_back(nullptr);
  return true;
}

// In the child: the exec, or its errno written to `report` and the end.
[[noreturn]] void ExecOrReport(const ExecArgs& exec, int report) {
  execv(exec.program.c_str(), exec.args.data());
  int err = errno;
  ssize_t ignored = write(report, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

// The errno the child reported, or 0 when the pipe closed without data (the
// exec succeeded); closes `report`.
int ReadExecReport(int report) {
  int err = 0;
  ssize_t got;
  while ((got = read(report, &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(report);
  return got == static_cast<ssize_t>(sizeof err) ? err : 0;
}

}  // namespace

int spawn_detached(const std::vector<std::string>& argv, bool searchPath, int* execErrno) {
  ExecArgs exec;
  if (!PrepareExec(argv, searchPath, exec)) return -1;

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -2;

  pid_t middle = fork();
  if (middle < 0) {
    close(report[0]);
    close(report[1]);
    return -2;
  }
  if (middle == 0) {
    // the middle process exits at once so the program is adopted by init
    // and never waits as a zombie of ours
    setsid();
    pid_t child = fork();
    if (child == 0) ExecOrReport(exec, report[1]);
    _exit(child < 0 ? 1 : 0);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    close(report[0]);
    return -2;
  }
  if (const int err = ReadExecReport(report[0])) {
    if (execErrno) *execErrno = err;
    return -3;
  }
  return 0;
}

int spawn_watched(const std::vector<std::string>& argv, bool searchPath, std::function<void(int status)> exited,
                  int* execErrno) {
  ExecArgs exec;
  if (!PrepareExec(argv, searchPath, exec)) return -1;

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -2;
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return -2;
  }
  if (child == 0) {
    // its own session: the terminal's signals to us do not reach it
    setsid();
    ExecOrReport(exec, report[1]);
  }
  close(report[1]);
  auto wait = [child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  };
  if (const int err = ReadExecReport(report[0])) {
    wait();
    if (execErrno) *execErrno = err;
    return -3;
  }
  // It may run as long as what it started (a file manager in the
  // foreground): the waiting thread is not joined.
  std::thread([wait, exited = std::move(exited)] {
    set_current_thread_name("spawn-watch");
    const int status = wait();
    if (exited) exited(status);
  }).detach();
  return 0;
}

}  // namespace platform
