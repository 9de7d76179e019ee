/*
 * Converts the 16-byte message head between wire and host order. from_frame copies a received head
 * and converts it with to_host. to_network writes a converted copy, so this head stays in host
 * order.
 */
#include "protocol/SL_Rpc_MessageHead.h"

#include <arpa/inet.h>

#include <cstring>

bool SL_Rpc_MessageHead::to_host(int new_length) {
  reserved = static_cast<int16_t>(ntohs(static_cast<uint16_t>(reserved)));
  msg_id = ntohs(msg_id);
  reserved1 = static_cast<int32_t>(ntohl(static_cast<uint32_t>(reserved1)));
  reserved2 = static_cast<int32_t>(ntohl(static_cast<uint32_t>(reserved2)));
  // The given length replaces the received one without conversion, so from_frame leaves length at
  // 16 whatever the wire said.
  length = new_length;
  return true;
}

void SL_Rpc_MessageHead::to_network(char* out) const {
  SL_Rpc_MessageHead wire;
  wire.length = static_cast<int32_t>(htonl(static_cast<uint32_t>(length)));
  wire.reserved = static_cast<int16_t>(htons(static_cast<uint16_t>(reserved)));
  wire.msg_id = htons(msg_id);
  wire.reserved1 = static_cast<int32_t>(htonl(static_cast<uint32_t>(reserved1)));
  wire.reserved2 = static_cast<int32_t>(htonl(static_cast<uint32_t>(reserved2)));
  std::memcpy(out, &wire, kSize);
}

bool SL_Rpc_MessageHead::from_frame(const char* frame, int frame_len, SL_Rpc_MessageHead* head) {
  if (frame == nullptr || frame_len < kSize) return false;
  std::memcpy(head, frame, kSize);
  return head->to_host(kSize);
}
