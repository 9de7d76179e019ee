#pragma once
// The link to the image servers over the networking library: a pool of
// connection handlers, a TCP client with the image protocol's framing and a
// select runner that reads it. One connection at a time; moving to another
// server closes the current one first.
//
// A connection's end is a loss (current jobs start over) unless this link
// ended it on purpose, and it is reported exactly once, before any new
// connection is made: whichever notices it first reports it. The runner
// notices a closed socket; the worker notices first when its own send found
// the connection broken or stalled. Which one it is, the client decides under
// its own lock: only the end of its current connection counts, so connections
// closed on purpose or already replaced stay silent, and so does a late
// report about one the worker has already dropped.
//
// Threads: connect_to/send_all/close on the worker thread (close also on the
// shutdown thread); closed() on the runner thread. report_lock_ is held while
// a loss is decided and reported, so a connect never overtakes the report of
// the connection before it; it is taken before the client's lock and the
// queue's job lock. server_lock_ guards address_ and port_; stalled_ is the
// worker's; interrupted_ is an atomic.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "picport/CImageTransferHandle.h"
#include "picport/CImageTransferLink.h"
#include "socketlayer/SL_ObjectPool_SimpleEx.h"
#include "socketlayer/SL_Socket_Select_Runner.h"
#include "socketlayer/SL_Socket_TcpClient.h"

class CImageTransferConnection : public CImageTransferLink {
 public:
  using Pool = SL_ObjectPool_SimpleEx<CImageTransferHandle, SL_Sync_SpinMutex>;
  using Client = SL_Socket_TcpClient<CImageTransferHandle, Pool>;

  static constexpr uint32_t kConnectTimeoutMs = 5000;
  static constexpr uint32_t kSendStallMs = 10000;

  CImageTransferConnection() = default;
  ~CImageTransferConnection() override { stop(); }

  // Handler pool, client configuration, runner thread. 0 or -1.
  int start(std::function<void()> on_lost);
  // Ends the connection, lets the runner retire it, stops the runner, empties the pool.
  void stop();

  void set_connect_timeout(uint32_t ms) { connect_timeout_ms_ = ms; }
  void set_send_stall_timeout(uint32_t ms) { send_stall_ms_ = ms; }

  int connect_to(const std::string& address, uint16_t port) override;
  int send_all(const char* data, int len) override;
  void close() override;
  void interrupt(bool on) override { interrupted_.store(on, std::memory_order_release); }
  bool is_connected() { return client_.is_connected(); }

  // From the handler's on_close: reports the loss when that connection was
  // still the current one.
  void closed(SL_Socket_Handler* handler, uint32_t generation);

 private:
  bool wait_writable();

  Pool pool_;
  Client client_;
  SL_Socket_Select_Runner<SL_Sync_SpinMutex> runner_;
  std::function<void()> on_lost_;
  bool started_ = false;
  uint32_t connect_timeout_ms_ = kConnectTimeoutMs;
  uint32_t send_stall_ms_ = kSendStallMs;
  std::atomic<bool> interrupted_{false};
  std::string last_failure_;  // worker thread only
  bool stalled_ = false;      // worker thread only: send_all ended a stalled connection

  std::mutex report_lock_;
  std::mutex server_lock_;
  std::string address_;
  uint16_t port_ = 0;
};
