#include "media/CUdpMediaChannel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include "platform/ManualClock.h"
#include "tests/media/ThreadWaits.h"
#include "tests/media/UdpTestSocket.h"
#include "tests/media/KeepLines.h"

namespace {

constexpr uint32_t kOwn = 1;
constexpr uint32_t kRemote = 7;

template <class Pred>
bool WaitFor(Pred pred, int ms = 20000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return pred();
}

MediaCommand AsCommand(const std::vector<uint8_t>& d) {
  MediaCommand m;
  m.type = 0;
  MediaCommand::Decode(d.data(), d.size(), m);
  return m;
}

uint16_t SeqOf(const std::vector<uint8_t>& d) { return RtpPacketHeader::PeekSeq(d.data()); }

struct Received {
  uint32_t ssrc;
  uint32_t ts;
  int late;
  std::vector<uint8_t> bytes;
};

// A channel whose relay is a plain test socket, with time under test control.
class ChannelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    channel_.SetClock(clock_);
    ASSERT_EQ(0, channel_.Bind(kOwn));
    ASSERT_NE(0, channel_.LocalPort());
    ASSERT_EQ(0, channel_.SetRelay(UdpTestSocket::Loopback(), relay_.Port()));
    channel_.SetFrameCallback(&ChannelFixture::OnFrame, this);
  }
  void TearDown() override { channel_.Close(); }

  static void OnFrame(CUdpMediaPeer* peer, RtpFrame* f, int late, void* ctx) {
    auto* self = static_cast<ChannelFixture*>(ctx);
    std::lock_guard<std::mutex> lock(self->lock_);
    self->frames_.push_back(
        {peer->Id(), f->Timestamp(), late, std::vector<uint8_t>(f->Payload(), f->Payload() + f->BytesReceived())});
  }
  size_t FrameCount() {
    std::lock_guard<std::mutex> lock(lock_);
    return frames_.size();
  }

  platform::ManualClock clock_{100000};
  UdpTestSocket relay_;
  CUdpMediaChannel channel_;
  std::mutex lock_;
  std::vector<Received> frames_;
};

}  // namespace

TEST_F(ChannelFixture, CutsFramesIntoFragmentsThatReassembleIntact) {
  struct Case {
    size_t length;
    int result;
    size_t packets;
    size_t lastPayload;
  } cases[] = {
      {1200, 0, 1, 1200}, {1201, 0, 2, 1}, {2400, 0, 2, 1200}, {65535, 0, 55, 735}, {65536, -1, 0, 0},
  };
  channel_.AddPeer(kOwn);
  uint16_t nextSeq = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    auto frame = TestFrame(c.length, uint32_t(c.length));
    uint32_t ts = uint32_t(c.length) * 3;
    ASSERT_EQ(c.result, channel_.SendFrame(frame.data(), uint32_t(frame.size()), ts, MEDIA_PT_H264, 0, 0));
    auto packets = relay_.ReceiveCount(c.packets, 100);
    ASSERT_EQ(c.packets, packets.size());
    if (packets.empty()) continue;
    for (size_t k = 0; k < packets.size(); ++k) {
      RtpPacketHeader h;
      ASSERT_EQ(0, RtpPacketHeader::Parse(packets[k].data(), packets[k].size(), h));
      EXPECT_EQ(0x90, packets[k][16]);
      EXPECT_EQ(uint16_t(nextSeq++), h.seq) << "consecutive numbers, the first packet is 1";
      EXPECT_EQ(k + 1 == packets.size(), h.Marker());
      EXPECT_EQ(MEDIA_PT_H264, h.PayloadType());
      EXPECT_EQ(ts, h.timestamp);
      EXPECT_EQ(kOwn, h.ssrc);
      EXPECT_EQ(c.length, h.frameLength);
      EXPECT_EQ(k * 1200, h.offset);
      EXPECT_EQ(1200, h.unit);
    }
    EXPECT_EQ(RtpPacketHeader::kSize + c.lastPayload, packets.back().size());

    // The receiver rebuilds it from the fragments in reverse, each twice.
    CUdpMediaPeerRef rx(new CUdpMediaPeer(nullptr, kOwn));
    std::vector<uint8_t> rebuilt;
    for (size_t k = packets.size(); k-- > 0;) {
      for (int twice = 0; twice < 2; ++twice) {
        RtpPacketHeader h;
        RtpPacketHeader::Parse(packets[k].data(), packets[k].size(), h);
        rx->AddFragment(h, packets[k].data() + RtpPacketHeader::kSize, 0);
        rx->DeliverFrames(0, [&](RtpFrame& f, int) { rebuilt.assign(f.Payload(), f.Payload() + f.BytesReceived()); });
      }
    }
    EXPECT_EQ(frame, rebuilt);
  }
}

