#pragma once
// One connection's life, from the pool and back
// ==============================================
// Three threads share a connection handler: C, the connecting thread (the
// TCP client's connect and close_connection, under the client's critical
// section); R, the runner thread (reads, retires); S, the send thread the
// handler is registered with (writes, returns it to the pool). A handler is
// retired exactly once, whoever notices the end first:
//
//  1. Pooled.     In the pool's free list: state_ 0 or -1 ("not open"),
//                 socket_ -1, manager_ null. Only the pool knows it.
//  2. Opened.     C takes it (alloc_handler) and calls handle_open(fd):
//                 generation_ + 1, receive state reset, state_ 1, then on_open,
//                 which registers it with the send manager (add_handler:
//                 manager_ set, appended to one send thread's adding list;
//                 a second registration is refused). From here S may write.
//  3. Registered. C calls the runner's add_handle; R takes it into its table
//                 at its next pass. The client records it as its current
//                 handler together with its generation.
//  4. Running.    R reads (handle_read, handle_message, on_message); any thread
//                 queues (send); S writes (send_data).
//  5. Closing.    Whoever decides the connection is over asks the runner to
//                 remove it, always with remove_handle (never del_handle):
//                   R - a read failed or the peer closed;
//                   S - a write failed (state_ 3), or the close wait or idle
//                       time-out passed;
//                   C - close_connection, after a bounded flush of what is
//                       queued.
//                 The runner's lock and runner_registered_ admit one request;
//                 later ones get -2 and change nothing. A connection that never
//                 reached the runner (connect failed after handle_open) is
//                 retired by C itself with handle_abort, which is step 6
//                 without on_close.
//  6. Closed.     R applies the removal at its next pass, also when the add
//                 was still pending and the handler never reached the table:
//                 out of the table, then handle_close, which moves state_ to 0
//                 under send_lock_ exactly once (a second call finds 0 and does
//                 nothing), runs on_close once, and shuts the socket down
//                 (shutdown, not close: S may be inside a write and the
//                 descriptor number must not be reused under it). Then the
//                 source's disconnect with the generation R saw before
//                 handle_close: only the same connection clears the client's
//                 current handler and connected flag; a handler that has
//                 meanwhile become a newer connection is left alone.
//                 handle_close returns -1 while the handler is registered with
//                 a send thread (S owns what follows) and 0 otherwise (R gives
//                 it back at once with free_handler, which closes the socket).
//  7. Retired.    S's next pass sees state_ 0: it drops the handler from its
//                 list, releases the queues and send buffers, closes the
//                 socket under send_lock_ (nothing can write to it any more),
//                 clears manager_ and calls the source's free_handler: back
//                 at 1.
//
// So every connection ends in exactly one free_handler: S's for registered
// handlers, otherwise the caller's of the one handle_close/handle_abort that
// moved state_ to 0.
#include <array>
#include <deque>
#include <memory>
#include <mutex>

#include "socketlayer/SL_ByteBuffer.h"
#include "socketlayer/SL_Crypto_SymmetricCipher.h"
#include "socketlayer/SL_Socket_Message_Handler.h"
#include "socketlayer/SL_Socket_SendControl_HandlerManager.h"
#include "socketlayer/SL_Socket_SendControl_Interface.h"
#include "socketlayer/SL_Socket_Source.h"
#include "socketlayer/SL_Sync_SpinMutex.h"

// A framed connection handler with four priority send queues written by a
// send thread. Threads: send/clear_send_queues from any thread under
// send_lock_; send_buffers_ belong to the send thread; handle_* as in the base.
template <typename Handler = SL_Socket_Message_Handler, typename Buffer = SL_ByteBuffer,
          typename Mutex = SL_Sync_SpinMutex, typename EncryptCipher = SL_Crypto_SymmetricCipher,
          typename DecryptCipher = SL_Crypto_SymmetricCipher>
class SL_Socket_SendControl_Handler : public Handler, public SL_Socket_SendControl_Interface {
 public:
  static constexpr int kPriorities = 4;

  SL_Socket_SendControl_Handler() = default;
  ~SL_Socket_SendControl_Handler() override = default;

