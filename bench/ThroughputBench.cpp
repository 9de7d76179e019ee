// Many small requests through the send path: 100,000 encoded keep-alive
// messages queued at priority 2 on a connection handler whose send thread
// writes them to a sink, against a plain loop writing the same bytes with
// one write() each, in the same run. The sink is a thread reading the other
// end of a local stream socket; a run ends when it has every byte.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "protocol/SL_Rpc_Message.h"
#include "protocol/common_records.h"
#include "socketlayer/SL_Socket_SendControl_Handler.h"
#include "socketlayer/SL_Socket_SendControl_HandlerManager.h"
#include "socketlayer/SL_Socket_Source.h"
#include "protocol/message_catalogue.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRequests = 100000;

// The client's send thread settings: one thread, 8 buffers and 32 KiB per
// write, 50 ms idle sleep.
constexpr int kIovCount = 8;
constexpr int kMaxSendBytes = 32768;
constexpr int kSendRetryMs = 1;
constexpr int kIdleSleepMs = 50;

std::string keep_alive_bytes() {
  lum::MsgKeepAliveReq msg;
  msg.body.req_id = 4711;
  msg.body.current_time_req = 1765530123456;
  SL_ByteBuffer buffer;
  if (!msg.serialize(buffer)) return {};
  return std::string(buffer.data(), static_cast<size_t>(buffer.data_size()));
}

class SinkHandler : public SL_Socket_SendControl_Handler<> {
 public:
  explicit SinkHandler(SL_Socket_SendControl_HandlerManager* m) : manager_(m) {}
  int on_open() override { return manager_->add_handler(this, this) < 0 ? -1 : 0; }

 private:
  SL_Socket_SendControl_HandlerManager* manager_;
};

class PlainSource : public SL_Socket_Source {
 public:
  PlainSource() { set_msglen_config(4, true); }
};

// Reads until `total` bytes have arrived; returns when they have.
void sink(int fd, size_t total) {
  static thread_local char buf[1 << 16];
  size_t got = 0;
  while (got < total) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
}

double plain_per_second(const std::string& bytes) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  const auto t0 = Clock::now();
  std::thread reader(sink, fds[1], bytes.size() * kRequests);
  for (int i = 0; i < kRequests; ++i) {
    size_t off = 0;
    while (off < bytes.size()) {
      const ssize_t n = ::write(fds[0], bytes.data() + off, bytes.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
  }
  reader.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  ::close(fds[0]);
  ::close(fds[1]);
  return kRequests / seconds;
}

double ours_per_second(const std::string& bytes) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  SL_Socket_SendControl_HandlerManager manager;
  manager.open(1, kMaxSendBytes, kIovCount, 0, kSendRetryMs, kIdleSleepMs, 0);
  PlainSource source;
  SinkHandler handler(&manager);
  handler.handle_open(fds[0], &source, nullptr);
  const auto t0 = Clock::now();
  std::thread reader(sink, fds[1], bytes.size() * kRequests);
  for (int i = 0; i < kRequests; ++i) {
    SL_ByteBuffer request(static_cast<int>(bytes.size()));
    request.write(bytes.data(), static_cast<int>(bytes.size()));
    handler.send(request, 2);
  }
  reader.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  handler.handle_close();
  manager.close();
  ::close(fds[1]);
  return kRequests / seconds;
}

void Throughput(benchmark::State& state) {
  const std::string bytes = keep_alive_bytes();
  if (bytes.empty()) {
    state.SkipWithError("the keep-alive message did not encode");
    return;
  }
  double ours = 0;
  double plain = 0;
  for (auto _ : state) {
    plain = plain_per_second(bytes);
    ours = ours_per_second(bytes);
  }
  state.counters["ours_msgs_per_s"] = ours;
  state.counters["plain_msgs_per_s"] = plain;
  state.counters["ours_vs_plain"] = plain > 0 ? ours / plain : 0;
}
BENCHMARK(Throughput)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
