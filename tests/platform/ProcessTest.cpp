/*
 * Runs real child processes through run_process and checks what comes back: the captured streams,
 * the exit status or signal, the exact environment and folder given, the path lookup, output caps,
 * start failures and resource limits. It also checks that nothing the program started outlives a
 * deadline, a cancel or the runner's death. The helpers build a /bin/sh invocation and read /proc
 * to tell whether a process still runs. The sandbox tests are skipped through the ProcessSandbox
 * fixture where bubblewrap cannot run.
 */
#include "platform/Process.h"

#include "platform/Log.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Runs the script with /bin/sh -c, with no PATH search, only PATH in the environment and a 60 s
// deadline. Tests change fields on the returned options.
ProcessOptions sh(const std::string& script) {
  ProcessOptions o;
  o.argv = {"/bin/sh", "-c", script};
  o.searchPath = false;
  o.environment = {"PATH=/usr/bin:/bin"};
  o.timeout = 60s;
  return o;
}

// An absent or unreadable file reads as an empty string, which process_gone takes to mean the
// process is gone.
std::string read_file(const std::string& path) {
  std::ifstream f(path);
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return s;
}

// Gone, or a zombie nobody reaped yet (it runs nothing any more).
bool process_gone(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && (stat[close + 2] == 'Z' || stat[close + 2] == 'X');
}

// Polls every 10 ms for up to 10 s, then checks once more so that a process ending right at the
// deadline still counts.
bool wait_gone(pid_t pid) {
  auto end = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < end) {
    if (process_gone(pid)) return true;
    poll(nullptr, 0, 10);
  }
  return process_gone(pid);
}

// Waits (bounded) until `path` holds a line and returns it.
std::string wait_for_line(const std::string& path) {
  auto end = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < end) {
    std::string s = read_file(path);
    if (!s.empty() && s.back() == '\n') return s;
    poll(nullptr, 0, 10);
  }
  return {};
}

}  // namespace

TEST(Process, CapturesBothStreamsAndTheExitStatus) {
  ProcessResult r = run_process(sh("printf 'to out'; printf 'to err' >&2; exit 3"));
  EXPECT_EQ(r.outcome, ProcessOutcome::Exited) << describe(r);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "to out");
  EXPECT_EQ(r.err, "to err");
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(describe(r), "exit 3");

  // The shell signals itself, so the run ends by SIGTERM rather than by an exit.
  ProcessResult killed = run_process(sh("kill -TERM $$"));
  EXPECT_EQ(killed.outcome, ProcessOutcome::Signalled) << describe(killed);
  EXPECT_EQ(killed.signal, SIGTERM);
}

