#include "media/CUdpMediaPeer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/media/UdpTestSocket.h"

namespace {

using Range = std::pair<uint16_t, uint16_t>;

CUdpMediaPeerRef NewPeer(uint32_t id = 7) { return CUdpMediaPeerRef(new CUdpMediaPeer(nullptr, id)); }

// Cuts a frame the way a sender does, numbering fragments from firstSeq.
std::vector<std::vector<uint8_t>> Fragments(const std::vector<uint8_t>& frame, uint16_t firstSeq, uint32_t ts,
                                            uint32_t ssrc = 7) {
  std::vector<std::vector<uint8_t>> out;
  for (size_t off = 0; off < frame.size(); off += RtpPacketHeader::kUnit) {
    size_t n = std::min<size_t>(RtpPacketHeader::kUnit, frame.size() - off);
    std::vector<uint8_t> payload(frame.begin() + off, frame.begin() + off + n);
    out.push_back(MakeMediaPacket(ssrc, uint16_t(firstSeq + off / RtpPacketHeader::kUnit), ts, uint16_t(frame.size()),
                                  uint16_t(off), payload));
  }
  return out;
}

struct Delivered {
  uint32_t ts;
  int late;
  std::vector<uint8_t> bytes;
};

class PeerFixture : public ::testing::Test {
 protected:
  int Add(const std::vector<uint8_t>& packet) {
    RtpPacketHeader h;
    EXPECT_EQ(0, RtpPacketHeader::Parse(packet.data(), packet.size(), h));
    return peer_->AddFragment(h, packet.data() + RtpPacketHeader::kSize, now_);
  }
  int Deliver() {
    return peer_->DeliverFrames(now_, [&](RtpFrame& f, int late) {
      got_.push_back({f.Timestamp(), late, std::vector<uint8_t>(f.Payload(), f.Payload() + f.BytesReceived())});
    });
  }
  CUdpMediaPeerRef peer_ = NewPeer();
  uint32_t now_ = 50000;
  std::vector<Delivered> got_;
};

}  // namespace

TEST(CUdpMediaPeerLoss, AsksForTheGapJustBeforeTheArrivingPacket) {
  struct Case {
    const char* what;
    std::vector<uint16_t> seqs;
    std::vector<Range> nacks;
    uint16_t lastAfter;
  } cases[] = {
      {"10 11 17 asks 12-16", {10, 11, 17}, {{12, 16}}, 17},
      {"10 11 40 asks only the five before 40", {10, 11, 40}, {{35, 39}}, 40},
      {"10 13 asks 11-12", {10, 13}, {{11, 12}}, 13},
      {"jump of 300 restarts", {100, 400}, {}, 400},
      {"jump of 201 restarts", {100, 301}, {}, 301},
      {"gap of 200 is still a gap", {100, 300}, {{295, 299}}, 300},
      {"late packet leaves the state", {10, 15, 12, 16}, {{11, 14}}, 16},
      {"repeats leave the state", {10, 11, 11, 12}, {}, 12},
      {"wrap to 0 and 1", {65534, 65535, 0, 1, 2}, {}, 2},
      // The numbers count on across the wrap: a loss there is a gap like
      // any other, its range running past 65,535.
      {"gap across the wrap", {65530, 3}, {{65534, 2}}, 3},
      {"0 lost at the wrap", {65534, 65535, 1}, {{0, 0}}, 1},
      {"late packet after the wrap", {65535, 2, 0, 3}, {{0, 1}}, 3},
      {"jump across the wrap", {65000, 300}, {}, 300},
      {"a sender that starts again at 1", {500, 501, 1, 2}, {}, 2},
  };
  for (const auto& c : cases) {
    auto peer = NewPeer();
    std::vector<Range> nacks;
    for (uint16_t s : c.seqs) {
      uint16_t first = 0, last = 0;
      if (peer->CheckLoss(s, &first, &last)) nacks.emplace_back(first, last);
    }
    EXPECT_EQ(c.nacks, nacks) << c.what;
    EXPECT_EQ(c.lastAfter, peer->LastReceivedSeq()) << c.what;
  }
}

