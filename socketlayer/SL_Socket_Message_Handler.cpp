/*
 * Cuts a received byte stream into length-prefixed messages and frames outgoing ones. handle_open
 * sizes msg_buffer_ from the source's receive maximum and clears the receive state. handle_read
 * pulls chunks into the runner's shared buffer and passes each to handle_data and then split.
 * split delivers messages lying wholly inside a chunk in place and copies straddling ones into
 * msg_buffer_, tracked by msg_remaining_ and msglen_received_. write_message builds a
 * prefix-plus-body buffer and sends it.
 */
#include "socketlayer/SL_Socket_Message_Handler.h"

#include "platform/Socket.h"
#include "socketlayer/SL_Socket_Runner.h"
#include "socketlayer/SL_Socket_Source.h"

int SL_Socket_Message_Handler::handle_open(SL_SOCKET fd, SL_Socket_Source* source, SL_Socket_Runner* runner) {
  SL_Socket_Handler::handle_open(fd, source, runner);
  const int max = source != nullptr ? source->get_recv_buffer_size() : 0;
  // The buffer is only grown or made owned, never shrunk; reset then drops bytes left from an
  // earlier open.
  if (!msg_buffer_.owner() || msg_buffer_.buffer_size() < max) msg_buffer_.reserve(max);
  msg_buffer_.reset();
  msg_remaining_ = 0;
  msglen_received_ = 0;
  return 0;
}

int SL_Socket_Message_Handler::handle_read() {
  if (runner_ == nullptr || source_ == nullptr) return -1;
  char* chunk = runner_->get_buffer();
  const int chunk_size = runner_->get_buffer_size();
  const int prefix = source_->get_msglen_bytes();
  const int max = source_->get_recv_buffer_size();
  if (chunk == nullptr || chunk_size <= 0 || prefix < 1) return -1;
  // A read shorter than the chunk ends the loop, since the socket is drained for now; a full read
  // may leave more waiting.
  for (int chunk_no = 1;; ++chunk_no) {
    int err = 0;
    const int n = sl_socket_recv(get_socket(), chunk, chunk_size, 0, &err);
    // Would-block means nothing more to read, so the connection stays; any other error, or zero
    // bytes from a closed peer, returns -1.
    if (n < 0) return platform::is_would_block(err) ? 0 : -1;
    if (n == 0) return -1;
    if (handle_data(chunk, n, chunk_no) < 0) return -1;
    if (split(chunk, n, prefix, max) < 0) return -1;
    if (n < chunk_size) return 0;
  }
}

// A length below the prefix's own size could not even hold the prefix; one
// above MAX would not fit the partial-message buffer. Both end the connection,
// as does a partial message that cannot be kept.
int SL_Socket_Message_Handler::split(const char* p, int rest, int prefix, int max) {
  while (rest > 0) {
    // Example with L=4: a 100-byte message arriving as 60 bytes leaves msg_remaining_ 40; a next
    // read of 50 takes 40, delivers 100 bytes and parses the last 10.
    if (msg_remaining_ > 0) {
      if (rest < msg_remaining_) {
        if (!keep(p, rest)) return -1;
        msg_remaining_ -= rest;
        return 0;
      }
      const int take = msg_remaining_;
      if (!keep(p, take)) return -1;
      msg_remaining_ = 0;
      p += take;
      rest -= take;
      const int r = handle_message(msg_buffer_.data(), msg_buffer_.data_size());
      msg_buffer_.reset();
      if (r < 0) return -1;
    } else if (msglen_received_ == 0) {
      if (rest < prefix) {
        if (!keep(p, rest)) return -1;
        msglen_received_ = rest;
        return 0;
      }
      // When the whole message lies in this chunk, it is handed over in place without copying.
      const int m = source_->get_msglen(p, rest);
      if (m < prefix || m > max) {
        handle_bad_length(m);
        return -1;
      }
      if (rest < m) {
        if (!keep(p, rest)) return -1;
        msg_remaining_ = m - rest;
        return 0;
      }
      if (handle_message(p, m) < 0) return -1;
      p += m;
      rest -= m;
    } else {
      // Example with L=4 and 2 prefix bytes held: 2 more complete the prefix, the length is read
      // from msg_buffer_, and the body still missing is m - 4 - rest.
      const int held = msglen_received_;
      if (held + rest < prefix) {
        if (!keep(p, rest)) return -1;
        msglen_received_ += rest;
        return 0;
      }
      const int need = prefix - held;
      if (!keep(p, need)) return -1;
      p += need;
      rest -= need;
      msglen_received_ = 0;
      const int m = source_->get_msglen(msg_buffer_.data(), prefix);
      if (m < prefix || m > max) {
        handle_bad_length(m);
        return -1;
      }
      if (rest + prefix < m) {
        if (!keep(p, rest)) return -1;
        msg_remaining_ = m - prefix - rest;
        return 0;
      }
      const int body = m - prefix;
      if (!keep(p, body)) return -1;
      p += body;
      rest -= body;
      const int r = handle_message(msg_buffer_.data(), m);
      msg_buffer_.reset();
      if (r < 0) return -1;
    }
  }
  return 0;
}

int SL_Socket_Message_Handler::write_message(const char* data, int len) {
  if (source_ == nullptr || len < 0) return -1;
  const int prefix = source_->get_msglen_bytes();
  // The length counts the prefix itself, so it must fit the prefix's width.
  if (len > sl_msglen_max(prefix) - prefix) return -1;
  const int total = prefix + len;
  // The total may not exceed the partial-message buffer handle_open sized.
  if (total > msg_buffer_.buffer_size()) return -1;
  SL_ByteBuffer out;
  if (!out.reserve(total)) return -1;
  switch (prefix) {
    case 1:
      // Example: len 10 with L=2 writes 12.
      out.write(static_cast<uint8_t>(total));
      break;
    case 2:
      out.write(static_cast<uint16_t>(total));
      break;
    case 4:
      out.write(static_cast<uint32_t>(total));
      break;
    default:
      return -1;
  }
  out.write(data, len);
  if (source_->get_current_handler() == this) return source_->send(out.data(), out.data_size(), 0);
  return direct_send(out.data(), out.data_size(), 0, nullptr);
}
