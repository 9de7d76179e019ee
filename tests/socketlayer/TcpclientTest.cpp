#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net_test_support.h"
#include "socketlayer/SL_ObjectPool_SimpleEx.h"
#include "socketlayer/SL_Socket_ClientMonitor.h"
#include "socketlayer/SL_Socket_Select_Runner.h"
#include "socketlayer/SL_Socket_TcpClient.h"

namespace {

using nettest::framed;
using nettest::open_fd_count;
using nettest::TestHandler;
using Pool = SL_ObjectPool_SimpleEx<TestHandler>;
using Client = SL_Socket_TcpClient<TestHandler, Pool>;

// A loopback server on an ephemeral port. It accepts on its own thread and
// either keeps each connection and collects what arrives, or drops it at once.
class Server {
 public:
  explicit Server(bool drop_at_once = false) : drop_(drop_at_once) {
    fd_ = sl_socket_open(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(sl_socket_bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(sl_socket_listen(fd_, 128), 0);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~Server() {
    stop_ = true;
    thread_.join();
    for (int fd : conns_) sl_socket_close(fd);
    sl_socket_close(fd_);
  }
  uint16_t port() const { return port_; }
  int accepted() const { return accepted_.load(); }
  std::string received() {
    std::lock_guard<std::mutex> g(mu_);
    return data_;
  }
  // Ends every connection kept so far.
  void drop_all() {
    std::lock_guard<std::mutex> g(mu_);
    for (int fd : conns_) sl_socket_close(fd);
    conns_.clear();
  }

 private:
  void run() {
    while (!stop_) {
      std::vector<pollfd> fds{{fd_, POLLIN, 0}};
      {
        std::lock_guard<std::mutex> g(mu_);
        for (int c : conns_) fds.push_back({c, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), 5) <= 0) continue;
      if (fds[0].revents != 0) {
        const int c = sl_socket_accept(fd_, nullptr, nullptr);
        if (c >= 0) {
          accepted_.fetch_add(1);
          std::lock_guard<std::mutex> g(mu_);
          if (drop_)
            sl_socket_close(c);
          else
            conns_.push_back(c);
        }
      }
      std::lock_guard<std::mutex> g(mu_);
      for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        char buf[4096];
        const ssize_t n = recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) data_.append(buf, static_cast<size_t>(n));
      }
    }
  }
  bool drop_;
  int fd_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::mutex mu_;
  std::vector<int> conns_;
  std::string data_;
  std::thread thread_;
};

// A loopback port that refuses connections for as long as the object lives:
// bound but not listening, so no other test can take it and the kernel never
// hands it out as a source port (which would let a connect reach itself).
class RefusedPort {
 public:
  RefusedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "cannot reserve a loopback port";
    port_ = ntohs(a.sin_port);
  }
  ~RefusedPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

template <typename Pred>
bool wait_for(Pred pred, int limit_ms = 5000) {
  for (int i = 0; i < limit_ms; ++i) {
    if (pred()) return true;
    sl_sleep(1);
  }
  return pred();
}

TEST(HandlerPool, BatchesAndLastInFirstOut) {
  Pool pool;
  ASSERT_EQ(pool.init(2, 5, 3), 0);
  EXPECT_EQ(pool.free_count(), 6u);
  std::vector<TestHandler*> taken;
  for (int i = 0; i < 6; ++i) taken.push_back(pool.alloc_object());
  for (auto* h : taken) EXPECT_NE(h, nullptr);
  EXPECT_EQ(pool.alloc_object(), nullptr);
  pool.free_object(taken[2]);
  pool.free_object(taken[2]);  // a second hand-back is ignored
  EXPECT_EQ(pool.free_count(), 1u);
  EXPECT_EQ(pool.alloc_object(), taken[2]);
  EXPECT_EQ(pool.alloc_object(), nullptr);
  Pool lazy;
  ASSERT_EQ(lazy.init(3, 0, 2), 0);
  EXPECT_EQ(lazy.free_count(), 0u);
  EXPECT_NE(lazy.alloc_object(), nullptr);  // a batch is made on demand
  EXPECT_EQ(lazy.object_count(), 2u);
}

// The full machine: a runner thread, a send thread, a pool and one client.
class TcpClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(manager_.open(1, 0x4000, 8, 0, 100, 1, 200), 0);
    nettest::g_manager = &manager_;
    ASSERT_EQ(runner_.open(15, 1000, 5, 4), 0);
    ASSERT_EQ(runner_.thread_run(5), 0);
    ASSERT_EQ(pool_.init(1, 1, 4), 0);
    client_.set_config(0, 0, 1, 0x4000, 0x4000, 4, 1);
    client_.set_runner(&runner_);
    client_.set_pool(&pool_);
  }
  void TearDown() override {
    client_.close();
    // Everything handed out comes back before the pool goes.
    EXPECT_TRUE(wait_for([&] { return pool_.free_count() == pool_.object_count(); }));
    runner_.close();
    manager_.close();
    nettest::g_manager = nullptr;
  }
  SL_Socket_SendControl_HandlerManager manager_;
  SL_Socket_Select_Runner<> runner_;
  Pool pool_;
  Client client_;
};

