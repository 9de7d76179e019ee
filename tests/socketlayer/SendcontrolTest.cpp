#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "net_test_support.h"
#include "platform/ManualClock.h"
#include "socketlayer/SL_Socket_Select_Runner.h"
#include "socketlayer/SL_System.h"

namespace {

using nettest::CountingSource;
using nettest::drain;
using nettest::framed;
using nettest::TestHandler;

std::string wire(const std::string& body) {
  SL_ByteBuffer b = framed(body);
  return std::string(b.data(), static_cast<size_t>(b.data_size()));
}

// One connection on a socketpair, a thread-less send manager driven with
// send_once, a runner driven with event_loop, and a clock moved by hand.
class SendControl : public ::testing::Test {
 protected:
  void SetUp() override {
    sl_set_clock(&clock_);
    nettest::g_manager = &manager_;
    ASSERT_EQ(runner_.open(15, 100, 0, 4), 0);
  }
  void TearDown() override {
    nettest::g_manager = nullptr;
    sl_set_clock(nullptr);
    if (fds_[1] >= 0) sl_socket_close(fds_[1]);
  }
  void open_manager(int max_send_bytes) { ASSERT_EQ(manager_.open(0, max_send_bytes, 8, 0, 100, 0, 200), 0); }
  void connect(int sndbuf = 0) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    if (sndbuf > 0) setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    manager_.send_once();  // the shared clock now reads this test's time
    ASSERT_EQ(handler_.handle_open(fds_[0], &source_, &runner_), 0);
    ASSERT_EQ(runner_.add_handle(&handler_, 1), 0);
    runner_.event_loop(0);
  }
  int pass() {
    const int r = manager_.send_once();
    clock_.advance(1);
    return r;
  }

  platform::ManualClock clock_{5000};
  SL_Socket_SendControl_HandlerManager manager_;
  SL_Socket_Select_Runner<> runner_;
  CountingSource source_;
  TestHandler handler_;
  int fds_[2] = {-1, -1};
};

TEST_F(SendControl, SendAcceptsOnlyOpenConnectionsAndValidPriorities) {
  open_manager(0x4000);
  SL_ByteBuffer before = framed("x");
  EXPECT_EQ(handler_.send(before, 2), -1);  // not open yet
  EXPECT_TRUE(before.owner());
  connect();
  SL_ByteBuffer bad = framed("y");
  EXPECT_EQ(handler_.send(bad, 4), -1);
  EXPECT_EQ(handler_.send(bad, -1), -1);
  EXPECT_TRUE(bad.owner());  // refused: the caller keeps its block
  EXPECT_EQ(handler_.send(bad, 1), 0);
  EXPECT_FALSE(bad.owner());
  handler_.set_closing();
  EXPECT_EQ(handler_.send(framed("closing"), 2), 0);
  handler_.set_state(SL_Socket_SendControl_Interface::kStateDisconnect);
  EXPECT_EQ(handler_.send(framed("disconnect"), 2), 0);
  EXPECT_EQ(handler_.total_queued(), 3);
  EXPECT_TRUE(handler_.has_pending_send());
  handler_.handle_close();
  EXPECT_EQ(handler_.send(framed("closed"), 2), -1);
  // With the do-nothing cipher the enciphering path refuses instead of sending clear text.
  TestHandler other;
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  nettest::g_manager = nullptr;
  other.handle_open(fds[0], &source_, nullptr);
  other.set_flags(1);
  EXPECT_EQ(other.send(framed("secret"), 2), -1);
  EXPECT_EQ(other.total_queued(), 0);
  sl_socket_close(fds[0]);
  sl_socket_close(fds[1]);
}

TEST_F(SendControl, HigherPriorityLeavesFirst) {
  open_manager(0x4000);
  connect();
  EXPECT_EQ(handler_.send(framed("two"), 2), 0);
  EXPECT_EQ(handler_.send(framed("three"), 3), 0);
  EXPECT_EQ(handler_.send(framed("zero"), 0), 0);
  EXPECT_EQ(pass(), 1);
  EXPECT_EQ(drain(fds_[1]), wire("zero") + wire("two") + wire("three"));
  EXPECT_FALSE(handler_.has_pending_send());
}

