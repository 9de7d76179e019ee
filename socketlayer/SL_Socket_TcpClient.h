#pragma once
// The source of one outgoing TCP connection at a time: a list of server
// addresses tried in turn, handlers from a pool, the runner that reads them.
// Every connection this client ends or loses goes back to the pool through
// the runner (see SL_Socket_SendControl_Handler.h); closing first lets what
// is queued go out, for a bounded time.
//
// Threads: connect, disconnect, close and close_connection hold the client's
// critical section (taken before the runner's or the pool's spin lock);
// connected_ and autoconnect_ are atomics read by any thread. Owners that
// destroy the runner before the client detach it first with set_runner(nullptr).
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/CriticalSection.h"
#include "socketlayer/SL_ByteBuffer.h"
#include "socketlayer/SL_Socket.h"
#include "socketlayer/SL_Socket_INET_Addr.h"
#include "socketlayer/SL_Socket_Runner.h"
#include "socketlayer/SL_Socket_Source.h"
#include "socketlayer/SL_System.h"

template <typename Handler, typename Pool>
class SL_Socket_TcpClient : public SL_Socket_Source {
 public:
  SL_Socket_TcpClient() {
    server_addrs_.reserve(3);
    set_config(0, 0, 1, 4096, 4096, 2, 0);
  }
  ~SL_Socket_TcpClient() override { close(); }

  // There is no choice of who gives a handler back to the pool: every
  // connection, however it ends, returns its handler exactly once, from the
  // runner or the send thread (see SL_Socket_SendControl_Handler.h).
  int set_config(uint32_t connect_timeout_ms, int autoconnect, int add_to_runner, int send_buffer_size,
                 int recv_buffer_size, int msglen_bytes, int network_byte_order) {
    connect_timeout_ms_ = connect_timeout_ms;
    autoconnect_.store(autoconnect != 0, std::memory_order_release);
    add_to_runner_ = static_cast<uint8_t>(add_to_runner != 0);
    send_buffer_size_ = send_buffer_size;
    recv_buffer_size_ = recv_buffer_size;
    set_msglen_config(msglen_bytes, network_byte_order != 0);
    return 0;
  }

  void set_pool(Pool* pool) { pool_ = pool; }
  // How long close_connection lets queued messages out before it closes; 0 closes at once.
  void set_close_flush_ms(uint32_t ms) { close_flush_ms_ = ms; }

  // Replaces the server list by one address and connects (unless
  // autoconnect leaves that to the monitor). A host that does not resolve
  // gives -4 and an empty list: nothing is ever connected to a zero address.
  int open(const char* server_host, uint16_t server_port, const char* local_host = nullptr, uint16_t local_port = 0,
           int bind_local = 0, bool ipv6 = false) {
    {
      std::lock_guard<platform::CriticalSection> guard(cs_);
      local_ip_ = local_host != nullptr ? local_host : "";
      local_port_ = local_port;
      bind_local_ = static_cast<uint8_t>(bind_local != 0);
      server_addrs_.clear();
      next_addr_index_ = 0;
      SL_Socket_INET_Addr addr;
      if (addr.set(server_host, server_port, ipv6) != 0) return -4;
      server_addrs_.push_back(addr);
    }
    if (autoconnect_.load(std::memory_order_acquire)) return 0;
    return connect();
  }

  // Appends a further server address to try in turn.
  void add_server_addr(const SL_Socket_INET_Addr& addr) {
    std::lock_guard<platform::CriticalSection> guard(cs_);
    server_addrs_.push_back(addr);
  }

