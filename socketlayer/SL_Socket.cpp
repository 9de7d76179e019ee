/*
 * Implements the socket layer's calls directly on POSIX sockets, each returning 0 or a count on
 * success and -1 on failure. Calls interrupted by a signal are retried in loops, and sends add
 * MSG_NOSIGNAL. Failures reach the caller through errno or, via fail, through the errorid
 * out-parameter. Helpers in the unnamed namespace do the repeated work: integer and time-out
 * socket options, waiting out a connect in progress, and turning an address into numeric text.
 */
#include "socketlayer/SL_Socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Socket.h"

namespace {

// Copies errno into the caller's slot when one is given and yields -1, so each failing call site
// returns in one step; errno itself stays set for callers that pass null.
int fail(int* errorid) {
  if (errorid != nullptr) *errorid = errno;
  return -1;
}

int set_int_option(SL_SOCKET fd, int level, int name, int value) {
  return ::setsockopt(fd, level, name, &value, sizeof value) == 0 ? 0 : -1;
}

// The option's value is returned directly, so -1 serves as the failure result.
int get_int_option(SL_SOCKET fd, int level, int name) {
  int value = 0;
  socklen_t len = sizeof value;
  return ::getsockopt(fd, level, name, &value, &len) == 0 ? value : -1;
}

int set_timeout_option(SL_SOCKET fd, int name, int timeout_ms) {
  // Negative time-outs become 0, which for SO_RCVTIMEO and SO_SNDTIMEO means the call never times
  // out.
  if (timeout_ms < 0) timeout_ms = 0;
  // Splits milliseconds into seconds and microseconds: 1500 gives {1, 500000}.
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  return ::setsockopt(fd, SOL_SOCKET, name, &tv, sizeof tv) == 0 ? 0 : -1;
}

// Waits for a connect in progress and reports its outcome through SO_ERROR.
int finish_connect(SL_SOCKET fd, int timeout_ms) {
  // A non-blocking connect reports that it has finished, whether it succeeded or failed, by making
  // the socket writable.
  const int ready = platform::poll_fd(fd, POLLOUT, timeout_ms);
  // Zero ready descriptors means the wait ran out, so ETIMEDOUT is set; a negative result keeps
  // whatever errno the wait left.
  if (ready == 0) errno = ETIMEDOUT;
  if (ready <= 0) return -1;
  const int err = sl_socket_get_error(fd);
  if (err != 0) {
    // If getsockopt itself failed (-1), its errno is kept; otherwise the socket's pending error,
    // such as ECONNREFUSED, becomes errno.
    errno = err < 0 ? errno : err;
    return -1;
  }
  return 0;
}

// The port is written in host order for IPv4 and IPv6, and 0 for other families, before anything
// else. It is therefore filled even when no host buffer is given.
int name_text(const sockaddr* addr, socklen_t len, uint16_t* port, char* host, int hostlen) {
  if (port != nullptr) {
    if (addr->sa_family == AF_INET)
      *port = ntohs(reinterpret_cast<const sockaddr_in*>(addr)->sin_port);
    else if (addr->sa_family == AF_INET6)
      *port = ntohs(reinterpret_cast<const sockaddr_in6*>(addr)->sin6_port);
    else
      *port = 0;
  }
  // Without a host buffer the result is -1, although the port is already stored.
  if (host == nullptr || hostlen <= 0) return -1;
  // NI_NUMERICHOST gives address text with no name lookup; the result is getnameinfo's own code, 0
  // on success.
  return ::getnameinfo(addr, len, host, static_cast<socklen_t>(hostlen), nullptr, 0, NI_NUMERICHOST);
}

}  // namespace

int sl_socket_init(int, int) { return 0; }
int sl_socket_fini() { return 0; }
int sl_socket_error() { return errno; }

SL_SOCKET sl_socket_open(int family, int type, int protocol) {
  // SOCK_CLOEXEC keeps the descriptor from passing into programs started by exec; accepted sockets
  // get the same flag.
  const SL_SOCKET fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
  return fd < 0 ? SL_INVALID_SOCKET : fd;
}

