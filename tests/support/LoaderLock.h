// The dynamic loader's lock held by another thread, as while a library is
// being loaded: a thread of the test loads a module whose constructor waits
// until Release() (or the end of the scope). Code that must not wait for a
// library load is run while this is held.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

class HeldLoaderLock {
 public:
  explicit HeldLoaderLock(const char* module) {
    if (pipe(entered_) != 0 || pipe(release_) != 0) return;
    setenv("LUMORA_TEST_LOCK_ENTERED_FD", std::to_string(entered_[1]).c_str(), 1);
    setenv("LUMORA_TEST_LOCK_RELEASE_FD", std::to_string(release_[0]).c_str(), 1);
    loader_ = std::thread([this, module] {
      handle_ = dlopen(module, RTLD_NOW | RTLD_LOCAL);
      // a module that could not be loaded ends the wait for its constructor
      close(entered_[1]);
      entered_[1] = -1;
    });
    char c;
    held_ = read(entered_[0], &c, 1) == 1;
  }
  ~HeldLoaderLock() {
    Release();
    if (handle_) dlclose(handle_);
    for (int fd : {entered_[0], entered_[1], release_[0], release_[1]})
      if (fd >= 0) close(fd);
  }
  HeldLoaderLock(const HeldLoaderLock&) = delete;
  HeldLoaderLock& operator=(const HeldLoaderLock&) = delete;

  bool Held() const { return held_; }
  void Release() {
    if (!loader_.joinable()) return;
    const char c = 1;
    if (write(release_[1], &c, 1) != 1) std::abort();
    loader_.join();
    held_ = false;
  }

 private:
  int entered_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  bool held_ = false;
  void* handle_ = nullptr;
  std::thread loader_;
};
