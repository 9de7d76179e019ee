/*
 * Converts the 12-byte relay control message to and from its fields with the wire helpers; Decode
 * leaves `out` untouched unless both length and marker match.
 */
#include "media/MediaCommand.h"

#include "media/WireBytes.h"

int MediaCommand::Decode(const uint8_t* data, size_t len, MediaCommand& out) {
  if (data == nullptr || len != kSize) return -1;
  MediaCommand m;
  m.marker = wire::Get16(data);
  m.type = wire::Get16(data + 2);
  m.a = wire::Get32(data + 4);
  m.b = wire::Get32(data + 8);
  if (m.marker != kMarker) return -1;
  out = m;
  return 0;
}

void MediaCommand::Encode(uint8_t out[kSize]) const {
  wire::Put16(out, marker);
  wire::Put16(out + 2, type);
  wire::Put32(out + 4, a);
  wire::Put32(out + 8, b);
}
