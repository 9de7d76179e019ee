/*
 * Runs the send side of registered connections. With a positive thread count, open starts worker
 * threads that each loop over send_pass; otherwise it keeps one record and a shared iovec array,
 * and the owner drives passes through send_once. add_handler claims a connection's interface for
 * this manager, queues the pair on a record's adding list under that record's spin lock, and wakes
 * the waiters. Each pass moves the queued pairs into the thread-owned handlers_ vector and calls
 * serve on every entry. serve retires closed entries, closes disconnecting ones, writes the rest
 * and applies the closing and idle timeouts against sl_clock_ms, which each pass sets.
 */
#include "socketlayer/SL_Socket_SendControl_HandlerManager.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "socketlayer/SL_Socket_Handler.h"
#include "socketlayer/SL_Socket_Runner.h"
#include "socketlayer/SL_Socket_Source.h"
#include "socketlayer/SL_System.h"

std::atomic<uint64_t> sl_clock_ms{0};

SL_Socket_SendControl_HandlerManager::~SL_Socket_SendControl_HandlerManager() { close(); }

int SL_Socket_SendControl_HandlerManager::next_thread_index() {
  const int count = static_cast<int>(send_threads_.size());
  if (count <= 2) return 0;
  // Round robin over the records, for example with 3 threads and a counter at 7: 7 % 3 = 1, and
  // the next call picks 2.
  return static_cast<int>(next_thread_.fetch_add(1) % static_cast<unsigned>(count));
}

int SL_Socket_SendControl_HandlerManager::open(int thread_count, int max_send_bytes, int iov_count, int idle_timeout_ms,
                                               int send_retry_ms, int idle_sleep_ms, int close_wait_ms) {
  // Stops and drops any threads and records of an earlier open, so reopening starts from an empty
  // record list.
  close();
  thread_count_ = thread_count;
  // Clamped to at least 1, so 0 or a negative value stores 1.
  max_send_bytes_ = max_send_bytes > 0 ? max_send_bytes : 1;
  iov_count_ = iov_count > 0 ? iov_count : 1;
  idle_timeout_ms_ = idle_timeout_ms;
  send_retry_ms_ = send_retry_ms;
  idle_sleep_ms_ = idle_sleep_ms;
  close_wait_ms_ = close_wait_ms;
  if (thread_count >= 1) {
    for (int i = 0; i < thread_count; ++i) {
      auto record = std::make_unique<SendThread>();
      record->manager_ = this;
      record->index_ = i;
      // record.get() stays valid after the push_back below, because the vector moves the
      // unique_ptr and not the SendThread it owns.
      record->thread_.start(send_thread_proc, record.get(),
                            thread_count > 1 ? thread_name_ + "-" + std::to_string(i) : thread_name_);
      send_threads_.push_back(std::move(record));
    }
  } else {
    // Only thread-less mode makes the shared array; send_once returns 0 whenever iov_ is empty.
    iov_.reset(new iovec[static_cast<size_t>(iov_count_)]);
    auto record = std::make_unique<SendThread>();
    record->manager_ = this;
    send_threads_.push_back(std::move(record));
  }
  return 0;
}

int SL_Socket_SendControl_HandlerManager::close() {
  // With iov_ gone, a send_once that arrives after close returns 0 and does not touch records that
  // are being cleared.
  iov_.reset();
  for (auto& t : send_threads_) t->thread_.stop();
  // Every thread is stopped first, so this one wake ends any idle wait and each thread then sees
  // that it is no longer running; the join then cannot hang until an idle timeout.
  wakeup_.wake();
  for (auto& t : send_threads_) t->thread_.join();
  send_threads_.clear();
  return 0;
}

int SL_Socket_SendControl_HandlerManager::add_handler(SL_Socket_Handler* handler,
                                                      SL_Socket_SendControl_Interface* iface) {
  if (handler == nullptr || iface == nullptr || send_threads_.empty()) return -1;
  SL_Socket_SendControl_HandlerManager* none = nullptr;
  // Only a null-to-this exchange succeeds, so an interface already held by this or any other
  // manager gets -2 and is never listed twice.
  if (!iface->manager_compare_set(none, this)) return -2;
  if (iface->init_sendbuffers() < 0) {
    // Gives the claim back so that a later add_handler can try again.
    iface->set_manager(nullptr);
    return -1;
  }
  SendThread& t = *send_threads_[static_cast<size_t>(next_thread_index())];
  std::lock_guard<SL_Sync_SpinMutex> guard(t.lock_);
  t.adding_list_->emplace_back(handler, iface);
  // Counted at once so handler_count includes pairs that the thread has not taken over yet.
  t.adding_count_.fetch_add(1, std::memory_order_acq_rel);
  wakeup_.wake();
  return 0;
}

int SL_Socket_SendControl_HandlerManager::add_handler(SL_Socket_Handler* handler) {
  return add_handler(handler, dynamic_cast<SL_Socket_SendControl_Interface*>(handler));
}

int SL_Socket_SendControl_HandlerManager::handler_count() const {
  int n = 0;
  for (const auto& t : send_threads_) n += t->handler_count_.load() + t->adding_count_.load();
  return n;
}

int SL_Socket_SendControl_HandlerManager::send_once() {
  if (send_threads_.empty() || !iov_) return 0;
  return send_pass(*send_threads_[0], iov_.get());
}