TEST_F(ChannelFixture, SendFrameNeedsTheOwnEntryAndSendsNothingForEmptyFrames) {
  auto frame = TestFrame(100, 1);
  EXPECT_EQ(-1, channel_.SendFrame(frame.data(), 100, 1, MEDIA_PT_AAC, 0, 0));
  channel_.AddPeer(kOwn);
  EXPECT_EQ(0, channel_.SendFrame(frame.data(), 0, 1, MEDIA_PT_AAC, 0, 0));
  EXPECT_TRUE(relay_.Receive(100).empty());
}

TEST_F(ChannelFixture, AsksTheRelayForMissingPackets) {
  channel_.AddPeer(kRemote);
  ASSERT_EQ(0, channel_.StartThreads());
  for (uint16_t s : {10, 11, 17}) {
    relay_.SendTo(channel_.LocalPort(), MakeMediaPacket(kRemote, s, s, 100, 0, std::vector<uint8_t>(100, 1)));
  }
  auto d = relay_.Receive();
  ASSERT_EQ(MediaCommand::kSize, d.size());
  MediaCommand m = AsCommand(d);
  EXPECT_EQ(MEDIA_CMD_NACK, m.type);
  EXPECT_EQ(kRemote, m.a);
  EXPECT_EQ(12, m.RangeFirst());
  EXPECT_EQ(16, m.RangeLast());
  relay_.SendTo(channel_.LocalPort(), MakeMediaPacket(kRemote, 317, 317, 100, 0, std::vector<uint8_t>(100, 1)));
  EXPECT_TRUE(relay_.Receive(300).empty()) << "a jump of 300 asks for nothing";
  EXPECT_EQ(1u, channel_.GetStats().nacksSent);
}

TEST_F(ChannelFixture, AnswersANackFromTheRelayWithAtMostFivePackets) {
  channel_.AddPeer(kOwn);
  ASSERT_EQ(0, channel_.StartThreads());
  auto frame = TestFrame(100, 1);
  for (uint32_t i = 1; i <= 300; ++i) channel_.SendFrame(frame.data(), 100, i, MEDIA_PT_AAC, 0, 0);
  ASSERT_EQ(300u, relay_.ReceiveAll().size());

  struct Case {
    const char* what;
    uint16_t first, last;
    std::vector<uint16_t> seqs;
  } cases[] = {
      {"a gap of three", 290, 292, {290, 291, 292}},
      {"a range of fifty: the newest five", 251, 300, {296, 297, 298, 299, 300}},
      {"older than the history", 10, 11, {266, 267}},
      {"first above last", 65534, 1, {}},
  };
  for (const auto& c : cases) {
    relay_.SendCommand(channel_.LocalPort(), MEDIA_CMD_NACK, kOwn, MediaCommand::PackRange(c.first, c.last));
    std::vector<uint16_t> seqs;
    for (auto& d : relay_.ReceiveCount(c.seqs.size())) seqs.push_back(SeqOf(d));
    EXPECT_EQ(c.seqs, seqs) << c.what;
  }
}

