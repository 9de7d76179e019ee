/*
 * Reads and writes the length prefix at the start of a message, 1, 2 or 4 bytes wide, in host or
 * network byte order. Each accessor copies through memcpy, so the prefix may sit at any alignment.
 * set_msglen_config installs the matching get and set pair on a source, and the sl_msglen_*
 * functions reach the host-order accessors by width.
 */
#include "socketlayer/SL_Socket_Source.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

namespace {

// Reads the byte as signed, so 0x80 and above come back negative.
int get_len1(const char* p, int) { return static_cast<int8_t>(p[0]); }
void set_len1(char* p, int v) { p[0] = static_cast<char>(v); }

int get_len2_host(const char* p, int) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void set_len2_host(char* p, int v) {
  const auto s = static_cast<int16_t>(v);
  std::memcpy(p, &s, 2);
}
int get_len2_net(const char* p, int) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  // Converts from network order, so the bytes 0x01 0x02 give 258 on any host.
  return ntohs(v);
}
void set_len2_net(char* p, int v) {
  const uint16_t s = htons(static_cast<uint16_t>(v));
  std::memcpy(p, &s, 2);
}
int get_len4_host(const char* p, int) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void set_len4_host(char* p, int v) { std::memcpy(p, &v, 4); }
int get_len4_net(const char* p, int) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return static_cast<int>(ntohl(v));
}
void set_len4_net(char* p, int v) {
  const uint32_t s = htonl(static_cast<uint32_t>(v));
  std::memcpy(p, &s, 4);
}

}  // namespace

int sl_msglen_get(int width, const char* data) {
  switch (width) {
    case 1:
      return get_len1(data, 1);
    case 2:
      return get_len2_host(data, 2);
    case 4:
      return get_len4_host(data, 4);
    default:
      return -1;
  }
}

int sl_msglen_max(int width) {
  switch (width) {
    case 1:
      return 0xFF;
    case 2:
      return 0xFFFF;
    case 4:
      return INT32_MAX;
    default:
      return -1;
  }
}

int sl_msglen_set(int width, char* data, int value) {
  // Refuses what the prefix cannot hold: width 2 with 70000 exceeds 65535 and gives -1, and any
  // negative value gives -1.
  if (value < 0 || value > sl_msglen_max(width)) return -1;
  switch (width) {
    case 1:
      set_len1(data, value);
      return 0;
    case 2:
      set_len2_host(data, value);
      return 0;
    case 4:
      set_len4_host(data, value);
      return 0;
    default:
      return -1;
  }
}

// Starts as a 2-byte host-order prefix, which matches the default msglen_bytes_ of 2.
SL_Socket_Source::SL_Socket_Source() : get_msglen(get_len2_host), set_msglen(set_len2_host) {}

void SL_Socket_Source::set_msglen_config(int msglen_bytes, bool network_byte_order) {
  msglen_bytes_ = static_cast<uint8_t>(msglen_bytes);
  network_byte_order_ = network_byte_order ? 1 : 0;
  switch (msglen_bytes) {
    case 1:
      get_msglen = get_len1;
      set_msglen = set_len1;
      break;
    case 2:
      get_msglen = network_byte_order ? get_len2_net : get_len2_host;
      set_msglen = network_byte_order ? set_len2_net : set_len2_host;
      break;
    case 4:
      get_msglen = network_byte_order ? get_len4_net : get_len4_host;
      set_msglen = network_byte_order ? set_len4_net : set_len4_host;
      break;
    default:
      break;
  }
}
