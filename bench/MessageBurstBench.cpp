// A drawing stroke's messages on their way to a room server: bursts of small
// requests written 5 ms apart, each timed from the call that queues it to its
// last byte read by the server. The server answers the first request of each
// burst at once, as it answers a page turn or a chat line, and reads the
// rest without a word. Having just answered, its kernel holds back its
// acknowledgements (up to 40 ms); a client with the send delay then waits
// for each before writing the next request.
//
// Ours: SendAddPageDrawReq through the network manager's room connection
// (production timings, send thread and all).
// Plain: the same bytes written with one write() each to a socket with
// TCP_NODELAY, in the same run.
// Nagle (shown, no goal): the same through a plain socket left with the
// kernel's default send delay, to show what a delayed acknowledgement costs.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "BlockingSocket.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "module/SocketLayerNetWork/RoomRequests.h"
#include "module/SocketLayerNetWork/SendRequest.h"
#include "protocol/SL_Rpc_Message.h"
#include "protocol/message_catalogue.h"
#include "protocol/room_server_records.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBursts = 8;
constexpr int kPerBurst = 50;
constexpr auto kApart = std::chrono::milliseconds(5);
// Long enough for the receiver's delayed acknowledgements to have gone out.
constexpr auto kBetweenBursts = std::chrono::milliseconds(300);
constexpr int32_t kClassroom = 52011;
constexpr int32_t kUser = 100037;
constexpr int32_t kDocument = 7;
constexpr int16_t kPage = 3;
constexpr uint16_t kDrawNotify = 265;

// Accepts one connection on an ephemeral loopback port and notes when each
// framed message (4-byte big-endian length of the whole message first) has
// arrived in full. The first of every `per_burst` messages is sent back at
// once as its notification; the others get no answer.
class QuietServer {
 public:
  QuietServer(size_t expected, size_t per_burst) : expected_(expected), per_burst_(per_burst) {
    if (!ListenOnLoopback(1, &listener_, &port_)) return;
    thread_ = std::thread([this] { serve(); });
  }
  ~QuietServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return port_; }
  // Complete once wait_all has returned.
  const std::vector<Clock::time_point>& arrivals() const { return arrivals_; }
  void wait_all() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  void serve() {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    std::string pending;
    char chunk[4096];
    while (arrivals_.size() < expected_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 3000) <= 0) break;
      const ssize_t k = ::recv(fd, chunk, sizeof chunk, 0);
      if (k <= 0) break;
      const auto now = Clock::now();
      pending.append(chunk, static_cast<size_t>(k));
      for (;;) {
        if (pending.size() < 4) break;
        uint32_t total;
        std::memcpy(&total, pending.data(), 4);
        total = ntohl(total);
        if (total < 4 || total > (1u << 20)) {
          ::close(fd);
          return;
        }
        if (pending.size() < total) break;
        if (arrivals_.size() % per_burst_ == 0 && total >= 8) {
          std::string note = pending.substr(0, total);
          const uint16_t id = htons(kDrawNotify);
          std::memcpy(note.data() + 6, &id, 2);
          if (!WriteAll(fd, note.data(), note.size())) {
            ::close(fd);
            return;
          }
        }
        arrivals_.push_back(now);
        pending.erase(0, total);
      }
    }
    ::close(fd);
  }

  size_t expected_;
  size_t per_burst_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::vector<Clock::time_point> arrivals_;
};

struct Figures {
  double median_ms = 0;
  double p90_ms = 0;
  double max_ms = 0;
  double late_pct = 0;  // messages that arrived more than a pen step after their call
  size_t count = 0;
};

Figures figures(std::vector<double> ms) {
  Figures f;
  f.count = ms.size();
  if (ms.empty()) return f;
  std::sort(ms.begin(), ms.end());
  f.median_ms = ms[ms.size() / 2];
  f.p90_ms = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
  f.max_ms = ms.back();
  const double step = std::chrono::duration<double, std::milli>(kApart).count();
  f.late_pct = 100.0 * static_cast<double>(ms.end() - std::upper_bound(ms.begin(), ms.end(), step)) /
               static_cast<double>(ms.size());
  return f;
}

