#pragma once
// One frame under reassembly: its fragments land at their offsets in a fixed
// buffer until all are present or the frame's deadline passes.
#include <array>
#include <cstdint>
#include <memory>

#include "media/RtpPacketHeader.h"

class RtpFrame {
 public:
  static constexpr size_t kBufferSize = 64 * RtpPacketHeader::kUnit;  // 76,800 bytes

  // A frame for the fragment described by h, given up at deadline. Returns
  // null when the memory cannot be had.
  static std::unique_ptr<RtpFrame> Create(const RtpPacketHeader& h, uint32_t deadline);

  // Copies the payload of one fragment in. 1 when it was new, 0 when that
  // fragment was already there, -1 when the fragment does not belong to this
  // frame's layout (another unit or frame length under the same timestamp).
  int AddFragment(const RtpPacketHeader& h, const uint8_t* payload);

  bool Complete() const { return fragmentsReceived_ == count_; }
  uint32_t FragmentCount() const { return count_; }
  uint32_t FrameLength() const { return frameLength_; }
  uint32_t BytesReceived() const { return bytesReceived_; }
  uint32_t Deadline() const { return deadline_; }
  uint8_t VersionByte() const { return version_; }
  uint8_t PayloadType() const { return markerPt_ & 0x7F; }
  uint16_t FirstSeq() const { return firstSeq_; }
  uint16_t LastSeq() const { return uint16_t(firstSeq_ + count_ - 1); }
  uint32_t Timestamp() const { return timestamp_; }
  uint32_t Ssrc() const { return ssrc_; }
  const uint8_t* Payload() const { return payload_.data(); }

 private:
  RtpFrame() = default;

  uint32_t unit_ = 0;
  uint32_t count_ = 0;
  std::array<bool, RtpPacketHeader::kMaxFragments> received_{};
  uint32_t fragmentsReceived_ = 0;
  uint32_t frameLength_ = 0;
  uint32_t bytesReceived_ = 0;
  uint32_t deadline_ = 0;
  uint8_t version_ = 0;
  uint8_t markerPt_ = 0;
  uint16_t firstSeq_ = 0;
  uint32_t timestamp_ = 0;
  uint32_t ssrc_ = 0;
  std::array<uint8_t, kBufferSize> payload_;
};