  // 0 connected (or already), -1 no address, -2 no socket, -3 local bind,
  // -4 connect, -5 no handler left, -6 the handler refused, -7 the runner refused.
  int connect() override {
    std::lock_guard<platform::CriticalSection> guard(cs_);
    if (connected_.load(std::memory_order_acquire)) return 0;
    if (server_addrs_.empty()) return -1;
    if (next_addr_index_ >= static_cast<int>(server_addrs_.size())) next_addr_index_ = 0;
    const SL_Socket_INET_Addr addr = server_addrs_[static_cast<size_t>(next_addr_index_++)];
    const SL_SOCKET fd = sl_socket_open(addr.is_ipv6() ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd == SL_INVALID_SOCKET) return -2;
    if (bind_local_ != 0 && bind_to_local(fd) != 0) {
      sl_socket_close(fd);
      return -3;
    }
    if (connect_socket(fd, addr) != 0) {
      sl_socket_close(fd);
      return -4;
    }
    // Requests are small and come in bursts (strokes, chat, page turns):
    // with the kernel's send delay each would wait for the acknowledgement
    // of the one before, which a server that has just answered something
    // and then reads in silence holds back for up to 40 ms. Large writes
    // fill whole segments either way. A socket that keeps the delay still
    // works, so a refusal here is no failure.
    sl_socket_set_tcpnodelay(fd, 1);
    SL_Socket_Handler* h = alloc_handler();
    if (h == nullptr) {
      sl_socket_close(fd);
      return -5;
    }
    if (h->handle_open(fd, this, runner_) < 0) {
      abandon(h);
      return -6;
    }
    if (add_to_runner_ != 0 && runner_ != nullptr && runner_->add_handle(h, 1) < 0) {
      abandon(h);
      return -7;
    }
    connected_.store(true, std::memory_order_release);
    current_generation_ = h->generation();
    current_handler_.store(h, std::memory_order_release);
    h->handle_timeout();
    return 0;
  }

  int disconnect(SL_Socket_Handler* handler) override {
    return disconnect(handler, handler != nullptr ? handler->generation() : 0);
  }

  // Only the current connection, of the same generation, is forgotten (1);
  // any other is left alone (0). A connect in progress is waited for, so a
  // connection that ends right after it was made is still found current. The
  // socket itself was shut down by handle_close and is closed when the
  // handler goes back to the pool.
  int disconnect(SL_Socket_Handler* handler, uint32_t generation) override {
    std::lock_guard<platform::CriticalSection> guard(cs_);
    if (handler == nullptr || handler != current_handler_.load(std::memory_order_acquire) ||
        generation != current_generation_)
      return 0;
    connected_.store(false, std::memory_order_release);
    current_handler_.store(nullptr, std::memory_order_release);
    return 1;
  }

  // The current connection stops counting as connected; it stays current
  // (its close notification may still ask for it) until disconnect.
  void connection_ending(SL_Socket_Handler* handler, uint32_t generation) override {
    std::lock_guard<platform::CriticalSection> guard(cs_);
    if (handler != nullptr && handler == current_handler_.load(std::memory_order_acquire) &&
        generation == current_generation_)
      connected_.store(false, std::memory_order_release);
  }

  int close_connection() {
    std::lock_guard<platform::CriticalSection> guard(cs_);
    autoconnect_.store(false, std::memory_order_release);
    connected_.store(false, std::memory_order_release);
    SL_Socket_Handler* h = current_handler_.exchange(nullptr, std::memory_order_acq_rel);
    if (h == nullptr) return 0;
    flush(h);
    retire(h);
    return 0;
  }

  int close() {
    close_connection();
    std::lock_guard<platform::CriticalSection> guard(cs_);
    server_addrs_.clear();
    next_addr_index_ = 0;
    return 0;
  }

