/*
 * Builds the relay's command line (python3, the script, a 300-second cap, an optional log path,
 * then the caller's extra arguments) and spawns it with its standard output sent into a pipe. The
 * constructor then reads that pipe for up to 20 seconds and parses the two ports from it. Ok() is
 * true only when both ports were parsed; a failed pipe or spawn leaves pid_ at -1 and both ports
 * at 0. Stop(), also run by the destructor, sends SIGTERM and reaps the child, and does nothing
 * once pid_ is -1.
 */
#pragma once
// Starts tools/devserver/media_relay.py on loopback for one test and stops it
// again; the relay's ports come from the first line it prints.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

class MediaRelayProcess {
 public:
  // extraArgs: fault options such as "--drop-rate", "0.1".
  explicit MediaRelayProcess(const std::vector<std::string>& extraArgs = {}, const std::string& logPath = "") {
    std::vector<std::string> args = {
        "/usr/bin/python3", std::string(LUMORA_SOURCE_DIR) + "/tools/devserver/media_relay.py", "--max-seconds", "300"};
    if (!logPath.empty()) {
      args.push_back("--log");
      args.push_back(logPath);
    }
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's descriptor 1 becomes the pipe's write end, and the child closes its copy of the
    // read end.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent drops its write end so that the relay's exit gives end of file; otherwise reading
    // would wait out the full 20-second deadline.
    close(out[1]);
    if (rc != 0) {
      pid_ = -1;
      close(out[0]);
      return;
    }
    ReadPorts(out[0]);
    close(out[0]);
  }

  ~MediaRelayProcess() { Stop(); }

  void Stop() {
    // This guard keeps kill from running with -1, or with 0, which would signal this process
    // group.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  bool Ok() const { return videoPort_ != 0 && audioPort_ != 0; }
  uint16_t VideoPort() const { return videoPort_; }
  uint16_t AudioPort() const { return audioPort_; }

 private:
  void ReadPorts(int fd) {
    std::string line;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      // The 200 ms poll lets the deadline be rechecked; a timeout or a poll error just loops
      // again.
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[256];
      ssize_t n = read(fd, buf, sizeof buf);
      // End of file (the relay exited) or a read error stops reading, and whatever was gathered is
      // still parsed.
      if (n <= 0) break;
      line.append(buf, size_t(n));
    }
    unsigned v = 0, a = 0;
    // For example "media_relay video=40001 audio=40002" sets the ports to 40001 and 40002; if
    // either number is missing, both stay 0.
    if (std::sscanf(line.c_str(), "media_relay video=%u audio=%u", &v, &a) == 2) {
      videoPort_ = uint16_t(v);
      audioPort_ = uint16_t(a);
    }
  }

  pid_t pid_ = -1;
  uint16_t videoPort_ = 0;
  uint16_t audioPort_ = 0;
};