// The stroke segment `i` of a burst, as the whiteboard sends it.
lum::MsgAddPageDrawReq segment(int i) {
  lum::MsgAddPageDrawReq m;
  m.body.classroom_id = kClassroom;
  m.body.from_user_id = kUser;
  m.body.document_id = kDocument;
  m.body.page_id = kPage;
  m.body.page_draw.draw_type = 0;
  m.body.page_draw.color_value = 0x2040c0;
  m.body.page_draw.start_pos_x = static_cast<int16_t>(100 + i);
  m.body.page_draw.start_pos_y = 200;
  m.body.page_draw.end_pos_x = static_cast<int16_t>(101 + i);
  m.body.page_draw.end_pos_y = 201;
  m.body.page_draw.line_width = 3;
  m.body.page_draw.transparency = 0;
  return m;
}

void draw_segment(int i) { NetworkRoomRequests().SendAddPageDrawReq(segment(i).body); }

std::string segment_bytes(int i) {
  lum::MsgAddPageDrawReq m = segment(i);
  SL_ByteBuffer b;
  if (!m.serialize(b)) return {};
  return std::string(b.data(), static_cast<size_t>(b.data_size()));
}

// Sends every burst with `send`, paced like a pen, and gives the lag of
// each message (ms); fewer than all when one never arrived.
std::vector<double> bursts(QuietServer& server, const std::function<bool(int)>& send) {
  std::vector<Clock::time_point> sent;
  sent.reserve(kBursts * kPerBurst);
  for (int b = 0; b < kBursts; ++b) {
    const auto start = Clock::now();
    for (int i = 0; i < kPerBurst; ++i) {
      std::this_thread::sleep_until(start + i * kApart);
      sent.push_back(Clock::now());
      if (!send(i)) return {};
    }
    std::this_thread::sleep_for(kBetweenBursts);
  }
  server.wait_all();
  const auto& got = server.arrivals();
  std::vector<double> ms;
  for (size_t i = 0; i < std::min(sent.size(), got.size()); ++i)
    ms.push_back(std::chrono::duration<double, std::milli>(got[i] - sent[i]).count());
  return ms;
}

std::vector<double> plain_bursts(bool nodelay) {
  QuietServer server(kBursts * kPerBurst, kPerBurst);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  if (nodelay) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(server.port());
  if (server.port() == 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return {};
  }
  std::vector<std::string> bytes;
  for (int i = 0; i < kPerBurst; ++i) bytes.push_back(segment_bytes(i));
  std::vector<double> ms = bursts(server, [&](int i) {
    return WriteAll(fd, bytes[static_cast<size_t>(i)].data(), bytes[static_cast<size_t>(i)].size());
  });
  ::close(fd);
  return ms;
}

std::vector<double> client_bursts() {
  QuietServer server(kBursts * kPerBurst, kPerBurst);
  CNetworkManager* m = CNetworkManager::GetInstance();
  if (server.port() == 0 || m->Init() != 0) return {};
  m->SetUserAndClassroom(kUser, kClassroom);
  if (m->GetRoomClient()->open("127.0.0.1", server.port()) != 0) return {};
  std::vector<double> ms = bursts(server, [](int i) {
    draw_segment(i);
    return true;
  });
  m->Shutdown();
  return ms;
}

void MessageBurst(benchmark::State& state) {
  Figures ours, plain, nagle;
  for (auto _ : state) {
    plain = figures(plain_bursts(true));
    nagle = figures(plain_bursts(false));
    ours = figures(client_bursts());
  }
  const size_t all = static_cast<size_t>(kBursts) * kPerBurst;
  if (ours.count < all || plain.count < all || nagle.count < all) {
    state.SkipWithError("a message of a burst did not arrive");
    return;
  }
  for (const auto& [name, lags] : {std::pair{"ours", &ours}, std::pair{"plain", &plain}, std::pair{"nagle", &nagle}}) {
    const std::string n = name;
    state.counters[n + "_median_lag_ms"] = lags->median_ms;
    state.counters[n + "_p90_lag_ms"] = lags->p90_ms;
    state.counters[n + "_max_lag_ms"] = lags->max_ms;
    state.counters[n + "_late_pct"] = lags->late_pct;
  }
  state.counters["burst_lag_vs_nodelay"] = plain.median_ms > 0 ? ours.median_ms / plain.median_ms : 0;
  state.counters["burst_p90_lag_vs_nodelay"] = plain.p90_ms > 0 ? ours.p90_ms / plain.p90_ms : 0;
}
// The network manager is started once per process: one run.
BENCHMARK(MessageBurst)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