TEST_F(ChannelFixture, IgnoresControlMessagesAndMediaFromAnyoneButTheRelay) {
  UdpTestSocket stranger;
  channel_.AddPeer(kOwn);
  channel_.AddPeer(kRemote);
  ASSERT_EQ(0, channel_.StartThreads());
  auto frame = TestFrame(100, 1);
  channel_.SendFrame(frame.data(), 100, 1, MEDIA_PT_AAC, 0, 0);
  ASSERT_EQ(1u, relay_.ReceiveAll(100).size());

  uint16_t port = channel_.LocalPort();
  stranger.SendCommand(port, MEDIA_CMD_REGISTER, 42, 0);
  stranger.SendCommand(port, MEDIA_CMD_UNREGISTER, kOwn, 0);
  stranger.SendCommand(port, MEDIA_CMD_UNREGISTER, kRemote, 0);
  stranger.SendCommand(port, MEDIA_CMD_NACK, kOwn, MediaCommand::PackRange(1, 1));
  stranger.SendTo(port, MakeMediaPacket(kRemote, 1, 1, 100, 0, std::vector<uint8_t>(100, 9)));
  ASSERT_TRUE(WaitFor([&] { return channel_.GetStats().notFromRelay.load() == 5; }));
  EXPECT_TRUE(stranger.Receive(200).empty()) << "no resend to a stranger";
  EXPECT_TRUE(channel_.FindPeer(kOwn));
  EXPECT_TRUE(channel_.FindPeer(kRemote));
  EXPECT_FALSE(channel_.FindPeer(42));
  EXPECT_EQ(0u, FrameCount());

  // The same from the relay takes effect.
  relay_.SendCommand(port, MEDIA_CMD_REGISTER, 42, 0);
  relay_.SendCommand(port, MEDIA_CMD_UNREGISTER, kRemote, 0);
  relay_.SendCommand(port, MEDIA_CMD_NACK, kOwn, MediaCommand::PackRange(1, 1));
  auto resent = relay_.Receive();
  ASSERT_FALSE(resent.empty());
  EXPECT_EQ(1, SeqOf(resent));
  EXPECT_TRUE(channel_.FindPeer(42));
  EXPECT_FALSE(channel_.FindPeer(kRemote));
}

TEST_F(ChannelFixture, DropsMalformedPacketsAndUnknownSenders) {
  channel_.AddPeer(kRemote);
  ASSERT_EQ(0, channel_.StartThreads());
  uint16_t port = channel_.LocalPort();
  relay_.SendTo(port, MakeMediaPacket(kRemote, 1, 1, 1200, 0, std::vector<uint8_t>(1200, 1), 0));
  relay_.SendTo(port, MakeMediaPacket(kRemote, 2, 2, 100, 200, std::vector<uint8_t>(100, 1)));
  relay_.SendTo(port, MakeMediaPacket(kRemote, 3, 3, 100, 0, std::vector<uint8_t>(99, 1)));
  relay_.SendTo(port, std::vector<uint8_t>(13, 0));
  relay_.SendTo(port, std::vector<uint8_t>(1, 1));
  relay_.SendTo(port, MakeMediaPacket(99, 1, 1, 100, 0, std::vector<uint8_t>(100, 1)));
  relay_.SendCommand(port, MEDIA_CMD_REGISTER, 43, 0, /*marker=*/3);
  ASSERT_TRUE(WaitFor(
      [&] { return channel_.GetStats().malformed.load() == 5 && channel_.GetStats().unknownSsrc.load() == 1; }));
  relay_.SendTo(port, MakeMediaPacket(kRemote, 4, 4, 100, 0, std::vector<uint8_t>(100, 5)));
  ASSERT_TRUE(WaitFor([&] { return FrameCount() == 1; }));
  EXPECT_EQ(4u, frames_[0].ts) << "only the sound packet made a frame";
  EXPECT_FALSE(channel_.FindPeer(43)) << "a control message with a wrong marker is ignored";
  EXPECT_TRUE(relay_.Receive(100).empty()) << "bad packets ask for no resend";
}

