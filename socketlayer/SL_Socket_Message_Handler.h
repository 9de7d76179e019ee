#pragma once
// A socket handler that cuts the byte stream into messages by a length
// prefix and hands each whole message to handle_message. The framing comes
// from the source: msglen_bytes (L, the bytes needed to know a length),
// get_msglen, and recv_buffer_size (MAX, the longest message, prefix
// included). Whole messages inside one read are delivered in place; only a
// message that straddles reads is copied into msg_buffer_.
//
// Threads: handle_open on the connecting thread before the runner knows the
// handler; handle_read and everything it calls on the runner thread only.
#include "socketlayer/SL_ByteBuffer.h"
#include "socketlayer/SL_Socket_Handler.h"

class SL_Socket_Message_Handler : public SL_Socket_Handler {
 public:
  int handle_open(SL_SOCKET fd, SL_Socket_Source* source, SL_Socket_Runner* runner) override;
  // 0 when the socket has nothing more for now, -1 when the connection must close.
  int handle_read() override;
  // Every chunk read, before it is split; negative closes the connection.
  virtual int handle_data(const char* /*data*/, int /*len*/, int /*chunk_no*/) { return 0; }
  // Every whole message, prefix included; negative closes the connection.
  virtual int handle_message(const char* /*msg*/, int /*len*/) { return 0; }
  // A prefix read as a length no message can have (what was sent is not this
  // framing: an HTTP page, random bytes); the connection closes right after.
  virtual void handle_bad_length(int /*length*/) {}

  // Sends one message: a host-order prefix of L bytes and `len` bytes.
  // Returns the bytes written, or -1.
  int write_message(const char* data, int len);

 private:
  int split(const char* p, int rest, int prefix, int max);
  bool keep(const char* p, int n) { return msg_buffer_.write(p, n); }

  int msg_remaining_ = 0;    // bytes missing of the body held in msg_buffer_
  int msglen_received_ = 0;  // bytes of a prefix held in msg_buffer_
  SL_ByteBuffer msg_buffer_;
};
