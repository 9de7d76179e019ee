#pragma once

#include "socketlayer/SL_Crypto_BaseN.h"

// Base64 with the standard alphabet and "=" padding. The decoder is lenient:
// bytes outside the alphabet (line breaks, spaces) are skipped anywhere.
class SL_Crypto_Base64 : public SL_Crypto_BaseN {
 public:
  int get_size(int len, int direction) override;
  // Writes the text and a terminating zero byte; out_len and the result are
  // the text length. -2 when out has less than get_size(len, kEncode) room.
  int encode(const unsigned char* in, int len, unsigned char* out, int* out_len) override;
  // -1 when out lacks room (out_len unchanged), -2 when the input ends
  // inside a group of four symbols.
  int decode(const unsigned char* in, int len, unsigned char* out, int* out_len) override;
};