TEST_F(ChannelFixture, RefreshRenewsButNeverResubscribesARemovedUser) {
  UdpTestSocket unused;
  channel_.AddPeer(kOwn);
  channel_.SetRegistered(true);
  channel_.SetRefresh(true);
  ASSERT_EQ(0, channel_.SendCommand(MEDIA_CMD_SUBSCRIBE, kOwn, 7));
  ASSERT_EQ(0, channel_.SendCommand(MEDIA_CMD_SUBSCRIBE, kOwn, 8));
  channel_.AddPeer(7);
  channel_.AddPeer(8);
  ASSERT_EQ(0, channel_.SendCommand(MEDIA_CMD_UNSUBSCRIBE, kOwn, 8));
  ASSERT_EQ(3u, relay_.ReceiveAll(100).size());

  auto refreshRound = [&](size_t expected) {
    std::vector<std::pair<uint16_t, uint32_t>> got;
    for (auto& d : relay_.ReceiveCount(expected, 300)) {
      MediaCommand m = AsCommand(d);
      EXPECT_EQ(kOwn, m.a);
      got.emplace_back(m.type, m.b);
    }
    std::sort(got.begin(), got.end());
    return got;
  };
  using Sent = std::vector<std::pair<uint16_t, uint32_t>>;
  ASSERT_EQ(0, channel_.StartThreads());
  EXPECT_EQ((Sent{{MEDIA_CMD_REGISTER, 0}, {MEDIA_CMD_SUBSCRIBE, 7}}), refreshRound(2))
      << "the first refresh comes right after the start";
  clock_.advance(CUdpMediaChannel::kRefreshMs);
  EXPECT_TRUE(refreshRound(0).empty()) << "not before more than 5 s have passed";
  clock_.advance(1);
  EXPECT_EQ((Sent{{MEDIA_CMD_REGISTER, 0}, {MEDIA_CMD_SUBSCRIBE, 7}}), refreshRound(2));

  // Subscribing again brings the user back into the refresh.
  channel_.SendCommand(MEDIA_CMD_SUBSCRIBE, kOwn, 8);
  relay_.ReceiveAll(100);
  clock_.advance(CUdpMediaChannel::kRefreshMs + 1);
  EXPECT_EQ((Sent{{MEDIA_CMD_REGISTER, 0}, {MEDIA_CMD_SUBSCRIBE, 7}, {MEDIA_CMD_SUBSCRIBE, 8}}), refreshRound(3));
}

TEST_F(ChannelFixture, GivesUpAWaitingFrameAtTheDeadlineWithoutFurtherTraffic) {
  channel_.AddPeer(kRemote);
  ASSERT_EQ(0, channel_.StartThreads());
  uint16_t port = channel_.LocalPort();
  auto b = TestFrame(100, 2);
  relay_.SendTo(port, MakeMediaPacket(kRemote, 1, 10, 100, 0, TestFrame(100, 1)));
  ASSERT_TRUE(WaitFor([&] { return FrameCount() == 1; }));
  // Frame 2 (seq 2-3) never completes; frame 3 (seq 4) waits behind it.
  relay_.SendTo(port, MakeMediaPacket(kRemote, 2, 20, 2400, 0, std::vector<uint8_t>(1200, 1)));
  relay_.SendTo(port, MakeMediaPacket(kRemote, 4, 30, 100, 0, b));
  ASSERT_TRUE(WaitFor([&] { return channel_.GetStats().nacksSent.load() == 1; }));
  relay_.ReceiveAll(50);
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * CUdpMediaChannel::kWaitMs));
  EXPECT_EQ(1u, FrameCount()) << "nothing is given up while the clock stands";
  clock_.advance(CUdpMediaPeer::kDeadlineMs + 1);
  ASSERT_TRUE(WaitFor([&] { return FrameCount() == 2; }));
  EXPECT_EQ(b, frames_[1].bytes);
  EXPECT_EQ(1, frames_[1].late);
  // the receive thread counts the dropped frame after handing on the late one
  EXPECT_TRUE(WaitFor([&] { return channel_.GetStats().framesDropped.load() == 1; }))
      << channel_.GetStats().framesDropped.load();
}

