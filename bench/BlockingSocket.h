#pragma once
// Whole buffers over a blocking socket, for the benches' stand-in servers
// and clients.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Reads exactly `n` bytes; false at the end of the stream or on an error.
inline bool ReadAll(int fd, char* p, size_t n) {
  while (n > 0) {
    const ssize_t k = ::recv(fd, p, n, 0);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Writes exactly `n` bytes; false when the peer is gone or on an error.
inline bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// A socket listening on an ephemeral loopback port, in `fd`, with that port
// in `port`; false when it could not be made (the socket, if any, is still
// the caller's to close).
inline bool ListenOnLoopback(int backlog, int* fd, uint16_t* port) {
  *fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (*fd < 0 || ::bind(*fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(*fd, backlog) != 0 ||
      ::getsockname(*fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return false;
  *port = ntohs(a.sin_port);
  return true;
}
