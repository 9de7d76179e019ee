#include "platform/Process.h"

#include "platform/Log.h"
#include "platform/Spawn.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// What the child writes back when it could not reach exec.
struct StartReport {
  int stage;  // one of the Stage values
  int err;    // errno
};

enum Stage { StageSession = 1, StageStdin, StageDup, StageChdir, StageLimit, StageExec };

const char* stage_name(int stage) {
  switch (stage) {
    case StageSession:
      return "new session";
    case StageStdin:
      return "opening /dev/null";
    case StageDup:
      return "redirecting output";
    case StageChdir:
      return "changing to the working folder";
    case StageLimit:
      return "setting limits";
    case StageExec:
      return "exec";
  }
  return "start";
}

void close_fd(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// Everything the child needs, built before fork: after it only
// async-signal-safe calls are allowed.
struct Launch {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string workingDir;
  ProcessLimits limits;
  std::vector<char*> argp;
  std::vector<char*> envp;

  void seal() {
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

[[noreturn]] void child_fail(int reportFd, int stage) {
  StartReport r{stage, errno};
  ssize_t ignored = write(reportFd, &r, sizeof r);
  (void)ignored;
  _exit(127);
}

bool set_limit(int resource, std::uint64_t value, std::uint64_t hardExtra = 0) {
  struct rlimit lim;
  lim.rlim_cur = static_cast<rlim_t>(value);
  lim.rlim_max = static_cast<rlim_t>(value + hardExtra);
  return setrlimit(resource, &lim) == 0;
}

[[noreturn]] void run_child(const Launch& l, pid_t parent, int outFd, int errFd, int reportFd) {
  // A session of its own: its own process group to kill whole, and no
  // controlling terminal it could read from or push input into.
  if (setsid() < 0) child_fail(reportFd, StageSession);
  // Dies with the thread that waits for it, should we crash meanwhile.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);

  // Signals we ignore or block must not be ignored or blocked in it.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) {
    if (s != SIGKILL && s != SIGSTOP) sigaction(s, &dfl, nullptr);
  }

  int nul = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nul < 0) child_fail(reportFd, StageStdin);
  if (dup2(nul, 0) < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0) child_fail(reportFd, StageDup);
    // Descriptors other threads opened without O_CLOEXEC stay ours.
#ifdef CLOSE_RANGE_CLOEXEC
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
#endif

  if (!l.workingDir.empty() && chdir(l.workingDir.c_str()) != 0) child_fail(reportFd, StageChdir);

  if (!set_limit(RLIMIT_CORE, 0)) child_fail(reportFd, StageLimit);
  // a second between the soft and the hard limit: the program is told
  // (SIGXCPU) before it is killed
  if (l.limits.cpuSeconds && !set_limit(RLIMIT_CPU, l.limits.cpuSeconds, 1)) child_fail(reportFd, StageLimit);
  if (l.limits.addressSpace && !set_limit(RLIMIT_AS, l.limits.addressSpace)) child_fail(reportFd, StageLimit);
  if (l.limits.fileSize && !set_limit(RLIMIT_FSIZE, l.limits.fileSize)) child_fail(reportFd, StageLimit);

  execve(l.program.c_str(), l.argp.data(), l.envp.data());
  child_fail(reportFd, StageExec);
}

// argv[0] on the PATH the program will have (ours when its environment has
// none), so the program found is the one its own environment would run.
std::string look_up(const std::string& name, const std::vector<std::string>& env) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
  const std::string* path = nullptr;
  for (const std::string& e : env) {
    if (e.compare(0, 5, "PATH=") == 0) path = &e;
  }
  if (!path) return find_on_path(name);
  std::string dirs = path->substr(5);
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    // an empty entry would mean our own working folder: never search it
    if (!dir.empty() && dir[0] == '/') {
      std::string candidate = dir + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

bool is_under(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || path[folder.size()] == '/' || folder.back() == '/';
}

// The bubblewrap command line in front of the program.
std::vector<std::string> sandbox_prefix(const std::string& bwrap, const ProcessOptions& o) {
  // Started by root, the program would keep every capability inside and
  // could undo the read-only mounts: it gets none.
  std::vector<std::string> a{bwrap,  "--unshare-all", "--die-with-parent", "--cap-drop", "ALL", "--ro-bind",
                             "/usr", "/usr"};
  // merged-/usr systems link these; older ones have real folders
  for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
    struct stat st;
    if (lstat(top, &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = readlink(top, target, sizeof target - 1);
      if (n <= 0) continue;
      a.insert(a.end(), {"--symlink", std::string(target, static_cast<std::size_t>(n)), top});
    } else if (S_ISDIR(st.st_mode)) {
      a.insert(a.end(), {"--ro-bind", top, top});
    }
  }
  a.insert(a.end(), {"--ro-bind", "/etc", "/etc", "--ro-bind-try", "/var/cache/fontconfig", "/var/cache/fontconfig",
                     "--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp"});
  if (!o.writableDir.empty()) a.insert(a.end(), {"--bind", o.writableDir, o.writableDir});
  if (!o.workingDir.empty()) {
    if (!is_under(o.workingDir, o.writableDir)) a.insert(a.end(), {"--ro-bind-try", o.workingDir, o.workingDir});
    a.insert(a.end(), {"--chdir", o.workingDir});
  }
  a.push_back("--");
  return a;
}

struct Capture {
  int fd = -1;
  std::string* text = nullptr;
  bool* truncated = nullptr;
  std::size_t cap = 0;

  // False at end of file.
  bool read_some() {
    char buf[16384];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        std::size_t room = cap > text->size() ? cap - text->size() : 0;
        std::size_t keep = std::min(room, static_cast<std::size_t>(n));
        text->append(buf, keep);
        if (keep < static_cast<std::size_t>(n)) *truncated = true;
        continue;
      }
      if (n == 0) return false;
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
  }
};

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// The child's status without reaping it: while it is an unreaped zombie its
// id (and so its process group id) cannot be handed to anyone else, so the
// group kill that follows can only reach what it left behind.
bool peek_exit(pid_t pid, siginfo_t& info) {
  std::memset(&info, 0, sizeof info);
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return false;
  }
  return info.si_pid == pid;
}