// The sound's channel waits a fifth of a second for a frame, not a
// second: a frame it waits for is silence. A packet still missing is asked
// for again meanwhile (the request or its answer may be lost as well).
TEST_F(ChannelFixture, AsksAgainForWhatIsStillMissingAndGivesUpAtItsOwnDeadline) {
  channel_.SetFrameDeadline(200);
  channel_.AddPeer(kRemote);
  ASSERT_EQ(0, channel_.StartThreads());
  const uint16_t port = channel_.LocalPort();
  relay_.SendTo(port, MakeMediaPacket(kRemote, 1, 10, 100, 0, TestFrame(100, 1)));
  ASSERT_TRUE(WaitFor([&] { return FrameCount() == 1; }));
  relay_.SendTo(port, MakeMediaPacket(kRemote, 3, 56, 100, 0, TestFrame(100, 3)));  // 2 lost
  auto nackOf = [&](const std::vector<uint8_t>& d) {
    const MediaCommand m = AsCommand(d);
    return m.type == MEDIA_CMD_NACK ? std::make_pair(int(m.RangeFirst()), int(m.RangeLast())) : std::make_pair(0, 0);
  };
  EXPECT_EQ(std::make_pair(2, 2), nackOf(relay_.Receive()));
  clock_.advance(49);
  EXPECT_TRUE(relay_.Receive(2 * CUdpMediaChannel::kWaitMs).empty()) << "not asked again before a quarter of 200 ms";
  clock_.advance(1);
  EXPECT_EQ(std::make_pair(2, 2), nackOf(relay_.Receive()));
  // counted once the request is out: the relay may read it first
  EXPECT_TRUE(WaitFor([&] { return channel_.GetStats().nacksRepeated.load() == 1; }))
      << channel_.GetStats().nacksRepeated.load();
  clock_.advance(150);
  EXPECT_EQ(std::make_pair(2, 2), nackOf(relay_.Receive())) << "the third request";
  EXPECT_EQ(1u, FrameCount()) << "200 ms are not past yet";
  clock_.advance(1);
  ASSERT_TRUE(WaitFor([&] { return FrameCount() == 2; }));
  EXPECT_EQ(56u, frames_[1].ts);
  EXPECT_EQ(1, frames_[1].late);
  EXPECT_TRUE(relay_.Receive(2 * CUdpMediaChannel::kWaitMs).empty()) << "nothing more is asked for";
  EXPECT_EQ(3u, channel_.GetStats().nacksSent.load());
}

// Packets lost at the wrap of the numbers are asked for, in one request for
// each side of it: a range whose first number is above its last asks a
// sender for nothing.
TEST_F(ChannelFixture, AsksForPacketsLostAtTheWrapOfTheNumbers) {
  channel_.AddPeer(kRemote);
  ASSERT_EQ(0, channel_.StartThreads());
  for (uint16_t s : {65533, 1})
    relay_.SendTo(channel_.LocalPort(), MakeMediaPacket(kRemote, s, s, 100, 0, std::vector<uint8_t>(100, 1)));
  std::vector<std::pair<int, int>> asked;
  for (auto& d : relay_.ReceiveCount(2)) asked.emplace_back(AsCommand(d).RangeFirst(), AsCommand(d).RangeLast());
  EXPECT_EQ((std::vector<std::pair<int, int>>{{65534, 65535}, {0, 0}}), asked);
}

