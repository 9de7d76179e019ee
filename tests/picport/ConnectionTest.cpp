// The link's loss reports against a loopback listener, with this test's
// thread in the worker's place. However a connection ends, its loss is heard
// exactly once and before connect_to makes the next one, so jobs started on
// it never go on half done over the new one; a connection the link closes
// itself is no loss.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "picport/CImageTransferManager.h"

namespace {

class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), len), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() {
    for (int fd : accepted_) {
      ::close(fd);
    }
    ::close(fd_);
  }
  uint16_t port() const { return port_; }

  // The next connection made to it, or -1 after five seconds.
  int accept_one() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) {
      return -1;
    }
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      accepted_.push_back(fd);
    }
    return fd;
  }

  // Ends a connection with a reset, as a server that quits mid-transfer does.
  void reset(int fd) {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
    std::erase(accepted_, fd);
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::vector<int> accepted_;
};

enum class End { peer_resets_runner_notices, peer_resets_send_notices, server_stops_reading, own_close };

struct EndCase {
  const char* name;
  End end;
  int losses;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ConnectionTest : public ::testing::TestWithParam<EndCase> {
 protected:
  void SetUp() override {
    conn_.set_send_stall_timeout(100);
    ASSERT_EQ(conn_.start([this] {
      reported_while_connected_ += conn_.is_connected() ? 1 : 0;
      ++losses_;
    }),
              0);
  }
  void TearDown() override {
    conn_.stop();
    conn_.set_send_stall_timeout(CImageTransferConnection::kSendStallMs);
  }

  static bool eventually(const std::function<bool()>& pred) {
    for (int i = 0; i < 500 && !pred(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
  }

  // The manager's own link: its connection handlers report closes to it.
  CImageTransferConnection& conn_ = CImageTransferManager::instance().connection();
  std::atomic<int> losses_{0};
  std::atomic<int> reported_while_connected_{0};
};

TEST_P(ConnectionTest, EveryEndIsOneLossHeardBeforeTheNextConnection) {
  const EndCase& c = GetParam();
  Listener server;
  ASSERT_EQ(conn_.connect_to("127.0.0.1", server.port()), 0);
  const int first = server.accept_one();
  ASSERT_GE(first, 0);
  const std::string small(64, 'a');

  switch (c.end) {
    case End::peer_resets_runner_notices:
      server.reset(first);
      ASSERT_TRUE(eventually([&] { return losses_ > 0; }));
      break;
    case End::peer_resets_send_notices: {
      server.reset(first);
      // Whichever of this send and the runner finds the end first.
      ASSERT_TRUE(eventually([&] { return conn_.send_all(small.data(), 64) != 0; }));
      break;
    }
    case End::server_stops_reading: {
      const std::string big(32 << 20, 'b');  // more than both socket buffers hold
      EXPECT_NE(conn_.send_all(big.data(), static_cast<int>(big.size())), 0);
      break;
    }
    case End::own_close:
      conn_.close();
      break;
  }
  ASSERT_EQ(conn_.connect_to("127.0.0.1", server.port()), 0);
  EXPECT_EQ(losses_, c.losses) << "when the next connection is made";
  EXPECT_EQ(reported_while_connected_, 0) << "the ended connection could still be written to";
  const int second = server.accept_one();
  ASSERT_GE(second, 0) << "connect_to went on with the ended connection";

  // A late report by the runner about the ended connection is no second loss
  // (a few of its passes).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(losses_, c.losses);
  ASSERT_EQ(conn_.send_all(small.data(), 64), 0);
  char buf[64];
  pollfd p{second, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  EXPECT_EQ(::recv(second, buf, sizeof buf, MSG_WAITALL), 64);
  EXPECT_EQ(losses_, c.losses);
}

INSTANTIATE_TEST_SUITE_P(Ends, ConnectionTest,
                         ::testing::Values(EndCase{"peer_resets_runner_notices", End::peer_resets_runner_notices, 1},
                                           EndCase{"peer_resets_send_notices", End::peer_resets_send_notices, 1},
                                           EndCase{"server_stops_reading", End::server_stops_reading, 1},
                                           EndCase{"own_close", End::own_close, 0}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
