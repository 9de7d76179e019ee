#pragma once
// The 36-byte header of a media packet: 16 reserved bytes, the RTP fixed
// header (version 2 with the extension bit) and a 4-byte extension holding
// the frame length, this fragment's offset and the fragment unit.
#include <cstddef>
#include <cstdint>

enum MediaPayloadType : uint8_t {
  MEDIA_PT_AAC = 0,
  MEDIA_PT_XVID = 1,
  MEDIA_PT_H264 = 2,
};

struct RtpPacketHeader {
  static constexpr size_t kSize = 36;
  static constexpr uint32_t kUnit = 1200;  // payload of every fragment but the last
  static constexpr uint32_t kMaxFrameLength = 65535;
  static constexpr uint32_t kMaxFragments = 68;  // received flags a frame record has
  static constexpr size_t kMaxDatagram = kSize + kUnit;
  static constexpr uint8_t kVersionByte = 0x90;
  static constexpr uint8_t kMarkerBit = 0x80;

  uint8_t version = kVersionByte;
  uint8_t markerPt = 0;  // marker bit and payload type, as on the wire
  uint16_t seq = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  uint16_t frameLength = 0;
  uint16_t offset = 0;
  uint16_t unit = 0;

  // Validates before anything is trusted: 0 when the header is usable,
  // negative with the reason otherwise (the packet must then be dropped).
  enum ParseError {
    kTooShort = -1,  // fewer bytes than the header
    kZeroUnit = -2,
    kEmptyFrame = -3,
    kTooManyFragments = -4,
    kBadOffset = -5,  // past the frame, or not on a fragment boundary
    kTruncated = -6,  // the datagram holds less payload than the header claims
  };
  static int Parse(const uint8_t* data, size_t len, RtpPacketHeader& out);
  static const char* ErrorText(int error);

  // Reads the SSRC and sequence number only; the caller has checked len >= kSize.
  static uint32_t PeekSsrc(const uint8_t* data);
  static uint16_t PeekSeq(const uint8_t* data);

  void Write(uint8_t out[kSize]) const;

  uint8_t PayloadType() const { return markerPt & 0x7F; }
  bool Marker() const { return (markerPt & kMarkerBit) != 0; }
  uint32_t FragmentCount() const { return (uint32_t(frameLength) - 1) / unit + 1; }
  uint32_t FragmentIndex() const { return offset / unit; }
  uint32_t PayloadLength() const { return PayloadLengthOf(FragmentIndex(), frameLength, unit); }
  // The number of the frame's first fragment, modulo 65,536.
  uint16_t FirstSeq() const { return uint16_t(seq - FragmentIndex()); }

  static uint32_t PayloadLengthOf(uint32_t index, uint32_t frameLength, uint32_t unit) {
    uint32_t count = (frameLength - 1) / unit + 1;
    return index + 1 == count ? frameLength - (count - 1) * unit : unit;
  }
};
