#pragma once
// The 12-byte control message exchanged with a media relay: a marker, a
// command type and two 32-bit arguments, all in network byte order.
#include <cstddef>
#include <cstdint>

enum MediaCommandType : uint16_t {
  MEDIA_CMD_REGISTER = 1,
  MEDIA_CMD_SUBSCRIBE = 2,
  MEDIA_CMD_UNREGISTER = 3,
  MEDIA_CMD_UNSUBSCRIBE = 4,
  MEDIA_CMD_NACK = 6,
  MEDIA_CMD_CLOSE = 7,
};

struct MediaCommand {
  static constexpr size_t kSize = 12;
  static constexpr uint16_t kMarker = 2;

  uint16_t marker = kMarker;
  uint16_t type = 0;
  uint32_t a = 0;
  uint32_t b = 0;

  // Reads a datagram of exactly kSize bytes; 0 on success, -1 for any other
  // length or a marker other than kMarker (such messages are not ours).
  static int Decode(const uint8_t* data, size_t len, MediaCommand& out);
  void Encode(uint8_t out[kSize]) const;

  // A NACK carries the first missing sequence number in the high half of b
  // and the last one in the low half.
  static uint32_t PackRange(uint16_t first, uint16_t last) { return (uint32_t(first) << 16) | last; }
  uint16_t RangeFirst() const { return uint16_t(b >> 16); }
  uint16_t RangeLast() const { return uint16_t(b & 0xFFFF); }
};
