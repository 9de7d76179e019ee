#pragma once

#include "socketlayer/SL_Crypto_SymmetricCipher.h"

#include <memory>

// AES in ECB over Nettle, with the system's framing: a leading byte that
// counts the zero bytes padding the last block, then the enciphered blocks.
// Until a key of 16, 24 or 32 bytes is set every operation returns -1.
class SL_Crypto_AES : public SL_Crypto_SymmetricCipher {
 public:
  static constexpr int kBlockSize = 16;

  SL_Crypto_AES();
  ~SL_Crypto_AES() override;
  SL_Crypto_AES(SL_Crypto_AES&&) noexcept;
  SL_Crypto_AES& operator=(SL_Crypto_AES&&) noexcept;

  // Enciphering: len rounded up to whole blocks plus the count byte.
  // Deciphering: len less the count byte (padding included).
  int get_size(int len, int direction) override;
  // iv and iv_len are not used; mode is kept only. -1 for another key length.
  int set_key(const unsigned char* key, const unsigned char* iv, int mode, int iv_len, int key_len) override;
  int encrypt_block(const unsigned char* in, unsigned char* out) override;
  int decrypt_block(const unsigned char* in, unsigned char* out) override;
  // Returns get_size(len, kEncrypt), or -1 when out_size is smaller.
  int encrypt(const unsigned char* in, int len, unsigned char* out, int out_size) override;
  // Returns the plaintext length; the zero padding stays in out after it.
  // -1 for too little room, input that is not a count byte plus whole
  // blocks, or a count byte larger than the data.
  int decrypt(const unsigned char* in, int len, unsigned char* out, int out_size) override;

  int mode() const { return mode_; }

 private:
  struct Keys;

  int block_size_ = kBlockSize;
  int mode_ = 0;
  std::unique_ptr<Keys> keys_;  // set by a key of a length AES takes
};
