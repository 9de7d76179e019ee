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

#include "media/RtpFrame.h"
#include "media/RtpPacketHeader.h"

class CUdpMediaChannel;

class CUdpMediaPeer {
 public:
  static constexpr size_t kHistorySlots = 256;
  static constexpr uint32_t kDeadlineMs = 1000;
  static constexpr int kMaxNack = 5;        // packets asked for per gap
  static constexpr int kRestartJump = 200;  // a bigger jump restarts the stream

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

  // Loss check for an arriving sequence number. Returns true and the range
  // to ask for when a gap was found.
  bool CheckLoss(uint16_t seq, uint16_t* first, uint16_t* last);
  uint16_t LastReceivedSeq() const { return lastSeq_; }

  // Files one validated fragment into its frame. 1 new, 0 already had it,
  // -1 dropped (frame already delivered or given up, no memory, or a
  // fragment that does not fit the frame it names).
  int AddFragment(const RtpPacketHeader& h, const uint8_t* payload, uint32_t now);

  // Hands over, oldest first, every frame that is complete and next in
  // sequence, and gives up the first frame when its deadline has passed.
  // deliver(RtpFrame&, int late) is called for every complete frame.
  // Returns the number of frames taken off the list.
  template <class Deliver>
  int DeliverFrames(uint32_t now, Deliver&& deliver);

  size_t FramesPending() const { return g_slist_length(frames_); }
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

  struct Slot {
    uint16_t len = 0;  // 0: never used
    std::array<uint8_t, RtpPacketHeader::kMaxDatagram> data;
  };

  CUdpMediaChannel* const owner_;
  const uint32_t id_;
  std::atomic<int> refs_{1};
  uint16_t lastSeq_ = 0;  // worker thread
  std::mutex historyLock_;
  std::unique_ptr<std::array<Slot, kHistorySlots>> history_;  // under historyLock_, made on first send
  GSList* frames_ = nullptr;                                  // RtpFrame*, owned, sorted by timestamp; worker thread
  uint32_t lastDeliveredTs_ = 0;
  uint16_t lastDeliveredSeq_ = 0;  // 0: none yet
};

using CUdpMediaPeerRef = std::unique_ptr<CUdpMediaPeer, CUdpMediaPeer::Releaser>;

// A deadline has passed once now is beyond it; the tick counter wraps every
// 49.7 days, so the comparison is made on the signed distance.
inline bool MediaTickAfter(uint32_t now, uint32_t deadline) { return int32_t(now - deadline) > 0; }

template <class Deliver>
int CUdpMediaPeer::DeliverFrames(uint32_t now, Deliver&& deliver) {
  int late = 0;
  int taken = 0;
  while (frames_ != nullptr) {
    auto* first = static_cast<RtpFrame*>(frames_->data);
    bool inOrder = lastDeliveredSeq_ == 0 || first->FirstSeq() == uint16_t(lastDeliveredSeq_ + 1);
    if (first->Complete() && inOrder) {
      std::unique_ptr<RtpFrame> f = PopFront();
      MarkDone(*f);
      deliver(*f, late);
    } else if (MediaTickAfter(now, first->Deadline())) {
      std::unique_ptr<RtpFrame> f = PopFront();
      MarkDone(*f);
      late = 1;
      if (f->Complete()) deliver(*f, 1);
    } else {
      break;
    }
    ++taken;
  }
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