// A relay that tells a sender of a new receiver (a SUBSCRIBE naming the
// own id) is heard: the owner sends a key frame for the newcomer.
TEST_F(ChannelFixture, ARelayTellingOfANewReceiverIsPassedOn) {
  std::vector<uint32_t> told;
  std::mutex toldLock;
  struct Ctx {
    std::vector<uint32_t>* told;
    std::mutex* lock;
  } ctx{&told, &toldLock};
  channel_.SetSubscriberCallback(
      [](uint32_t who, void* c) {
        auto* x = static_cast<Ctx*>(c);
        std::lock_guard<std::mutex> l(*x->lock);
        x->told->push_back(who);
      },
      &ctx);
  ASSERT_EQ(0, channel_.StartThreads());
  relay_.SendCommand(channel_.LocalPort(), MEDIA_CMD_SUBSCRIBE, 42, 99);      // someone else's stream
  relay_.SendCommand(channel_.LocalPort(), MEDIA_CMD_SUBSCRIBE, kOwn, kOwn);  // its own
  relay_.SendCommand(channel_.LocalPort(), MEDIA_CMD_SUBSCRIBE, 42, kOwn);
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> l(toldLock);
    return !told.empty();
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard<std::mutex> l(toldLock);
  EXPECT_EQ(std::vector<uint32_t>{42}, told);
}