void kill_group(pid_t pid) {
  kill(-pid, SIGKILL);
  // before setsid ran, the group did not exist yet
  kill(pid, SIGKILL);
}

void reap(pid_t pid) {
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::mutex g_sandboxLock;
bool g_sandboxProbed = false;  // g_sandboxLock
bool g_sandboxWorks = false;   // g_sandboxLock
std::string g_bwrap;           // g_sandboxLock; empty: "bwrap" on PATH

}  // namespace

std::vector<std::string> inherit_environment(const std::vector<std::string>& names) {
  std::vector<std::string> env;
  for (const std::string& n : names) {
    if (const char* v = std::getenv(n.c_str())) env.push_back(n + "=" + v);
  }
  return env;
}

bool sandbox_available() {
  std::string bwrap;
  {
    std::lock_guard<std::mutex> hold(g_sandboxLock);
    if (g_sandboxProbed) return g_sandboxWorks;
    bwrap = g_bwrap.empty() ? find_on_path("bwrap") : g_bwrap;
  }
  bool works = false;
  if (bwrap.empty()) {
    log_line(LogLevel::Warning, "bubblewrap (bwrap) is not installed: helper programs run without a sandbox");
  } else {
    ProcessOptions probe;
    probe.argv = {bwrap, "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "--", "/bin/true"};
    probe.searchPath = false;
    probe.timeout = std::chrono::seconds(20);
    ProcessResult r = run_process(probe);
    works = r.ok();
    if (!works) {
      std::string why = r.err.empty() ? describe(r) : r.err;
      while (!why.empty() && why.back() == '\n') why.pop_back();
      log_line(LogLevel::Warning, "bubblewrap cannot run here (" + why + "): helper programs run without a sandbox");
    }
  }
  std::lock_guard<std::mutex> hold(g_sandboxLock);
  if (!g_sandboxProbed) {
    g_sandboxProbed = true;
    g_sandboxWorks = works;
    g_bwrap = bwrap;
  }
  return g_sandboxWorks;
}

void set_sandbox_program(const std::string& path) {
  std::lock_guard<std::mutex> hold(g_sandboxLock);
  g_bwrap = path;
  g_sandboxProbed = false;
  g_sandboxWorks = false;
}

ProcessResult run_process(const ProcessOptions& o) {
  ProcessResult result;
  if (o.argv.empty() || o.argv[0].empty()) {
    result.error = "no program given";
    return result;
  }
  Launch l;
  l.program = o.searchPath ? look_up(o.argv[0], o.environment) : o.argv[0];
  if (l.program.empty()) {
    result.error = "\"" + o.argv[0] + "\" not found";
    return result;
  }
  l.args = o.argv;
  l.args[0] = l.program;
  if (o.sandbox && sandbox_available()) {
    std::string bwrap;
    {
      std::lock_guard<std::mutex> hold(g_sandboxLock);
      bwrap = g_bwrap;
    }
    std::vector<std::string> prefix = sandbox_prefix(bwrap, o);
    l.args.insert(l.args.begin(), prefix.begin(), prefix.end());
    l.program = bwrap;
    result.sandboxed = true;
  }
  l.env = o.environment;
  l.workingDir = o.workingDir;
  l.limits = o.limits;
  l.seal();

  int outPipe[2], errPipe[2], report[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    result.error = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    result.error = std::string("pipe: ") + std::strerror(errno);
    close(outPipe[0]);
    close(outPipe[1]);
    return result;
  }
  if (pipe2(report, O_CLOEXEC) != 0) {
    result.error = std::string("pipe: ") + std::strerror(errno);
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    return result;
  }

  const Clock::time_point start = Clock::now();
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) run_child(l, parent, outPipe[1], errPipe[1], report[1]);
  int forkErr = errno;
  close(outPipe[1]);
  close(errPipe[1]);
  close(report[1]);
  if (pid < 0) {
    for (int fd : {outPipe[0], errPipe[0], report[0]}) close(fd);
    result.error = std::string("fork: ") + std::strerror(forkErr);
    return result;
  }

  // The report pipe closes without data once exec succeeded.
  StartReport rep{};
  ssize_t got;
  while ((got = read(report[0], &rep, sizeof rep)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof rep)) {
    reap(pid);
    close(outPipe[0]);
    close(errPipe[0]);
    result.error = std::string(stage_name(rep.stage)) + ": " + std::strerror(rep.err);
    return result;
  }

  Capture caps[2] = {{outPipe[0], &result.out, &result.outTruncated, o.outputCap},
                     {errPipe[0], &result.err, &result.errTruncated, o.outputCap}};
  for (Capture& c : caps) fcntl(c.fd, F_SETFL, fcntl(c.fd, F_GETFL) | O_NONBLOCK);
  int pidfd = open_pidfd(pid);
  if (pidfd >= 0) fcntl(pidfd, F_SETFD, FD_CLOEXEC);

  const bool hasDeadline = o.timeout.count() > 0;
  const Clock::time_point deadline = start + o.timeout;
  ProcessOutcome killedFor = ProcessOutcome::Exited;
  bool exited = false;
  siginfo_t info{};

  while (!exited) {
    if (killedFor == ProcessOutcome::Exited) {
      if (o.cancel && o.cancel->load()) {
        killedFor = ProcessOutcome::Cancelled;
        kill_group(pid);
      } else if (hasDeadline && Clock::now() >= deadline) {
        killedFor = ProcessOutcome::TimedOut;
        kill_group(pid);
      }
    }
    int waitMs = -1;
    if (pidfd < 0 || o.cancel || killedFor != ProcessOutcome::Exited) waitMs = 20;
    if (hasDeadline && killedFor == ProcessOutcome::Exited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count() + 1;
      left = std::max<long long>(left, 0);
      waitMs = waitMs < 0 ? static_cast<int>(std::min<long long>(left, 1000 * 60))
                          : std::min(waitMs, static_cast<int>(left));
    }
    pollfd fds[3];
    int n = 0;
    for (Capture& c : caps) {
      if (c.fd >= 0) fds[n++] = {c.fd, POLLIN, 0};
    }
    if (pidfd >= 0) fds[n++] = {pidfd, POLLIN, 0};
    if (n > 0) {
      poll(fds, static_cast<nfds_t>(n), waitMs);
    } else if (waitMs != 0) {
      // output closed and no pidfd: look again shortly
      struct timespec ts {
        0, 20 * 1000 * 1000
      };
      nanosleep(&ts, nullptr);
    }
    for (Capture& c : caps) {
      if (c.fd >= 0 && !c.read_some()) close_fd(c.fd);
    }
    exited = peek_exit(pid, info);
  }

  // Whatever it left running in its group goes with it.
  kill_group(pid);
  // Drain what is still in the pipes. Only a process that left our group
  // on purpose could hold them open now; it gets a short grace, not a wait.
  const Clock::time_point drainEnd = Clock::now() + std::chrono::seconds(2);
  while ((caps[0].fd >= 0 || caps[1].fd >= 0) && Clock::now() < drainEnd) {
    pollfd fds[2];
    int n = 0;
    for (Capture& c : caps) {
      if (c.fd >= 0) fds[n++] = {c.fd, POLLIN, 0};
    }
    poll(fds, static_cast<nfds_t>(n), 50);
    for (Capture& c : caps) {
      if (c.fd >= 0 && !c.read_some()) close_fd(c.fd);
    }
  }
  for (Capture& c : caps) close_fd(c.fd);
  if (pidfd >= 0) close(pidfd);
  reap(pid);

  if (killedFor != ProcessOutcome::Exited) {
    result.outcome = killedFor;
  } else if (info.si_code == CLD_EXITED) {
    result.outcome = ProcessOutcome::Exited;
    result.exitCode = info.si_status;
  } else {
    result.outcome = ProcessOutcome::Signalled;
    result.signal = info.si_status;
  }
  return result;
}

std::string describe(const ProcessResult& r) {
  switch (r.outcome) {
    case ProcessOutcome::Exited:
      return "exit " + std::to_string(r.exitCode);
    case ProcessOutcome::Signalled:
      return "signal " + std::to_string(r.signal);
    case ProcessOutcome::TimedOut:
      return "timed out";
    case ProcessOutcome::Cancelled:
      return "cancelled";
    case ProcessOutcome::StartFailed:
      return "could not start: " + r.error;
  }
  return "?";
}

}  // namespace platform
