/*
 * Reads, checks and writes the 36-byte media header at fixed offsets with the big-endian helpers.
 * Parse fills a local copy and assigns it to out only after every check passes, so a rejected
 * packet leaves out untouched. ErrorText turns Parse's negative results into log text. PeekSsrc
 * and PeekSeq read one field each with no checks, and Write lays the fields out at the offsets
 * Parse reads.
 */
#include "media/RtpPacketHeader.h"

#include <cstring>

#include "media/WireBytes.h"

int RtpPacketHeader::Parse(const uint8_t* data, size_t len, RtpPacketHeader& out) {
  if (data == nullptr || len < kSize) return kTooShort;
  RtpPacketHeader h;
  h.version = data[16];
  h.markerPt = data[17];
  h.seq = wire::Get16(data + 18);
  h.timestamp = wire::Get32(data + 20);
  h.ssrc = wire::Get32(data + 24);
  h.frameLength = wire::Get16(data + 30);
  h.offset = wire::Get16(data + 32);
  h.unit = wire::Get16(data + 34);
  // Checked in this order because FragmentCount and the offset test divide by unit, and
  // FragmentCount subtracts 1 from frameLength, which would wrap at 0.
  if (h.unit == 0) return kZeroUnit;
  if (h.frameLength == 0) return kEmptyFrame;
  if (h.FragmentCount() > kMaxFragments) return kTooManyFragments;
  // Example: frameLength 3000 and unit 1200 give 3 fragments; offsets 0, 1200 and 2400 pass, while
  // 600 or 3600 fail.
  if (h.offset >= h.frameLength || h.offset % h.unit != 0) return kBadOffset;
  // len >= kSize is known here, so the subtraction cannot wrap; the last fragment needs only
  // frameLength - (count - 1) * unit bytes, 600 in the example above.
  if (len - kSize < h.PayloadLength()) return kTruncated;
  out = h;
  return 0;
}

const char* RtpPacketHeader::ErrorText(int error) {
  switch (error) {
    case 0:
      return "ok";
    case kTooShort:
      return "shorter than the media header";
    case kZeroUnit:
      return "fragment unit 0";
    case kEmptyFrame:
      return "frame length 0";
    case kTooManyFragments:
      return "frame needs more fragments than a frame can hold";
    case kBadOffset:
      return "fragment offset outside the frame";
    case kTruncated:
      return "payload shorter than the header claims";
    default:
      return "unknown error";
  }
}

uint32_t RtpPacketHeader::PeekSsrc(const uint8_t* data) { return wire::Get32(data + 24); }
uint16_t RtpPacketHeader::PeekSeq(const uint8_t* data) { return wire::Get16(data + 18); }

void RtpPacketHeader::Write(uint8_t out[kSize]) const {
  std::memset(out, 0, 16);
  out[16] = version;
  out[17] = markerPt;
  wire::Put16(out + 18, seq);
  wire::Put32(out + 20, timestamp);
  wire::Put32(out + 24, ssrc);
  out[28] = 0x01;
  out[29] = 0x01;
  wire::Put16(out + 30, frameLength);
  wire::Put16(out + 32, offset);
  wire::Put16(out + 34, unit);
}
