#pragma once
// POSIX socket services the Winsock calls map onto: readiness waits that
// survive signals, blocking mode, and the would-block test. Sends always use
// MSG_NOSIGNAL so a peer that went away yields EPIPE, never SIGPIPE.
#include <cstdint>

namespace platform {

// Waits until `fd` reports any of `events` (POLLIN, POLLOUT...). timeout_ms < 0
// waits without limit. Returns the revents seen, 0 on time-out, -1 on failure
// (errno set). A signal does not shorten the wait.
int poll_fd(int fd, short events, int timeout_ms);

// 0 on success, -1 with errno.
int set_nonblocking(int fd, bool nonblocking);

// True for the errors that mean "try again later" on a non-blocking socket.
bool is_would_block(int err);

}  // namespace platform
