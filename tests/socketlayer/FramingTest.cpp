#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <random>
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
  int handle_data(const char*, int, int chunk_no) override {
    max_chunk_no = std::max(max_chunk_no, chunk_no);
    return 0;
  }
  std::vector<std::string> messages;
  int max_chunk_no = 0;
};

// One connection fed by the test: bytes go in on one end, handle_read runs
// on the other.
struct Wire {
  Wire(int msglen_bytes, bool network, int max, int chunk) : source(msglen_bytes, network, max), runner(chunk) {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    int big = 1 << 20;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    handler.handle_open(fds[0], &source, &runner);
  }
  ~Wire() {
    sl_socket_close(fds[0]);
    sl_socket_close(fds[1]);
  }
  // Writes the bytes and lets the handler read them; its result.
  int feed(const std::string& bytes) {
    const int size = static_cast<int>(bytes.size());
    if (size > 0) {
      EXPECT_EQ(sl_socket_send_n(fds[1], bytes.data(), size, 0, nullptr), size);
    }
    return handler.handle_read();
  }
  FramingSource source;
  ChunkRunner runner;
  Collector handler;
  int fds[2];
};

// A message of the client's framing: 4-byte big-endian length of the whole.
std::string message4(int body_len, char fill) {
  std::string m(4, '\0');
  const uint32_t len = htonl(static_cast<uint32_t>(4 + body_len));
  std::memcpy(m.data(), &len, 4);
  for (int i = 0; i < body_len; ++i) m.push_back(static_cast<char>(fill + i % 7));
  return m;
}

// 48-byte headers whose first two bytes hold the whole length in host order.
std::string message48(int total, char fill) {
  std::string m(static_cast<size_t>(total), fill);
  const uint16_t len = static_cast<uint16_t>(total);
  std::memcpy(m.data(), &len, 2);
  return m;
}

// Every chunking of a stream yields the same messages, in order.
TEST(Framing, EveryChunkingYieldsTheSameMessages) {
  const std::vector<std::string> msgs = {message4(0, 'a'), message4(11, 'b'), message4(1, 'c'), message4(300, 'd'),
                                         message4(5, 'e')};
  std::string stream;
  for (const auto& m : msgs) stream += m;

  // Every single split point, with reads smaller and larger than the stream.
  for (int chunk : {7, 64, 4096}) {
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
      Wire w(4, true, 16384, chunk);
      ASSERT_EQ(w.feed(stream.substr(0, cut)), 0) << "cut " << cut;
      ASSERT_EQ(w.feed(stream.substr(cut)), 0) << "cut " << cut;
      ASSERT_EQ(w.handler.messages, msgs) << "chunk " << chunk << " cut " << cut;
    }
  }
  // Random chunkings, a byte at a time included.
  std::mt19937 rng(12345);
  for (int round = 0; round < 200; ++round) {
    Wire w(4, true, 16384, 1 + static_cast<int>(rng() % 40));
    size_t pos = 0;
    while (pos < stream.size()) {
      const size_t n = std::min(stream.size() - pos, static_cast<size_t>(1 + rng() % 50));
      ASSERT_EQ(w.feed(stream.substr(pos, n)), 0);
      pos += n;
    }
    ASSERT_EQ(w.handler.messages, msgs) << "round " << round;
  }
}

TEST(Framing, PrefixSplitOnePlusThree) {
  Wire w(4, true, 16384, 0x8000);
  const std::string m = message4(20, 'x');
  EXPECT_EQ(w.feed(m.substr(0, 1)), 0);
  EXPECT_TRUE(w.handler.messages.empty());
  EXPECT_EQ(w.feed(m.substr(1, 3)), 0);
  EXPECT_TRUE(w.handler.messages.empty());
  EXPECT_EQ(w.feed(m.substr(4)), 0);
  ASSERT_EQ(w.handler.messages.size(), 1u);
  EXPECT_EQ(w.handler.messages[0], m);
}

TEST(Framing, ThreeMessagesInOneChunkAndAFullChunkReadsAgain) {
  Wire w(4, true, 16384, 0x8000);
  const std::string three = message4(3, 'a') + message4(0, 'b') + message4(9, 'c');
  EXPECT_EQ(w.feed(three), 0);
  EXPECT_EQ(w.handler.messages.size(), 3u);

  // Exactly one 32 KB chunk: read, then a second read that would block.
  Wire full(4, true, 0x8000, 0x8000);
  std::string stream;
  stream += message4(0x4000 - 4, 'p');
  stream += message4(0x4000 - 4, 'q');
  ASSERT_EQ(stream.size(), 0x8000u);
  EXPECT_EQ(full.feed(stream), 0);
  EXPECT_EQ(full.handler.messages.size(), 2u);
  EXPECT_EQ(full.handler.max_chunk_no, 1);  // the second read found nothing
  // More than one chunk in the socket is drained in one call.
  Wire burst(4, true, 0x8000, 1024);
  std::string many;
  for (int i = 0; i < 10; ++i) many += message4(500, 'r');
  EXPECT_EQ(burst.feed(many), 0);
  EXPECT_EQ(burst.handler.messages.size(), 10u);
  EXPECT_GE(burst.handler.max_chunk_no, 5);
}

