#pragma once

// A message digest: feed bytes with update, take the digest with final.
class SL_Crypto_Hash {
 public:
  virtual ~SL_Crypto_Hash() = default;

  virtual int digest_size() = 0;
  virtual int init() = 0;
  virtual int update(const unsigned char* data, int len) = 0;
  // One-shot digest of data; the object is ready for the next message afterwards.
  virtual int digest(const unsigned char* data, int len, unsigned char* out) = 0;
  virtual int final(unsigned char* out) = 0;
};
