/*
 * Enciphers and deciphers with AES one block at a time. set_key expands the key into Keys for both
 * directions. encrypt splits the input into 16-byte blocks, zero-pads the last one and writes a
 * count byte in front. decrypt reverses this and uses that byte to report the plaintext length.
 */
#include "socketlayer/SL_Crypto_AES.h"

#include <nettle/aes.h>

#include <cstring>

// Nettle rather than libcrypto: libcrypto binds some four thousand symbols
// as the program loads, a good part of its start, for two small uses.
struct SL_Crypto_AES::Keys {
  int length = 0;
  // Only the member matching length is filled, by set_key.
  union {
    aes128_ctx k128;
    aes192_ctx k192;
    aes256_ctx k256;
  } encrypt, decrypt;

  // One block; no chaining, so each call stands alone.
  void Run(bool enciphering, const unsigned char* in, unsigned char* out) const {
    const size_t n = SL_Crypto_AES::kBlockSize;
    const auto& k = enciphering ? encrypt : decrypt;
    switch (length) {
      case 16:
        enciphering ? aes128_encrypt(&k.k128, n, out, in) : aes128_decrypt(&k.k128, n, out, in);
        break;
      case 24:
        enciphering ? aes192_encrypt(&k.k192, n, out, in) : aes192_decrypt(&k.k192, n, out, in);
        break;
      // Length 32 lands here, since set_key stores only 16, 24 or 32.
      default:
        enciphering ? aes256_encrypt(&k.k256, n, out, in) : aes256_decrypt(&k.k256, n, out, in);
        break;
    }
  }
};

SL_Crypto_AES::SL_Crypto_AES() = default;

SL_Crypto_AES::~SL_Crypto_AES() = default;
SL_Crypto_AES::SL_Crypto_AES(SL_Crypto_AES&&) noexcept = default;
SL_Crypto_AES& SL_Crypto_AES::operator=(SL_Crypto_AES&&) noexcept = default;

int SL_Crypto_AES::get_size(int len, int direction) {
  if (direction == kEncrypt) {
    // For example len 20 rounds up to 32, and the count byte makes 33; len 0 gives 1.
    return (len + block_size_ - 1) / block_size_ * block_size_ + 1;
  }
  return len - 1;
}

int SL_Crypto_AES::set_key(const unsigned char* key, const unsigned char*, int mode, int, int key_len) {
  mode_ = mode;
  // The old key is dropped first, so a refused key leaves the object without one and every
  // operation then returns -1; mode_ is stored either way.
  keys_.reset();
  if (key == nullptr || (key_len != 16 && key_len != 24 && key_len != 32)) {
    return -1;
  }
  auto keys = std::make_unique<Keys>();
  keys->length = key_len;
  if (key_len == 16) {
    aes128_set_encrypt_key(&keys->encrypt.k128, key);
    aes128_set_decrypt_key(&keys->decrypt.k128, key);
  } else if (key_len == 24) {
    aes192_set_encrypt_key(&keys->encrypt.k192, key);
    aes192_set_decrypt_key(&keys->decrypt.k192, key);
  } else {
    aes256_set_encrypt_key(&keys->encrypt.k256, key);
    aes256_set_decrypt_key(&keys->decrypt.k256, key);
  }
  keys_ = std::move(keys);
  return 0;
}

int SL_Crypto_AES::encrypt_block(const unsigned char* in, unsigned char* out) {
  if (!keys_) return -1;
  keys_->Run(true, in, out);
  return 0;
}

int SL_Crypto_AES::decrypt_block(const unsigned char* in, unsigned char* out) {
  if (!keys_) return -1;
  keys_->Run(false, in, out);
  return 0;
}

int SL_Crypto_AES::encrypt(const unsigned char* in, int len, unsigned char* out, int out_size) {
  // The upper bound keeps the rounding in get_size from overflowing int.
  if (!keys_ || len < 0 || len > 0x7FFFFFFF - 2 * kBlockSize) {
    return -1;
  }
  int total = get_size(len, kEncrypt);
  if (out_size < total) {
    return -1;
  }
  int rest = len % block_size_;
  // The count byte holds the padding length: len 20 leaves rest 4, so 12 zero bytes fill the last
  // block and out[0] is 12.
  out[0] = static_cast<unsigned char>(rest == 0 ? 0 : block_size_ - rest);
  int whole = len - rest;
  for (int i = 0; i < whole; i += block_size_) {
    if (encrypt_block(in + i, out + 1 + i) != 0) {
      return -1;
    }
  }
  if (rest > 0) {
    unsigned char last[kBlockSize] = {};
    std::memcpy(last, in + whole, static_cast<size_t>(rest));
    if (encrypt_block(last, out + 1 + whole) != 0) {
      return -1;
    }
  }
  return total;
}

int SL_Crypto_AES::decrypt(const unsigned char* in, int len, unsigned char* out, int out_size) {
  // Every enciphered text is the count byte plus whole blocks; anything else
  // would make us read past the input.
  if (!keys_ || len < 1 || (len - 1) % block_size_ != 0) {
    return -1;
  }
  int data_len = len - 1;
  // A count byte larger than the data would make the returned length negative.
  if (out_size < data_len || in[0] > data_len) {
    return -1;
  }
  for (int i = 0; i < data_len; i += block_size_) {
    if (decrypt_block(in + 1 + i, out + i) != 0) {
      return -1;
    }
  }
  // Every padded block is written out, and the count byte trims the length: 33 bytes with count 12
  // return 20.
  return data_len - in[0];
}
