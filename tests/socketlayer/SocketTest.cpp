/*
 * Tests the socket wrapper functions against real kernel sockets. Loopback TCP listeners give
 * connect, accept and the address lookups something to reach, and AF_UNIX socket pairs give the
 * send and receive tests a peer that can be closed on demand. Effects are read back through the
 * wrapper getters and also directly through getsockopt, fcntl or getsockname, so a setter is
 * checked at the kernel and not only through its own library. Each test closes what it opens, and
 * the Listener and Pair helpers close their descriptors in their destructors.
 */
#include "socketlayer/SL_Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "socketlayer/SL_Socket_INET_Addr.h"

namespace {

// A loopback listener on an ephemeral port.
struct Listener {
  // sin_port stays zero from the value-initialisation, so the kernel picks a free port; the later
  // getsockname is what fills addr with that port, and sa() hands out this address for connects.
  explicit Listener(int backlog = 16) {
    fd = sl_socket_open(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(sl_socket_bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(sl_socket_listen(fd, backlog), 0);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  }
  ~Listener() { sl_socket_close(fd); }
  const sockaddr* sa() const { return reinterpret_cast<const sockaddr*>(&addr); }
  SL_SOCKET fd;
  sockaddr_in addr{};
};

bool is_nonblocking(SL_SOCKET fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

// A loopback port nobody listens on: bound, then closed.
sockaddr_in refused_address() {
  // The address is returned by copy, and the listener's destructor then closes its socket, so
  // nothing is bound at that port when callers connect to it and ECONNREFUSED is expected.
  Listener l;
  return l.addr;
}

// Only return codes are checked: -1 for SL_INVALID_SOCKET on close and shutdown, and 0 from the
// init and fini pair.
TEST(Socket, InvalidHandleIsRefusedWithoutACall) {
  EXPECT_EQ(sl_socket_close(SL_INVALID_SOCKET), -1);
  EXPECT_EQ(sl_socket_shutdown(SL_INVALID_SOCKET, SHUT_RDWR), -1);
  EXPECT_EQ(sl_socket_init(2, 2), 0);
  EXPECT_EQ(sl_socket_fini(), 0);
}

TEST(Socket, ConnectWithTimeout) {
  Listener listener;
  const sockaddr_in refused = refused_address();
  // A listener whose queue is full drops further connection requests: the
  // connect neither succeeds nor is refused until the time-out.
  Listener silent(0);
  // Four non-blocking connects to the backlog-0 listener are never accepted and are meant to fill
  // its queue; their connect results are ignored.
  SL_SOCKET filler[4];
  for (SL_SOCKET& f : filler) {
    f = sl_socket_open(AF_INET, SOCK_STREAM, 0);
    sl_socket_set_block(f, false);
    connect(f, silent.sa(), sizeof silent.addr);
  }

  // Zero seconds and 200000 microseconds, so each failing case gives up after about 0.2 s.
  const sl_timeval timeout{0, 200000};
  struct Case {
    const char* name;
    const sockaddr* addr;
    int expected;
    int expected_errno;
  };
  const Case cases[] = {
      {"listener", listener.sa(), 0, 0},
      {"refused port", reinterpret_cast<const sockaddr*>(&refused), -1, ECONNREFUSED},
      {"silent listener", silent.sa(), -1, ETIMEDOUT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SL_SOCKET fd = sl_socket_open(AF_INET, SOCK_STREAM, 0);
    // Cleared first so that a stale errno from an earlier call cannot satisfy the errno check.
    errno = 0;
    EXPECT_EQ(sl_socket_connect_timeout(fd, c.addr, sizeof(sockaddr_in), &timeout), c.expected);
    if (c.expected != 0) {
      EXPECT_EQ(errno, c.expected_errno);
    }
    EXPECT_TRUE(is_nonblocking(fd));  // whatever the outcome
    sl_socket_close(fd);
  }
  for (SL_SOCKET f : filler) sl_socket_close(f);

  // Without a time-out it is a plain connect and the socket stays blocking.
  SL_SOCKET fd = sl_socket_open(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(sl_socket_connect_timeout(fd, listener.sa(), sizeof listener.addr, nullptr), 0);
  EXPECT_FALSE(is_nonblocking(fd));
  sl_socket_close(fd);
  fd = sl_socket_open(AF_INET, SOCK_STREAM, 0);
  // The plain connect to the closed port only has its -1 checked; errno is not examined here.
  EXPECT_EQ(sl_socket_connect(fd, reinterpret_cast<const sockaddr*>(&refused), sizeof refused), -1);
  sl_socket_close(fd);
}

// Either end may be closed early and set to SL_INVALID_SOCKET; the destructor still passes it to
// sl_socket_close, which the first test shows returns -1 for that handle.
struct Pair {
  Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
  ~Pair() {
    sl_socket_close(fd[0]);
    sl_socket_close(fd[1]);
  }
  SL_SOCKET fd[2];
};

TEST(Socket, RecvNStopsWhenThePeerClosesEarly) {
  Pair p;
  // Five bytes are written and then the writer is closed, so the reader sees end-of-stream after
  // exactly those bytes.
  ASSERT_EQ(sl_socket_send_n(p.fd[1], "hello", 5, 0, nullptr), 5);
  sl_socket_close(p.fd[1]);
  p.fd[1] = SL_INVALID_SOCKET;
  char buf[10];
  int err = 0;
  // Ten bytes are asked for but only five exist before end-of-stream, so the result is the count
  // actually read, not -1.
  EXPECT_EQ(sl_socket_recv_n(p.fd[0], buf, 10, 0, &err), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
}

// SIGPIPE's default action ends the process, so reaching the EPIPE checks at all shows the send
// did not raise the signal.
TEST(Socket, SendToAVanishedPeerFailsWithoutASignal) {
  Pair p;
  sl_socket_close(p.fd[1]);
  p.fd[1] = SL_INVALID_SOCKET;
  int err = 0;
  EXPECT_EQ(sl_socket_send(p.fd[0], "x", 1, 0, &err), -1);
  EXPECT_EQ(err, EPIPE);
  // The gathering overload taking an iovec array must fail the same way, with -1 and EPIPE.
  const iovec iov[1] = {{const_cast<char*>("y"), 1}};
  err = 0;
  EXPECT_EQ(sl_socket_send(p.fd[0], iov, 1, 0, &err), -1);
  EXPECT_EQ(err, EPIPE);
}

TEST(Socket, GatheringSendAndWouldBlock) {
  Pair p;
  char a[] = "head", b[] = "body";
  const iovec iov[2] = {{a, 4}, {b, 4}};
  EXPECT_EQ(sl_socket_send(p.fd[0], iov, 2, 0, nullptr), 8);
  char in1[3], in2[5];
  // The receive buffers split 3+5 while the send split 4+4, so the data crosses buffers: "hea"
  // lands in in1 and "dbody" in in2.
  iovec riov[2] = {{in1, 3}, {in2, 5}};
  EXPECT_EQ(sl_socket_recv(p.fd[1], riov, 2, 0, nullptr), 8);
  EXPECT_EQ(std::string(in1, 3) + std::string(in2, 5), "headbody");

  // The pair is now empty, so a non-blocking receive cannot wait and reports -1 with EAGAIN.
  ASSERT_EQ(sl_socket_set_block(p.fd[1], false), 0);
  int err = 0;
  EXPECT_EQ(sl_socket_recv(p.fd[1], in1, 3, 0, &err), -1);
  EXPECT_EQ(err, EAGAIN);
  // fd[0] stays blocking, but after the receive timeout passes with nothing to read it also
  // returns -1 with EAGAIN.
  EXPECT_EQ(sl_socket_set_recv_timeout(p.fd[0], 20), 0);
  err = 0;
  EXPECT_EQ(sl_socket_recv(p.fd[0], in1, 3, 0, &err), -1);
  EXPECT_EQ(err, EAGAIN);
}

// getsockopt's result is ignored; if it fails, v keeps -5, which matches none of the expected
// option values.
int tcp_option(SL_SOCKET fd, int level, int name) {
  int v = -5;
  socklen_t len = sizeof v;
  getsockopt(fd, level, name, &v, &len);
  return v;
}

TEST(Socket, OptionsReachTheKernel) {
  SL_SOCKET fd = sl_socket_open(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(sl_socket_set_tcpnodelay(fd, 1), 0);
  EXPECT_EQ(sl_socket_get_tcpnodelay(fd), 1);
  EXPECT_EQ(sl_socket_set_reuseaddr(fd, 1), 0);
  EXPECT_EQ(sl_socket_get_reuseaddr(fd), 1);
  // The expected values imply millisecond arguments turned into whole seconds rounded up: 1500
  // becomes an idle time of 2 and 400 an interval of 1.
  EXPECT_EQ(sl_socket_set_keepalive_vals(fd, 1500, 400), 0);
  EXPECT_EQ(sl_socket_get_keepalive(fd), 1);
  EXPECT_EQ(tcp_option(fd, IPPROTO_TCP, TCP_KEEPIDLE), 2);
  EXPECT_EQ(tcp_option(fd, IPPROTO_TCP, TCP_KEEPINTVL), 1);
  EXPECT_EQ(sl_socket_set_send_buffer_size(fd, 8192), 0);
  // At least, not equal: Linux reports a buffer larger than the one requested.
  EXPECT_GE(sl_socket_get_send_buffer_size(fd), 8192);
  EXPECT_EQ(sl_socket_set_recv_buffer_size(fd, 8192), 0);
  EXPECT_GE(sl_socket_get_recv_buffer_size(fd), 8192);
  EXPECT_EQ(sl_socket_set_linger(fd, 1, 7), 0);
  linger l{};
  socklen_t len = sizeof l;
  getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &len);
  EXPECT_EQ(l.l_onoff, 1);
  EXPECT_EQ(l.l_linger, 7);
  EXPECT_EQ(sl_socket_set_dontlinger(fd, 1), 0);
  // len still holds sizeof l from the first read.
  getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &len);
  EXPECT_EQ(l.l_onoff, 0);
  EXPECT_EQ(sl_socket_get_error(fd), 0);
  sl_socket_close(fd);
  EXPECT_EQ(sl_socket_get_tcpnodelay(fd), -1);  // a closed handle: failure, not a value
}

TEST(Socket, AcceptAndAddressTexts) {
  Listener listener;
  SL_SOCKET c = sl_socket_open(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(sl_socket_connect(c, listener.sa(), sizeof listener.addr), 0);
  sockaddr_in peer{};
  socklen_t plen = sizeof peer;
  SL_SOCKET s = sl_socket_accept(listener.fd, reinterpret_cast<sockaddr*>(&peer), &plen);
  ASSERT_GE(s, 0);
  char host[64];
  uint16_t port = 0;
  // On the client, the peer is the listener, so its port must match the listener's bound port.
  EXPECT_EQ(sl_socket_get_peer_ip(c, &port, host, sizeof host), 0);
  EXPECT_STREQ(host, "127.0.0.1");
  EXPECT_EQ(port, ntohs(listener.addr.sin_port));
  uint16_t local = 0;
  EXPECT_EQ(sl_socket_get_local_ip(c, &local, host, sizeof host), 0);
  // The client's local port and the port accept reported for its peer are two views of one
  // connection, so they must agree.
  EXPECT_EQ(local, ntohs(peer.sin_port));
  EXPECT_EQ(sl_socket_get_ip(reinterpret_cast<sockaddr*>(&peer), plen, &port, host, sizeof host), 0);
  EXPECT_STREQ(host, "127.0.0.1");

  SL_Socket_INET_Addr from_peer;
  // Read from the accepted server socket, the peer is the client, so its port equals the client's
  // local port.
  EXPECT_EQ(from_peer.set_from_peer(s), 0);
  EXPECT_TRUE(from_peer.is_ipv4());
  EXPECT_EQ(from_peer.get_port(), local);
  sl_socket_close(s);
  sl_socket_close(c);
}

TEST(InetAddr, ResolvesNamesAndRawAddresses) {
  SL_Socket_INET_Addr a;
  EXPECT_TRUE(a.is_ipv4());
  EXPECT_EQ(a.get_addr()->sa_family, AF_INET);
  EXPECT_EQ(a.set("127.0.0.1", 8080), 0);
  // 16 is sizeof(sockaddr_in), as 28 below is sizeof(sockaddr_in6).
  EXPECT_EQ(a.get_addr_size(), 16u);
  EXPECT_EQ(a.get_port(), 8080);
  char host[64];
  EXPECT_EQ(a.get_ip(host, sizeof host), 0);
  EXPECT_STREQ(host, "127.0.0.1");

  EXPECT_EQ(a.set("localhost", 1), 0);
  EXPECT_EQ(a.get_ip(host, sizeof host), 0);
  EXPECT_STREQ(host, "127.0.0.1");

  SL_Socket_INET_Addr v6(true);
  EXPECT_EQ(v6.get_addr()->sa_family, AF_INET6);
  EXPECT_EQ(v6.set("::1", 443, true), 0);
  EXPECT_TRUE(v6.is_ipv6());
  EXPECT_EQ(v6.get_addr_size(), 28u);
  EXPECT_EQ(v6.get_port(), 443);
  EXPECT_EQ(v6.get_ip(host, sizeof host), 0);
  EXPECT_STREQ(host, "::1");

  sockaddr_in6 raw{};
  raw.sin6_family = AF_INET6;
  raw.sin6_port = htons(9);
  SL_Socket_INET_Addr b;
  // The family comes from the raw address passed in, not from the constructor's IPv4 default.
  EXPECT_EQ(b.set(reinterpret_cast<sockaddr*>(&raw), sizeof raw), 0);
  EXPECT_TRUE(b.is_ipv6());
  EXPECT_EQ(b.get_port(), 9);

  // A null host is the wildcard (for binding).
  EXPECT_EQ(a.set(static_cast<const char*>(nullptr), 77), 0);
  EXPECT_EQ(reinterpret_cast<const sockaddr_in*>(a.get_addr())->sin_addr.s_addr, htonl(INADDR_ANY));
}

// A name that does not resolve must fail: connecting to the zero address
// would reach this machine.
TEST(InetAddr, UnresolvableHostIsAFailure) {
  for (const char* bad : {"", "no-such-host.invalid"}) {
    SCOPED_TRACE(bad);
    SL_Socket_INET_Addr a;
    // On failure the family and port are still set and the address is left zero, so only the -1
    // return marks the object unusable.
    EXPECT_EQ(a.set(bad, 5000), -1);
    const auto* in = reinterpret_cast<const sockaddr_in*>(a.get_addr());
    EXPECT_EQ(in->sin_family, AF_INET);
    EXPECT_EQ(ntohs(in->sin_port), 5000);
    EXPECT_EQ(in->sin_addr.s_addr, 0u);

    sockaddr_in out{};
    EXPECT_EQ(sl_socket_resolve(bad, 5000, reinterpret_cast<sockaddr*>(&out), sizeof out), -1);
  }
  sockaddr_in out{};
  EXPECT_EQ(sl_socket_resolve("127.0.0.1", 5000, reinterpret_cast<sockaddr*>(&out), sizeof out), 0);
  EXPECT_EQ(out.sin_family, AF_INET);
  EXPECT_EQ(out.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(ntohs(out.sin_port), 5000);
  sockaddr_in6 out6{};
  EXPECT_EQ(sl_socket_resolve("::1", 6000, reinterpret_cast<sockaddr*>(&out6), sizeof out6), 0);
  EXPECT_EQ(out6.sin6_family, AF_INET6);
  EXPECT_EQ(ntohs(out6.sin6_port), 6000);

  // Both a parsed address and the INADDR_NONE result for unparsable text must match inet_addr.
  EXPECT_EQ(sl_socket_inet_addr("10.0.0.1"), inet_addr("10.0.0.1"));
  EXPECT_EQ(sl_socket_inet_addr("not an address"), INADDR_NONE);
}

}  // namespace