TEST_F(TcpClient, AddressListIsTriedInTurn) {
  Server server;
  const RefusedPort refused1, refused2;
  const uint16_t r1 = refused1.port(), r2 = refused2.port();
  EXPECT_EQ(client_.open("127.0.0.1", r1), -4);
  SL_Socket_INET_Addr a;
  a.set("127.0.0.1", r2);
  client_.add_server_addr(a);
  a.set("127.0.0.1", server.port());
  client_.add_server_addr(a);
  EXPECT_EQ(client_.next_addr_index(), 1);
  EXPECT_EQ(client_.connect(), -4);  // r2
  EXPECT_EQ(client_.connect(), 0);   // the server
  EXPECT_TRUE(client_.is_connected());
  // The server's accept adds a descriptor to this process too: count after it.
  ASSERT_TRUE(wait_for([&] { return server.accepted() == 1; }));
  const int fds = open_fd_count();
  EXPECT_EQ(client_.connect(), 0);  // already connected: no second socket
  EXPECT_EQ(open_fd_count(), fds);
  EXPECT_EQ(client_.close_connection(), 0);
  EXPECT_EQ(client_.connect(), -4);  // wrapped around to r1
  EXPECT_EQ(client_.server_addr_count(), 3u);
  EXPECT_TRUE(wait_for([&] { return server.accepted() == 1; }));
}

TEST_F(TcpClient, UnresolvableHostIsNeverConnected) {
  EXPECT_EQ(client_.open("no-such-host.invalid", 80), -4);
  EXPECT_EQ(client_.server_addr_count(), 0u);
  EXPECT_EQ(client_.connect(), -1);
}

TEST_F(TcpClient, ExhaustedPoolLeaksNoSocket) {
  Server server(true);
  Pool empty;
  ASSERT_EQ(empty.init(0, 0, 10), 0);
  client_.set_pool(&empty);
  const int before = open_fd_count();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(client_.open("127.0.0.1", server.port()), -5);
  EXPECT_TRUE(wait_for([&] { return server.accepted() == 10 && open_fd_count() == before; }));
  client_.set_pool(&pool_);
}