TEST_F(PeerFixture, ReverseOrderAndDuplicatesGiveOneCompleteFrame) {
  auto frame = TestFrame(5000, 1);
  auto packets = Fragments(frame, 1, 1000);
  ASSERT_EQ(5u, packets.size());
  for (size_t i = packets.size(); i-- > 0;) {
    EXPECT_EQ(1, Add(packets[i]));
    EXPECT_EQ(0, Add(packets[i])) << "the same fragment again is ignored...";
    EXPECT_EQ(i == 0 ? 1 : 0, Deliver()) << "...and is not counted twice";
  }
  ASSERT_EQ(1u, got_.size());
  EXPECT_EQ(frame, got_[0].bytes);
  EXPECT_EQ(0, got_[0].late);
  EXPECT_EQ(-1, Add(packets[2])) << "a fragment of a delivered frame is dropped";
  EXPECT_EQ(0u, peer_->FramesPending());
}

TEST_F(PeerFixture, FrameWaitsBehindAGapUntilTheDeadline) {
  auto a = TestFrame(2000, 1), b = TestFrame(2000, 2), c = TestFrame(2000, 3);
  for (auto& p : Fragments(a, 1, 100)) Add(p);
  EXPECT_EQ(1, Deliver());
  // b (seq 3-4) is lost entirely; c (seq 5-6) is complete but not next.
  for (auto& p : Fragments(c, 5, 300)) Add(p);
  EXPECT_EQ(0, Deliver());
  now_ += CUdpMediaPeer::kDeadlineMs;
  EXPECT_EQ(0, Deliver()) << "the deadline is not yet passed at exactly 1000 ms";
  now_ += 1;
  EXPECT_EQ(1, Deliver());
  ASSERT_EQ(2u, got_.size());
  EXPECT_EQ(c, got_[1].bytes);
  EXPECT_EQ(1, got_[1].late);
  (void)b;
}

TEST_F(PeerFixture, IncompleteFrameIsDroppedAndLaterOnesFollowLate) {
  auto a = TestFrame(3000, 1), b = TestFrame(1000, 2);
  auto pa = Fragments(a, 1, 100);
  Add(pa[0]);
  Add(pa[2]);  // seq 2 never comes
  now_ += 10;
  for (auto& p : Fragments(b, 4, 200)) Add(p);
  EXPECT_EQ(0, Deliver());
  now_ += CUdpMediaPeer::kDeadlineMs - 9;  // a's deadline passed, b's not yet
  EXPECT_EQ(2, Deliver());
  ASSERT_EQ(1u, got_.size()) << "the incomplete frame is never handed out";
  EXPECT_EQ(b, got_[0].bytes);
  EXPECT_EQ(1, got_[0].late);
  EXPECT_EQ(-1, Add(pa[1])) << "a fragment of a given-up frame is dropped";
}

// A frame given up in one pass leaves its mark on the next frame handed
// over, in whatever pass: a video receiver must not decode it on top of the
// picture before the loss.
TEST_F(PeerFixture, TheFrameAfterOneGivenUpInAnEarlierPassIsLate) {
  auto a = TestFrame(3000, 1), b = TestFrame(1000, 2), c = TestFrame(1000, 3);
  auto pa = Fragments(a, 1, 100);
  Add(pa[0]);
  Add(pa[2]);  // seq 2 never comes
  now_ += CUdpMediaPeer::kDeadlineMs + 1;
  EXPECT_EQ(1, Deliver()) << "a is given up with nothing behind it";
  for (auto& p : Fragments(b, 4, 200)) Add(p);
  for (auto& p : Fragments(c, 5, 300)) Add(p);
  EXPECT_EQ(2, Deliver());
  ASSERT_EQ(2u, got_.size());
  EXPECT_EQ(1, got_[0].late) << "b comes after a frame that was given up";
  EXPECT_EQ(0, got_[1].late) << "c follows b in sequence";
}