int sl_socket_close(SL_SOCKET fd) {
  if (fd == SL_INVALID_SOCKET) return -1;
  // Not retried on EINTR: on Linux the descriptor is gone either way.
  return ::close(fd) == 0 || errno == EINTR ? 0 : -1;
}

int sl_socket_shutdown(SL_SOCKET fd, int how) {
  if (fd == SL_INVALID_SOCKET) return -1;
  return ::shutdown(fd, how) == 0 ? 0 : -1;
}

int sl_socket_bind(SL_SOCKET fd, const sockaddr* addr, socklen_t addrlen) {
  return ::bind(fd, addr, addrlen) == 0 ? 0 : -1;
}

int sl_socket_listen(SL_SOCKET fd, int backlog) { return ::listen(fd, backlog) == 0 ? 0 : -1; }

SL_SOCKET sl_socket_accept(SL_SOCKET fd, sockaddr* addr, socklen_t* addrlen) {
  for (;;) {
    const SL_SOCKET s = ::accept4(fd, addr, addrlen, SOCK_CLOEXEC);
    if (s >= 0) return s;
    // Only EINTR is retried; every other error, including EAGAIN on a non-blocking listener, ends
    // in SL_INVALID_SOCKET with errno set.
    if (errno != EINTR) return SL_INVALID_SOCKET;
  }
}

int sl_socket_connect(SL_SOCKET fd, const sockaddr* addr, socklen_t addrlen) {
  if (::connect(fd, addr, addrlen) == 0) return 0;
  // An interrupted connect goes on in the background; wait for its outcome.
  if (errno == EINTR) return finish_connect(fd, -1);
  return -1;
}

int sl_socket_connect_timeout(SL_SOCKET fd, const sockaddr* addr, socklen_t addrlen, const sl_timeval* timeout) {
  if (timeout == nullptr) return sl_socket_connect(fd, addr, addrlen);
  // Non-blocking mode makes connect return at once with EINPROGRESS, so the wait below can be
  // bounded.
  if (platform::set_nonblocking(fd, true) != 0) return -1;
  if (::connect(fd, addr, addrlen) == 0) return 0;
  // Any other error, such as an immediate refusal, fails without waiting.
  if (errno != EINPROGRESS && errno != EINTR) return -1;
  // Example: {2, 500000} gives 2000 + 500 = 2500 ms. Negative totals wait 0 ms, and totals above
  // INT32_MAX are clamped to fit an int.
  int64_t ms = int64_t{timeout->tv_sec} * 1000 + timeout->tv_usec / 1000;
  if (ms < 0) ms = 0;
  if (ms > INT32_MAX) ms = INT32_MAX;
  return finish_connect(fd, static_cast<int>(ms));
}

int sl_socket_set_block(SL_SOCKET fd, bool block) { return platform::set_nonblocking(fd, !block); }

int sl_socket_set_tcpnodelay(SL_SOCKET fd, int v) { return set_int_option(fd, IPPROTO_TCP, TCP_NODELAY, v); }
int sl_socket_get_tcpnodelay(SL_SOCKET fd) { return get_int_option(fd, IPPROTO_TCP, TCP_NODELAY); }
int sl_socket_set_keepalive(SL_SOCKET fd, int v) { return set_int_option(fd, SOL_SOCKET, SO_KEEPALIVE, v); }
int sl_socket_get_keepalive(SL_SOCKET fd) { return get_int_option(fd, SOL_SOCKET, SO_KEEPALIVE); }

int sl_socket_set_keepalive_vals(SL_SOCKET fd, uint32_t time_ms, uint32_t interval_ms) {
  // Rounds up to whole seconds, with a minimum of 1: 0 and 999 give 1, 1500 gives 2, 2000 gives 2.
  auto seconds = [](uint32_t ms) { return static_cast<int>(ms < 1000 ? 1 : (ms + 999) / 1000); };
  // The steps run in order and stop at the first failure, leaving earlier settings applied.
  if (set_int_option(fd, SOL_SOCKET, SO_KEEPALIVE, 1) != 0) return -1;
  if (set_int_option(fd, IPPROTO_TCP, TCP_KEEPIDLE, seconds(time_ms)) != 0) return -1;
  return set_int_option(fd, IPPROTO_TCP, TCP_KEEPINTVL, seconds(interval_ms));
}

