/*
 * Tests the base SL_Socket_Handler and the length-prefix helpers of SL_Socket_Source. The handler
 * tests check a fresh object's defaults, how handle_open binds a socket, source and runner, and
 * that only close_socket closes the socket. The source tests read and write prefixes of widths 1,
 * 2 and 4 in host and network order, plus the free functions sl_msglen_get and sl_msglen_set.
 */
#include "socketlayer/SL_Socket_Handler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>

#include "socketlayer/SL_Socket_Runner.h"
#include "socketlayer/SL_Socket_Source.h"

namespace {

TEST(SocketHandler, FreshHandlerHasNothing) {
  SL_Socket_Handler h;
  EXPECT_EQ(h.get_socket(), SL_INVALID_SOCKET);
  EXPECT_EQ(h.get_source(), nullptr);
  EXPECT_EQ(h.get_runner(), nullptr);
  EXPECT_EQ(h.runner_registered(), 0);
  EXPECT_EQ(h.runner_index(), -1);
  // The base callbacks return 0 except handle_reserved2, which returns -1.
  EXPECT_EQ(h.handle_close(), 0);
  EXPECT_EQ(h.handle_read(), 0);
  EXPECT_EQ(h.handle_reserved2(), -1);
  EXPECT_EQ(h.handle_timeout(), 0);
}

TEST(SocketHandler, OpenBindsAndMakesNonBlockingDestroyLeavesSocketOpen) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  SL_Socket_Source source;
  SL_Socket_Runner runner;
  uint32_t first_generation = 0;
  {
    SL_Socket_Handler h;
    // handle_open also switches the socket to non-blocking, checked through O_NONBLOCK.
    EXPECT_EQ(h.handle_open(fds[0], &source, &runner), 0);
    EXPECT_EQ(h.get_socket(), fds[0]);
    EXPECT_EQ(h.get_source(), &source);
    EXPECT_EQ(h.get_runner(), &runner);
    EXPECT_NE(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
    first_generation = h.generation();
    // Opening again on the same object gives a new generation, telling one connection of a reused
    // object from the next.
    EXPECT_EQ(h.handle_open(fds[0], &source, &runner), 0);
    EXPECT_NE(h.generation(), first_generation);  // a new connection of the same object
  }
  // The handler has been destroyed, yet F_GETFD still succeeds, so destruction does not close the
  // socket.
  EXPECT_NE(fcntl(fds[0], F_GETFD), -1);  // still open
  SL_Socket_Handler h;
  h.set_socket(fds[0]);
  h.close_socket();
  EXPECT_EQ(h.get_socket(), SL_INVALID_SOCKET);
  EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);
  h.close_socket();  // twice is harmless
  sl_socket_close(fds[1]);
}

TEST(SocketSource, LengthPrefixCallbacks) {
  struct Case {
    int width;
    bool network;
    unsigned char bytes[4];
    int expected;
  };
  // Bytes are in buffer order; the host-order cases expect a little-endian host. A 1-byte 0x85 is
  // 133 unsigned, read signed as 133 - 256 = -123.
  const Case cases[] = {
      {1, false, {0x85, 0, 0, 0}, -123},           {2, false, {0x34, 0x12, 0, 0}, 0x1234},
      {2, false, {0x00, 0x80, 0, 0}, -32768},  // top bit set reads negative in host order
      {2, true, {0x80, 0x00, 0, 0}, 32768},        {4, false, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
      {4, true, {0x00, 0x00, 0x40, 0x00}, 0x4000},
  };
  for (const auto& c : cases) {
    // The trace label is width times ten plus network, so 21 names the 2-byte network case.
    SCOPED_TRACE(c.width * 10 + c.network);
    SL_Socket_Source s;
    s.set_msglen_config(c.width, c.network);
    EXPECT_EQ(s.get_msglen(reinterpret_cast<const char*>(c.bytes), c.width), c.expected);
    char out[4] = {};
    // Writing the expected value back must reproduce the same bytes, so each case checks both
    // directions.
    s.set_msglen(out, c.expected);
    EXPECT_EQ(std::memcmp(out, c.bytes, static_cast<size_t>(c.width)), 0);
  }
  // A 48-byte header keeps the 2-byte host-order reader in force.
  SL_Socket_Source s;
  s.set_msglen_config(48, false);
  EXPECT_EQ(s.get_msglen_bytes(), 48);
  const unsigned char head[2] = {0x10, 0x01};
  // Bytes 0x10, 0x01 read in host order as 0x0110, which is 272.
  EXPECT_EQ(s.get_msglen(reinterpret_cast<const char*>(head), 48), 0x0110);

  char buf[4] = {};
  EXPECT_EQ(sl_msglen_set(2, buf, 300), 0);
  EXPECT_EQ(sl_msglen_get(2, buf), 300);
  EXPECT_EQ(sl_msglen_set(1, buf, 0xFF), 0);
  // 0xFF is written, but the 1-byte reader is signed and reads it back as -1.
  EXPECT_EQ(sl_msglen_get(1, buf), -1);
  // Width 3 is supported in neither direction.
  EXPECT_EQ(sl_msglen_set(3, buf, 1), -1);
  EXPECT_EQ(sl_msglen_get(3, buf), -1);
}

}  // namespace