TEST(Process, RunsWithExactlyTheGivenEnvironmentFolderAndNoInput) {
  TempDir dir("lumora-process");
  // This variable is set in the test's own environment just before the run and removed right
  // after. The child must not see it, because o.environment replaces the environment rather than
  // adding to it.
  setenv("LUMORA_PROCESS_SECRET", "leaked", 1);
  ProcessOptions o = sh("env | sort; pwd; cat; echo end");
  o.environment = {"PATH=/usr/bin:/bin", "ONLY=this"};
  o.workingDir = dir.str();
  ProcessResult r = run_process(o);
  unsetenv("LUMORA_PROCESS_SECRET");
  ASSERT_TRUE(r.ok()) << describe(r) << r.err;
  EXPECT_EQ(r.out.find("LUMORA_PROCESS_SECRET"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ONLY=this\n"), std::string::npos) << r.out;
  // cat read end of file at once from /dev/null instead of waiting on us
  EXPECT_NE(r.out.find(dir.str() + "\nend\n"), std::string::npos) << r.out;
}

TEST(Process, LooksTheProgramUpOnThePathItWillHave) {
  TempDir dir("lumora-process");
  {
    std::ofstream script(dir.str() + "/lumora-hello");
    script << "#!/bin/sh\necho hello from $0\n";
  }
  chmod((dir.str() + "/lumora-hello").c_str(), 0755);
  ProcessOptions o;
  // A bare name is looked up on the PATH from o.environment. The first entry does not exist, so
  // the script is found in the second, and $0 shows the full path it ran from.
  o.argv = {"lumora-hello"};
  o.environment = {"PATH=/nonexistent:" + dir.str()};
  ProcessResult r = run_process(o);
  ASSERT_TRUE(r.ok()) << describe(r);
  EXPECT_EQ(r.out, "hello from " + dir.str() + "/lumora-hello\n");
}

TEST(Process, KeepsOutputUpToTheCapWithoutBlockingTheProgram) {
  // far more than a pipe holds: a program blocked on a full pipe would
  // never exit and the run would end at the deadline instead
  ProcessOptions o = sh("head -c 3000000 /dev/zero; echo done >&2");
  o.outputCap = 1000;
  ProcessResult r = run_process(o);
  ASSERT_TRUE(r.ok()) << describe(r);
  // The cap keeps the first 1000 bytes and flags the cut. Stderr, far under the cap, comes back
  // whole.
  EXPECT_EQ(r.out.size(), 1000u);
  EXPECT_TRUE(r.outTruncated);
  EXPECT_EQ(r.err, "done\n");
  EXPECT_FALSE(r.errTruncated);
}

TEST(Process, StartFailuresSayWhy) {
  struct Case {
    const char* name;
    ProcessOptions options;
    const char* reason;
  };
  ProcessOptions missing;
  missing.argv = {"lumora-no-such-program"};
  ProcessOptions badPath;
  badPath.argv = {"/nonexistent/program"};
  badPath.searchPath = false;
  ProcessOptions badDir = sh("true");
  badDir.workingDir = "/nonexistent-folder";
  ProcessOptions empty;
  // Each case must end as StartFailed, with describe() naming the cause.
  for (const Case& c : {Case{"not on PATH", missing, "not found"}, Case{"bad path", badPath, "exec"},
                        Case{"bad folder", badDir, "working folder"}, Case{"empty", empty, "no program"}}) {
    ProcessResult r = run_process(c.options);
    EXPECT_EQ(r.outcome, ProcessOutcome::StartFailed) << c.name;
    EXPECT_NE(describe(r).find(c.reason), std::string::npos) << c.name << ": " << describe(r);
  }
}

TEST(Process, LimitsApplyToTheProgram) {
  TempDir dir("lumora-process");
  struct Case {
    const char* name;
    std::string script;
    ProcessLimits limits;
    int signal;
  };
  ProcessLimits file;
  file.fileSize = 4096;
  ProcessLimits cpu;
  cpu.cpuSeconds = 1;
  // A 4096-byte file-size limit stops a 100000-byte write with SIGXFSZ. A one-second CPU limit
  // stops the busy loop with SIGXCPU.
  const Case cases[] = {
      {"file size", "exec head -c 100000 /dev/zero > '" + dir.str() + "/big'", file, SIGXFSZ},
      {"cpu time", "while :; do :; done", cpu, SIGXCPU},
  };
  for (const Case& c : cases) {
    ProcessOptions o = sh(c.script);
    o.limits = c.limits;
    ProcessResult r = run_process(o);
    EXPECT_EQ(r.outcome, ProcessOutcome::Signalled) << c.name << ": " << describe(r);
    EXPECT_EQ(r.signal, c.signal) << c.name;
  }

  ProcessOptions memory;
  memory.argv = {"python3", "-c", "b = bytearray(512 * 1024 * 1024)"};
  memory.environment = {"PATH=/usr/bin:/bin"};
  // A 512 MiB allocation under a 256 MiB address-space limit fails inside Python, which exits
  // non-zero with MemoryError instead of being killed.
  memory.limits.addressSpace = 256ull * 1024 * 1024;
  memory.timeout = 60s;
  ProcessResult big = run_process(memory);
  EXPECT_EQ(big.outcome, ProcessOutcome::Exited) << describe(big);
  EXPECT_NE(big.exitCode, 0);
  EXPECT_NE(big.err.find("MemoryError"), std::string::npos) << big.err;

  // No limits are set here, yet the child still runs with core dumps off, so ulimit -c prints 0.
  ProcessResult core = run_process(sh("ulimit -c"));
  EXPECT_EQ(core.out, "0\n");
}

// The program forks a grandchild, writes its id and sleeps; the run must end
// with both gone, whether the deadline or the cancel flag ends it.
TEST(Process, DeadlineAndCancelKillTheWholeGroup) {
  // Both endings run the same script. The shell prints its own id, starts a background sleep,
  // records that sleep's id through a temporary file and mv, then sleeps itself.
  for (ProcessOutcome how : {ProcessOutcome::TimedOut, ProcessOutcome::Cancelled}) {
    TempDir dir("lumora-process");
    const std::string pidFile = dir.str() + "/grandchild";
    // (its own id first: the cancel comes as soon as the grandchild's is
    // there)
    ProcessOptions o = sh("echo $$; sleep 120 & echo $! > '" + pidFile + ".tmp'; mv '" + pidFile + ".tmp' '" + pidFile +
                          "'; sleep 120");
    std::atomic<bool> cancel{false};
    std::thread canceller;
    if (how == ProcessOutcome::TimedOut) {
      // Either ending must come well before the 90 s bound checked below, far short of the 120 s
      // sleeps.
      o.timeout = 1500ms;
    } else {
      o.timeout = 100s;
      o.cancel = &cancel;
      // The cancel is set only once the grandchild's id is on disk, so the check below always has
      // an id to test.
      canceller = std::thread([&] {
        wait_for_line(pidFile);
        cancel = true;
      });
    }
    auto start = std::chrono::steady_clock::now();
    ProcessResult r = run_process(o);
    auto took = std::chrono::steady_clock::now() - start;
    if (canceller.joinable()) canceller.join();

    const char* name = how == ProcessOutcome::TimedOut ? "deadline" : "cancel";
    EXPECT_EQ(r.outcome, how) << name << ": " << describe(r);
    EXPECT_LT(took, 90s) << name;
    std::string grandchild = read_file(pidFile);
    ASSERT_FALSE(grandchild.empty()) << name << ": the program never forked";
    EXPECT_TRUE(wait_gone(std::atoi(grandchild.c_str()))) << name << ": grandchild left running";
    ASSERT_FALSE(r.out.empty()) << name;
    // atoi reads the shell's id from the first line of the captured output and stops at the
    // newline.
    EXPECT_TRUE(wait_gone(std::atoi(r.out.c_str()))) << name << ": program left running";
  }
}

TEST(Process, WhatTheProgramLeftRunningDiesWithIt) {
  TempDir dir("lumora-process");
  const std::string pidFile = dir.str() + "/grandchild";
  // the background sleep keeps stdout open too: the run must not wait for it
  ProcessResult r = run_process(sh("sleep 120 & echo $! > '" + pidFile + "'; exit 0"));
  EXPECT_TRUE(r.ok()) << describe(r);
  std::string grandchild = read_file(pidFile);
  ASSERT_FALSE(grandchild.empty());
  EXPECT_TRUE(wait_gone(std::atoi(grandchild.c_str())));
}

// A runner that dies (a crash) takes its program with it.
TEST(Process, ProgramDiesWithTheRunner) {
  TempDir dir("lumora-process");
  const std::string pidFile = dir.str() + "/program";
  // A forked child acts as the runner. The parent kills it with SIGKILL once the program has
  // written its id, then reaps it.
  pid_t runner = fork();
  ASSERT_GE(runner, 0);
  if (runner == 0) {
    run_process(sh("echo $$ > '" + pidFile + ".tmp'; mv '" + pidFile + ".tmp' '" + pidFile + "'; exec sleep 120"));
    // _exit ends the child without running the exit handlers or stdio flushing it inherited from
    // the test process.
    _exit(0);
  }
  std::string program = wait_for_line(pidFile);
  kill(runner, SIGKILL);
  int status;
  waitpid(runner, &status, 0);
  ASSERT_FALSE(program.empty()) << "the program never started";
  EXPECT_TRUE(wait_gone(std::atoi(program.c_str()))) << "the program outlived its runner";
}

// Where bubblewrap cannot make its namespaces, the program still runs,
// unsandboxed, and the log says why.
TEST(Process, SandboxThatCannotRunIsLoggedAndLeftOut) {
  TempDir dir("lumora-process");
  const std::string fake = dir.str() + "/bwrap";
  {
    std::ofstream s(fake);
    s << "#!/bin/sh\necho 'bwrap: No permissions to create new namespace' >&2\nexit 1\n";
  }
  chmod(fake.c_str(), 0755);
  std::vector<std::string> logged;
  // The log sink and the fake bwrap are set for this run only. Both are put back straight after
  // the run, before any ASSERT could end the test with them still set.
  set_log_sink([&](LogLevel, const std::string& text) { logged.push_back(text); });
  set_sandbox_program(fake);
  ProcessOptions o = sh("echo ran");
  o.sandbox = true;
  ProcessResult r = run_process(o);
  set_sandbox_program("");
  set_log_sink({});
  EXPECT_TRUE(r.ok()) << describe(r);
  EXPECT_FALSE(r.sandboxed);
  EXPECT_EQ(r.out, "ran\n");
  // Exactly one log line is expected, carrying the fake bwrap's own error text.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("No permissions to create new namespace"), std::string::npos) << logged[0];
}

class ProcessSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sandbox_available()) GTEST_SKIP() << "bubblewrap cannot run here";
  }
};

