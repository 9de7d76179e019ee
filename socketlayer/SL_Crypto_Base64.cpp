/*
 * Converts bytes to standard Base64 text and back. encode turns each three bytes into four symbols
 * and pads a short tail with "=". decode collects four symbols per group and skips any byte
 * outside the alphabet.
 */
#include "socketlayer/SL_Crypto_Base64.h"

#include <cstdint>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int symbol_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') {
    return c - 'A';
  }
  if (c >= 'a' && c <= 'z') {
    return c - 'a' + 26;
  }
  if (c >= '0' && c <= '9') {
    return c - '0' + 52;
  }
  if (c == '+') {
    return 62;
  }
  if (c == '/') {
    return 63;
  }
  return -1;
}

// Room for the text plus its terminating zero: len 3 gives 7 for four symbols and the zero, and
// len 1 gives 5.
long long encoded_room(int len) { return (4LL * len + 8) / 3 + 1; }

}  // namespace

int SL_Crypto_Base64::get_size(int len, int direction) {
  if (direction == kEncode) {
    return static_cast<int>(encoded_room(len));
  }
  return static_cast<int>(3LL * len / 4 + 1);
}

int SL_Crypto_Base64::encode(const unsigned char* in, int len, unsigned char* out, int* out_len) {
  if (len < 0 || out_len == nullptr || *out_len < encoded_room(len)) {
    return -2;
  }
  int o = 0;
  int i = 0;
  for (; i + 3 <= len; i += 3) {
    uint32_t group = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
    out[o++] = kAlphabet[group >> 18];
    out[o++] = kAlphabet[(group >> 12) & 0x3F];
    out[o++] = kAlphabet[(group >> 6) & 0x3F];
    out[o++] = kAlphabet[group & 0x3F];
  }
  int rest = len - i;
  if (rest > 0) {
    // A one-byte tail yields two symbols and two "=", and a two-byte tail yields three symbols and
    // one "=".
    uint32_t group = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
    out[o++] = kAlphabet[group >> 18];
    out[o++] = kAlphabet[(group >> 12) & 0x3F];
    out[o++] = rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    out[o++] = '=';
  }
  out[o] = 0;
  *out_len = o;
  return o;
}

int SL_Crypto_Base64::decode(const unsigned char* in, int len, unsigned char* out, int* out_len) {
  if (len < 0 || out_len == nullptr) {
    return -1;
  }
  // Each "=" lowers the yield of its own group and of every later one.
  int yield = 3;
  int symbols = 0;
  uint32_t group = 0;
  int written = 0;
  for (int i = 0; i < len; ++i) {
    int value = symbol_value(in[i]);
    if (in[i] == '=') {
      value = 0;
      --yield;
    } else if (value < 0) {
      continue;
    }
    group = group << 6 | uint32_t(value);
    if (++symbols < 4) {
      continue;
    }
    // Yield never goes back up, so it can fall below 1, yet at least one byte is still written;
    // "QQ==" gives yield 1 and the single byte 65.
    int bytes = yield < 1 ? 1 : yield;
    if (written + bytes > *out_len) {
      return -1;
    }
    out[written++] = static_cast<unsigned char>(group >> 16);
    if (bytes >= 2) {
      out[written++] = static_cast<unsigned char>(group >> 8);
    }
    if (bytes >= 3) {
      out[written++] = static_cast<unsigned char>(group);
    }
    symbols = 0;
    group = 0;
  }
  // Symbols that do not fill a last group of four are an error, even though the bytes of the whole
  // groups are already in out.
  if (symbols != 0) {
    return -2;
  }
  *out_len = written;
  return written;
}
