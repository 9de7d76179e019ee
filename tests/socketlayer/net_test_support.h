#pragma once
// Shared pieces of the connection tests: a send-control handler that
// registers itself like the client's handlers do, a source that counts the
// handlers it gets back, and descriptor counting.
#include <dirent.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "socketlayer/SL_Socket_SendControl_Handler.h"
#include "socketlayer/SL_Socket_SendControl_HandlerManager.h"
#include "socketlayer/SL_Socket_Source.h"

namespace nettest {

// The send manager the test handlers register with.
inline std::atomic<SL_Socket_SendControl_HandlerManager*> g_manager{nullptr};

// Run by every test handler's close notification while set.
inline std::atomic<std::function<void()>*> g_on_close{nullptr};

class TestHandler : public SL_Socket_SendControl_Handler<> {
 public:
  int on_open() override {
    opens.fetch_add(1);
    clear_send_queues();
    SL_Socket_SendControl_HandlerManager* m = g_manager.load();
    return m != nullptr ? (m->add_handler(this, this) < 0 ? -1 : 0) : 0;
  }
  int on_close() override {
    closes.fetch_add(1);
    if (auto* hook = g_on_close.load()) (*hook)();
    return 0;
  }
  int on_message(const char* msg, int len) override {
    std::lock_guard<std::mutex> g(mu);
    messages.emplace_back(msg, static_cast<size_t>(len));
    return 0;
  }
  std::atomic<int> opens{0};
  std::atomic<int> closes{0};
  std::mutex mu;
  std::vector<std::string> messages;
};

// A source that takes handlers back by counting them (and closing their
// socket, as the TCP client does).
class CountingSource : public SL_Socket_Source {
 public:
  CountingSource() {
    set_msglen_config(4, true);
    recv_buffer_size_ = 0x4000;
  }
  int disconnect(SL_Socket_Handler*) override {
    disconnects.fetch_add(1);
    return 0;
  }
  void free_handler(SL_Socket_Handler* h) override {
    h->close_socket();
    frees.fetch_add(1);
  }
  std::atomic<int> disconnects{0};
  std::atomic<int> frees{0};
};

inline int open_fd_count() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

// A whole message of the client's framing with `body` after the prefix.
inline SL_ByteBuffer framed(const std::string& body) {
  SL_ByteBuffer b(static_cast<int>(body.size()) + 4);
  const uint32_t len = htonl(static_cast<uint32_t>(body.size() + 4));
  b.write(&len, 4);
  b.write(body.data(), static_cast<int>(body.size()));
  return b;
}

// Everything the socket has now, without waiting.
inline std::string drain(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace nettest