TEST_F(ProcessSandbox, CannotReachALoopbackListener) {
  // A listener on a kernel-chosen loopback port, which the probe tries to reach from outside the
  // sandbox and then from inside it.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string port = std::to_string(ntohs(addr.sin_port));

  // the same probe outside the sandbox connects, so a failure inside is the sandbox's doing
  for (bool sandboxed : {false, true}) {
    ProcessOptions o;
    // The probe allows the connect 5 s, exits 3 on an error and exits 0 on success.
    o.argv = {"python3", "-c",
              "import socket,sys\ns=socket.socket()\ns.settimeout(5)\n"
              "try:\n s.connect(('127.0.0.1'," +
                  port + "))\nexcept OSError as e:\n print(e); sys.exit(3)\n"};
    o.environment = {"PATH=/usr/bin:/bin"};
    o.timeout = 60s;
    o.sandbox = sandboxed;
    ProcessResult r = run_process(o);
    EXPECT_EQ(r.sandboxed, sandboxed);
    ASSERT_EQ(r.outcome, ProcessOutcome::Exited) << describe(r) << r.err;
    EXPECT_EQ(r.exitCode, sandboxed ? 3 : 0) << (sandboxed ? "inside" : "outside") << ": " << r.out << r.err;
    pollfd p{listener, POLLIN, 0};
    // A zero-time poll shows whether a connection is waiting. If one is, it is accepted and
    // closed, so the next pass starts with none pending.
    bool pending = poll(&p, 1, 0) == 1;
    EXPECT_EQ(pending, !sandboxed);
    if (pending) close(accept(listener, nullptr, nullptr));
  }
  close(listener);
}