TEST_F(ChannelFixture, ReceiveThreadWaitsInsteadOfSpinning) {
  ASSERT_EQ(0, channel_.StartThreads());
  auto before = channel_.GetStats().receiveWakeups.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto wakeups = channel_.GetStats().receiveWakeups.load() - before;
  // A 30-microsecond poll would pass thousands of times here.
  EXPECT_LE(wakeups, 10u);
  auto t0 = std::chrono::steady_clock::now();
  channel_.StopThreads();
  EXPECT_FALSE(channel_.Started());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

// On the real clock a channel with nothing to do sleeps: its two threads
// once woke every 100 ms each, most of what an idle classroom cost. A frame
// arriving meanwhile is delivered at once all the same.
// The sound's channel says when it let the sound wait: a worker that did
// not run for a fifth of a second (held here in the frame callback, as a
// busy machine holds it) is one line once it has caught up, with how long
// the sound waited after the system had it; the mixer says the same of
// itself, and a hole in the speaker is told from one the receiving made.
// While the worker keeps up nothing is said.
TEST_F(ChannelFixture, TheSoundsChannelSaysHowLongItDidNotRun) {
  KeepLines* keep = KeepProgramLog();
  std::atomic<int> holdMs{0};
  struct Hold {
    ChannelFixture* self;
    std::atomic<int>* ms;
  } hold{this, &holdMs};
  channel_.SetFrameCallback(
      [](CUdpMediaPeer* peer, RtpFrame* f, int late, void* ctx) {
        auto* h = static_cast<Hold*>(ctx);
        std::this_thread::sleep_for(std::chrono::milliseconds(h->ms->exchange(0)));
        OnFrame(peer, f, late, h->self);
      },
      &hold);
  channel_.SetForSound(true);
  channel_.AddPeer(kRemote);
  ASSERT_EQ(0, channel_.StartThreads());
  const uint16_t port = channel_.LocalPort();
  auto send = [&](uint16_t seq) {
    relay_.SendTo(port, MakeMediaPacket(kRemote, seq, 20u * seq, 100, 0, TestFrame(100, seq)));
  };
  const std::string said = " ms behind its time: the program did not run";
  for (uint16_t seq = 1; seq <= 5; ++seq) {
    send(seq);
    ASSERT_TRUE(WaitFor([&] { return FrameCount() == seq; }));
  }
  // the worker is held on frame 6 while frame 7 comes
  holdMs = 200;
  send(6);
  ASSERT_TRUE(WaitFor([&] { return holdMs == 0; }));
  send(7);
  ASSERT_TRUE(WaitFor([&] { return FrameCount() == 7; }));
  EXPECT_EQ(keep->All().find(said), std::string::npos) << "said before it caught up:\n" << keep->All();
  send(8);
  ASSERT_TRUE(WaitFor([&] { return keep->All().find(said) != std::string::npos; })) << keep->All();
  channel_.Close();
  const std::string all = keep->All();
  log4cplus::Logger::getInstance("logger").removeAllAppenders();
  const size_t at = all.find(said);
  const size_t from = all.rfind("was ", at) + 4;
  EXPECT_EQ(all.substr(all.rfind('\n', at) + 1, from - all.rfind('\n', at) - 1), "sound from the network was ");
  EXPECT_GE(std::stoi(all.substr(from, at - from)), 150) << all;
  EXPECT_EQ(all.find(said, at + 1), std::string::npos) << "one line for the stretch:\n" << all;
}

TEST(CUdpMediaChannelIdle, ThreadsWithNothingToDoSleepOnTheRealClock) {
  UdpTestSocket relay;
  CUdpMediaChannel channel;  // the real clock
  ASSERT_EQ(0, channel.Bind(kOwn));
  ASSERT_EQ(0, channel.SetRelay(UdpTestSocket::Loopback(), relay.Port()));
  std::atomic<int> frames{0};
  channel.SetFrameCallback([](CUdpMediaPeer*, RtpFrame*, int, void* n) { ++*static_cast<std::atomic<int>*>(n); },
                           &frames);
  channel.AddPeer(kRemote);
  ASSERT_EQ(0, channel.StartThreads());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const uint64_t passes = channel.GetStats().receiveWakeups.load();
  const long workerWaits = WaitsOfThreads("media-worker");
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_LE(channel.GetStats().receiveWakeups.load() - passes, 2u) << "passes of the receive thread in 600 ms";
  EXPECT_LE(WaitsOfThreads("media-worker") - workerWaits, 2) << "waits of the worker in 600 ms";
  relay.SendTo(channel.LocalPort(), MakeMediaPacket(kRemote, 1, 10, 100, 0, TestFrame(100, 1)));
  EXPECT_TRUE(WaitFor([&] { return frames.load() == 1; }, 400)) << "the frame waited";
  channel.Close();
}

TEST(CUdpMediaChannelRelay, ResolvesNamesAndRefusesWhatIsNoRelay) {
  CUdpMediaChannel channel;
  struct Case {
    const char* host;
    int result;
    uint32_t address;
  } cases[] = {
      {"localhost", 0, 0x7F000001}, {"127.0.0.2", 0, 0x7F000002}, {"no-such-relay.invalid", -1, 0},
      {"255.255.255.255", -1, 0},   {"0.0.0.0", -1, 0},           {"", -1, 0},
  };
  for (const auto& c : cases) {
    channel.SetRelay(0x01020304, 1);
    EXPECT_EQ(c.result, channel.SetRelayHost(c.host, 5000)) << c.host;
    EXPECT_EQ(c.address, channel.RelayAddress()) << c.host;
    EXPECT_EQ(c.result == 0 ? 5000 : 0, channel.RelayPort()) << c.host;
  }
  EXPECT_EQ(-1, channel.SetRelayHost(nullptr, 5000));
}

// The reasons go to the program's logger, not to stderr; the drop counter's
// line comes from the receive thread.
TEST(CUdpMediaChannelRelay, ReasonsGoToTheProgramsLogger) {
  log4cplus::Logger logger = log4cplus::Logger::getInstance("logger");
  logger.removeAllAppenders();
  logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
  auto* keep = new KeepLines;
  logger.addAppender(log4cplus::SharedAppenderPtr(keep));
  testing::internal::CaptureStderr();
  CUdpMediaChannel channel;
  EXPECT_EQ(-1, channel.SetRelayHost("", 5000));
  EXPECT_EQ(-1, channel.SetRelayHost("0.0.0.0", 5000));
  ASSERT_EQ(0, channel.Bind(kOwn));
  ASSERT_EQ(0, channel.StartThreads());
  UdpTestSocket someone;
  someone.SendCommand(channel.LocalPort(), MEDIA_CMD_REGISTER, 42, 0);
  ASSERT_TRUE(WaitFor([&] { return channel.GetStats().notFromRelay.load() == 1; }));
  channel.Close();
  const std::string err = testing::internal::GetCapturedStderr();
  const std::vector<std::string> lines = keep->Lines();
  logger.removeAllAppenders();
  EXPECT_EQ(err, "");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "media: no relay host given");
  EXPECT_EQ(lines[1], "media: relay address 00000000 refused");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("not the relay (1 so far)") != std::string::npos; }),
            1);
}

