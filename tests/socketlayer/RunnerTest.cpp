#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "net_test_support.h"
#include "socketlayer/SL_Socket_Select_Runner.h"
#include "socketlayer/SL_System.h"

namespace {

using nettest::CountingSource;

class Probe : public SL_Socket_Handler {
 public:
  int handle_read() override {
    reads.fetch_add(1);
    char buf[64];
    const int n = sl_socket_recv(get_socket(), buf, sizeof buf, 0, nullptr);
    return fail_reads || n <= 0 ? -1 : 0;
  }
  int handle_close() override {
    closes.fetch_add(1);
    return 0;
  }
  std::atomic<int> reads{0};
  std::atomic<int> closes{0};
  bool fail_reads = false;
};

// Handlers on socketpairs, all of one source, in one runner driven by hand.
class Runner : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(runner_.open(15, 100, 0, 4), 0); }
  void TearDown() override {
    for (int fd : peers_) sl_socket_close(fd);
  }
  Probe& make() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    probes_.push_back(std::make_unique<Probe>());
    probes_.back()->handle_open(fds[0], &source_, &runner_);
    peers_.push_back(fds[1]);
    return *probes_.back();
  }
  int peer_of(size_t i) const { return peers_[i]; }

  SL_Socket_Select_Runner<> runner_;
  CountingSource source_;
  std::vector<std::unique_ptr<Probe>> probes_;
  std::vector<int> peers_;
};

TEST_F(Runner, ChangeResults) {
  Probe idle;  // no socket
  EXPECT_EQ(runner_.add_handle(&idle, 1), -1);
  EXPECT_EQ(runner_.remove_handle(&idle), -1);
  EXPECT_EQ(runner_.del_handle(&idle), -1);

  Probe& a = make();
  EXPECT_EQ(runner_.remove_handle(&a), -2);  // never added
  EXPECT_EQ(runner_.add_handle(&a, 1), 0);
  EXPECT_EQ(a.runner_registered(), 1);
  EXPECT_EQ(a.runner_index(), -1);  // not in the table before the next pass
  EXPECT_EQ(runner_.add_handle(&a, 1), -2);
  runner_.event_loop(0);
  EXPECT_EQ(a.runner_index(), 0);
  EXPECT_EQ(runner_.add_handle(&a, 1), -2);
  EXPECT_EQ(runner_.get_handle_count(), 1);

  EXPECT_EQ(runner_.open(0, 0, 100, 0), -1);
}

TEST_F(Runner, TableFullCountsPendingChanges) {
  ASSERT_EQ(runner_.open(0, 2, 0, 0), 0);
  Probe& a = make();
  Probe& b = make();
  Probe& c = make();
  ASSERT_EQ(runner_.add_handle(&a, 1), 0);
  ASSERT_EQ(runner_.add_handle(&b, 1), 0);
  runner_.event_loop(0);
  ASSERT_EQ(runner_.remove_handle(&a), 0);
  EXPECT_EQ(runner_.add_handle(&c, 1), -3);
  runner_.event_loop(0);
  EXPECT_EQ(runner_.add_handle(&c, 1), 0);
}

TEST_F(Runner, RemovalMovesTheLastHandlerIntoTheGap) {
  Probe& a = make();
  Probe& b = make();
  Probe& c = make();
  for (Probe* p : {&a, &b, &c}) ASSERT_EQ(runner_.add_handle(p, 1), 0);
  runner_.event_loop(0);
  ASSERT_EQ(runner_.get_handle_count(), 3);
  const int b_index = b.runner_index();
  Probe* last = nullptr;
  for (Probe* p : {&a, &b, &c})
    if (p->runner_index() == 2) last = p;
  ASSERT_NE(last, nullptr);
  ASSERT_NE(last, &b);
  ASSERT_EQ(runner_.remove_handle(&b), 0);
  runner_.event_loop(0);
  EXPECT_EQ(b.runner_index(), -1);
  EXPECT_EQ(last->runner_index(), b_index);
  EXPECT_EQ(runner_.get_handle_count(), 2);
  EXPECT_EQ(b.closes.load(), 1);
  EXPECT_EQ(source_.disconnects.load(), 1);
  EXPECT_EQ(source_.frees.load(), 1);  // handle_close returned 0: the runner gives it back
  EXPECT_EQ(b.get_socket(), SL_INVALID_SOCKET);

  // A silent removal: out of the table, no callback.
  ASSERT_EQ(runner_.del_handle(&a), 0);
  runner_.event_loop(0);
  EXPECT_EQ(a.runner_index(), -1);
  EXPECT_EQ(a.closes.load(), 0);
  EXPECT_EQ(source_.frees.load(), 1);
}