// A message already partly written is finished before anything newly queued,
// whatever its priority; the pause after a blocked write is kept.
TEST_F(SendControl, PartlyWrittenMessageIsFinishedFirst) {
  open_manager(0x100000);
  connect(4096);
  const std::string big(300000, 'b');
  ASSERT_EQ(handler_.send(framed(big), 3), 0);
  EXPECT_EQ(pass(), 0);  // partial write: blocked
  const uint64_t blocked_at = handler_.last_blocked_time();
  EXPECT_NE(blocked_at, 0u);
  ASSERT_EQ(handler_.send(framed("urgent"), 0), 0);

  std::string received = drain(fds_[1]);
  const size_t first = received.size();
  ASSERT_GT(first, 0u);
  // Within the retry pause nothing is written even though the peer made room.
  for (int i = 0; i < 50; ++i) pass();
  EXPECT_EQ(drain(fds_[1]), "");
  clock_.advance(100);
  for (int rounds = 0; rounds < 1000 && received.size() < big.size() + 14; ++rounds) {
    pass();
    received += drain(fds_[1]);
    clock_.advance(101);
  }
  EXPECT_EQ(received, wire(big) + wire("urgent"));
}

// A connection whose messages all go at one priority writes a message at
// once, without the send thread, when nothing waits; behind a message the
// socket took only in part the next ones queue, and leave in their order.
TEST_F(SendControl, WriteThroughOnlyWhenNothingWaits) {
  open_manager(0x100000);
  connect(4096);
  handler_.set_write_through(true);
  ASSERT_EQ(handler_.send(framed("first"), 2), 0);
  EXPECT_FALSE(handler_.has_pending_send());
  EXPECT_EQ(drain(fds_[1]), wire("first"));  // no pass has run

  const std::string big(300000, 'b');
  ASSERT_EQ(handler_.send(framed(big), 2), 0);
  EXPECT_TRUE(handler_.has_pending_send());
  ASSERT_EQ(handler_.send(framed("after"), 2), 0);
  EXPECT_EQ(handler_.total_queued(), 2);
  std::string received = drain(fds_[1]);
  EXPECT_GT(received.size(), 0u);
  EXPECT_LT(received.size(), big.size());
  for (int rounds = 0; rounds < 1000 && handler_.has_pending_send(); ++rounds) {
    pass();
    received += drain(fds_[1]);
    clock_.advance(101);
  }
  EXPECT_EQ(received, wire(big) + wire("after"));

  ASSERT_EQ(handler_.send(framed("again"), 2), 0);
  EXPECT_EQ(drain(fds_[1]), wire("again"));
}

TEST_F(SendControl, MessageAboveTheWriteLimitGoesOutOverSeveralPasses) {
  open_manager(100);
  connect();
  const std::string body(246, 'm');  // 250 bytes with the prefix
  ASSERT_EQ(handler_.send(framed(body), 2), 0);
  std::string received;
  const size_t expected_steps[] = {100, 200, 250};
  for (size_t step : expected_steps) {
    pass();
    received += drain(fds_[1]);
    EXPECT_EQ(received.size(), step);
    clock_.advance(101);  // each partial write pauses the handler
  }
  EXPECT_EQ(received, wire(body));
}