// Processes running with `token` in their command line (zombies count as gone).
int running_with(const std::string& token) {
  int n = 0;
  // Scans only the numeric /proc entries. cmdline separates arguments with NUL bytes, which become
  // spaces before the search.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = read_file(entry.path() / "cmdline");
    for (char& c : cmdline)
      if (c == '\0') c = ' ';
    if (cmdline.find(token) != std::string::npos && !process_gone(std::atoi(name.c_str()))) ++n;
  }
  return n;
}

TEST_F(ProcessSandbox, DeadlineEndsEverythingInside) {
  TempDir dir("lumora-process");
  // the odd fraction marks our sleeps among every process on the machine
  const std::string token = "0." + std::to_string(getpid()) + "7";
  ProcessOptions o = sh("sleep 100 " + token + " & echo started > '" + dir.str() + "/started'; sleep 100 " + token);
  o.sandbox = true;
  o.writableDir = dir.str();
  o.timeout = 3s;
  ProcessResult r = run_process(o);
  EXPECT_TRUE(r.sandboxed);
  EXPECT_EQ(r.outcome, ProcessOutcome::TimedOut) << describe(r) << r.err;
  EXPECT_EQ(read_file(dir.str() + "/started"), "started\n") << "the program never ran";
  auto end = std::chrono::steady_clock::now() + 10s;
  while (running_with(token) > 0 && std::chrono::steady_clock::now() < end) poll(nullptr, 0, 20);
  EXPECT_EQ(running_with(token), 0);
}

TEST_F(ProcessSandbox, OnlyTheChosenFolderIsWritable) {
  TempDir dir("lumora-process");
  ProcessOptions o =
      sh("echo kept > out.txt && ls /usr > /dev/null && "
         "if touch /usr/lumora-probe 2>/dev/null; then echo usr-writable; fi; "
         "if touch /etc/lumora-probe 2>/dev/null; then echo etc-writable; fi; "
         "grep CapEff /proc/self/status; echo checked");
  o.sandbox = true;
  o.writableDir = dir.str();
  o.workingDir = dir.str();
  ProcessResult r = run_process(o);
  EXPECT_TRUE(r.sandboxed);
  ASSERT_TRUE(r.ok()) << describe(r) << r.err;
  // no capability either, even when the tests run as root
  EXPECT_EQ(r.out, "CapEff:\t0000000000000000\nchecked\n");
  EXPECT_EQ(read_file(dir.str() + "/out.txt"), "kept\n");
  struct stat st;
  // The /usr probe file must not exist afterwards either.
  EXPECT_NE(stat("/usr/lumora-probe", &st), 0);
}