// The runner refuses the connection after on_open registered it with the
// send thread: it is unregistered and back in the pool once, its socket closed.
TEST_F(TcpClient, RefusedByTheRunnerGoesBackOnce) {
  Server server(true);
  SL_Socket_Select_Runner<> full;
  ASSERT_EQ(full.open(15, 1, 5, 4), 0);
  nettest::CountingSource other_source;
  SL_Socket_Handler occupant;
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  occupant.handle_open(fds[0], &other_source, &full);
  ASSERT_EQ(full.add_handle(&occupant, 1), 0);
  client_.set_runner(&full);
  const int before = open_fd_count();
  EXPECT_EQ(client_.open("127.0.0.1", server.port()), -7);
  EXPECT_FALSE(client_.is_connected());
  EXPECT_TRUE(wait_for([&] { return pool_.free_count() == 4u && manager_.handler_count() == 0; }));
  EXPECT_TRUE(wait_for([&] { return open_fd_count() == before; }));
  client_.set_runner(&runner_);
  EXPECT_EQ(client_.connect(), 0);  // the same pool still serves
  sl_socket_close(fds[0]);
  sl_socket_close(fds[1]);
}

// The generation, not only the pointer, decides whether a retirement ends the
// client's current connection; only the one that does says so (owners tell a
// lost connection from one they closed or replaced by it).
TEST_F(TcpClient, StaleDisconnectLeavesTheCurrentConnection) {
  Server server;
  ASSERT_EQ(client_.open("127.0.0.1", server.port()), 0);
  SL_Socket_Handler* h = client_.get_current_handler();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(client_.disconnect(h, h->generation() - 1), 0);
  EXPECT_TRUE(client_.is_connected());
  TestHandler stranger;
  EXPECT_EQ(client_.disconnect(&stranger), 0);
  EXPECT_TRUE(client_.is_connected());
  EXPECT_EQ(client_.get_current_handler(), h);

  EXPECT_EQ(client_.disconnect(h, h->generation()), 1);
  EXPECT_FALSE(client_.is_connected());
  EXPECT_EQ(client_.get_current_handler(), nullptr);
  EXPECT_EQ(client_.disconnect(h, h->generation()), 0);  // told once
  runner_.remove_handle(h);                              // retired as the runner would
}

// Leave, then close at once: the request queued last still reaches the server.
TEST_F(TcpClient, CloseLetsQueuedRequestsOut) {
  Server server;
  ASSERT_EQ(manager_.open(1, 0x4000, 8, 0, 100, 50, 200), 0);  // the client's 50 ms idle sleep
  ASSERT_EQ(client_.open("127.0.0.1", server.port()), 0);
  const std::string body(3000, 'L');
  EXPECT_EQ(client_.send_data_buffer(framed(body)), 0);
  EXPECT_EQ(client_.close_connection(), 0);
  EXPECT_TRUE(wait_for([&] { return server.received().size() == body.size() + 4; }));
  EXPECT_EQ(server.received().substr(4), body);
  EXPECT_EQ(client_.send_data_buffer(framed("late")), -1);
}

// Closing by hand gives every handler back: 1000 cycles on a pool of 4.
TEST_F(TcpClient, ThousandCyclesLeaveThePoolFull) {
  Server server(true);
  client_.set_close_flush_ms(20);
  const int before = open_fd_count();
  for (int i = 0; i < 1000; ++i) {
    int r = client_.open("127.0.0.1", server.port());
    // Handlers come back asynchronously (runner pass, then send pass).
    for (int tries = 0; r == -5 && tries < 2000; ++tries) {
      sl_sleep(1);
      r = client_.connect();
    }
    ASSERT_EQ(r, 0) << "cycle " << i;
    client_.send_data_buffer(framed("bye"));
    ASSERT_EQ(client_.close_connection(), 0);
  }
  EXPECT_TRUE(wait_for([&] { return pool_.free_count() == 4u && manager_.handler_count() == 0; }));
  EXPECT_TRUE(wait_for([&] { return open_fd_count() == before; }));
  EXPECT_EQ(pool_.object_count(), 4u);
}

TEST_F(TcpClient, ClosingWithoutAConnection) {
  Server server;
  EXPECT_EQ(client_.close_connection(), 0);
  EXPECT_FALSE(client_.is_connected());
  EXPECT_EQ(client_.open("127.0.0.1", server.port()), 0);
  EXPECT_EQ(client_.close_connection(), 0);
  EXPECT_EQ(client_.server_addr_count(), 1u);  // kept for the next connect
  EXPECT_EQ(client_.close(), 0);
  EXPECT_EQ(client_.connect(), -1);
}

