#pragma once

#include "socketlayer/SL_Crypto_BaseN.h"

// Hexadecimal text, high nibble first. Encodes in upper case unless told
// otherwise; decodes either case and nothing else.
class SL_Crypto_Hex : public SL_Crypto_BaseN {
 public:
  SL_Crypto_Hex();

  void set_upper_case(bool upper);

  int get_size(int len, int direction) override;
  // -1 when out has less than 2 * len bytes of room; no terminator is written.
  int encode(const unsigned char* in, int len, unsigned char* out, int* out_len) override;
  // -1 when out has less than len / 2 bytes of room; -2 (out_len 0) for an
  // odd length or a character that is not a hexadecimal digit.
  int decode(const unsigned char* in, int len, unsigned char* out, int* out_len) override;

 private:
  const char* digits_;
};
