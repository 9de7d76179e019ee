#pragma once
// Base of every object that owns one connected socket on behalf of a socket
// source and is driven by a socket runner. Handlers live in their source's
// pool and are reused connection after connection; `generation` tells one
// connection of the same object from the next.
//
// Threads: handle_open runs on the connecting thread before the runner knows
// the handler; handle_read/handle_close and the hooks run on the runner
// thread. runner_registered_ is written under the runner's lock from any
// thread, runner_index_ only by the runner thread. socket_ and generation_ are
// atomics because the send thread reads them while others retire the handler.
#include <atomic>
#include <cstdint>

#include "socketlayer/SL_Socket.h"

class SL_Socket_Source;
class SL_Socket_Runner;

class SL_Socket_Handler {
 public:
  SL_Socket_Handler() = default;
  SL_Socket_Handler(const SL_Socket_Handler&) = delete;
  SL_Socket_Handler& operator=(const SL_Socket_Handler&) = delete;
  // Leaves the socket alone: sockets are closed by the source.
  virtual ~SL_Socket_Handler() = default;

  // Binds the handler to a new connection and makes the socket non-blocking.
  virtual int handle_open(SL_SOCKET fd, SL_Socket_Source* source, SL_Socket_Runner* runner);
  // Told that the handler leaves its runner. A negative result: the source
  // must not take the handler back (someone else will).
  virtual int handle_close() { return 0; }
  // The socket is readable. A negative result retires the handler.
  virtual int handle_read() { return 0; }
  virtual int handle_reserved1() { return 0; }
  virtual int handle_reserved2() { return -1; }
  virtual int handle_reserved3() { return 0; }
  // Called once right after a successful connect.
  virtual int handle_timeout() { return 0; }
  // Retires a connection that never reached its runner (a connect that failed
  // after handle_open): like handle_close, without telling the owner.
  virtual int handle_abort() { return handle_close(); }
  // Whether bytes are still waiting to be written (a closing owner may let
  // them out first).
  virtual bool has_pending_send() const { return false; }
  // One send or receive on the socket outside the send threads; a handler
  // whose socket may be closed by another thread guards it here.
  virtual int direct_send(const char* buf, int len, int flags, int* errorid);
  virtual int direct_recv(char* buf, int len, int flags, int* errorid);

  SL_SOCKET get_socket() const { return socket_.load(std::memory_order_acquire); }
  void set_socket(SL_SOCKET fd) { socket_.store(fd, std::memory_order_release); }
  // Closes the socket once; later calls find -1 and do nothing.
  void close_socket();
  // Ends the connection for the peer and for every reader and writer while
  // the descriptor stays reserved.
  void shutdown_socket();
  SL_Socket_Source* get_source() const { return source_; }
  SL_Socket_Runner* get_runner() const { return runner_; }
  uint32_t generation() const { return generation_.load(std::memory_order_acquire); }

  // Kept by the runner.
  int32_t runner_registered() const { return runner_registered_.load(std::memory_order_acquire); }
  void set_runner_registered(int32_t v) { runner_registered_.store(v, std::memory_order_release); }
  int32_t runner_index() const { return runner_index_; }
  void set_runner_index(int32_t index) { runner_index_ = index; }

 protected:
  std::atomic<SL_SOCKET> socket_{SL_INVALID_SOCKET};
  SL_Socket_Source* source_ = nullptr;
  SL_Socket_Runner* runner_ = nullptr;
  std::atomic<int32_t> runner_registered_{0};
  int32_t runner_index_ = -1;
  std::atomic<uint32_t> generation_{0};
};
