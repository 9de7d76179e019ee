#include "socketlayer/SL_WorkerThread.h"

#include <system_error>
#include <utility>

#include "platform/Thread.h"

SL_WorkerThread::~SL_WorkerThread() {
  stop();
  // A record destroyed by its own thread cannot wait for itself.
  if (handle_.joinable() && handle_.get_id() == std::this_thread::get_id()) {
    handle_.detach();
    return;
  }
  join();
}

int SL_WorkerThread::start(Proc proc, void* arg, std::string name) {
  if (started_.load(std::memory_order_acquire)) return 1;
  // A thread that finished on its own is still to be joined before reuse.
  join();
  started_.store(true, std::memory_order_release);
  running_.store(true, std::memory_order_release);
  try {
    handle_ = std::thread([this, proc, arg, name = std::move(name)] {
      platform::set_current_thread_name(name);
      thread_id_.store(platform::current_thread_id(), std::memory_order_release);
      proc(arg);
    });
  } catch (const std::system_error&) {
    started_.store(false, std::memory_order_release);
    running_.store(false, std::memory_order_release);
    return -1;
  }
  return 0;
}

void SL_WorkerThread::join() {
  if (handle_.joinable() && handle_.get_id() != std::this_thread::get_id()) handle_.join();
}

int SL_WorkerThread::finish() {
  started_.store(false, std::memory_order_release);
  running_.store(false, std::memory_order_release);
  return 0;
}