int sl_socket_set_reuseaddr(SL_SOCKET fd, int v) { return set_int_option(fd, SOL_SOCKET, SO_REUSEADDR, v); }
int sl_socket_get_reuseaddr(SL_SOCKET fd) { return get_int_option(fd, SOL_SOCKET, SO_REUSEADDR); }
int sl_socket_set_broadcast(SL_SOCKET fd, int v) { return set_int_option(fd, SOL_SOCKET, SO_BROADCAST, v); }
int sl_socket_get_broadcast(SL_SOCKET fd) { return get_int_option(fd, SOL_SOCKET, SO_BROADCAST); }
int sl_socket_set_send_buffer_size(SL_SOCKET fd, int s) { return set_int_option(fd, SOL_SOCKET, SO_SNDBUF, s); }
int sl_socket_get_send_buffer_size(SL_SOCKET fd) { return get_int_option(fd, SOL_SOCKET, SO_SNDBUF); }
int sl_socket_set_recv_buffer_size(SL_SOCKET fd, int s) { return set_int_option(fd, SOL_SOCKET, SO_RCVBUF, s); }
int sl_socket_get_recv_buffer_size(SL_SOCKET fd) { return get_int_option(fd, SOL_SOCKET, SO_RCVBUF); }
int sl_socket_set_recv_timeout(SL_SOCKET fd, int ms) { return set_timeout_option(fd, SO_RCVTIMEO, ms); }
int sl_socket_set_send_timeout(SL_SOCKET fd, int ms) { return set_timeout_option(fd, SO_SNDTIMEO, ms); }

int sl_socket_set_linger(SL_SOCKET fd, int onoff, int linger_seconds) {
  // onoff is normalized to 0 or 1, while linger_seconds passes through unchanged.
  linger l{onoff != 0 ? 1 : 0, linger_seconds};
  return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 ? 0 : -1;
}

int sl_socket_set_dontlinger(SL_SOCKET fd, int value) {
  linger l{};
  socklen_t len = sizeof l;
  // The current setting is read first so the configured linger time survives; only l_onoff is
  // flipped, and a value of 0 turns lingering on.
  if (::getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &len) != 0) return -1;
  l.l_onoff = value != 0 ? 0 : 1;
  return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 ? 0 : -1;
}

// Reading SO_ERROR also clears the pending error, so a second call returns 0.
int sl_socket_get_error(SL_SOCKET fd) { return get_int_option(fd, SOL_SOCKET, SO_ERROR); }

int sl_socket_recv(SL_SOCKET fd, char* buf, int len, int flags, int* errorid) {
  // A negative length fails with EINVAL rather than being cast to a huge size_t.
  if (len < 0) {
    errno = EINVAL;
    return fail(errorid);
  }
  for (;;) {
    const ssize_t n = ::recv(fd, buf, static_cast<size_t>(len), flags);
    // 0 is returned as is; on a stream socket it means the peer closed its side.
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return fail(errorid);
  }
}

int sl_socket_recv(SL_SOCKET fd, iovec* bufs, int count, int flags, int* errorid) {
  msghdr msg{};
  msg.msg_iov = bufs;
  // A negative count becomes an empty vector instead of a huge msg_iovlen.
  msg.msg_iovlen = static_cast<size_t>(count < 0 ? 0 : count);
  for (;;) {
    const ssize_t n = ::recvmsg(fd, &msg, flags);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return fail(errorid);
  }
}

