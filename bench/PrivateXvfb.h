/*
 * Starts Xvfb as a child process, reads back the display number it picks, and points DISPLAY at it
 * for the object's lifetime. The destructor puts DISPLAY back and ends the server with SIGTERM,
 * and Ok() tells whether the number ever arrived.
 */
#pragma once
// A private Xvfb for a benchmark: on a display number it chooses itself, on
// no network port, stopped with the object. DISPLAY names it meanwhile.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/TempDir.h"

extern char** environ;

class PrivateXvfb {
 public:
  explicit PrivateXvfb(const std::string& screen = "1280x800x24") {
    // With "-displayfd 1", Xvfb writes its chosen display number to stdout, which the spawn
    // actions redirect into this file.
    const std::string number = (dir_.path() / "display").string();
    std::string argv0 = "/usr/bin/Xvfb", a1 = "-displayfd", a2 = "1", a3 = "-screen", a4 = "0", a5 = screen,
                a6 = "-nolisten", a7 = "tcp", a8 = "-noreset";
    char* argv[] = {argv0.data(), a1.data(), a2.data(), a3.data(), a4.data(),
                    a5.data(),    a6.data(), a7.data(), a8.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, number.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (pid_ <= 0) return;
    std::string text;
    // Rereads the file every 20 ms, up to 1500 times (about 30 s), until a full line appears;
    // without one, Ok() stays false.
    for (int i = 0; i < 1500 && text.find('\n') == std::string::npos; ++i) {
      poll(nullptr, 0, 20);
      std::ifstream in(number);
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (text.find('\n') == std::string::npos) return;
    const char* old = getenv("DISPLAY");
    if (old) oldDisplay_ = old;
    hadDisplay_ = old != nullptr;
    setenv("DISPLAY", (":" + text.substr(0, text.find('\n'))).c_str(), 1);
    ok_ = true;
  }
  ~PrivateXvfb() {
    if (hadDisplay_)
      setenv("DISPLAY", oldDisplay_.c_str(), 1);
    else
      unsetenv("DISPLAY");
    // Waits after SIGTERM so the child is reaped before the temporary folder is removed.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int st = 0;
      waitpid(pid_, &st, 0);
    }
  }
  bool Ok() const { return ok_; }

 private:
  TempDir dir_{"lumora-bench-xvfb"};
  pid_t pid_ = -1;
  bool ok_ = false, hadDisplay_ = false;
  std::string oldDisplay_;
};
