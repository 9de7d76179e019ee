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

int spawn_detached(const std::vector<std::string>& argv, bool searchPath, int* execErrno) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::string program = searchPath ? find_on_path(argv[0]) : argv[0];
  if (program.empty()) return -1;

  // everything the children need is built before fork: after it only
  // async-signal-safe calls are allowed
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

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
    if (child == 0) {
      execv(program.c_str(), args.data());
      int err = errno;
      ssize_t ignored = write(report[1], &err, sizeof err);
      (void)ignored;
      _exit(127);
    }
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
  // the report pipe closes without data when the exec succeeded
  int err = 0;
  ssize_t got;
  while ((got = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof err)) {
    if (execErrno) *execErrno = err;
    return -3;
  }
  return 0;
}

int spawn_watched(const std::vector<std::string>& argv, bool searchPath, std::function<void(int status)> exited,
                  int* execErrno) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::string program = searchPath ? find_on_path(argv[0]) : argv[0];
  if (program.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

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
    execv(program.c_str(), args.data());
    int err = errno;
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int err = 0;
  ssize_t got;
  while ((got = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  auto wait = [child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  };
  if (got == static_cast<ssize_t>(sizeof err)) {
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