// Anyone can have the relay announce new ids: the table of peers stops
// growing at its bound (said once), while the owner's own entries are still
// made. Oversized datagrams are reported to the log, a line now and then,
// and nothing goes to stdout.
TEST_F(ChannelFixture, TheRelayCannotGrowThePeerTableWithoutBoundAndOversizeIsLogged) {
  log4cplus::Logger logger = log4cplus::Logger::getInstance("logger");
  logger.removeAllAppenders();
  logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
  auto* keep = new KeepLines;
  logger.addAppender(log4cplus::SharedAppenderPtr(keep));
  testing::internal::CaptureStdout();
  channel_.AddPeer(kRemote);
  const int started = channel_.StartThreads();
  const uint16_t port = channel_.LocalPort();
  const auto& stats = channel_.GetStats();
  // A loaded machine drops datagrams: batches go out until the channel has
  // taken enough of them, and what is checked is counted from what it took.
  auto feed = [](const std::function<void()>& batch, const std::function<bool()>& enough) {
    for (int sent = 0; sent < 400 && !enough(); ++sent) {
      batch();
      WaitFor(enough, 20);  // the batch's time to arrive; no more is waited for
    }
    return WaitFor(enough, 5000);
  };
  uint32_t id = 1000;
  const bool filled = feed(
      [&] {
        for (int i = 0; i < 50; ++i) relay_.SendCommand(port, MEDIA_CMD_REGISTER, id++, 0);
      },
      [&] { return channel_.PeerCount() >= CUdpMediaChannel::kMaxPeers && stats.peersRefused.load() > 0; });
  const bool flooded = feed(
      [&] {
        for (int i = 0; i < 50; ++i) relay_.SendTo(port, std::vector<uint8_t>(1700, 1));
      },
      [&] { return stats.oversized.load() > 1000; });  // past the thousandth, which is said again
  const size_t peers = channel_.PeerCount();
  channel_.AddPeer(kOwn);
  const bool own = channel_.FindPeer(kOwn) != nullptr, remote = channel_.FindPeer(kRemote) != nullptr;
  channel_.Close();
  // Nothing is asserted while stdout is captured: a failure's message would
  // be captured with it.
  const std::string out = testing::internal::GetCapturedStdout();
  const std::vector<std::string> lines = keep->Lines();
  logger.removeAllAppenders();
  ASSERT_EQ(started, 0);
  ASSERT_TRUE(filled) << peers << " peers, " << stats.peersRefused.load() << " refused of " << id - 1000 << " sent";
  ASSERT_TRUE(flooded) << stats.oversized.load() << " oversized datagrams taken";
  EXPECT_EQ(peers, CUdpMediaChannel::kMaxPeers);
  EXPECT_TRUE(own) << "the owner's entries are made past the bound";
  EXPECT_TRUE(remote);
  EXPECT_EQ(out, "");
  auto count = [&](const char* text) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_EQ(count("peer table full"), 1);
  // the first and every thousandth of those taken
  EXPECT_EQ(count("receive udp packet length > 1600."), 1 + static_cast<long>(stats.oversized.load() / 1000));
}

TEST(CUdpMediaChannelRelay, WithoutARelayNothingIsAccepted) {
  CUdpMediaChannel channel;
  ASSERT_EQ(0, channel.Bind(kOwn));
  ASSERT_EQ(0, channel.StartThreads());
  UdpTestSocket someone;
  someone.SendCommand(channel.LocalPort(), MEDIA_CMD_REGISTER, 42, 0);
  ASSERT_TRUE(WaitFor([&] { return channel.GetStats().notFromRelay.load() == 1; }));
  EXPECT_FALSE(channel.FindPeer(42));
  channel.Close();
}
