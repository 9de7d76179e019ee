/*
 * Owns one std::thread per start cycle. cs_ serializes start, stop and join, while the flags are
 * atomics, so the worker polls is_running and calls finish() without taking the lock.
 */
#include "socketlayer/SL_LockedWorkerThread.h"

#include <mutex>
#include <system_error>
#include <utility>

#include "platform/Thread.h"

SL_LockedWorkerThread::~SL_LockedWorkerThread() {
  stop();
  // If the last owner goes away on the worker itself, joining would mean waiting for itself, which
  // std::thread refuses, so that thread is detached instead.
  if (handle_.joinable() && handle_.get_id() == std::this_thread::get_id()) {
    handle_.detach();
    return;
  }
  join();
}

int SL_LockedWorkerThread::start(Proc proc, void* arg, std::string name) {
  std::lock_guard<platform::CriticalSection> guard(cs_);
  if (started_.load(std::memory_order_acquire)) return 1;
  // A previous run's thread is joined before its handle is overwritten, because assigning over a
  // joinable std::thread terminates the program.
  if (handle_.joinable() && handle_.get_id() != std::this_thread::get_id()) handle_.join();
  // Both flags are set before the thread exists, so its first is_running check already sees true.
  started_.store(true, std::memory_order_release);
  running_.store(true, std::memory_order_release);
  try {
    handle_ = std::thread([proc, arg, name = std::move(name)] {
      platform::set_current_thread_name(name);
      proc(arg);
    });
  } catch (const std::system_error&) {
    started_.store(false, std::memory_order_release);
    running_.store(false, std::memory_order_release);
    return -1;
  }
  return 0;
}

void SL_LockedWorkerThread::stop() {
  std::lock_guard<platform::CriticalSection> guard(cs_);
  running_.store(false, std::memory_order_release);
}

void SL_LockedWorkerThread::join() {
  std::thread t;
  {
    std::lock_guard<platform::CriticalSection> guard(cs_);
    if (!handle_.joinable() || handle_.get_id() == std::this_thread::get_id()) return;
    // The handle is moved out so the wait happens after cs_ is released, leaving stop() and
    // start() free to run during it.
    t = std::move(handle_);
  }
  t.join();
}

void SL_LockedWorkerThread::finish() {
  started_.store(false, std::memory_order_release);
  running_.store(false, std::memory_order_release);
}
