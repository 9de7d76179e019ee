#pragma once
// The reactor: one thread waits until any handler's socket is readable and
// lets each readable handler read. Other threads only record changes (add,
// remove, delete) under the spin lock; the runner thread applies them at the
// start of its next pass, so the handler table and every handler callback
// belong to that thread alone. The wait is poll(), so socket numbers are not
// limited to 1024; up to 1024 sockets are watched. A recorded change also
// ends the runner's wait at once (an eventfd in the poll set), so a new
// connection is read as soon as its first bytes come rather than after the
// loop time-out.
//
// Threads: read_set_, the pending change map and the map exchange are guarded
// by lock_ (never held across a callback or the wait); handlers_ and the
// applying map belong to the runner thread (and to open/close while it is not
// running). A removal is applied also to a handler whose add was still
// pending, so every removed handler is retired (see
// SL_Socket_SendControl_Handler.h).
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "socketlayer/SL_ByteBuffer.h"
#include "socketlayer/SL_LockedWorkerThread.h"
#include "socketlayer/SL_Socket_Handler.h"
#include "socketlayer/SL_Socket_Runner.h"
#include "socketlayer/SL_Socket_Source.h"
#include "socketlayer/SL_Sync_SpinMutex.h"
#include "socketlayer/SL_System.h"

template <typename Mutex = SL_Sync_SpinMutex>
class SL_Socket_Select_Runner : public SL_Socket_Runner {
 public:
  static constexpr int kMaxSockets = 1024;
  enum Op { kAdd = 1, kRemove = 2, kDelete = 3 };