  // Queues one whole encoded message (prefix included) by taking its block
  // over. 0, or -1 when the connection is not open or the priority is not
  // 0..3 (the buffer then keeps its block). With write-through on, a
  // message that finds nothing queued or in flight is written at once
  // instead (see set_write_through); what the socket does not take is
  // queued.
  int send(const Buffer& buffer, int priority) {
    if (state() < 1) return -1;
    int result;
    if ((flags_ & kFlagEncrypt) != 0) {
      result = send_encrypted(buffer);
    } else {
      std::lock_guard<Mutex> guard(send_lock_);
      if (write_through_ && priority >= 0 && priority < kPriorities && state() == kStateOpen &&
          outstanding_.load(std::memory_order_acquire) == 0) {
        int err = 0;
        const int written = sl_socket_send(this->get_socket(), buffer.data(), buffer.data_size(), MSG_DONTWAIT, &err);
        if (written > 0)
          last_active_time_.store(sl_clock_ms.load(std::memory_order_acquire), std::memory_order_release);
        if (written == buffer.data_size()) return 0;
        // The rest, or all of it after a blocked or failed write, goes the
        // usual way: the send thread finishes it or meets the error.
        Buffer rest(buffer);
        if (written > 0) rest.data_begin(rest.data_begin() + written);
        result = push_send_queue(rest, priority);
      } else {
        result = push_send_queue(buffer, priority);
      }
    }
    // Outside the lock: the send thread may be asleep and must not find the
    // queue locked when it wakes.
    if (result == 0) {
      if (SL_Socket_SendControl_HandlerManager* m = manager()) m->wake();
    }
    return result;
  }

  // The caller holds send_lock_.
  int push_send_queue(const Buffer& buffer, int priority) {
    if (priority < 0 || priority >= kPriorities) return -1;
    send_queues_[static_cast<size_t>(priority)].emplace_back(buffer);
    outstanding_.fetch_add(1, std::memory_order_acq_rel);
    return 0;
  }

  int clear_send_queues() {
    std::lock_guard<Mutex> guard(send_lock_);
    int dropped = 0;
    for (auto& q : send_queues_) {
      dropped += static_cast<int>(q.size());
      q.clear();
    }
    outstanding_.fetch_sub(dropped, std::memory_order_acq_rel);
    return 0;
  }

  int total_queued() {
    std::lock_guard<Mutex> guard(send_lock_);
    int n = 0;
    for (auto& q : send_queues_) n += static_cast<int>(q.size());
    return n;
  }

  bool has_pending_send() const override { return outstanding_.load(std::memory_order_acquire) > 0; }

  int handle_open(SL_SOCKET fd, SL_Socket_Source* source, SL_Socket_Runner* runner) override {
    Handler::handle_open(fd, source, runner);
    last_active_time_.store(sl_clock_ms.load(std::memory_order_acquire), std::memory_order_release);
    last_blocked_time_.store(0, std::memory_order_release);
    flags_ = 0;
    closing_.store(false, std::memory_order_release);
    {
      std::lock_guard<Mutex> guard(send_lock_);
      state_.store(kStateOpen, std::memory_order_release);
    }
    return on_open();
  }

  int handle_close() override {
    if (state() == kStateClosed || closing_.exchange(true, std::memory_order_acq_rel)) return -1;
    on_close();
    return retire_state();
  }

  int handle_abort() override {
    if (state() == kStateClosed || closing_.exchange(true, std::memory_order_acq_rel)) return -1;
    return retire_state();
  }

  int handle_message(const char* msg, int len) override {
    last_active_time_.store(sl_clock_ms.load(std::memory_order_acquire), std::memory_order_release);
    if ((flags_ & kFlagDecrypt) == 0) return on_message(msg, len);
    const int prefix = this->source_ != nullptr ? this->source_->get_msglen_bytes() : 0;
    if (len <= prefix) return -1;
    std::unique_ptr<unsigned char[]> plain(new (std::nothrow) unsigned char[static_cast<size_t>(len)]);
    if (!plain) return -1;
    const int k =
        decrypt_cipher_.decrypt(reinterpret_cast<const unsigned char*>(msg) + prefix, len - prefix, plain.get(), len);
    if (k <= 0) return -1;
    return on_message(reinterpret_cast<const char*>(plain.get()), k);
  }

  int handle_timeout() override { return on_timeout(); }

  int direct_send(const char* buf, int len, int flags, int* errorid) override {
    std::lock_guard<Mutex> guard(send_lock_);
    if (state() == kStateClosed) return -1;
    return Handler::direct_send(buf, len, flags, errorid);
  }

  int direct_recv(char* buf, int len, int flags, int* errorid) override {
    std::lock_guard<Mutex> guard(send_lock_);
    if (state() == kStateClosed) return -1;
    return Handler::direct_recv(buf, len, flags, errorid);
  }

  virtual int on_open() { return 0; }
  virtual int on_close() { return 0; }
  virtual int on_timeout() { return 0; }
  virtual int on_message(const char* /*msg*/, int /*len*/) { return 0; }

