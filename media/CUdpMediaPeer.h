#pragma once
// What a media channel knows of one participant: loss state and frames under
// reassembly for a stream it receives, or the send history for its own id.
//
// Threads: the frame list, the loss state and the delivery state belong to
// the channel's worker thread; the send history is shared by the sending
// thread and the worker (NACK answers) under historyLock_; the reference
// count is atomic so any thread may hold the entry after the table lock is
// released.
#include <glib.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "media/RtpFrame.h"
#include "media/RtpPacketHeader.h"

class CUdpMediaChannel;

class CUdpMediaPeer {
 public:
  static constexpr size_t kHistorySlots = 256;
  // How long a frame may stay incomplete unless the channel sets another
  // bound (the sound's is far shorter: a frame it waits for is silence).
  static constexpr uint32_t kDeadlineMs = 1000;
  static constexpr int kMaxNack = 5;        // packets asked for per gap
  static constexpr int kRestartJump = 200;  // a bigger jump restarts the stream
  // A packet asked for and still missing is asked for again this often in
  // all (the request or its answer may be lost as well), while its frame
  // is still awaited.
  static constexpr int kMaxAsks = 3;
  static constexpr size_t kMaxMissing = 64;        // packets remembered as asked for
  using SeqRange = std::pair<uint16_t, uint16_t>;  // first, last; last may be past a wrap

  CUdpMediaPeer(CUdpMediaChannel* owner, uint32_t id);
  CUdpMediaPeer(const CUdpMediaPeer&) = delete;
  CUdpMediaPeer& operator=(const CUdpMediaPeer&) = delete;

  uint32_t Id() const { return id_; }
  CUdpMediaChannel* Channel() const { return owner_; }

  // The entry starts with one reference (the creator's); the last Release
  // frees it with its history and frames.
  void AddRef();
  void Release();
  struct Releaser {
    void operator()(CUdpMediaPeer* p) const { p->Release(); }
  };

  // Loss check for an arriving sequence number, which counts modulo 65,536:
  // the numbers wrap from 65,535 to 0 within one stream. Returns true and
  // the range to ask for when a gap was found (first is above last when
  // the range crosses the wrap: the caller asks for each side). `now` is
  // when, for asking again.
  bool CheckLoss(uint16_t seq, uint16_t* first, uint16_t* last, uint32_t now = 0);
  uint16_t LastReceivedSeq() const { return lastSeq_; }
  // The packets asked for that are still missing, `interval` or more after
  // they were last asked for, while their frames are still awaited: they
  // are asked for again now, in ranges of consecutive numbers of at most
  // kMaxNack (none crossing the wrap). Each is asked for kMaxAsks times at
  // most, then forgotten.
  std::vector<SeqRange> TakeAsksDue(uint32_t now, uint32_t interval);
  // The earliest time a packet still missing is due to be asked for again;
  // false when none is.
  bool NextAskDue(uint32_t interval, uint32_t* due) const;
  size_t MissingCount() const { return missing_.size(); }

  // Files one validated fragment into its frame. 1 new, 0 already had it,
  // -1 dropped (frame already delivered or given up, no memory, or a
  // fragment that does not fit the frame it names). A frame is its
  // timestamp and its first packet: two frames a sender stamped in the same
  // millisecond stay two. A new frame is given up `deadlineMs` after its
  // first fragment came.
  int AddFragment(const RtpPacketHeader& h, const uint8_t* payload, uint32_t now, uint32_t deadlineMs = kDeadlineMs);

  // Hands over, oldest first, every frame that is complete and next in
  // sequence, and gives up the first frame when its deadline has passed.
  // deliver(RtpFrame&, int late) is called for every complete frame; late
  // is 1 when a frame before it was given up (in this pass or since the
  // last frame handed over) or when it comes out of sequence. A complete
  // frame that `fresh` says needs nothing before it (a key frame) goes at
  // once: the frames still awaited before it are given up. *gapInPass,
  // when given, says whether this pass gave a frame up or handed one over
  // out of sequence. Returns the number of frames taken off the list.
  template <class Deliver, class Fresh>
  int DeliverFrames(uint32_t now, Deliver&& deliver, Fresh&& fresh, bool* gapInPass = nullptr);
  template <class Deliver>
  int DeliverFrames(uint32_t now, Deliver&& deliver) {
    return DeliverFrames(now, std::forward<Deliver>(deliver), [](const RtpFrame&) { return false; });
  }

  size_t FramesPending() const { return g_slist_length(frames_); }
  // The deadline of the first frame waiting; false when none waits.
  bool FirstDeadline(uint32_t* deadline) const;
  uint32_t LastDeliveredTimestamp() const { return lastDeliveredTs_; }

  // Builds a packet straight into the history slot of seq and sends it from
  // there: build(uint8_t* buf) returns the length; send(const uint8_t*, size_t).
  template <class Build, class Send>
  void StoreAndSend(uint16_t seq, Build&& build, Send&& send);

