// The framing state machine against arbitrary streams cut into arbitrary
// chunks. The first two bytes choose the prefix (width, byte order), the
// size of the runner's read buffer and the longest message; the rest is a
// list of pieces (a length byte, then that many stream bytes), each written
// to a socketpair and read by the handler at once. What the handler delivers
// must equal the messages of the whole stream split in one go, up to the
// first length that no message may have, where the handler must give up
// and say which length it met.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "socketlayer/SL_Socket_Message_Handler.h"
#include "socketlayer/SL_Socket_Runner.h"
#include "socketlayer/SL_Socket_Source.h"
#include "tests/socketlayer/FramingHarness.h"

namespace {

class Collector : public SL_Socket_Message_Handler {
 public:
  int handle_message(const char* msg, int len) override {
    messages.emplace_back(msg, static_cast<size_t>(len));
    return 0;
  }
  void handle_bad_length(int length) override { bad_lengths.push_back(length); }
  std::vector<std::string> messages;
  std::vector<int> bad_lengths;
};

// The whole stream split at once: the messages, and whether a bad length
// was met (which, in `bad`).
bool split_whole(const std::string& s, const FramingSource& src, std::vector<std::string>& out, int* bad) {
  const int prefix = src.get_msglen_bytes();
  size_t at = 0;
  while (s.size() - at >= static_cast<size_t>(prefix)) {
    const int m = src.get_msglen(s.data() + at, prefix);
    if (m < prefix || m > src.get_recv_buffer_size()) {
      *bad = m;
      return true;
    }
    if (s.size() - at < static_cast<size_t>(m)) break;
    out.push_back(s.substr(at, static_cast<size_t>(m)));
    at += static_cast<size_t>(m);
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 8192) return 0;
  static const int kWidths[4] = {1, 2, 4, 2};
  const int width = kWidths[data[0] & 3];
  const bool network = (data[0] & 4) != 0;
  const int chunk = 1 + (data[0] >> 3) * 2;  // 1 .. 63 bytes per read
  const int max = 4 + data[1] * 4;           // 4 .. 1024 bytes per message
  FramingSource source(width, network, max);
  ChunkRunner runner(chunk);

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) abort();
  Collector handler;
  handler.handle_open(fds[0], &source, &runner);

  std::string stream;
  bool failed = false;
  size_t at = 2;
  while (at < size && !failed) {
    const size_t n = std::min<size_t>(data[at], size - at - 1);
    ++at;
    if (n > 0 && ::write(fds[1], data + at, n) != static_cast<ssize_t>(n)) abort();
    stream.append(reinterpret_cast<const char*>(data + at), n);
    at += n;
    failed = handler.handle_read() < 0;
  }

  std::vector<std::string> expected;
  int length = 0;
  const bool bad = split_whole(stream, source, expected, &length);
  if (failed != bad || handler.messages != expected) abort();
  if (handler.bad_lengths != (bad ? std::vector<int>{length} : std::vector<int>{})) abort();
  handler.close_socket();
  ::close(fds[1]);
  return 0;
}
