#pragma once
// Whole buffers over a blocking socket, for the benches' stand-in servers
// and clients.
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>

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