TEST_F(Runner, FailedReadIsRetiredOnTheNextPass) {
  Probe& a = make();
  a.fail_reads = true;
  ASSERT_EQ(runner_.add_handle(&a, 1), 0);
  runner_.event_loop(0);
  ASSERT_EQ(send(peer_of(0), "x", 1, 0), 1);
  runner_.event_loop(100);
  EXPECT_EQ(a.reads.load(), 1);
  EXPECT_EQ(a.closes.load(), 0);  // not at once
  EXPECT_EQ(a.runner_registered(), 0);
  runner_.event_loop(0);
  EXPECT_EQ(a.closes.load(), 1);
  EXPECT_EQ(source_.frees.load(), 1);
}

// The peer's close is noticed by a read and retires the handler.
TEST_F(Runner, PeerCloseIsRead) {
  Probe& a = make();
  ASSERT_EQ(runner_.add_handle(&a, 1), 0);
  sl_socket_close(peers_[0]);
  peers_[0] = -1;
  runner_.event_loop(-1);  // returns because the close is readable
  runner_.event_loop(0);
  EXPECT_EQ(a.closes.load(), 1);
  peers_.erase(peers_.begin());
}

// Added and removed before the runner ever took it in: still retired.
TEST_F(Runner, RemovalOfAPendingAddStillRetires) {
  Probe& a = make();
  ASSERT_EQ(runner_.add_handle(&a, 1), 0);
  ASSERT_EQ(runner_.remove_handle(&a), 0);
  runner_.event_loop(0);
  EXPECT_EQ(a.runner_index(), -1);
  EXPECT_EQ(a.closes.load(), 1);
  EXPECT_EQ(source_.disconnects.load(), 1);
  EXPECT_EQ(source_.frees.load(), 1);
  EXPECT_EQ(a.get_socket(), SL_INVALID_SOCKET);
  EXPECT_EQ(runner_.get_handle_count(), 0);
}

// A removal recorded for one connection does not end the next connection of
// the same pooled object.
TEST_F(Runner, StaleRemovalLeavesANewerConnectionAlone) {
  Probe& a = make();
  ASSERT_EQ(runner_.add_handle(&a, 1), 0);
  runner_.event_loop(0);
  ASSERT_EQ(runner_.remove_handle(&a), 0);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  a.handle_open(fds[0], &source_, &runner_);  // reused for a new connection
  runner_.event_loop(0);
  EXPECT_EQ(a.closes.load(), 0);
  EXPECT_EQ(a.get_socket(), fds[0]);
  EXPECT_EQ(source_.frees.load(), 0);
  sl_socket_close(fds[0]);
  sl_socket_close(fds[1]);
}

TEST(RunnerThread, StartStopAndRestart) {
  SL_Socket_Select_Runner<> runner;
  ASSERT_EQ(runner.open(15, 1000, 10, 4), 0);
  EXPECT_EQ(runner.get_buffer_size(), 0x8000);
  EXPECT_NE(runner.get_buffer(), nullptr);
  runner.set_buffer_size(100, 0);
  EXPECT_EQ(runner.get_buffer_size(), 0x8000);  // large enough already
  EXPECT_EQ(runner.thread_run(10), 0);
  EXPECT_EQ(runner.thread_run(20), 1);
  runner.thread_stop();
  runner.thread_wait();
  EXPECT_EQ(runner.thread_run(10), 0);

  // Data on a connection reaches its handler through the runner thread.
  CountingSource source;
  Probe p;
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  p.handle_open(fds[0], &source, &runner);
  ASSERT_EQ(runner.add_handle(&p, 1), 0);
  ASSERT_EQ(send(fds[1], "hi", 2, 0), 2);
  for (int i = 0; i < 2000 && p.reads.load() == 0; ++i) sl_sleep(1);
  EXPECT_EQ(p.reads.load(), 1);
  EXPECT_EQ(runner.close(), 0);
  sl_socket_close(fds[0]);
  sl_socket_close(fds[1]);
}

// A connection added while the runner waits is read when its bytes come, and
// a stop ends the wait, both long before the loop time-out.
TEST(RunnerThread, AddAndStopEndTheWait) {
  SL_Socket_Select_Runner<> runner;
  ASSERT_EQ(runner.open(15, 100, 0, 4), 0);
  constexpr int kLoopMs = 20000;
  ASSERT_EQ(runner.thread_run(kLoopMs), 0);
  sl_sleep(50);  // the runner is in its wait, with nothing to watch
  CountingSource source;
  Probe p;
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  p.handle_open(fds[0], &source, &runner);
  using Clock = std::chrono::steady_clock;
  const auto limit = std::chrono::milliseconds(kLoopMs / 2);
  const auto t0 = Clock::now();
  ASSERT_EQ(runner.add_handle(&p, 1), 0);
  ASSERT_EQ(send(fds[1], "hi", 2, 0), 2);
  for (int i = 0; i < 5000 && p.reads.load() == 0; ++i) sl_sleep(1);
  EXPECT_EQ(p.reads.load(), 1);
  EXPECT_LT(Clock::now() - t0, limit);
  const auto t1 = Clock::now();
  EXPECT_EQ(runner.close(), 0);
  EXPECT_LT(Clock::now() - t1, limit);
  sl_socket_close(fds[0]);
  sl_socket_close(fds[1]);
}

}  // namespace
