#pragma once
// Base of the objects that create connected handlers and take them back. It
// carries the framing configuration its handlers read, its current handler
// and the runner it feeds.
#include <cstdint>

#include "socketlayer/SL_Socket_Handler.h"

class SL_Socket_Runner;

// Reads a whole message's length from its first bytes; writes one there.
using SL_MsgLenGet = int (*)(const char* data, int available);
using SL_MsgLenSet = void (*)(char* data, int length);

// Width-generic length access in host byte order: 1, 2 or 4 bytes, signed.
// -1 for any other width.
int sl_msglen_get(int width, const char* data);
// -1 for a width other than 1, 2 or 4, or a value the prefix cannot hold.
int sl_msglen_set(int width, char* data, int value);
// The largest whole-message length a prefix of `width` bytes holds without
// wrapping (255, 65535, or INT32_MAX); -1 for any other width. Writers refuse
// longer messages rather than send a prefix that names another length.
int sl_msglen_max(int width);

class SL_Socket_Source {
 public:
  SL_Socket_Source();
  SL_Socket_Source(const SL_Socket_Source&) = delete;
  SL_Socket_Source& operator=(const SL_Socket_Source&) = delete;
  virtual ~SL_Socket_Source() = default;

  virtual int reserved() { return 0; }
  virtual int send(const char* /*buf*/, int /*len*/, int /*flags*/) { return 0; }
  virtual int recv(char* /*buf*/, int /*len*/, int /*flags*/) { return 0; }
  virtual bool is_connected() { return false; }
  virtual bool get_autoconnect() { return false; }
  virtual int connect() { return -1; }
  // Ends the handler's connection if it is this source's current one: 1 when
  // it was, 0 when not, negative when the source keeps no current connection.
  virtual int disconnect(SL_Socket_Handler* /*handler*/) { return -1; }
  // The same for the connection of the given generation: the runner passes
  // the generation it saw when it retired the handler, so a pooled object that
  // meanwhile carries a newer connection is left alone.
  virtual int disconnect(SL_Socket_Handler* handler, uint32_t /*generation*/) { return disconnect(handler); }
  // The runner is about to retire this connection (handle_close follows,
  // then disconnect): from here on the source must not count it as alive, so
  // a connect issued from the close notification makes a new connection.
  virtual void connection_ending(SL_Socket_Handler* /*handler*/, uint32_t /*generation*/) {}
  virtual SL_Socket_Handler* alloc_handler() { return nullptr; }
  virtual void free_handler(SL_Socket_Handler* /*handler*/) {}

  // Chooses the callback pair for a 1-, 2- or 4-byte prefix; other widths
  // keep the pair in force.
  void set_msglen_config(int msglen_bytes, bool network_byte_order);

  SL_MsgLenGet get_msglen;
  SL_MsgLenSet set_msglen;
  SL_Socket_Handler* get_current_handler() const { return current_handler_.load(std::memory_order_acquire); }
  SL_Socket_Runner* get_runner() const { return runner_; }
  void set_runner(SL_Socket_Runner* runner) { runner_ = runner; }
  int get_recv_buffer_size() const { return recv_buffer_size_; }
  int get_msglen_bytes() const { return msglen_bytes_; }

 protected:
  // Written under the source's lock, read by any thread.
  std::atomic<SL_Socket_Handler*> current_handler_{nullptr};
  SL_Socket_Runner* runner_ = nullptr;
  int32_t send_buffer_size_ = 4096;
  int32_t recv_buffer_size_ = 4096;
  uint8_t msglen_bytes_ = 2;
  uint8_t network_byte_order_ = 0;
  uint8_t add_to_runner_ = 1;
};
