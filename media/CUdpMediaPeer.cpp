#include "media/CUdpMediaPeer.h"

#include <cstdio>
#include <cstdlib>

CUdpMediaPeer::CUdpMediaPeer(CUdpMediaChannel* owner, uint32_t id) : owner_(owner), id_(id) {}

CUdpMediaPeer::~CUdpMediaPeer() {
  for (GSList* l = frames_; l != nullptr; l = l->next) delete static_cast<RtpFrame*>(l->data);
  g_slist_free(frames_);
}

void CUdpMediaPeer::AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }

void CUdpMediaPeer::Release() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool CUdpMediaPeer::CheckLoss(uint16_t seq, uint16_t* first, uint16_t* last) {
  uint16_t next = uint16_t(lastSeq_ + 1);
  if (seq == next || seq == 0 || seq == 1 || lastSeq_ == 0) {
    lastSeq_ = seq;
    return false;
  }
  if (std::abs(int(seq) - int(lastSeq_)) > kRestartJump) {
    lastSeq_ = seq;
    return false;
  }
  if (seq < next) return false;  // late or repeated
  int gap = seq - next;
  int count = gap < kMaxNack ? gap : kMaxNack;
  lastSeq_ = seq;
  *first = uint16_t(seq - count);
  *last = uint16_t(seq - 1);
  return true;
}

// A frame counts as later when its timestamp is greater, or smaller by more
// than 0xFFFF0000 because the sender's clock wrapped in between.
static bool TimestampLater(uint32_t a, uint32_t b) {
  if (a > b) return a - b <= 0xFFFF0000u;
  return b - a > 0xFFFF0000u;
}

static gint CompareFrames(gconstpointer x, gconstpointer y) {
  uint32_t a = static_cast<const RtpFrame*>(x)->Timestamp();
  uint32_t b = static_cast<const RtpFrame*>(y)->Timestamp();
  if (a == b) return 0;
  return TimestampLater(a, b) ? 1 : -1;
}

int CUdpMediaPeer::AddFragment(const RtpPacketHeader& h, const uint8_t* payload, uint32_t now) {
  uint32_t t = h.timestamp;
  uint32_t done = lastDeliveredTs_;
  if (t <= done && done - t < 65535) return -1;  // its frame is already delivered or given up

  RtpFrame* frame = nullptr;
  for (GSList* l = frames_; l != nullptr; l = l->next) {
    auto* f = static_cast<RtpFrame*>(l->data);
    if (f->Timestamp() == t) {
      frame = f;
      break;
    }
  }
  if (frame == nullptr) {
    std::unique_ptr<RtpFrame> made = RtpFrame::Create(h, now + kDeadlineMs);
    if (!made) {
      std::printf("alloc rtp-frame failed!\n");
      return -1;
    }
    frame = made.release();
    frames_ = g_slist_insert_sorted(frames_, frame, CompareFrames);
  }
  return frame->AddFragment(h, payload);
}

std::unique_ptr<RtpFrame> CUdpMediaPeer::PopFront() {
  std::unique_ptr<RtpFrame> f(static_cast<RtpFrame*>(frames_->data));
  frames_ = g_slist_delete_link(frames_, frames_);
  return f;
}

void CUdpMediaPeer::MarkDone(const RtpFrame& f) {
  lastDeliveredTs_ = f.Timestamp();
  lastDeliveredSeq_ = f.LastSeq();
}