// With a test of frames that need nothing before them (key frames), a
// complete one goes at once: the frames awaited before it are given up
// without waiting for their deadline, and those after it follow.
TEST_F(PeerFixture, AFreshFrameEndsTheWaitForTheFramesBeforeIt) {
  auto a = TestFrame(1000, 1), b = TestFrame(3000, 2), key = TestFrame(2000, 3), d = TestFrame(1000, 4);
  const uint32_t keyTs = 300;
  std::set<uint32_t> keys = {keyTs};
  auto fresh = [&](const RtpFrame& f) { return keys.count(f.Timestamp()) != 0; };
  auto deliver = [&] {
    bool gap = false;
    int n = peer_->DeliverFrames(
        now_,
        [&](RtpFrame& f, int late) {
          got_.push_back({f.Timestamp(), late, std::vector<uint8_t>(f.Payload(), f.Payload() + f.BytesReceived())});
        },
        fresh, &gap);
    return std::make_pair(n, gap);
  };
  for (auto& p : Fragments(a, 1, 100)) Add(p);
  auto pb = Fragments(b, 2, 200);
  Add(pb[0]);  // seq 3 and 4 lost
  for (auto& p : Fragments(d, 7, 400)) Add(p);
  EXPECT_EQ(std::make_pair(1, false), deliver()) << "a; b is incomplete, d waits behind it";
  auto pk = Fragments(key, 5, keyTs);
  Add(pk[0]);
  EXPECT_EQ(0, deliver().first) << "the key frame is not complete yet";
  Add(pk[1]);
  EXPECT_EQ(std::make_pair(3, true), deliver()) << "b given up, the key frame and d handed over";
  ASSERT_EQ(3u, got_.size());
  EXPECT_EQ(keyTs, got_[1].ts);
  EXPECT_EQ(key, got_[1].bytes);
  EXPECT_EQ(1, got_[1].late);
  EXPECT_EQ(400u, got_[2].ts);
  EXPECT_EQ(1, got_[2].late) << "in the pass that gave b up";
  EXPECT_EQ(-1, Add(pb[1])) << "b's resend comes too late for it";
  // After frames lost whole (no packet of them came), a complete frame out
  // of sequence waits for its deadline, unless a key frame stands behind it.
  got_.clear();
  auto e = TestFrame(1000, 5), key2 = TestFrame(1000, 6);
  for (auto& p : Fragments(e, 12, 500)) Add(p);  // seq 9-11 lost
  EXPECT_EQ(0, deliver().first) << "not a key frame: it waits for its deadline";
  keys.insert(600);
  for (auto& p : Fragments(key2, 13, 600)) Add(p);
  EXPECT_EQ(std::make_pair(2, true), deliver()) << "e no longer waits for its deadline";
  ASSERT_EQ(2u, got_.size());
  EXPECT_EQ(500u, got_[0].ts) << "complete, e is handed over, marked late";
  EXPECT_EQ(1, got_[0].late);
  EXPECT_EQ(600u, got_[1].ts);
}

TEST_F(PeerFixture, DeadlineHoldsAcrossTheTickWrap) {
  now_ = 0xFFFFFF00u;
  auto a = TestFrame(2400, 1);
  auto pa = Fragments(a, 10, 100);
  Add(pa[0]);
  now_ += 999;  // wrapped past zero
  EXPECT_EQ(0, Deliver()) << "a wrapped deadline must not expire early";
  EXPECT_EQ(1u, peer_->FramesPending());
  now_ += 2;
  EXPECT_EQ(1, Deliver());
  EXPECT_TRUE(got_.empty());
}

TEST_F(PeerFixture, FramesAreOrderedByTimestampAcrossTheClockWrap) {
  auto a = TestFrame(100, 1), b = TestFrame(100, 2);
  // b was sent after the sender's millisecond clock wrapped.
  for (auto& p : Fragments(b, 2, 5)) Add(p);
  for (auto& p : Fragments(a, 1, 0xFFFFFFF0u)) Add(p);
  EXPECT_EQ(2, Deliver());
  ASSERT_EQ(2u, got_.size());
  EXPECT_EQ(0xFFFFFFF0u, got_[0].ts);
  EXPECT_EQ(5u, got_[1].ts);
}

