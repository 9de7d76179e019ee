// Media transport under loss through the loopback relay, and frames per
// second through a channel against a plain UDP loop in the same run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/CUdpMediaChannel.h"
#include "tests/media/MediaRelayProcess.h"
#include "tests/media/UdpTestSocket.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stream id the sender registers under; it is also the peer the receiver subscribes to.
constexpr uint32_t kSender = 11;
constexpr uint32_t kReceiver = 22;

template <class Pred>
bool WaitFor(Pred pred, int ms) {
  // Polls every millisecond until the deadline.
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A final check after the deadline counts a condition that became true during the last sleep.
  return pred();
}

// For the throughput loops: a sleep of a millisecond would dwarf what is
// measured, so the window is watched by yielding.
template <class Pred>
bool SpinUntil(Pred pred, int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  // Returns false on timeout, but the callers go on regardless; after the timeout a throughput
  // loop just sends its next frame.
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

// Callbacks arrive on channel threads, hence the mutex. A repeated timestamp overwrites the
// earlier entry, keeping the latest arrival time and payload.
struct Arrivals {
  std::mutex lock;
  std::map<uint32_t, std::pair<Clock::time_point, std::vector<uint8_t>>> frames;  // by timestamp
  static void OnFrame(CUdpMediaPeer*, RtpFrame* f, int, void* ctx) {
    auto* self = static_cast<Arrivals*>(ctx);
    std::lock_guard<std::mutex> l(self->lock);
    self->frames[f->Timestamp()] = {Clock::now(),
                                    std::vector<uint8_t>(f->Payload(), f->Payload() + f->BytesReceived())};
  }
};

// Frames of one to five fragments, as camera pictures come, at about 250 a
// second through the relay, which drops a share of what it forwards.
void BM_DeliveryUnderLoss(benchmark::State& state) {
  // A value of 10 becomes the relay argument "0.100000" through std::to_string(0.1).
  const int lossPercent = int(state.range(0));
  const bool lossyResends = state.range(1) != 0;
  // Only the 1000 frames between the two warm-up frames and the five trailing ones are scored.
  constexpr uint32_t kWarmUp = 2, kFrames = 1000, kTrailer = 5;
  double delivered = 0, inDeadline = 0;
  for (auto _ : state) {
    std::vector<std::string> args = {"--drop-rate", std::to_string(lossPercent / 100.0), "--seed", "7"};
    if (lossyResends) args.push_back("--drop-resends");
    MediaRelayProcess relay(args);
    if (!relay.Ok()) {
      state.SkipWithError("the relay did not start");
      return;
    }
    CUdpMediaChannel sender, receiver;
    Arrivals got;
    sender.Bind(kSender);
    receiver.Bind(kReceiver);
    sender.SetRelay(UdpTestSocket::Loopback(), relay.VideoPort());
    receiver.SetRelay(UdpTestSocket::Loopback(), relay.VideoPort());
    receiver.SetFrameCallback(&Arrivals::OnFrame, &got);
    sender.AddPeer(kSender);
    receiver.AddPeer(kSender);
    sender.StartThreads();
    receiver.StartThreads();
    sender.SendCommand(MEDIA_CMD_REGISTER, kSender, 0);
    receiver.SendCommand(MEDIA_CMD_SUBSCRIBE, kReceiver, kSender);
    // Gives the register and subscribe commands time to reach the relay before the first frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    std::map<uint32_t, std::pair<Clock::time_point, std::vector<uint8_t>>> sent;
    for (uint32_t i = 0; i < kWarmUp + kFrames + kTrailer; ++i) {
      // Warm-up frames are 100 bytes; measured ones range from 500 to 5999 bytes, since the modulo
      // leaves 0 to 5499.
      size_t len = i < kWarmUp ? 100 : 500 + (i * 2654435761u) % 5500;
      auto frame = TestFrame(len, i);
      // Timestamps step by 4 to match the 4 ms sleep, about 250 frames a second; the first scored
      // frame, i = 2, gets timestamp 1008.
      uint32_t ts = 1000 + 4 * i;
      // Taken before SendFrame, so the measured delay includes the sender's own work.
      auto at = Clock::now();
      sender.SendFrame(frame.data(), uint32_t(len), ts, MEDIA_PT_H264, 0, 0);
      if (i >= kWarmUp && i < kWarmUp + kFrames) sent[ts] = {at, std::move(frame)};
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    // Waits up to 2.5 s for all 1007 frames; under loss this usually ends at the timeout.
    WaitFor(
        [&] {
          std::lock_guard<std::mutex> l(got.lock);
          return got.frames.size() >= kWarmUp + kFrames + kTrailer;
        },
        2500);
    // After the threads stop, no callback can touch got.frames, so the scoring loop reads it
    // without the lock.
    receiver.StopThreads();
    sender.StopThreads();

    size_t intact = 0, timely = 0;
    for (auto& [ts, s] : sent) {
      auto it = got.frames.find(ts);
      // A frame that is missing, or whose payload differs byte for byte, counts as lost.
      if (it == got.frames.end() || it->second.second != s.second) continue;
      ++intact;
      if (it->second.first - s.first <= std::chrono::milliseconds(CUdpMediaPeer::kDeadlineMs)) ++timely;
    }
    // Shares are taken over all 1000 scored frames; for example, 950 intact frames gives 0.95.
    delivered = double(intact) / kFrames;
    inDeadline = double(timely) / kFrames;
    sender.Close();
    receiver.Close();
  }
  state.counters["delivered_share"] = delivered;
  state.counters["within_deadline_share"] = inDeadline;
}
// The 5% and 10% runs leave resends alone; the {10, 1} run also passes --drop-resends to the
// relay.
BENCHMARK(BM_DeliveryUnderLoss)
    ->ArgNames({"loss_pct", "lossy_resends"})
    ->Args({5, 0})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Keeps at most kWindow frames in flight so that neither side measures the
// loss of an overrun socket buffer.
constexpr uint32_t kWindow = 32;
constexpr uint32_t kThroughputFrames = 50000;

double ChannelFramesPerSecond(size_t frameLength) {
  CUdpMediaChannel a, b;
  std::atomic<uint32_t> received{0};
  a.Bind(kSender);
  b.Bind(kReceiver);
  // Each is the other's relay: the frames go straight across loopback.
  a.SetRelay(UdpTestSocket::Loopback(), b.LocalPort());
  // Each channel's relay address is the other's local port, so no relay process sits in between.
  b.SetRelay(UdpTestSocket::Loopback(), a.LocalPort());
  a.AddPeer(kSender);
  b.AddPeer(kSender);
  b.SetFrameCallback([](CUdpMediaPeer*, RtpFrame*, int, void* ctx) { ++*static_cast<std::atomic<uint32_t>*>(ctx); },
                     &received);
  a.StartThreads();
  b.StartThreads();
  auto frame = TestFrame(frameLength, 1);
  auto t0 = Clock::now();
  for (uint32_t i = 0; i < kThroughputFrames; ++i) {
    // Unsigned difference: sending waits while 32 or more frames are unacknowledged.
    SpinUntil([&] { return i - received.load() < kWindow; }, 1000);
    a.SendFrame(frame.data(), uint32_t(frameLength), 1000 + i, MEDIA_PT_H264, 0, 0);
  }
  // Frames still missing after 2 s lower the reported rate, because only received frames are
  // counted.
  SpinUntil([&] { return received.load() >= kThroughputFrames; }, 2000);
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  uint32_t n = received.load();
  a.Close();
  b.Close();
  return n / seconds;
}

// The same datagrams by plain sendto and recv, one receiving thread.
double PlainUdpFramesPerSecond(size_t frameLength) {
  // Rounded up, so a final partial fragment counts as one datagram of the frame.
  const uint32_t perFrame = uint32_t((frameLength + RtpPacketHeader::kUnit - 1) / RtpPacketHeader::kUnit);
  std::atomic<uint32_t> datagrams{0};
  std::atomic<bool> stop{false};
  int rxFd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(rxFd, reinterpret_cast<sockaddr*>(&at), sizeof at);
  socklen_t atLen = sizeof at;
  // The socket was bound to port 0; getsockname reads back the port the system chose.
  getsockname(rxFd, reinterpret_cast<sockaddr*>(&at), &atLen);
  // The same receive buffer size the channel uses, so neither side gets more room for bursts.
  int size = CUdpMediaChannel::kSocketBufferBytes;
  setsockopt(rxFd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  // The 50 ms receive timeout lets the reader see `stop` even when no datagram arrives.
  timeval tv{0, 50000};
  setsockopt(rxFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  int tx = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = at.sin_port;
  std::thread reader([&] {
    uint8_t in[CUdpMediaChannel::kRecvBufferSize];
    while (!stop) {
      if (recv(rxFd, in, sizeof in, 0) > 0) ++datagrams;
    }
  });
  auto frame = TestFrame(frameLength, 1);
  std::vector<uint8_t> buf(RtpPacketHeader::kMaxDatagram);
  auto t0 = Clock::now();
  for (uint32_t i = 0; i < kThroughputFrames; ++i) {
    // Datagram counts are turned into whole frames before applying the same 32-frame window as the
    // channel loop.
    SpinUntil([&] { return i - datagrams.load() / perFrame < kWindow; }, 1000);
    for (size_t off = 0; off < frameLength; off += RtpPacketHeader::kUnit) {
      size_t n = std::min<size_t>(RtpPacketHeader::kUnit, frameLength - off);
      // Only the payload goes in after the header-sized region; the header bytes stay as the
      // vector's zeros.
      std::memcpy(buf.data() + RtpPacketHeader::kSize, frame.data() + off, n);
      sendto(tx, buf.data(), RtpPacketHeader::kSize + n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
  }
  SpinUntil([&] { return datagrams.load() / perFrame >= kThroughputFrames; }, 2000);
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  uint32_t n = datagrams.load() / perFrame;
  stop = true;
  reader.join();
  close(rxFd);
  close(tx);
  return n / seconds;
}

void BM_FramesPerSecond(benchmark::State& state) {
  const size_t frameLength = size_t(state.range(0));
  double channel = 0, plain = 0;
  for (auto _ : state) {
    // Both loops run in each repetition, so every channel rate has a plain-UDP rate measured next
    // to it.
    plain = PlainUdpFramesPerSecond(frameLength);
    channel = ChannelFramesPerSecond(frameLength);
  }
  state.counters["channel_fps"] = channel;
  state.counters["plain_udp_fps"] = plain;
  // Guards against dividing by zero when the plain loop received nothing.
  state.counters["channel_vs_plain"] = plain > 0 ? channel / plain : 0;
}
BENCHMARK(BM_FramesPerSecond)
    ->ArgName("frame_bytes")
    ->Arg(1000)
    ->Arg(4800)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
