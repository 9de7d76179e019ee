// A chat line's round trip through the whole client stack, against a plain
// blocking-socket ping-pong of the same bytes in the same run.
//
// Ours: SendChatReq encodes and queues the request, the send thread writes
// it, an echo server in this program sends it back over loopback TCP as the
// chat notification (same bytes, id 217), the runner reads and decodes it,
// the stage thread posts it to the main window, and this thread takes it off
// its queue with GetMessageW. The network manager runs with its production
// timings (100 ms runner loop, 50 ms send-thread idle sleep), so the figures
// show whether queued work waits for an idle timer.
//
// Plain: the same request bytes written with one blocking write() to the same
// kind of echo server, and the echo read back with blocking reads.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BlockingSocket.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "module/SocketLayerNetWork/RoomRequests.h"
#include "module/SocketLayerNetWork/SendRequest.h"
#include "platform/msg/WindowMessage.h"
#include "protocol/SL_Rpc_Message.h"
#include "protocol/room_server_records.h"
#include "protocol/message_catalogue.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWarmUp = 200;
constexpr int kRounds = 3000;
constexpr int32_t kClassroom = 52011;
constexpr int32_t kUser = 100037;
const std::string kText = "Could you show the last slope example again, please?";

// Accepts one connection on an ephemeral loopback port and sends every
// framed message back with its id changed to the chat notification's.
class EchoServer {
 public:
  EchoServer() {
    if (!ListenOnLoopback(1, &listener_, &port_)) return;
    thread_ = std::thread([this] { serve(); });
  }
  ~EchoServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return port_; }

 private:
  void serve() {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<char> msg;
    for (;;) {
      char head[16];
      if (!ReadAll(fd, head, sizeof head)) break;
      uint32_t total;
      std::memcpy(&total, head, 4);
      total = ntohl(total);
      if (total < sizeof head || total > (1u << 20)) break;
      msg.assign(head, head + sizeof head);
      msg.resize(total);
      if (!ReadAll(fd, msg.data() + sizeof head, total - sizeof head)) break;
      const uint16_t notify = htons(217);
      std::memcpy(msg.data() + 6, &notify, 2);
      if (!WriteAll(fd, msg.data(), msg.size())) break;
    }
    ::close(fd);
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

struct Figures {
  double median_us = 0;
  double p99_us = 0;
};

Figures figures(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  Figures f;
  if (us.empty()) return f;
  f.median_us = us[us.size() / 2];
  f.p99_us = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  return f;
}

std::string chat_bytes() {
  lum::MsgChatReq m;
  m.body.classroom_id = kClassroom;
  m.body.from_user_id = kUser;
  m.body.chat_text = kText;
  SL_ByteBuffer b;
  if (!m.serialize(b)) return {};
  return std::string(b.data(), static_cast<size_t>(b.data_size()));
}

// Microseconds of each round of the plain ping-pong.
std::vector<double> plain_rounds(const std::string& bytes) {
  EchoServer server;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(server.port());
  std::vector<double> us;
  if (server.port() == 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return us;
  }
  std::string reply(bytes.size(), '\0');
  for (int i = 0; i < kWarmUp + kRounds; ++i) {
    const auto t0 = Clock::now();
    if (!WriteAll(fd, bytes.data(), bytes.size()) || !ReadAll(fd, reply.data(), reply.size())) break;
    const auto t1 = Clock::now();
    if (i >= kWarmUp) us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  ::close(fd);
  return us;
}

LRESULT BenchWindowProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(hwnd, m, w, l); }

HWND bench_window() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.lpfnWndProc = BenchWindowProc;
    wc.lpszClassName = u"RoundTripBenchWindow";
    return RegisterClassExW(&wc) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(0, u"RoundTripBenchWindow", u"main", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// Takes messages off this thread's queue until the chat notification comes;
// false when something else carrying no object ends the wait (a lost
// connection) or the queue fails.
bool take_chat_notify() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_ROOM_CHAT_NOTIFY) {
      delete reinterpret_cast<SL_Rpc_MessageBase*>(msg.wParam);
      return true;
    }
    if (msg.message == WM_ROOM_DISCONNECTED) return false;
    DispatchMessageW(&msg);
  }
  return false;
}

// Microseconds of each round through the client stack.
std::vector<double> client_rounds() {
  EchoServer server;
  std::vector<double> us;
  CNetworkManager* m = CNetworkManager::GetInstance();
  HWND main = bench_window();
  if (server.port() == 0 || main == nullptr || m->Init() != 0) return us;
  m->SetMainWindow(main);
  m->SetUserAndClassroom(kUser, kClassroom);
  if (m->GetRoomClient()->open("127.0.0.1", server.port()) != 0) return us;
  lum::room_server::ChatReq chat;
  chat.classroom_id = kClassroom;
  chat.from_user_id = kUser;
  chat.chat_type = 1;
  chat.chat_text = kText;
  for (int i = 0; i < kWarmUp + kRounds; ++i) {
    const auto t0 = Clock::now();
    NetworkRoomRequests().SendChatReq(chat);
    if (!take_chat_notify()) break;
    const auto t1 = Clock::now();
    if (i >= kWarmUp) us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  m->SetMainWindow(nullptr);
  m->Shutdown();
  return us;
}

void RoundTrip(benchmark::State& state) {
  const std::string bytes = chat_bytes();
  Figures plain, ours;
  size_t rounds = 0;
  for (auto _ : state) {
    const std::vector<double> p = plain_rounds(bytes);
    const std::vector<double> o = client_rounds();
    rounds = std::min(p.size(), o.size());
    plain = figures(p);
    ours = figures(o);
  }
  if (rounds < static_cast<size_t>(kRounds)) {
    state.SkipWithError("a round trip did not complete");
    return;
  }
  state.counters["ours_median_us"] = ours.median_us;
  state.counters["plain_median_us"] = plain.median_us;
  state.counters["median_vs_plain"] = plain.median_us > 0 ? ours.median_us / plain.median_us : 0;
  state.counters["ours_p99_us"] = ours.p99_us;
  state.counters["plain_p99_us"] = plain.p99_us;
  state.counters["p99_ms"] = ours.p99_us / 1000.0;
}
// The network manager is started once per process: one run.
BENCHMARK(RoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