  // Sends the stored packets of slots first..last (mod 256) as they are now,
  // at most max of them, the newest of the range kept. Nothing when first is
  // above last. Returns the number sent.
  template <class Send>
  int Resend(uint16_t first, uint16_t last, int max, Send&& send);

 private:
  ~CUdpMediaPeer();
  // Takes the first frame off the list and hands ownership to the caller.
  std::unique_ptr<RtpFrame> PopFront();
  void MarkDone(const RtpFrame& f);
  // True when packet `seq` belongs to a frame already delivered or given up.
  bool Done(uint16_t seq) const;
  void Forget(uint16_t seq);

  struct Missing {
    uint16_t seq;
    uint32_t askedAt;
    int asks;
  };

  struct Slot {
    uint16_t len = 0;  // 0: never used
    std::array<uint8_t, RtpPacketHeader::kMaxDatagram> data;
  };

  CUdpMediaChannel* const owner_;
  const uint32_t id_;
  std::atomic<int> refs_{1};
  uint16_t lastSeq_ = 0;          // worker thread
  bool haveSeq_ = false;          // worker thread: lastSeq_ holds a packet's number
  std::vector<Missing> missing_;  // worker thread: asked for, not yet come
  std::mutex historyLock_;
  std::unique_ptr<std::array<Slot, kHistorySlots>> history_;  // under historyLock_, made on first send
  GSList* frames_ = nullptr;                                  // RtpFrame*, owned, sorted by timestamp; worker thread
  uint32_t lastDeliveredTs_ = 0;
  uint16_t lastDeliveredSeq_ = 0;
  bool delivered_ = false;   // a frame was delivered or given up since the stream (re)started
  bool gapPending_ = false;  // a frame was given up and none handed over since
};

using CUdpMediaPeerRef = std::unique_ptr<CUdpMediaPeer, CUdpMediaPeer::Releaser>;

// A deadline has passed once now is beyond it; the tick counter wraps every
// 49.7 days, so the comparison is made on the signed distance.
inline bool MediaTickAfter(uint32_t now, uint32_t deadline) { return int32_t(now - deadline) > 0; }

template <class Deliver, class Fresh>
int CUdpMediaPeer::DeliverFrames(uint32_t now, Deliver&& deliver, Fresh&& fresh, bool* gapInPass) {
  int late = 0;  // of this pass
  int taken = 0;
  auto handOver = [&](std::unique_ptr<RtpFrame> f, int flag) {
    MarkDone(*f);
    flag |= gapPending_ ? 1 : 0;
    gapPending_ = false;
    deliver(*f, flag);
    ++taken;
  };
  auto giveUp = [&]() {
    std::unique_ptr<RtpFrame> f = PopFront();
    late = 1;
    if (f->Complete()) {
      handOver(std::move(f), 1);
    } else {
      MarkDone(*f);
      gapPending_ = true;
      ++taken;
    }
  };
  auto freshAndComplete = [&](GSList* l) {
    const auto* f = static_cast<const RtpFrame*>(l->data);
    return f->Complete() && fresh(*f);
  };
  while (frames_ != nullptr) {
    auto* first = static_cast<RtpFrame*>(frames_->data);
    bool inOrder = !delivered_ || first->FirstSeq() == uint16_t(lastDeliveredSeq_ + 1);
    if (first->Complete() && inOrder) {
      handOver(PopFront(), late);
    } else if (freshAndComplete(frames_)) {
      late = 1;
      handOver(PopFront(), 1);
    } else if (MediaTickAfter(now, first->Deadline())) {
      giveUp();
    } else {
      // A frame that needs nothing before it ends the wait for those.
      GSList* l = frames_->next;
      while (l != nullptr && !freshAndComplete(l)) l = l->next;
      if (l == nullptr) break;
      while (frames_ != l) giveUp();
    }
  }
  if (gapInPass) *gapInPass = late != 0;
  return taken;
}

template <class Build, class Send>
void CUdpMediaPeer::StoreAndSend(uint16_t seq, Build&& build, Send&& send) {
  std::lock_guard<std::mutex> lock(historyLock_);
  if (!history_) history_ = std::make_unique<std::array<Slot, kHistorySlots>>();
  Slot& slot = (*history_)[seq % kHistorySlots];
  slot.len = uint16_t(build(slot.data.data()));
  send(slot.data.data(), size_t(slot.len));
}

template <class Send>
int CUdpMediaPeer::Resend(uint16_t first, uint16_t last, int max, Send&& send) {
  if (first > last || max <= 0) return 0;
  if (last - first + 1 > max) first = uint16_t(last - max + 1);
  std::lock_guard<std::mutex> lock(historyLock_);
  if (!history_) return 0;
  int sent = 0;
  for (uint32_t s = first; s <= last; ++s) {
    const Slot& slot = (*history_)[s % kHistorySlots];
    if (slot.len == 0) continue;
    send(slot.data.data(), size_t(slot.len));
    ++sent;
  }
  return sent;
}