TEST_F(PeerFixture, FragmentThatDisagreesWithItsFrameIsDropped) {
  Add(MakeMediaPacket(7, 1, 100, 2400, 0, std::vector<uint8_t>(1200, 1)));
  // Same timestamp, another layout: a smaller frame length or unit.
  EXPECT_EQ(-1, Add(MakeMediaPacket(7, 2, 100, 1300, 1200, std::vector<uint8_t>(100, 2))));
  EXPECT_EQ(-1, Add(MakeMediaPacket(7, 2, 100, 2400, 600, std::vector<uint8_t>(600, 2), 600)));
  EXPECT_EQ(1, Add(MakeMediaPacket(7, 2, 100, 2400, 1200, std::vector<uint8_t>(1200, 3))));
  EXPECT_EQ(1, Deliver());
  ASSERT_EQ(1u, got_.size());
  EXPECT_EQ(2400u, got_[0].bytes.size());
  EXPECT_EQ(3, got_[0].bytes[2399]);
}

// A packet asked for and still missing is asked for again (the request or
// the answer may have been lost too), a few times while its frame is
// awaited; one that came, or whose frame was given up, is not.
TEST_F(PeerFixture, PacketsStillMissingAreAskedForAgainAFewTimes) {
  constexpr uint32_t kEvery = 50;
  uint16_t first = 0, last = 0;
  auto add = [&](uint16_t seq, uint32_t ts) {
    auto p = MakeMediaPacket(7, seq, ts, 100, 0, TestFrame(100, seq));
    RtpPacketHeader h;
    EXPECT_EQ(0, RtpPacketHeader::Parse(p.data(), p.size(), h));
    const bool asked = peer_->CheckLoss(seq, &first, &last, now_);
    peer_->AddFragment(h, p.data() + RtpPacketHeader::kSize, now_, 200);
    return asked;
  };
  using Ranges = std::vector<CUdpMediaPeer::SeqRange>;
  add(10, 100);
  EXPECT_EQ(1, Deliver());
  ASSERT_TRUE(add(14, 140));  // 11, 12 and 13 lost
  EXPECT_EQ(Range(11, 13), Range(first, last));
  EXPECT_EQ(Ranges{}, peer_->TakeAsksDue(now_ + kEvery - 1, kEvery)) << "not yet";
  add(12, 120);  // the answer to 12 came
  now_ += kEvery;
  uint32_t due = 0;
  ASSERT_TRUE(peer_->NextAskDue(kEvery, &due));
  EXPECT_EQ(now_, due);
  EXPECT_EQ((Ranges{{11, 11}, {13, 13}}), peer_->TakeAsksDue(now_, kEvery));
  now_ += kEvery;
  EXPECT_EQ((Ranges{{11, 11}, {13, 13}}), peer_->TakeAsksDue(now_, kEvery)) << "asked a third time in all";
  now_ += kEvery;
  EXPECT_EQ(Ranges{}, peer_->TakeAsksDue(now_, kEvery)) << "then forgotten";
  EXPECT_FALSE(peer_->NextAskDue(kEvery, &due));
  EXPECT_EQ(0u, peer_->MissingCount());

  // A longer run asks in ranges of consecutive numbers, none past the
  // wrap; what the given-up frames held is not asked for again.
  ASSERT_TRUE(add(20, 200));
  EXPECT_EQ(Range(15, 19), Range(first, last));
  now_ += 250;  // the frames behind the gap are given up at 200 ms
  Deliver();
  EXPECT_EQ(Ranges{}, peer_->TakeAsksDue(now_, kEvery)) << "their frames were given up";
  auto wrapped = NewPeer();
  wrapped->CheckLoss(65533, &first, &last, now_);
  ASSERT_TRUE(wrapped->CheckLoss(2, &first, &last, now_));
  EXPECT_EQ(Range(65534, 1), Range(first, last));
  EXPECT_EQ((Ranges{{65534, 65535}, {0, 1}}), wrapped->TakeAsksDue(now_ + kEvery, kEvery));
}