// A failed write asks the runner for a removal each pass until handle_close
// has run; the next pass gives the handler back exactly once.
TEST_F(SendControl, WriteErrorRetiresTheHandlerExactlyOnce) {
  open_manager(0x4000);
  connect();
  pass();
  EXPECT_EQ(manager_.handler_count(), 1);
  sl_socket_close(fds_[1]);
  fds_[1] = -1;
  ASSERT_EQ(handler_.send(framed("lost"), 2), 0);
  pass();
  EXPECT_EQ(handler_.state(), SL_Socket_SendControl_Interface::kStateDisconnect);
  pass();  // asks the runner to remove it
  pass();  // asks again: refused, nothing changes
  EXPECT_EQ(handler_.closes.load(), 0);
  runner_.event_loop(0);
  EXPECT_EQ(handler_.closes.load(), 1);
  EXPECT_EQ(handler_.state(), SL_Socket_SendControl_Interface::kStateClosed);
  EXPECT_EQ(source_.frees.load(), 0);  // the send thread gives it back, not the runner
  pass();
  EXPECT_EQ(source_.frees.load(), 1);
  EXPECT_EQ(handler_.get_socket(), SL_INVALID_SOCKET);
  EXPECT_EQ(handler_.manager(), nullptr);
  EXPECT_EQ(manager_.handler_count(), 0);
  for (int i = 0; i < 5; ++i) {
    pass();
    runner_.event_loop(0);
  }
  EXPECT_EQ(source_.frees.load(), 1);
  EXPECT_EQ(handler_.closes.load(), 1);
  EXPECT_EQ(handler_.handle_close(), -1);  // a late second close does nothing
  EXPECT_EQ(handler_.closes.load(), 1);
}

// The queues are unbounded; a peer that stops reading costs memory, never a crash.
TEST_F(SendControl, PeerThatStopsReading) {
  open_manager(0x4000);
  connect(4096);
  const std::string body(100, 'q');
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(handler_.send(framed(body), i % 4), 0);
  EXPECT_GT(handler_.total_queued(), 10000);
  for (int i = 0; i < 20; ++i) {
    pass();
    clock_.advance(101);
  }
  EXPECT_TRUE(handler_.has_pending_send());
  EXPECT_EQ(runner_.remove_handle(&handler_), 0);
  runner_.event_loop(0);
  pass();
  EXPECT_EQ(source_.frees.load(), 1);
  EXPECT_FALSE(handler_.has_pending_send());
}

TEST_F(SendControl, ClosingStateAndIdleTimeoutAskForRemoval) {
  ASSERT_EQ(manager_.open(0, 0x4000, 8, 1000, 100, 0, 200), 0);
  connect();
  pass();
  handler_.set_closing();
  clock_.advance(150);
  pass();
  EXPECT_EQ(handler_.state(), SL_Socket_SendControl_Interface::kStateClosing);  // close wait not over
  clock_.advance(100);
  pass();
  EXPECT_EQ(handler_.state(), SL_Socket_SendControl_Interface::kStateIdle);
  runner_.event_loop(0);
  EXPECT_EQ(handler_.closes.load(), 1);
  pass();
  EXPECT_EQ(source_.frees.load(), 1);

  // Idle time-out: a second connection of the same handler, left silent.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ASSERT_EQ(handler_.handle_open(fds[0], &source_, &runner_), 0);
  ASSERT_EQ(runner_.add_handle(&handler_, 1), 0);
  runner_.event_loop(0);
  pass();
  clock_.advance(1001);
  pass();
  runner_.event_loop(0);
  EXPECT_EQ(handler_.closes.load(), 2);
  pass();
  EXPECT_EQ(source_.frees.load(), 2);
  sl_socket_close(fds[1]);
}

TEST(SendManager, ThreadChoiceAndReopen) {
  SL_Socket_SendControl_HandlerManager m;
  ASSERT_EQ(m.open(2, 0x4000, 8, 0, 100, 1, 200), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m.next_thread_index(), 0);
  ASSERT_EQ(m.open(3, 0x4000, 8, 0, 100, 1, 200), 0);  // stops and joins the first set
  EXPECT_EQ(m.next_thread_index(), 0);
  EXPECT_EQ(m.next_thread_index(), 1);
  EXPECT_EQ(m.next_thread_index(), 2);
  EXPECT_EQ(m.next_thread_index(), 0);
  TestHandler h;
  EXPECT_EQ(m.add_handler(&h, &h), 0);
  EXPECT_EQ(m.add_handler(&h, &h), -2);  // never registered twice
  EXPECT_EQ(m.add_handler(&h), -2);
  EXPECT_EQ(m.close(), 0);
}

}  // namespace
