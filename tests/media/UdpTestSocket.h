#pragma once
// A plain loopback UDP socket that plays the relay (or a stranger) in tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "media/MediaCommand.h"
#include "media/RtpPacketHeader.h"

class UdpTestSocket {
 public:
  UdpTestSocket() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    int size = 1 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    socklen_t len = sizeof sa;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
  }
  ~UdpTestSocket() { close(fd_); }
  UdpTestSocket(const UdpTestSocket&) = delete;
  UdpTestSocket& operator=(const UdpTestSocket&) = delete;

  uint16_t Port() const { return port_; }
  static uint32_t Loopback() { return INADDR_LOOPBACK; }

  void SendTo(uint16_t port, const std::vector<uint8_t>& data) const {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  }

  void SendCommand(uint16_t port, uint16_t type, uint32_t a, uint32_t b, uint16_t marker = 2) const {
    MediaCommand m;
    m.marker = marker;
    m.type = type;
    m.a = a;
    m.b = b;
    std::vector<uint8_t> buf(MediaCommand::kSize);
    m.Encode(buf.data());
    SendTo(port, buf);
  }

  // One datagram, or an empty vector when none came within timeoutMs.
  std::vector<uint8_t> Receive(int timeoutMs = 20000) const {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return {};
    std::vector<uint8_t> buf(4096);
    ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
    if (n <= 0) return {};
    buf.resize(size_t(n));
    return buf;
  }

  // Everything that arrives until the line has been quiet for quietMs.
  std::vector<std::vector<uint8_t>> ReceiveAll(int quietMs = 200) const {
    std::vector<std::vector<uint8_t>> all;
    for (;;) {
      auto d = Receive(quietMs);
      if (d.empty()) return all;
      all.push_back(std::move(d));
    }
  }

  // The `count` datagrams a test expects, however long a loaded machine takes
  // to send them (up to 20 s), then whatever else follows before the line has
  // been quiet for quietMs, so that extra ones still show.
  std::vector<std::vector<uint8_t>> ReceiveCount(size_t count, int quietMs = 200) const {
    std::vector<std::vector<uint8_t>> all;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (all.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      auto d = Receive(int(left.count()));
      if (d.empty()) break;
      all.push_back(std::move(d));
    }
    for (auto& d : ReceiveAll(quietMs)) all.push_back(std::move(d));
    return all;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A media packet with any header values, for feeding receivers directly.
inline std::vector<uint8_t> MakeMediaPacket(uint32_t ssrc, uint16_t seq, uint32_t ts, uint16_t frameLength,
                                            uint16_t offset, const std::vector<uint8_t>& payload,
                                            uint16_t unit = RtpPacketHeader::kUnit, uint8_t pt = 2) {
  RtpPacketHeader h;
  h.ssrc = ssrc;
  h.seq = seq;
  h.timestamp = ts;
  h.frameLength = frameLength;
  h.offset = offset;
  h.unit = unit;
  h.markerPt = pt;
  std::vector<uint8_t> d(RtpPacketHeader::kSize);
  h.Write(d.data());
  d.insert(d.end(), payload.begin(), payload.end());
  return d;
}

// Bytes of a test frame: a pattern that differs at every offset and per seed.
inline std::vector<uint8_t> TestFrame(size_t len, uint32_t seed) {
  std::vector<uint8_t> f(len);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : f) {
    x = x * 1664525u + 1013904223u;
    b = uint8_t(x >> 24);
  }
  return f;
}