TEST_F(TcpClient, MessagesReachTheHandler) {
  Server server;
  ASSERT_EQ(client_.open("127.0.0.1", server.port()), 0);
  auto* h = static_cast<TestHandler*>(client_.get_current_handler());
  ASSERT_TRUE(wait_for([&] { return server.accepted() == 1; }));
  EXPECT_EQ(h->opens.load(), 1);
  EXPECT_EQ(client_.send_data_buffer(framed("ping")), 0);
  EXPECT_TRUE(wait_for([&] { return server.received() == std::string("\0\0\0\x08ping", 8); }));
}

// Requests are small and a server may leave them unacknowledged for a
// while: every connection, a new one too, writes each at once instead of
// holding it back until the one before is acknowledged.
TEST_F(TcpClient, ConnectionsSendWithoutDelay) {
  Server server;
  for (int round = 0; round < 2; ++round) {  // a reconnection as well as the first
    ASSERT_EQ(client_.open("127.0.0.1", server.port()), 0);
    SL_Socket_Handler* h = client_.get_current_handler();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(sl_socket_get_tcpnodelay(h->get_socket()), 1) << "round " << round;
    ASSERT_EQ(client_.close_connection(), 0);
  }
}

// The close notification of a lost connection already sees the client as
// not connected, so a connect issued from inside it makes a new connection.
TEST_F(TcpClient, ReconnectFromTheCloseNotificationConnects) {
  Server server;
  ASSERT_EQ(client_.open("127.0.0.1", server.port()), 0);
  ASSERT_TRUE(wait_for([&] { return server.accepted() == 1; }));
  std::atomic<int> result{1};
  std::atomic<int> seen_connected{-1};
  std::function<void()> reconnect = [&] {
    seen_connected = client_.is_connected() ? 1 : 0;
    result = client_.connect();
  };
  nettest::g_on_close = &reconnect;
  server.drop_all();
  ASSERT_TRUE(wait_for([&] { return result.load() != 1; }));
  nettest::g_on_close = nullptr;
  EXPECT_EQ(seen_connected.load(), 0);
  EXPECT_EQ(result.load(), 0);
  EXPECT_TRUE(wait_for([&] { return server.accepted() == 2; }));
  EXPECT_TRUE(client_.is_connected());
  EXPECT_NE(client_.get_current_handler(), nullptr);
}

// The monitor reconnects a client whose connection the server dropped and
// leaves alone a client that was closed.
TEST_F(TcpClient, MonitorReconnectsAndLeavesClosedClientsAlone) {
  Server server;
  SL_Socket_ClientMonitor monitor;
  client_.set_config(0, 1, 1, 0x4000, 0x4000, 4, 1);
  EXPECT_EQ(client_.open("127.0.0.1", server.port()), 0);  // autoconnect: not yet connected
  EXPECT_FALSE(client_.is_connected());
  monitor.add(&client_);  // before start: forgotten
  ASSERT_EQ(monitor.start(10), 0);
  sl_sleep(30);
  EXPECT_EQ(server.accepted(), 0);
  monitor.add(&client_);
  ASSERT_TRUE(wait_for([&] { return client_.is_connected() && server.accepted() == 1; }));
  server.drop_all();
  ASSERT_TRUE(wait_for([&] { return server.accepted() == 2 && client_.is_connected(); }));
  client_.close_connection();
  const int accepted = server.accepted();
  sl_sleep(60);  // several passes of the monitor
  EXPECT_EQ(server.accepted(), accepted);
  EXPECT_FALSE(client_.is_connected());
  EXPECT_EQ(monitor.start(20), 1);  // already running
  EXPECT_EQ(monitor.stop(), 0);
  EXPECT_EQ(monitor.start(10), 0);
  EXPECT_EQ(monitor.stop(), 0);
}

}  // namespace