unsigned SL_Socket_SendControl_HandlerManager::send_thread_proc(void* arg) {
  auto* t = static_cast<SendThread*>(arg);
  SL_Socket_SendControl_HandlerManager* m = t->manager_;
  // Each thread has its own array, so the threads never share gather slots.
  std::unique_ptr<iovec[]> iov(new iovec[static_cast<size_t>(m->iov_count_)]);
  const int idle_ms = std::max(m->idle_sleep_ms_, 0);
  // Keeps the retry pause between 1 ms and the idle sleep: retry 0 with idle 50 gives 1; retry 20
  // with idle 5 gives 5.
  const int retry_ms = std::min(std::max(m->send_retry_ms_, 1), std::max(idle_ms, 1));
  uint64_t seen = m->wakeup_.generation();
  // A thread that has just written looks for the next message before it
  // sleeps; one waiting on a blocked write has nothing to look for.
  bool wrote = false;
  while (t->thread_.is_running()) {
    // A pass that completed a write is followed at once by another pass, with no wait.
    if (m->send_pass(*t, iov.get()) != 0) {
      wrote = true;
      continue;
    }
    const bool blocked = t->blocked_ > 0;
    m->wakeup_.wait(seen, static_cast<uint32_t>(blocked ? retry_ms : idle_ms), wrote && !blocked);
    wrote = false;
  }
  t->thread_.finish();
  return 0;
}

int SL_Socket_SendControl_HandlerManager::send_pass(SendThread& t, iovec* iov) {
  // Read once per pass, so every handler in the pass compares its times against the same now.
  sl_clock_ms.store(sl_timer_ms(), std::memory_order_release);
  {
    std::lock_guard<SL_Sync_SpinMutex> guard(t.lock_);
    if (!t.adding_list_->empty()) {
      // The swap keeps the lock short: producers go on appending to the other list while this
      // thread empties taking_list_ outside the lock.
      std::swap(t.taking_list_, t.adding_list_);
      // The pending count moves into handler_count_ in one step, so handler_count never counts
      // these pairs twice.
      t.handler_count_.fetch_add(t.adding_count_.exchange(0));
    }
  }
  if (!t.taking_list_->empty()) {
    t.handlers_.insert(t.handlers_.end(), t.taking_list_->begin(), t.taking_list_->end());
    t.taking_list_->clear();
  }
  int completed = 0;
  t.blocked_ = 0;
  // serve moves the iterator itself, by erase or by increment.
  for (auto it = t.handlers_.begin(); it != t.handlers_.end();) serve(t, it, iov, completed);
  return completed;
}

void SL_Socket_SendControl_HandlerManager::serve(SendThread& t, std::vector<Pair>::iterator& it, iovec* iov,
                                                 int& completed) {
  SL_Socket_Handler* handler = it->first;
  SL_Socket_SendControl_Interface* iface = it->second;
  const int8_t state = iface->state();
  if (state == SL_Socket_SendControl_Interface::kStateClosed) {
    const Pair pair = *it;
    // erase returns the next element, so the loop in send_pass goes on without skipping an entry.
    it = t.handlers_.erase(it);
    t.handler_count_.fetch_sub(1);
    retire(t, pair);
    return;
  }
  ++it;
  SL_Socket_Runner* runner = handler->get_runner();
  if (state == SL_Socket_SendControl_Interface::kStateDisconnect) {
    // Without a runner to carry the removal out, the close happens here.
    if (runner == nullptr || runner->remove_handle(handler) == -1) handler->handle_close();
    return;
  }
  // The state is read again after this call because send_data can change it, for example a write
  // error that sets state 3.
  const int sent = iface->send_data(iov, iov_count_);
  if (sent == 1) ++completed;
  // Still pausing after a blocked write (0 with data in flight) counts as blocked too.
  if (sent == 2 || (sent == 0 && iface->last_blocked_time() != 0)) ++t.blocked_;
  const uint64_t now = sl_clock_ms.load(std::memory_order_acquire);
  // For example, now 10500 and last active 10000 give 500; with close_wait_ms_ 300 the closing
  // branch closes the connection.
  const uint64_t idle = now - iface->last_active_time();
  if (iface->state() == SL_Socket_SendControl_Interface::kStateClosing) {
    // A close wait of 0 closes on the first pass that finds the connection closing.
    if (close_wait_ms_ == 0 || idle > static_cast<uint64_t>(close_wait_ms_)) {
      iface->set_state(SL_Socket_SendControl_Interface::kStateIdle);
      if (runner == nullptr || runner->remove_handle(handler) == -1) handler->handle_close();
    }
  } else if (idle_timeout_ms_ != 0 && idle > static_cast<uint64_t>(idle_timeout_ms_)) {
    // Only a runner can carry out an idle timeout; a handler without a runner stays listed.
    if (runner != nullptr) runner->remove_handle(handler);
  }
}

// The last step of a connection: nobody else touches the handler now.
void SL_Socket_SendControl_HandlerManager::retire(SendThread&, const Pair& pair) {
  pair.second->reset_sendbuffers();
  pair.second->close_socket_locked();
  pair.second->set_manager(nullptr);
  SL_Socket_Source* source = pair.first->get_source();
  if (source != nullptr) source->free_handler(pair.first);
}