// Lengths the splitter must refuse: the connection closes, nothing is copied
// with a negative count.
TEST(Framing, LengthLimits) {
  const int max = 16384;
  struct Case {
    const char* name;
    int length;  // whole-message length written in the prefix
    bool delivered;
  };
  const Case cases[] = {
      {"zero", 0, false}, {"one", 1, false},         {"three", 3, false},     {"prefix only", 4, true},
      {"max", max, true}, {"max+1", max + 1, false}, {"negative", -5, false},
  };
  for (const auto& c : cases) {
    for (bool split : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (split ? " split" : " whole"));
      Wire w(4, true, max, 0x8000);
      std::string m(4, '\0');
      const uint32_t len = htonl(static_cast<uint32_t>(c.length));
      std::memcpy(m.data(), &len, 4);
      if (c.length > 4) m.append(static_cast<size_t>(c.length - 4), 'z');
      int r = 0;
      if (split) {
        r = w.feed(m.substr(0, 2));
        if (r == 0) r = w.feed(m.substr(2));
      } else {
        r = w.feed(m);
      }
      EXPECT_EQ(r, c.delivered ? 0 : -1);
      EXPECT_EQ(w.handler.messages.size(), c.delivered ? 1u : 0u);
    }
  }
}

TEST(Framing, FortyEightByteHeaderWithTwoByteLength) {
  const std::vector<std::string> msgs = {message48(48, 'h'), message48(100, 'i'), message48(60, 'j')};
  std::string stream;
  for (const auto& m : msgs) stream += m;
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    Wire w(48, false, 4096, 0x8000);
    // The header arrives in pieces smaller than 48 bytes.
    size_t pos = 0;
    const std::string first = stream.substr(0, cut);
    while (pos < first.size()) {
      ASSERT_EQ(w.feed(first.substr(pos, 13)), 0);
      pos += 13;
    }
    ASSERT_EQ(w.feed(stream.substr(cut)), 0);
    ASSERT_EQ(w.handler.messages, msgs) << "cut " << cut;
  }
  Wire w(48, false, 4096, 0x8000);
  EXPECT_EQ(w.feed(message48(47, 'k') + std::string(1, 'k')), -1);  // shorter than its header
}

TEST(Framing, PeerCloseAndHandlerRefusal) {
  Wire w(4, true, 16384, 0x8000);
  EXPECT_EQ(w.feed(message4(2, 'a').substr(0, 3)), 0);
  shutdown(w.fds[1], SHUT_WR);
  EXPECT_EQ(w.handler.handle_read(), -1);

  class Refuser : public Collector {
   public:
    int handle_message(const char*, int) override { return -1; }
  };
  FramingSource source(4, true, 16384);
  ChunkRunner runner(0x8000);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Refuser r;
  r.handle_open(fds[0], &source, &runner);
  const std::string m = message4(1, 'a');
  send(fds[1], m.data(), m.size(), 0);
  EXPECT_EQ(r.handle_read(), -1);
  sl_socket_close(fds[0]);
  sl_socket_close(fds[1]);
}

TEST(Framing, WriteMessagePrefixesInHostOrder) {
  for (int width : {1, 2, 4}) {
    SCOPED_TRACE(width);
    Wire w(width, false, 100, 0x8000);
    EXPECT_EQ(w.handler.write_message("abc", 3), width + 3);
    char in[16] = {};
    EXPECT_EQ(recv(w.fds[1], in, sizeof in, 0), width + 3);
    EXPECT_EQ(sl_msglen_get(width, in), width + 3);
    EXPECT_EQ(std::string(in + width, 3), "abc");
    EXPECT_EQ(w.handler.write_message(std::string(200, 'x').data(), 200), -1);  // above MAX
  }
  Wire odd(48, false, 100, 0x8000);
  EXPECT_EQ(odd.handler.write_message("a", 1), -1);
}

// A message longer than its prefix can name is refused, not sent under a
// wrapped length that would cut the stream in the wrong place.
TEST(Framing, WriteMessageRefusesWhatThePrefixCannotHold) {
  struct Case {
    int width;
    int widest;
  };
  for (const Case c : {Case{1, 0xFF}, Case{2, 0xFFFF}}) {
    SCOPED_TRACE(c.width);
    Wire w(c.width, false, 0x20000, 0x8000);
    const std::string body(static_cast<size_t>(c.widest), 'x');
    EXPECT_EQ(w.handler.write_message(body.data(), c.widest - c.width + 1), -1);
    EXPECT_EQ(w.handler.write_message(body.data(), c.widest - c.width), c.widest);
    std::string in(static_cast<size_t>(c.widest), '\0');
    EXPECT_EQ(sl_socket_recv_n(w.fds[1], in.data(), c.widest, 0, nullptr), c.widest);
    unsigned prefix = 0;
    std::memcpy(&prefix, in.data(), static_cast<size_t>(c.width));
    EXPECT_EQ(prefix, static_cast<unsigned>(c.widest));
    char buf[4];
    EXPECT_EQ(sl_msglen_set(c.width, buf, c.widest + 1), -1);
    EXPECT_EQ(sl_msglen_set(c.width, buf, -1), -1);
  }
}

}  // namespace