  // A connection whose messages all go at one priority (the client's
  // requests) may have a message written by the thread that sends it when
  // nothing is queued or being written: the order is the same, and the
  // message does not wait for a sleeping send thread to wake, which on a
  // loaded machine cost as much again as the write itself. The write is
  // non-blocking, under send_lock_, which also keeps the socket from being
  // closed under it.
  void set_write_through(bool on) { write_through_ = on; }

  // Owners that want a connection closed once its queued data is out.
  void set_closing() {
    int8_t s = kStateOpen;
    state_.compare_exchange_strong(s, kStateClosing, std::memory_order_acq_rel);
  }
  void set_flags(uint8_t flags) { flags_ = flags; }

  // Interface part, called by the send thread.
  int init_sendbuffers() override {
    if (send_buffers_) return 0;
    SL_Socket_SendControl_HandlerManager* m = manager();
    const int count = m != nullptr ? m->iov_count() : 8;
    send_buffers_.reset(new (std::nothrow) Buffer[static_cast<size_t>(count)]);
    if (!send_buffers_) return -1;
    send_buffer_count_ = count;
    return 0;
  }

  int reset_sendbuffers() override {
    clear_send_queues();
    int released = 0;
    for (int i = 0; i < send_buffer_count_; ++i) {
      if (send_buffers_[i].buffer() != nullptr) ++released;
      send_buffers_[i].release();
    }
    outstanding_.fetch_sub(released, std::memory_order_acq_rel);
    return 0;
  }

  int send_data(iovec* iov, int iov_count) override;

  void close_socket_locked() override {
    std::lock_guard<Mutex> guard(send_lock_);
    this->close_socket();
  }

  SL_SOCKET socket_fd() const override { return this->get_socket(); }
  SL_Socket_Source* source() const override { return this->get_source(); }
  SL_Socket_Runner* runner() const override { return this->get_runner(); }
  SL_Socket_Handler* as_handler() override { return this; }

 protected:
  static constexpr uint8_t kFlagEncrypt = 1;
  static constexpr uint8_t kFlagDecrypt = 2;

 private:
  // Moves state_ to 0. Whether a send thread holds the handler is read in the
  // same locked step: from the moment state_ is 0 that thread may retire it.
  // -1: the send thread gives the handler back; 0: the caller does.
  int retire_state() {
    std::lock_guard<Mutex> guard(send_lock_);
    const bool registered = manager() != nullptr;
    this->shutdown_socket();
    last_active_time_.store(0, std::memory_order_release);
    last_blocked_time_.store(0, std::memory_order_release);
    state_.store(kStateClosed, std::memory_order_release);
    return registered ? -1 : 0;
  }

  int send_encrypted(const Buffer& buffer);
  int gather(iovec* iov, int iov_count, int& total);
  int take_from_queues(int iov_count);
  void consume(int written);

  std::unique_ptr<Buffer[]> send_buffers_;
  int send_buffer_count_ = 0;
  Mutex send_lock_;
  // A queue's storage is made with its first message: handlers are made by
  // the hundred up front, and an empty std::deque already holds a block of
  // its own, which the start of the program paid for in page faults.
  class SendQueue {
   public:
    void emplace_back(const Buffer& b) {
      if (!q_) q_ = std::make_unique<std::deque<Buffer>>();
      q_->emplace_back(b);
    }
    bool empty() const { return !q_ || q_->empty(); }
    size_t size() const { return q_ ? q_->size() : 0; }
    void clear() {
      if (q_) q_->clear();
    }
    Buffer& front() { return q_->front(); }
    void pop_front() { q_->pop_front(); }

   private:
    std::unique_ptr<std::deque<Buffer>> q_;
  };
  std::array<SendQueue, kPriorities> send_queues_;
  std::atomic<int> outstanding_{0};   // queued plus in flight, for the closing flush
  std::atomic<bool> closing_{false};  // handle_close/handle_abort run once per connection
  bool write_through_ = false;
  EncryptCipher encrypt_cipher_;
  DecryptCipher decrypt_cipher_;
};

template <typename H, typename B, typename M, typename E, typename D>
int SL_Socket_SendControl_Handler<H, B, M, E, D>::send_encrypted(const B& buffer) {
  SL_Socket_Source* src = this->source_;
  if (src == nullptr) return -1;
  const int prefix = src->get_msglen_bytes();
  B out(buffer.data_size() + 32);
  if (out.buffer() == nullptr) return -1;
  std::lock_guard<M> guard(send_lock_);
  const int k =
      encrypt_cipher_.encrypt(reinterpret_cast<const unsigned char*>(buffer.data()), buffer.data_size(),
                              reinterpret_cast<unsigned char*>(out.buffer()) + prefix, out.buffer_size() - prefix);
  if (k <= 0) return -1;
  // A prefix too narrow for the whole message would wrap and name another length.
  const int widest = sl_msglen_max(prefix);
  if (widest >= 0 && k > widest - prefix) return -1;
  out.data_end(prefix + k);
  src->set_msglen(out.buffer(), prefix + k);
  return push_send_queue(out, 2);
}