int sl_socket_send(SL_SOCKET fd, const char* buf, int len, int flags, int* errorid) {
  if (len < 0) {
    errno = EINVAL;
    return fail(errorid);
  }
  for (;;) {
    // A partial send returns the count actually sent; the caller or sl_socket_send_n deals with
    // the rest.
    const ssize_t n = ::send(fd, buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return fail(errorid);
  }
}

int sl_socket_send(SL_SOCKET fd, const iovec* bufs, int count, int flags, int* errorid) {
  msghdr msg{};
  msg.msg_iov = const_cast<iovec*>(bufs);
  msg.msg_iovlen = static_cast<size_t>(count < 0 ? 0 : count);
  for (;;) {
    const ssize_t n = ::sendmsg(fd, &msg, flags | MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return fail(errorid);
  }
}

int sl_socket_recvfrom(SL_SOCKET fd, char* buf, int len, int flags, sockaddr* from, socklen_t* fromlen, int* errorid) {
  for (;;) {
    // Unlike sl_socket_recv, a negative length here is clamped to 0 rather than rejected.
    const ssize_t n = ::recvfrom(fd, buf, static_cast<size_t>(len < 0 ? 0 : len), flags, from, fromlen);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return fail(errorid);
  }
}

int sl_socket_sendto(SL_SOCKET fd, const char* buf, int len, int flags, const sockaddr* to, socklen_t tolen,
                     int* errorid) {
  for (;;) {
    const ssize_t n = ::sendto(fd, buf, static_cast<size_t>(len < 0 ? 0 : len), flags | MSG_NOSIGNAL, to, tolen);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return fail(errorid);
  }
}

int sl_socket_recv_n(SL_SOCKET fd, char* buf, int len, int flags, int* errorid) {
  int done = 0;
  // A len of 0 or below makes no call and returns 0.
  while (done < len) {
    const int n = sl_socket_recv(fd, buf + done, len - done, flags, errorid);
    // The loop stops on 0 (peer closed) or -1 (error in errorid, including EAGAIN on a
    // non-blocking socket). Bytes already read are still returned, so the caller compares the
    // result with len.
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int sl_socket_send_n(SL_SOCKET fd, const char* buf, int len, int flags, int* errorid) {
  int done = 0;
  while (done < len) {
    const int n = sl_socket_send(fd, buf + done, len - done, flags, errorid);
    // Same stopping rule as the receive loop: a result short of len with errorid set means the
    // failure came after partial progress.
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int sl_socket_get_peer_ip(SL_SOCKET fd, uint16_t* port, char* host, int hostlen) {
  // sockaddr_storage fits both IPv4 and IPv6 names; len is updated to the real size.
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return -1;
  return name_text(reinterpret_cast<sockaddr*>(&ss), len, port, host, hostlen);
}

int sl_socket_get_local_ip(SL_SOCKET fd, uint16_t* port, char* host, int hostlen) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return -1;
  return name_text(reinterpret_cast<sockaddr*>(&ss), len, port, host, hostlen);
}

int sl_socket_get_ip(const sockaddr* addr, socklen_t addrlen, uint16_t* port, char* host, int hostlen) {
  if (addr == nullptr) return -1;
  return name_text(addr, addrlen, port, host, hostlen);
}

int sl_socket_resolve(const char* host, uint16_t port, sockaddr* addr, socklen_t addrlen) {
  if (addr == nullptr) return -1;
  // The size picks the family: sizeof(sockaddr_in), 16, means IPv4; 28 or more means IPv6;
  // anything in between, such as 20, gives -1.
  const bool v4 = addrlen == sizeof(sockaddr_in);
  if (!v4 && addrlen < sizeof(sockaddr_in6)) return -1;
  // Because the address is zeroed first, a null host leaves an address of the chosen family with
  // only the port set.
  std::memset(addr, 0, addrlen);
  addr->sa_family = v4 ? AF_INET : AF_INET6;
  if (host != nullptr) {
    addrinfo hints{};
    // Restricting the lookup to the chosen family keeps the copied address consistent with
    // sa_family.
    hints.ai_family = addr->sa_family;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &list) != 0 || list == nullptr) {
      if (list != nullptr) ::freeaddrinfo(list);
      return -1;
    }
    // At most addrlen bytes are copied, the smaller of the two sizes.
    std::memcpy(addr, list->ai_addr, list->ai_addrlen < addrlen ? list->ai_addrlen : addrlen);
    ::freeaddrinfo(list);
  }
  // The port is set after the copy because the lookup, which had no service, overwrote it.
  if (v4)
    reinterpret_cast<sockaddr_in*>(addr)->sin_port = htons(port);
  else
    reinterpret_cast<sockaddr_in6*>(addr)->sin6_port = htons(port);
  return 0;
}

uint32_t sl_socket_inet_addr(const char* text) { return text == nullptr ? INADDR_NONE : ::inet_addr(text); }
