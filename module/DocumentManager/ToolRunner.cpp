#include "module/DocumentManager/ToolRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace DocumentManager {
namespace {

// A page of a hostile PDF must not take the machine with it.
constexpr rlim_t kMemoryLimit = 2048ull << 20;
constexpr rlim_t kCpuSeconds = 120;

void CloseFd(int& fd)
{
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::string FindTool(const std::string& name)
{
  for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    const std::string path = std::string(folder) + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

ToolResult RunTool(const std::vector<std::string>& argv, std::chrono::milliseconds deadline,
                   const std::atomic<bool>* cancel)
{
  ToolResult result;
  if (argv.empty()) return result;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  char path[] = "PATH=/usr/bin:/bin";
  char lang[] = "LC_ALL=C";
  char* env[] = {path, lang, nullptr};

  int out[2] = {-1, -1}, err[2] = {-1, -1}, status[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
      ::pipe2(status, O_CLOEXEC) != 0) {
    for (int* p : {out, err, status}) {
      CloseFd(p[0]);
      CloseFd(p[1]);
    }
    return result;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    ::setpgid(0, 0);
    const int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    struct rlimit memory = {kMemoryLimit, kMemoryLimit};
    struct rlimit cpu = {kCpuSeconds, kCpuSeconds};
    struct rlimit core = {0, 0};
    ::setrlimit(RLIMIT_AS, &memory);
    ::setrlimit(RLIMIT_CPU, &cpu);
    ::setrlimit(RLIMIT_CORE, &core);
    ::execve(args[0], args.data(), env);
    const int e = errno;
    (void)!::write(status[1], &e, sizeof e);
    ::_exit(127);
  }
  CloseFd(out[1]);
  CloseFd(err[1]);
  CloseFd(status[1]);
  if (pid < 0) {
    CloseFd(out[0]);
    CloseFd(err[0]);
    CloseFd(status[0]);
    return result;
  }
  ::setpgid(pid, pid);  // either side may win the race; both ask for the same

  int execErrno = 0;
  const bool execFailed = ::read(status[0], &execErrno, sizeof execErrno) == sizeof execErrno;
  CloseFd(status[0]);
  result.started = !execFailed;

  const auto end = std::chrono::steady_clock::now() + deadline;
  char buffer[65536];
  while (out[0] >= 0 || err[0] >= 0) {
    if ((cancel && cancel->load()) || std::chrono::steady_clock::now() >= end) {
      result.timedOut = true;
      break;
    }
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    const int n = ::poll(fds, 2, 50);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        CloseFd(i == 0 ? out[0] : err[0]);
        continue;
      }
      std::string& sink = i == 0 ? result.output : result.error;
      if (sink.size() < kToolOutputMax)
        sink.append(buffer, std::min<size_t>(static_cast<size_t>(got), kToolOutputMax - sink.size()));
    }
  }
  CloseFd(out[0]);
  CloseFd(err[0]);
  // Both pipes closed: the program is ending. Wait for it within what is
  // left of the deadline, then kill its whole group (a helper may have
  // started helpers of its own) while the group still has its leader.
  int wstatus = 0;
  bool reaped = false;
  while (!result.timedOut) {
    const pid_t r = ::waitpid(pid, &wstatus, WNOHANG);
    if (r == pid) {
      reaped = true;
      break;
    }
    if (r < 0 && errno != EINTR) break;
    if ((cancel && cancel->load()) || std::chrono::steady_clock::now() >= end) {
      result.timedOut = true;
      break;
    }
    ::poll(nullptr, 0, 5);
  }
  if (!reaped) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
  }
  if (!result.timedOut && WIFEXITED(wstatus)) result.exitCode = WEXITSTATUS(wstatus);
  return result;
}

}  // namespace DocumentManager