  SL_Socket_Select_Runner() : wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) { set_buffer_size(0x8000, 0x8000); }
  ~SL_Socket_Select_Runner() override {
    close();
    if (wake_fd_ >= 0) ::close(wake_fd_);
  }

  int set_buffer_size(int size, int) override {
    if (recv_buffer_.owner() && recv_buffer_.buffer_size() >= size) return 0;
    SL_ByteBuffer fresh(size);
    if (fresh.buffer() != nullptr) recv_buffer_ = fresh;
    return 0;
  }
  int get_buffer_size() override { return recv_buffer_.buffer_size(); }
  char* get_buffer() override { return recv_buffer_.buffer(); }

  int open(int reserved1, int max_handlers, int loop_timeout_ms, int /*reserved2*/) override {
    if (max_handlers <= 0) return -1;
    reserved1_ = reserved1;
    max_handlers_ = std::min(max_handlers, kMaxSockets);
    loop_timeout_ms_.store(loop_timeout_ms, std::memory_order_release);
    {
      std::lock_guard<Mutex> guard(lock_);
      maps_[0].clear();
      maps_[1].clear();
      read_set_.clear();
    }
    handlers_.clear();
    handlers_.reserve(static_cast<size_t>(max_handlers_) * 2);
    table_size_.store(0, std::memory_order_release);
    return 0;
  }

  int close() override {
    thread_stop();
    thread_wait();
    {
      std::lock_guard<Mutex> guard(lock_);
      maps_[0].clear();
      maps_[1].clear();
    }
    handlers_.clear();
    table_size_.store(0, std::memory_order_release);
    return 0;
  }

  int add_handle(SL_Socket_Handler* h, int /*events*/) override {
    if (h == nullptr || h->get_socket() == SL_INVALID_SOCKET) return -1;
    std::lock_guard<Mutex> guard(lock_);
    if (h->runner_registered() != 0) return -2;
    if (table_size_.load(std::memory_order_acquire) >= max_handlers_ - static_cast<int>(pending_->size())) return -3;
    const bool watched =
        std::any_of(read_set_.begin(), read_set_.end(), [h](const Entry& e) { return e.handler == h; });
    if (!watched && read_set_.size() < kMaxSockets) read_set_.push_back({h, h->get_socket()});
    h->set_runner_registered(1);
    (*pending_)[h] = Change{kAdd, h->generation()};
    wake();
    return 0;
  }

  int remove_handle(SL_Socket_Handler* h) override { return record_removal(h, kRemove); }
  int del_handle(SL_Socket_Handler* h) override { return record_removal(h, kDelete); }
  int get_handle_count() override { return table_size_.load(std::memory_order_acquire); }
  int event_loop() override { return event_loop(-1); }

  // One pass: apply the recorded changes, wait, let readable handlers read.
  int event_loop(int timeout_ms) override {
    bool apply = false;
    {
      std::lock_guard<Mutex> guard(lock_);
      if (!pending_->empty()) {
        std::swap(pending_, applying_);
        apply = true;
      }
      work_fds_.clear();
      work_handlers_.clear();
      for (const Entry& e : read_set_) {
        work_fds_.push_back(pollfd{e.fd, POLLIN, 0});
        work_handlers_.push_back(e.handler);
      }
    }
    if (apply) {
      for (const auto& [h, change] : *applying_) apply_change(h, change);
      applying_->clear();
    }
    const bool watched = !work_fds_.empty();
    // The wake descriptor goes last: the handlers keep their indexes.
    if (wake_fd_ >= 0) work_fds_.push_back(pollfd{wake_fd_, POLLIN, 0});
    if (work_fds_.empty()) {
      sl_sleep(static_cast<uint32_t>(timeout_ms > 0 ? timeout_ms : 10));
      return -1;
    }
    int n = ::poll(work_fds_.data(), work_fds_.size(), timeout_ms < 0 ? -1 : timeout_ms);
    if (n < 0) {
      if (errno == EINTR) return 0;
      sl_sleep(static_cast<uint32_t>(timeout_ms > 0 ? timeout_ms : 10));
      return n;
    }
    if (wake_fd_ >= 0) {
      const bool woken = n > 0 && (work_fds_.back().revents & POLLIN) != 0;
      work_fds_.pop_back();
      if (woken) {
        uint64_t count;
        [[maybe_unused]] const ssize_t r = ::read(wake_fd_, &count, sizeof count);
        --n;
      }
    }
    if (n == 0) return watched ? 0 : -1;
    return serve_ready(n);
  }

  // Ends the runner's current wait; from any thread.
  void wake() {
    if (wake_fd_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(wake_fd_, &one, sizeof one);
  }

  // The name of the thread thread_run starts (its owner's, for ps -L).
  void set_thread_name(std::string name) { thread_name_ = std::move(name); }

  int thread_run(int timeout_ms) override {
    loop_timeout_ms_.store(timeout_ms, std::memory_order_release);
    return thread_.start(runner_thread_proc, this, thread_name_);
  }
  int thread_wait() override {
    thread_.join();
    return 0;
  }
  int thread_stop() override {
    thread_.stop();
    wake();
    return 0;
  }

 private:
  struct Entry {
    SL_Socket_Handler* handler;
    SL_SOCKET fd;
  };
  struct Change {
    int op;
    uint32_t generation;  // of the connection the change was recorded for
  };

  static unsigned runner_thread_proc(void* arg) {
    auto* self = static_cast<SL_Socket_Select_Runner*>(arg);
    while (self->thread_.is_running()) self->event_loop(self->loop_timeout_ms_.load());
    self->thread_.finish();
    return 0;
  }

  int record_removal(SL_Socket_Handler* h, Op op) {
    if (h == nullptr || h->get_socket() == SL_INVALID_SOCKET) return -1;
    std::lock_guard<Mutex> guard(lock_);
    if (h->runner_registered() == 0) return -2;
    read_set_.erase(std::remove_if(read_set_.begin(), read_set_.end(), [h](const Entry& e) { return e.handler == h; }),
                    read_set_.end());
    h->set_runner_registered(0);
    (*pending_)[h] = Change{op, h->generation()};
    wake();
    return 0;
  }

  void take_out_of_table(SL_Socket_Handler* h) {
    const int index = h->runner_index();
    if (index < 0 || index >= static_cast<int>(handlers_.size())) return;
    SL_Socket_Handler* last = handlers_.back();
    handlers_[static_cast<size_t>(index)] = last;
    last->set_runner_index(index);
    handlers_.pop_back();
    h->set_runner_index(-1);
    table_size_.store(static_cast<int>(handlers_.size()), std::memory_order_release);
  }

  void apply_change(SL_Socket_Handler* h, const Change& change) {
    if (change.op == kAdd) {
      if (h->runner_index() < 0) {
        handlers_.push_back(h);
        h->set_runner_index(static_cast<int>(handlers_.size()) - 1);
        table_size_.store(static_cast<int>(handlers_.size()), std::memory_order_release);
      }
      return;
    }
    take_out_of_table(h);
    // A removal recorded for an earlier connection of a reused object is stale.
    if (change.op != kRemove || h->generation() != change.generation) return;
    retire(h, change.generation);
  }

  // Once handle_close has returned -1 the handler may already be back in its
  // pool and open again: only what was read before it is used afterwards.
  void retire(SL_Socket_Handler* h, uint32_t generation) {
    SL_Socket_Source* source = h->get_source();
    if (source != nullptr) source->connection_ending(h, generation);
    const int r = h->handle_close();
    const int d = source != nullptr ? source->disconnect(h, generation) : -1;
    if (r < 0) return;  // the send thread closes the socket and gives the handler back
    if (d < 0) h->close_socket();
    if (source != nullptr) source->free_handler(h);
  }

  int serve_ready(int n) {
    ready_.clear();
    for (size_t i = 0; i < work_fds_.size(); ++i) {
      if (work_fds_[i].revents != 0) ready_.insert(work_handlers_[i]);
    }
    // The table may shrink under a handler's own callbacks only through
    // recorded changes, so indexing stays valid for the whole walk.
    for (size_t i = 0; i < handlers_.size() && n > 0; ++i) {
      SL_Socket_Handler* h = handlers_[i];
      if (ready_.count(h) == 0) continue;
      if (h->handle_read() < 0) remove_handle(h);
      --n;
    }
    return n;
  }

  const int wake_fd_;
  int reserved1_ = 0;
  int max_handlers_ = 0;
  std::atomic<int> loop_timeout_ms_{100};
  std::vector<Entry> read_set_;
  std::vector<pollfd> work_fds_;
  std::vector<SL_Socket_Handler*> work_handlers_;
  Mutex lock_;
  SL_LockedWorkerThread thread_;
  std::string thread_name_ = "sl-runner";
  std::vector<SL_Socket_Handler*> handlers_;
  std::atomic<int> table_size_{0};
  std::map<SL_Socket_Handler*, Change> maps_[2];
  std::map<SL_Socket_Handler*, Change>* pending_ = &maps_[0];
  std::map<SL_Socket_Handler*, Change>* applying_ = &maps_[1];
  std::unordered_set<SL_Socket_Handler*> ready_;
  SL_ByteBuffer recv_buffer_;
};