template <typename H, typename B, typename M, typename E, typename D>
int SL_Socket_SendControl_Handler<H, B, M, E, D>::gather(iovec* iov, int iov_count, int& total) {
  SL_Socket_SendControl_HandlerManager* m = manager();
  int budget = m != nullptr ? m->max_send_bytes() : 32768;
  int n = 0;
  total = 0;
  const int limit = iov_count < send_buffer_count_ ? iov_count : send_buffer_count_;
  for (int i = 0; i < limit && budget > 0; ++i) {
    B& b = send_buffers_[i];
    const int size = b.data_size();
    if (size <= 0) continue;
    const int take = size < budget ? size : budget;
    iov[n].iov_base = b.data();
    iov[n].iov_len = static_cast<size_t>(take);
    ++n;
    total += take;
    budget -= take;
    if (take < size) break;
  }
  return n;
}

template <typename H, typename B, typename M, typename E, typename D>
int SL_Socket_SendControl_Handler<H, B, M, E, D>::take_from_queues(int iov_count) {
  const int limit = iov_count < send_buffer_count_ ? iov_count : send_buffer_count_;
  int taken = 0;
  std::lock_guard<M> guard(send_lock_);
  for (auto& q : send_queues_) {
    while (taken < limit && !q.empty()) {
      send_buffers_[taken++] = q.front();
      q.pop_front();
    }
    if (taken >= limit) break;
  }
  return taken;
}

template <typename H, typename B, typename M, typename E, typename D>
void SL_Socket_SendControl_Handler<H, B, M, E, D>::consume(int written) {
  for (int i = 0; i < send_buffer_count_ && written > 0; ++i) {
    B& b = send_buffers_[i];
    const int size = b.data_size();
    if (size <= 0) continue;
    if (written >= size) {
      written -= size;
      b.release();
      outstanding_.fetch_sub(1, std::memory_order_acq_rel);
    } else {
      b.data_begin(b.data_begin() + written);
      written = 0;
    }
  }
  // Completed buffers leave gaps; keep the slots in order for the next gather.
  int dst = 0;
  for (int i = 0; i < send_buffer_count_; ++i) {
    if (send_buffers_[i].data_size() > 0) {
      if (i != dst) send_buffers_[dst] = send_buffers_[i];
      ++dst;
    }
  }
}

template <typename H, typename B, typename M, typename E, typename D>
int SL_Socket_SendControl_Handler<H, B, M, E, D>::send_data(iovec* iov, int iov_count) {
  if (state() == kStateClosed) return -2;
  if (!send_buffers_) return 0;
  SL_Socket_SendControl_HandlerManager* m = manager();
  const uint64_t now = sl_clock_ms.load(std::memory_order_acquire);
  const uint64_t blocked = last_blocked_time_.load(std::memory_order_acquire);
  const uint64_t retry = m != nullptr ? static_cast<uint64_t>(m->send_retry_ms()) : 0;
  if (blocked != 0 && now - blocked <= retry) return 0;

  int total = 0;
  int n = gather(iov, iov_count, total);
  if (n == 0) {
    if (outstanding_.load(std::memory_order_acquire) == 0) return 0;
    if (take_from_queues(iov_count) == 0) return 0;
    n = gather(iov, iov_count, total);
    if (n == 0) return 0;
  }
  if (state() == kStateClosed) return -2;

  int err = 0;
  const int written = sl_socket_send(this->get_socket(), iov, n, 0, &err);
  if (written <= 0) {
    if (written == 0 || err == 0 || err == EAGAIN || err == EWOULDBLOCK || err == ENOBUFS) {
      last_blocked_time_.store(now == 0 ? 1 : now, std::memory_order_release);
      return 2;
    }
    int8_t s = state();
    while (s != kStateClosed && !state_.compare_exchange_weak(s, kStateDisconnect)) {
    }
    return -1;
  }
  int result = 1;
  if (written == total) {
    last_blocked_time_.store(0, std::memory_order_release);
  } else {
    last_blocked_time_.store(now == 0 ? 1 : now, std::memory_order_release);
    result = 2;
  }
  last_active_time_.store(now, std::memory_order_release);
  consume(written);
  return result;
}
