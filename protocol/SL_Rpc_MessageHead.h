#pragma once
// The 16-byte head in front of every login and room message. On the wire each
// field is big-endian and `length` counts the whole message, head included: it
// is also the frame prefix by which the stream is cut. In memory the head is
// always kept in host order; byte order changes only on the way out
// (encode_head of the message) or right after receipt.
#include <cstdint>

struct SL_Rpc_MessageHead {
  static constexpr int kSize = 16;

  int32_t length;
  int16_t reserved;
  uint16_t msg_id;
  int32_t reserved1;
  int32_t reserved2;

  // Converts a head received in network order in place and stores `length`
  // unconverted in place of the received length (the handlers pass 16).
  bool to_host(int length);

  // Converts this host-order head into its 16 wire bytes at `out`.
  void to_network(char* out) const;

  // The head of a received frame in host order, with `length` 16 as the
  // handlers keep it. A frame shorter than a head has none: false, and
  // nothing beyond `frame_len` bytes is read.
  static bool from_frame(const char* frame, int frame_len, SL_Rpc_MessageHead* head);
};

static_assert(sizeof(SL_Rpc_MessageHead) == SL_Rpc_MessageHead::kSize, "the head is 16 bytes on the wire");