// Two sound frames a sender stamped in the same millisecond (a microphone
// that handed over two buffers at once) are two frames, not one: the
// second was dropped as already delivered and the third then waited a
// whole deadline for it, a second of silence.
TEST_F(PeerFixture, FramesStampedInTheSameMillisecondStayTwo) {
  auto a = TestFrame(300, 1), b = TestFrame(300, 2), c = TestFrame(300, 3), d = TestFrame(300, 4);
  for (auto& p : Fragments(a, 1, 500)) Add(p);
  for (auto& p : Fragments(b, 2, 500)) Add(p);
  for (auto& p : Fragments(c, 3, 523)) Add(p);
  EXPECT_EQ(3, Deliver());
  // the first of two with one stamp lost, then resent: the order holds
  for (auto& p : Fragments(d, 5, 546)) Add(p);
  auto e = TestFrame(300, 5);
  for (auto& p : Fragments(e, 4, 546)) {
    EXPECT_EQ(0, Deliver()) << "d waits for its twin that was sent before it";
    Add(p);
  }
  EXPECT_EQ(2, Deliver());
  ASSERT_EQ(5u, got_.size());
  const std::vector<std::vector<uint8_t>> order = {a, b, c, e, d};
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(order[i], got_[i].bytes) << i;
    EXPECT_EQ(0, got_[i].late) << i;
  }
  EXPECT_EQ(-1, Add(Fragments(b, 2, 500)[0])) << "a repeat of a delivered twin is dropped";
}

// A channel sets how long a frame may wait (the sound's budget is short);
// a sender that starts its numbers again is not waited for.
TEST_F(PeerFixture, AFrameWaitsAsLongAsItsChannelSaysAndARestartWaitsForNothing) {
  auto add = [&](uint16_t seq, uint32_t ts) {
    auto p = MakeMediaPacket(7, seq, ts, 100, 0, TestFrame(100, seq));
    RtpPacketHeader h;
    EXPECT_EQ(0, RtpPacketHeader::Parse(p.data(), p.size(), h));
    uint16_t first, last;
    peer_->CheckLoss(seq, &first, &last, now_);
    return peer_->AddFragment(h, p.data() + RtpPacketHeader::kSize, now_, 200);
  };
  add(100, 1000);
  EXPECT_EQ(1, Deliver());
  add(102, 1046);  // 101 lost
  now_ += 200;
  EXPECT_EQ(0, Deliver());
  now_ += 1;
  EXPECT_EQ(1, Deliver());
  EXPECT_EQ(1, got_.back().late);
  // the sender's program started again: its numbers begin at 1
  add(1, 90000);
  EXPECT_EQ(1, Deliver()) << "at once";
  EXPECT_EQ(0, got_.back().late);
  EXPECT_EQ(3u, got_.size());
}

TEST(CUdpMediaPeerHistory, ResendIsBoundedAndSendsWhatTheSlotsHold) {
  auto peer = NewPeer();
  for (uint32_t s = 1; s <= 300; ++s) {
    peer->StoreAndSend(
        uint16_t(s),
        [&](uint8_t* buf) {
          buf[0] = uint8_t(s);
          buf[1] = uint8_t(s >> 8);
          return size_t(2);
        },
        [](const uint8_t*, size_t) {});
  }
  struct Case {
    const char* what;
    uint16_t first, last;
    std::vector<uint32_t> want;
  } cases[] = {
      {"recent range", 296, 298, {296, 297, 298}},
      {"wide range: the newest five", 100, 300, {296, 297, 298, 299, 300}},
      {"older than the history: what the slots hold now", 10, 12, {266, 267, 268}},
      {"first above last", 65534, 1, {}},
      {"never sent", 301, 302, {45, 46}},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> sent;
    int n = peer->Resend(c.first, c.last, CUdpMediaPeer::kMaxNack,
                         [&](const uint8_t* d, size_t) { sent.push_back(d[0] | (d[1] << 8)); });
    EXPECT_EQ(c.want, sent) << c.what;
    EXPECT_EQ(int(c.want.size()), n) << c.what;
  }
}
