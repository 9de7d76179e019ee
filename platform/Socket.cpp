/*
 * Thin wrappers over poll and fcntl. poll_fd keeps an absolute monotonic deadline, so a retry
 * after EINTR waits only what remains of the time-out.
 */
#include "platform/Socket.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>

#include "platform/Clock.h"

namespace platform {

int poll_fd(int fd, short events, int timeout_ms) {
  // A negative timeout needs no deadline: wait stays negative, which poll takes as no limit.
  const uint64_t deadline = timeout_ms < 0 ? 0 : monotonic_ms() + static_cast<uint64_t>(timeout_ms);
  pollfd p{fd, events, 0};
  for (;;) {
    int wait = timeout_ms;
    if (timeout_ms >= 0) {
      const uint64_t now = monotonic_ms();
      // Once the deadline has passed, poll runs with 0, a last check that never blocks.
      wait = now >= deadline ? 0 : static_cast<int>(deadline - now);
    }
    const int n = ::poll(&p, 1, wait);
    if (n > 0) return p.revents;
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

int set_nonblocking(int fd, bool nonblocking) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return -1;
  const int wanted = nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  // Skips the second system call when the flag already has the wanted state.
  if (wanted == flags) return 0;
  return ::fcntl(fd, F_SETFL, wanted) < 0 ? -1 : 0;
}

// EINPROGRESS counts too: a non-blocking connect still under way.
bool is_would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS; }

}  // namespace platform
