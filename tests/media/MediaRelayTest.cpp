// Two channels talking through the loopback relay of tools/devserver, with
// and without injected faults.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/CUdpMediaChannel.h"
#include "tests/media/MediaRelayProcess.h"
#include "tests/media/UdpTestSocket.h"
#include "tests/support/TempDir.h"

namespace {

// The receiver subscribes to kSender's stream, and both channels add kSender as a peer.
constexpr uint32_t kSender = 11;
constexpr uint32_t kReceiver = 22;

struct Collector {
  std::mutex lock;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> frames;  // timestamp, bytes
  // The lock keeps this append from racing with Count and with the test thread's allThere check.
  static void OnFrame(CUdpMediaPeer*, RtpFrame* f, int, void* ctx) {
    auto* self = static_cast<Collector*>(ctx);
    std::lock_guard<std::mutex> l(self->lock);
    self->frames.emplace_back(f->Timestamp(), std::vector<uint8_t>(f->Payload(), f->Payload() + f->BytesReceived()));
  }
  size_t Count() {
    std::lock_guard<std::mutex> l(lock);
    return frames.size();
  }
};

// Control messages the relay has logged so far, one JSON line each.
std::vector<std::string> RelayLog(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  // A log file that does not exist yet gives an empty vector, so early polls simply see zero
  // lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

size_t CountLines(const std::vector<std::string>& log, const std::string& needle) {
  size_t n = 0;
  // Lines are counted, not occurrences: a line holding the needle twice adds one.
  for (auto& l : log) n += l.find(needle) != std::string::npos;
  return n;
}

template <class Pred>
bool WaitFor(Pred pred, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last check after the deadline, so a condition that turns true at the very end still
  // passes.
  return pred();
}

struct Scenario {
  const char* name;
  std::vector<std::string> relayArgs;
  bool audio;
  bool expectNack;
};

// Makes gtest print the scenario's name in failure messages instead of its raw bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class ThroughRelay : public ::testing::TestWithParam<Scenario> {};

}  // namespace

TEST_P(ThroughRelay, EveryFrameArrivesInOrderAndIntact) {
  const Scenario& sc = GetParam();
  const TempDir folder("lumora-media");
  const std::string log = (folder.path() / "relay.log").string();
  MediaRelayProcess relay(sc.relayArgs, log);
  ASSERT_TRUE(relay.Ok()) << "the relay did not start";
  uint16_t port = sc.audio ? relay.AudioPort() : relay.VideoPort();

  CUdpMediaChannel sender, receiver;
  Collector got;
  ASSERT_EQ(0, sender.Bind(kSender));
  ASSERT_EQ(0, receiver.Bind(kReceiver));
  ASSERT_EQ(0, sender.SetRelayHost("localhost", port));
  ASSERT_EQ(0, receiver.SetRelayHost("127.0.0.1", port));
  receiver.SetFrameCallback(&Collector::OnFrame, &got);
  sender.AddPeer(kSender);
  receiver.AddPeer(kSender);
  ASSERT_EQ(0, sender.StartThreads());
  ASSERT_EQ(0, receiver.StartThreads());
  sender.SendCommand(MEDIA_CMD_REGISTER, kSender, 0);
  receiver.SendCommand(MEDIA_CMD_SUBSCRIBE, kReceiver, kSender);
  // Waits for two logged control lines, one for each command above, before any frame is sent.
  ASSERT_TRUE(WaitFor([&] { return RelayLog(log).size() >= 2; }, 20000));

  // Two warm-up frames, the frames under test, and a few after them so that
  // a loss among the last ones is still noticed.
  constexpr uint32_t kWarmUp = 2, kFrames = 150, kTrailer = 5;
  std::map<uint32_t, std::vector<uint8_t>> sent;
  for (uint32_t i = 0; i < kWarmUp + kFrames + kTrailer; ++i) {
    // The length runs from 1 to 6000 and the product wraps modulo 2^32; for i = 2 it is 1013904226
    // % 6000 + 1 = 227 bytes.
    size_t len = i < kWarmUp ? 100 : 1 + (i * 2654435761u) % 6000;
    auto frame = TestFrame(len, i);
    // Timestamps rise by 10 per frame, so they serve both as keys in sent and as the order check
    // below.
    uint32_t ts = 1000 + 10 * i;
    ASSERT_EQ(0, sender.SendFrame(frame.data(), uint32_t(len), ts, sc.audio ? MEDIA_PT_AAC : MEDIA_PT_H264, 0, 0));
    // Only the frames under test go into sent; a lost warm-up or trailer frame does not fail the
    // test.
    if (i >= kWarmUp && i < kWarmUp + kFrames) sent[ts] = frame;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  auto allThere = [&] {
    std::lock_guard<std::mutex> l(got.lock);
    size_t n = 0;
    for (auto& f : got.frames) n += sent.count(f.first);
    return n == sent.size();
  };
  EXPECT_TRUE(WaitFor(allThere, 30000)) << got.Count() << " frames delivered";
  // Both channels stop before got.frames is read below without its lock.
  receiver.StopThreads();
  sender.StopThreads();

  uint32_t previous = 0;
  size_t matched = 0;
  for (auto& [ts, bytes] : got.frames) {
    // Strictly greater, so a frame handed over twice fails here too.
    EXPECT_GT(ts, previous) << "frames are handed over in order";
    previous = ts;
    auto it = sent.find(ts);
    // Warm-up and trailer frames count for the order check but not for the content check.
    if (it == sent.end()) continue;
    EXPECT_EQ(it->second, bytes) << "frame " << ts;
    ++matched;
  }
  EXPECT_EQ(sent.size(), matched);

  auto lines = RelayLog(log);
  // Clean scenarios must log no NACK; each faulted scenario must log at least one.
  EXPECT_EQ(sc.expectNack, CountLines(lines, "\"NACK\"") > 0);
  sender.Close();
  receiver.Close();
  // The goodbyes are datagrams: stopping the relay before it has read them
  // would lose them, so wait until it has logged both.
  EXPECT_TRUE(WaitFor([&] { return CountLines(RelayLog(log), "\"CLOSE\"") >= 2; }, 20000))
      << "each channel says goodbye";
  relay.Stop();
  lines = RelayLog(log);
  // Read after Stop, so the log is complete.
  EXPECT_EQ(2u, CountLines(lines, "\"CLOSE\"")) << "no goodbye is logged twice";
}

// The lambda ends each test's name with its scenario name, such as clean_audio.
INSTANTIATE_TEST_SUITE_P(
    MediaRelay, ThroughRelay,
    ::testing::Values(
        Scenario{"clean_video", {}, false, false}, Scenario{"clean_audio", {}, true, false},
        Scenario{"listed_drops", {"--drop-seq", "5,6,7,40"}, false, true},
        Scenario{"loss_reorder_duplicates",
                 {"--drop-rate", "0.1", "--reorder-rate", "0.1", "--duplicate-rate", "0.1", "--seed", "3"},
                 false,
                 true},
        Scenario{"delay_and_loss", {"--delay-ms", "30", "--drop-rate", "0.05", "--seed", "5"}, false, true}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

TEST(MediaRelay, SpoofedControlMessagesDoNotReachTheChannel) {
  MediaRelayProcess relay;
  ASSERT_TRUE(relay.Ok());
  CUdpMediaChannel receiver;
  ASSERT_EQ(0, receiver.Bind(kReceiver));
  // The relay is given a loopback address here rather than a host name.
  ASSERT_EQ(0, receiver.SetRelay(UdpTestSocket::Loopback(), relay.VideoPort()));
  receiver.AddPeer(kSender);
  receiver.AddPeer(kReceiver);
  ASSERT_EQ(0, receiver.StartThreads());
  UdpTestSocket spoofer;
  // The spoofer sends from its own socket, not from the relay's port, so both messages should be
  // counted in notFromRelay.
  spoofer.SendCommand(receiver.LocalPort(), MEDIA_CMD_UNREGISTER, kSender, 0);
  spoofer.SendCommand(receiver.LocalPort(), MEDIA_CMD_NACK, kReceiver, MediaCommand::PackRange(1, 5));
  ASSERT_TRUE(WaitFor([&] { return receiver.GetStats().notFromRelay.load() == 2; }, 3000));
  // The sender peer survives, so the spoofed UNREGISTER had no effect.
  EXPECT_TRUE(receiver.FindPeer(kSender));
  // Nothing comes back to the spoofer within 200 ms.
  EXPECT_TRUE(spoofer.Receive(200).empty());
  receiver.Close();
}
