#include "media/CUdpMediaPeer.h"

#include "media/MediaLog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

CUdpMediaPeer::CUdpMediaPeer(CUdpMediaChannel* owner, uint32_t id) : owner_(owner), id_(id) {}

CUdpMediaPeer::~CUdpMediaPeer() {
  CRepeatedLog::Instance().Forget(this);
  for (GSList* l = frames_; l != nullptr; l = l->next) delete static_cast<RtpFrame*>(l->data);
  g_slist_free(frames_);
}

void CUdpMediaPeer::AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }

void CUdpMediaPeer::Release() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool CUdpMediaPeer::CheckLoss(uint16_t seq, uint16_t* first, uint16_t* last, uint32_t now) {
  Forget(seq);  // a packet asked for has come
  if (!haveSeq_) {
    haveSeq_ = true;
    lastSeq_ = seq;
    return false;
  }
  // How far the packet is ahead of the last one, across the wrap from
  // 65,535 to 0: a loss just before the wrap is a gap like any other.
  const int ahead = int16_t(uint16_t(seq - lastSeq_));
  if (ahead == 1) {
    lastSeq_ = seq;
    return false;
  }
  // A sender's first packet carries 1: a 1 that does not follow closely on
  // the numbers before the wrap is a sender that started again.
  const bool restarted = seq == 1 && ahead <= 0;
  if (restarted || ahead > kRestartJump || ahead < -kRestartJump) {
    lastSeq_ = seq;
    missing_.clear();
    delivered_ = false;  // the new stream's first frame waits for nothing before it
    return false;
  }
  if (ahead <= 0) return false;  // late or repeated
  const int count = std::min(ahead - 1, kMaxNack);
  lastSeq_ = seq;
  *first = uint16_t(seq - count);
  *last = uint16_t(seq - 1);
  for (int i = count; i >= 1; --i) {
    if (missing_.size() >= kMaxMissing) missing_.erase(missing_.begin());  // the oldest
    missing_.push_back({uint16_t(seq - i), now, 1});
  }
  return true;
}

bool CUdpMediaPeer::Done(uint16_t seq) const { return delivered_ && int16_t(uint16_t(seq - lastDeliveredSeq_)) <= 0; }

void CUdpMediaPeer::Forget(uint16_t seq) {
  for (auto it = missing_.begin(); it != missing_.end(); ++it)
    if (it->seq == seq) {
      missing_.erase(it);
      return;
    }
}

std::vector<CUdpMediaPeer::SeqRange> CUdpMediaPeer::TakeAsksDue(uint32_t now, uint32_t interval) {
  std::vector<uint16_t> due;
  for (auto it = missing_.begin(); it != missing_.end();) {
    if (it->asks >= kMaxAsks || Done(it->seq)) {
      it = missing_.erase(it);
      continue;
    }
    if (now - it->askedAt >= interval) {
      it->askedAt = now;
      ++it->asks;
      due.push_back(it->seq);
    }
    ++it;
  }
  // Oldest first, counted back from the newest packet, so that runs of
  // numbers become one request each.
  std::sort(due.begin(), due.end(),
            [&](uint16_t a, uint16_t b) { return uint16_t(lastSeq_ - a) > uint16_t(lastSeq_ - b); });
  std::vector<SeqRange> out;
  for (uint16_t s : due) {
    if (!out.empty() && out.back().second != 0xFFFF && uint16_t(out.back().second + 1) == s &&
        uint16_t(s - out.back().first) < kMaxNack)
      out.back().second = s;
    else
      out.emplace_back(s, s);
  }
  return out;
}

bool CUdpMediaPeer::NextAskDue(uint32_t interval, uint32_t* due) const {
  bool found = false;
  for (const Missing& m : missing_) {
    if (m.asks >= kMaxAsks || Done(m.seq)) continue;
    const uint32_t at = m.askedAt + interval;
    if (!found || int32_t(at - *due) < 0) *due = at;
    found = true;
  }
  return found;
}

bool CUdpMediaPeer::FirstDeadline(uint32_t* deadline) const {
  if (frames_ == nullptr) return false;
  *deadline = static_cast<const RtpFrame*>(frames_->data)->Deadline();
  return true;
}

// A frame counts as later when its timestamp is greater, or smaller by more
// than 0xFFFF0000 because the sender's clock wrapped in between.
static bool TimestampLater(uint32_t a, uint32_t b) {
  if (a > b) return a - b <= 0xFFFF0000u;
  return b - a > 0xFFFF0000u;
}

// Frames of one timestamp (a sender that stamped two in the same
// millisecond) keep the order of their packets.
static gint CompareFrames(gconstpointer x, gconstpointer y) {
  const auto* fa = static_cast<const RtpFrame*>(x);
  const auto* fb = static_cast<const RtpFrame*>(y);
  uint32_t a = fa->Timestamp();
  uint32_t b = fb->Timestamp();
  if (a == b) {
    const int ahead = int16_t(uint16_t(fa->FirstSeq() - fb->FirstSeq()));
    return ahead == 0 ? 0 : ahead > 0 ? 1 : -1;
  }
  return TimestampLater(a, b) ? 1 : -1;
}

int CUdpMediaPeer::AddFragment(const RtpPacketHeader& h, const uint8_t* payload, uint32_t now, uint32_t deadlineMs) {
  uint32_t t = h.timestamp;
  uint32_t done = lastDeliveredTs_;
  const uint16_t firstSeq = h.FirstSeq();
  // Its frame is already delivered or given up: an older timestamp, or the
  // same one on a frame that came no later.
  if (delivered_ && t <= done && done - t < 65535 && (t < done || Done(firstSeq))) return -1;

  RtpFrame* frame = nullptr;
  for (GSList* l = frames_; l != nullptr; l = l->next) {
    auto* f = static_cast<RtpFrame*>(l->data);
    if (f->Timestamp() == t && f->FirstSeq() == firstSeq) {
      frame = f;
      break;
    }
  }
  if (frame == nullptr) {
    std::unique_ptr<RtpFrame> made = RtpFrame::Create(h, now + deadlineMs);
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
  delivered_ = true;
}
