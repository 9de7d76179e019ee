#include "media/RtpFrame.h"

#include <cstring>
#include <new>

std::unique_ptr<RtpFrame> RtpFrame::Create(const RtpPacketHeader& h, uint32_t deadline) {
  std::unique_ptr<RtpFrame> f(new (std::nothrow) RtpFrame);
  if (!f) return nullptr;
  f->unit_ = h.unit;
  f->count_ = h.FragmentCount();
  f->frameLength_ = h.frameLength;
  f->deadline_ = deadline;
  f->version_ = h.version;
  f->markerPt_ = h.markerPt;
  f->firstSeq_ = h.FirstSeq();
  f->timestamp_ = h.timestamp;
  f->ssrc_ = h.ssrc;
  return f;
}

int RtpFrame::AddFragment(const RtpPacketHeader& h, const uint8_t* payload) {
  // The header was validated against itself; a fragment that disagrees with
  // the frame it joins would write outside the frame's own layout.
  if (h.unit != unit_ || h.frameLength != frameLength_) return -1;
  uint32_t index = h.FragmentIndex();
  if (index >= count_) return -1;
  if (received_[index]) return 0;
  uint32_t len = h.PayloadLength();
  std::memcpy(payload_.data() + h.offset, payload, len);
  received_[index] = true;
  ++fragmentsReceived_;
  bytesReceived_ += len;
  return 1;
}
