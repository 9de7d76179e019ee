#include "picport/CImageTransferConnection.h"

#include <poll.h>

#include "picport/ImageProtocol.h"
#include "picport/PicportLog.h"
#include "platform/Clock.h"
#include "socketlayer/SL_System.h"

int CImageTransferConnection::start(std::function<void()> on_lost) {
  on_lost_ = std::move(on_lost);
  pool_.init(10, 10, 10);
  client_.set_pool(&pool_);
  client_.set_runner(&runner_);
  client_.set_config(connect_timeout_ms_, 0, 1, IMAGE_RECV_BUFFER_SIZE, IMAGE_RECV_BUFFER_SIZE, IMAGE_HEADER_SIZE, 0);
  // The header's length is little-endian on every host.
  client_.get_msglen = &image_msglen_get;
  // Added connections and stops wake the runner: its wait need not end on
  // its own while the connection is quiet.
  runner_.set_thread_name("image-runner");
  if (runner_.open(15, 1000, 10, 4) != 0 || runner_.thread_run(1000) < 0) {
    return -1;
  }
  interrupted_.store(false, std::memory_order_release);
  stalled_ = false;
  started_ = true;
  return 0;
}

void CImageTransferConnection::stop() {
  if (!started_) {
    return;
  }
  started_ = false;
  close();
  // The runner retires the closed handler (and closes its socket) at its
  // next pass; wait a bounded time for it so no descriptor is left behind.
  const uint64_t deadline = platform::monotonic_ms() + 2000;
  while (pool_.free_count() < pool_.object_count() && platform::monotonic_ms() < deadline) {
    sl_sleep(5);
  }
  runner_.thread_stop();
  runner_.close();
  client_.close();
  pool_.clear();
  std::lock_guard<std::mutex> lock(server_lock_);
  address_.clear();
  port_ = 0;
}

void CImageTransferConnection::close() {
  // The client forgets the connection first, so its end is no loss.
  client_.close_connection();
}

int CImageTransferConnection::connect_to(const std::string& address, uint16_t port) {
  if (interrupted_.load(std::memory_order_acquire)) {
    return -1;
  }
  {
    std::lock_guard<std::mutex> report(report_lock_);
    // A failed send leaves the broken connection current but no longer
    // connected; a stalled one was closed by send_all. Either may still be
    // unknown to the runner: it is a loss, reported here before anything
    // goes out on a new connection, or the jobs it carried would go on there
    // half done.
    const bool broken = !client_.is_connected() && client_.get_current_handler() != nullptr;
    if (broken) {
      client_.close_connection();  // the runner's report of it is now stale
    }
    if ((broken || stalled_) && on_lost_) {
      on_lost_();
    }
    stalled_ = false;
  }
  bool other_server;
  {
    std::lock_guard<std::mutex> lock(server_lock_);
    other_server = address != address_ || port != port_;
  }
  if (other_server) {
    close();
  }
  if (!client_.is_connected()) {
    int result = client_.open(address.c_str(), port);
    if (result != 0) {
      // Said once per server and reason: the worker retries every pass.
      std::string failure = address + ":" + std::to_string(port) + " " + std::to_string(result);
      if (failure != last_failure_) {
        picport_log(IMAGE_LOG_WARNING, "cannot connect to the image server %s:%u (%d)", address.c_str(),
                    static_cast<unsigned>(port), result);
        last_failure_ = failure;
      }
      return -1;
    }
    last_failure_.clear();
  }
  std::lock_guard<std::mutex> lock(server_lock_);
  address_ = address;
  port_ = port;
  return 0;
}

bool CImageTransferConnection::wait_writable() {
  SL_Socket_Handler* h = client_.get_current_handler();
  if (h == nullptr) {
    return false;
  }
  pollfd p{h->get_socket(), POLLOUT, 0};
  if (p.fd < 0) {
    return false;
  }
  ::poll(&p, 1, 20);
  return true;
}

int CImageTransferConnection::send_all(const char* data, int len) {
  uint64_t stall_deadline = platform::monotonic_ms() + send_stall_ms_;
  while (len > 0) {
    if (interrupted_.load(std::memory_order_acquire) || !client_.is_connected()) {
      return -1;
    }
    int n = client_.send(data, len, 0);
    if (n > 0) {
      data += n;
      len -= n;
      stall_deadline = platform::monotonic_ms() + send_stall_ms_;
      continue;
    }
    if (n < 0) {
      return -1;
    }
    if (platform::monotonic_ms() >= stall_deadline) {
      // The server takes nothing: end the connection as a loss (reported by
      // the next connect_to), so the current jobs start over on a new one.
      picport_log(IMAGE_LOG_WARNING, "image server %s:%u stopped reading; closing the connection", address_.c_str(),
                  static_cast<unsigned>(port_));
      stalled_ = true;
      client_.close_connection();
      return -1;
    }
    if (!wait_writable()) {
      return -1;
    }
  }
  return 0;
}

void CImageTransferConnection::closed(SL_Socket_Handler* handler, uint32_t generation) {
  std::lock_guard<std::mutex> report(report_lock_);
  // The client lets the connection go before the jobs hear of the loss, so
  // nothing is sent on it afterwards; it says whether it was still current
  // (waiting, if need be, until a connect in progress has recorded it).
  if (client_.disconnect(handler, generation) != 1) {
    return;
  }
  if (on_lost_) {
    on_lost_();
  }
}
