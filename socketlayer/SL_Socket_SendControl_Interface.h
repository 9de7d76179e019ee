#pragma once
// The send-side view of a connection handler, as the send threads see it.
// See SL_Socket_SendControl_Handler.h for the life of a connection.
#include <sys/uio.h>

#include <atomic>
#include <cstdint>

#include "socketlayer/SL_Socket.h"

class SL_Socket_Handler;
class SL_Socket_Runner;
class SL_Socket_Source;
class SL_Socket_SendControl_HandlerManager;

// Milliseconds of the send threads' clock: set at the start of every send
// pass, read without a lock by handlers on any thread; 0 before the first pass.
extern std::atomic<uint64_t> sl_clock_ms;

class SL_Socket_SendControl_Interface {
 public:
  // Send states. kStateIdle is the "not open" value 255 read as a signed byte.
  static constexpr int8_t kStateClosed = 0;
  static constexpr int8_t kStateOpen = 1;
  static constexpr int8_t kStateClosing = 2;
  static constexpr int8_t kStateDisconnect = 3;
  static constexpr int8_t kStateIdle = -1;

  virtual ~SL_Socket_SendControl_Interface() = default;
  virtual int init_sendbuffers() { return 0; }
  virtual int reset_sendbuffers() { return 0; }
  // 1 all gathered bytes written, 2 blocked or partial, 0 nothing to do,
  // -1 write error (state 3), -2 closed.
  virtual int send_data(iovec* /*iov*/, int /*iov_count*/) { return 0; }
  // Closes the socket so that no writer can be inside a write meanwhile.
  virtual void close_socket_locked() {}
  virtual SL_SOCKET socket_fd() const { return SL_INVALID_SOCKET; }
  virtual SL_Socket_Source* source() const { return nullptr; }
  virtual SL_Socket_Runner* runner() const { return nullptr; }
  virtual SL_Socket_Handler* as_handler() { return nullptr; }

  int8_t state() const { return state_.load(std::memory_order_acquire); }
  void set_state(int8_t s) { state_.store(s, std::memory_order_release); }
  uint64_t last_active_time() const { return last_active_time_.load(std::memory_order_acquire); }
  uint64_t last_blocked_time() const { return last_blocked_time_.load(std::memory_order_acquire); }
  SL_Socket_SendControl_HandlerManager* manager() const { return manager_.load(std::memory_order_acquire); }
  void set_manager(SL_Socket_SendControl_HandlerManager* m) { manager_.store(m, std::memory_order_release); }
  bool manager_compare_set(SL_Socket_SendControl_HandlerManager*& expected, SL_Socket_SendControl_HandlerManager* m) {
    return manager_.compare_exchange_strong(expected, m, std::memory_order_acq_rel);
  }

 protected:
  std::atomic<uint64_t> last_active_time_{0};
  std::atomic<uint64_t> last_blocked_time_{0};
  std::atomic<int8_t> state_{kStateIdle};
  uint8_t flags_ = 0;  // bit 0 encipher on send, bit 1 decipher on receive
  std::atomic<SL_Socket_SendControl_HandlerManager*> manager_{nullptr};
};
