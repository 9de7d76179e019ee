#pragma once

// Binary-to-text coding. out_len is in/out: the room at out on entry, the
// number of bytes produced on success.
class SL_Crypto_BaseN {
 public:
  static constexpr int kEncode = 1;

  virtual ~SL_Crypto_BaseN() = default;

  // Output room needed for len input bytes; direction kEncode encodes,
  // anything else decodes.
  virtual int get_size(int len, int direction) = 0;
  virtual int encode(const unsigned char* in, int len, unsigned char* out, int* out_len) = 0;
  virtual int decode(const unsigned char* in, int len, unsigned char* out, int* out_len) = 0;
};
