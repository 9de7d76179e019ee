#pragma once

// A symmetric block cipher. Used on its own it is the cipher that does
// nothing: get_size passes the length through and every other operation
// returns 0, so a path that relies on it producing output refuses the data.
class SL_Crypto_SymmetricCipher {
 public:
  static constexpr int kEncrypt = 1;

  virtual ~SL_Crypto_SymmetricCipher() = default;

  // Output room for len input bytes; direction kEncrypt enciphers.
  virtual int get_size(int len, int direction);
  virtual int set_key(const unsigned char* key, const unsigned char* iv, int mode, int iv_len, int key_len);
  virtual int encrypt_block(const unsigned char* in, unsigned char* out);
  virtual int decrypt_block(const unsigned char* in, unsigned char* out);
  virtual int encrypt(const unsigned char* in, int len, unsigned char* out, int out_size);
  virtual int decrypt(const unsigned char* in, int len, unsigned char* out, int out_size);
};
