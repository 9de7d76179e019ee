/*
 * Starts the Python image server as a child process whose standard input and output are pipes,
 * then reads its first output line to learn the two ports it chose. The destructor closes the
 * child's input so it exits by itself, waits for it, and reaps it. The constructor throws when a
 * pipe, the spawn or that first line fails.
 */
#include "ImageServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

// Declared so posix_spawn can hand this process's environment to the child.
extern char** environ;

ImageServerProcess::ImageServerProcess(const std::vector<std::string>& args) {
  int in[2];
  int out[2];
  // With O_CLOEXEC no pipe end reaches the child's program, except the two copied onto 0 and 1,
  // because dup2 clears close-on-exec on its copy.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   std::string(LUMORA_SOURCE_DIR) + "/tools/devserver/image_server.py",
                                   "--root",
                                   root_.path(),
                                   "--lifetime",
                                   "240",
                                   "--exit-on-stdin-eof",
                                   "--quiet"};
  // The caller's extra arguments come after the fixed ones.
  argv.insert(argv.end(), args.begin(), args.end());
  // The pointers point into argv's strings, so argv must stay unchanged until the spawn has run.
  std::vector<char*> cargv;
  for (std::string& a : argv) {
    cargv.push_back(a.data());
  }
  cargv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // posix_spawn does not search PATH, so cargv[0] has to be a full path. It returns an error
  // number rather than setting errno.
  int rc = posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // Once the child's ends are closed, the parent holds the only write end of the child's input and
  // the only read end of its output. A read then returns 0 once the child has exited.
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start the image server");
  }

  std::string line;
  // Reads until a newline arrives. Each wait is bounded at 20 seconds, so a silent server makes
  // the constructor throw instead of blocking.
  while (line.find('\n') == std::string::npos) {
    pollfd p{stdout_fd_, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) {
      throw std::runtime_error("the image server did not start");
    }
    char buf[256];
    ssize_t n = ::read(stdout_fd_, buf, sizeof buf);
    // A read of 0 means the child closed its output, that is, it exited.
    if (n <= 0) {
      throw std::runtime_error("the image server ended before it started");
    }
    line.append(buf, static_cast<size_t>(n));
  }
  unsigned image = 0;
  unsigned shot = 0;
  // For example, "image_server image=40001 shot=40002\n" gives the ports 40001 and 40002. Anything
  // after the first line is ignored.
  if (std::sscanf(line.c_str(), "image_server image=%u shot=%u", &image, &shot) != 2) {
    throw std::runtime_error("unexpected first line from the image server: " + line);
  }
  image_port_ = static_cast<uint16_t>(image);
  shot_port_ = static_cast<uint16_t>(shot);
}

ImageServerProcess::~ImageServerProcess() {
  if (stdin_fd_ >= 0) {
    ::close(stdin_fd_);  // the server stops when its input closes
  }
  // Checks 300 times at 10 ms intervals, about three seconds in all, before SIGKILL. The blocking
  // waitpid after the kill reaps the child, so no zombie is left.
  if (pid_ > 0) {
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 300 && done == 0; ++i) {
      done = ::waitpid(pid_, &status, WNOHANG);
      if (done == 0) {
        ::usleep(10000);
      }
    }
    if (done == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  // The output pipe is closed last, so the child does not find it closed while it is still
  // exiting.
  if (stdout_fd_ >= 0) {
    ::close(stdout_fd_);
  }
}