  int send(const char* buf, int len, int flags) override {
    std::lock_guard<platform::CriticalSection> guard(cs_);
    SL_Socket_Handler* h = current_handler_.load(std::memory_order_acquire);
    if (!connected_.load(std::memory_order_acquire) || h == nullptr) return 0;
    int err = 0;
    const int n = h->direct_send(buf, len, flags, &err);
    if (n > 0) return n;
    if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK || err == ENOBUFS)) return 0;
    connected_.store(false, std::memory_order_release);
    return n;
  }

  int recv(char* buf, int len, int flags) override {
    std::lock_guard<platform::CriticalSection> guard(cs_);
    SL_Socket_Handler* h = current_handler_.load(std::memory_order_acquire);
    if (!connected_.load(std::memory_order_acquire) || h == nullptr) return 0;
    int err = 0;
    const int n = h->direct_recv(buf, len, flags, &err);
    if (n > 0) return n;
    if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) return 0;
    connected_.store(false, std::memory_order_release);
    return n;
  }

  bool is_connected() override { return connected_.load(std::memory_order_acquire); }
  bool get_autoconnect() override { return autoconnect_.load(std::memory_order_acquire); }

  // Whether a buffer queued now finds a connection (it may still go before).
  bool has_connection() const { return current_handler_.load(std::memory_order_acquire) != nullptr; }

  // Queues a buffer at priority 2 on the current connection; -1 without one.
  int send_data_buffer(const SL_ByteBuffer& buffer) {
    auto* h = static_cast<Handler*>(current_handler_.load(std::memory_order_acquire));
    return h != nullptr ? h->send(buffer, 2) : -1;
  }

  SL_Socket_Handler* alloc_handler() override { return pool_ != nullptr ? pool_->alloc_object() : nullptr; }

  // The one place a handler goes back: its socket is closed here, when no
  // thread can still write to it.
  void free_handler(SL_Socket_Handler* handler) override {
    if (handler == nullptr) return;
    handler->close_socket();
    if (pool_ != nullptr) pool_->free_object(static_cast<Handler*>(handler));
  }

  size_t server_addr_count() {
    std::lock_guard<platform::CriticalSection> guard(cs_);
    return server_addrs_.size();
  }
  int next_addr_index() {
    std::lock_guard<platform::CriticalSection> guard(cs_);
    return next_addr_index_;
  }

 private:
  int bind_to_local(SL_SOCKET fd) {
    SL_Socket_INET_Addr local;
    if (local.set(local_ip_.empty() ? nullptr : local_ip_.c_str(), local_port_, false) != 0) return -1;
    sl_socket_set_reuseaddr(fd, 1);
    return sl_socket_bind(fd, local.get_addr(), local.get_addr_size());
  }

  int connect_socket(SL_SOCKET fd, const SL_Socket_INET_Addr& addr) {
    if (connect_timeout_ms_ == 0) return sl_socket_connect(fd, addr.get_addr(), addr.get_addr_size());
    const sl_timeval tv{static_cast<int32_t>(connect_timeout_ms_ / 1000),
                        static_cast<int32_t>((connect_timeout_ms_ % 1000) * 1000)};
    return sl_socket_connect_timeout(fd, addr.get_addr(), addr.get_addr_size(), &tv);
  }

  // A connection that failed after handle_open: retired without on_close; a
  // handler registered with a send thread goes back from there.
  void abandon(SL_Socket_Handler* h) {
    if (h->handle_abort() >= 0) free_handler(h);
  }

  // Lets the send thread write what was queued before the close, for at most
  // close_flush_ms_ (a request queued right before leaving is not lost).
  void flush(SL_Socket_Handler* h) {
    if (close_flush_ms_ == 0) return;
    const uint64_t deadline = platform::monotonic_ms() + close_flush_ms_;
    while (h->has_pending_send() && platform::monotonic_ms() < deadline) sl_sleep(1);
  }

  void retire(SL_Socket_Handler* h) {
    if (add_to_runner_ != 0 && runner_ != nullptr) {
      // 0: the runner retires it at its next pass; -2: a removal is already
      // pending there; -1: it has been retired already.
      runner_->remove_handle(h);
      return;
    }
    if (h->handle_close() >= 0) free_handler(h);
  }

  std::vector<SL_Socket_INET_Addr> server_addrs_;
  std::string local_ip_;
  uint16_t local_port_ = 0;
  uint8_t bind_local_ = 0;
  int next_addr_index_ = 0;
  uint32_t connect_timeout_ms_ = 0;
  std::atomic<bool> connected_{false};
  std::atomic<bool> autoconnect_{false};
  platform::CriticalSection cs_;
  Pool* pool_ = nullptr;
  uint32_t current_generation_ = 0;  // of current_handler_'s connection; under cs_
  uint32_t close_flush_ms_ = 200;
};
