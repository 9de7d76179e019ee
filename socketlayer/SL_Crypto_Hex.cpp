/*
 * Converts bytes to two hex digits each and back. Encoding uses the upper-case table until
 * set_upper_case picks the lower one, and decoding accepts either case.
 */
#include "socketlayer/SL_Crypto_Hex.h"

namespace {

const char kUpperDigits[] = "0123456789ABCDEF";
const char kLowerDigits[] = "0123456789abcdef";

int nibble_of(unsigned char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

}  // namespace

SL_Crypto_Hex::SL_Crypto_Hex() : digits_(kUpperDigits) {}

void SL_Crypto_Hex::set_upper_case(bool upper) { digits_ = upper ? kUpperDigits : kLowerDigits; }

// Decoding room is len / 2, so an odd last digit gets no room.
int SL_Crypto_Hex::get_size(int len, int direction) { return direction == kEncode ? 2 * len : len / 2; }

int SL_Crypto_Hex::encode(const unsigned char* in, int len, unsigned char* out, int* out_len) {
  if (len < 0 || out_len == nullptr || static_cast<long long>(*out_len) < 2LL * len) {
    return -1;
  }
  for (int i = 0; i < len; ++i) {
    // High nibble first: byte 0x3C becomes "3C".
    out[2 * i] = static_cast<unsigned char>(digits_[in[i] >> 4]);
    out[2 * i + 1] = static_cast<unsigned char>(digits_[in[i] & 0x0F]);
  }
  *out_len = 2 * len;
  return *out_len;
}

int SL_Crypto_Hex::decode(const unsigned char* in, int len, unsigned char* out, int* out_len) {
  // Room is checked before parity, so an odd input with too little room returns -1 instead of -2.
  if (len < 0 || out_len == nullptr || *out_len < len / 2) {
    return -1;
  }
  if (len % 2 != 0) {
    *out_len = 0;
    return -2;
  }
  for (int i = 0; i < len; i += 2) {
    int high = nibble_of(in[i]);
    int low = nibble_of(in[i + 1]);
    if (high < 0 || low < 0) {
      *out_len = 0;
      return -2;
    }
    out[i / 2] = static_cast<unsigned char>(high << 4 | low);
  }
  *out_len = len / 2;
  return *out_len;
}
