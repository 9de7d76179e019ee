#include "socketlayer/SL_Crypto_AES.h"

#include <openssl/evp.h>

#include <cstring>

namespace {

const EVP_CIPHER* ecb_for_key_length(int key_len) {
  switch (key_len) {
    case 16:
      return EVP_aes_128_ecb();
    case 24:
      return EVP_aes_192_ecb();
    case 32:
      return EVP_aes_256_ecb();
    default:
      return nullptr;
  }
}

// One block through a keyed ECB context with padding off: no chaining and no
// buffering, so each call stands alone.
bool run_block(EVP_CIPHER_CTX* ctx, const unsigned char* in, unsigned char* out) {
  int n = 0;
  return EVP_CipherUpdate(ctx, out, &n, in, SL_Crypto_AES::kBlockSize) == 1 && n == SL_Crypto_AES::kBlockSize;
}

}  // namespace

void SL_Crypto_AES::CtxFree::operator()(evp_cipher_ctx_st* ctx) const { EVP_CIPHER_CTX_free(ctx); }

SL_Crypto_AES::SL_Crypto_AES() : encrypt_key_(EVP_CIPHER_CTX_new()), decrypt_key_(EVP_CIPHER_CTX_new()) {}

SL_Crypto_AES::~SL_Crypto_AES() = default;
SL_Crypto_AES::SL_Crypto_AES(SL_Crypto_AES&&) noexcept = default;
SL_Crypto_AES& SL_Crypto_AES::operator=(SL_Crypto_AES&&) noexcept = default;

int SL_Crypto_AES::get_size(int len, int direction) {
  if (direction == kEncrypt) {
    return (len + block_size_ - 1) / block_size_ * block_size_ + 1;
  }
  return len - 1;
}

int SL_Crypto_AES::set_key(const unsigned char* key, const unsigned char*, int mode, int, int key_len) {
  mode_ = mode;
  keyed_ = false;
  const EVP_CIPHER* cipher = ecb_for_key_length(key_len);
  if (cipher == nullptr || key == nullptr || !encrypt_key_ || !decrypt_key_) {
    return -1;
  }
  if (EVP_CipherInit_ex(encrypt_key_.get(), cipher, nullptr, key, nullptr, 1) != 1 ||
      EVP_CipherInit_ex(decrypt_key_.get(), cipher, nullptr, key, nullptr, 0) != 1) {
    return -1;
  }
  EVP_CIPHER_CTX_set_padding(encrypt_key_.get(), 0);
  EVP_CIPHER_CTX_set_padding(decrypt_key_.get(), 0);
  keyed_ = true;
  return 0;
}

int SL_Crypto_AES::encrypt_block(const unsigned char* in, unsigned char* out) {
  return keyed_ && run_block(encrypt_key_.get(), in, out) ? 0 : -1;
}

int SL_Crypto_AES::decrypt_block(const unsigned char* in, unsigned char* out) {
  return keyed_ && run_block(decrypt_key_.get(), in, out) ? 0 : -1;
}

int SL_Crypto_AES::encrypt(const unsigned char* in, int len, unsigned char* out, int out_size) {
  if (!keyed_ || len < 0 || len > 0x7FFFFFFF - 2 * kBlockSize) {
    return -1;
  }
  int total = get_size(len, kEncrypt);
  if (out_size < total) {
    return -1;
  }
  int rest = len % block_size_;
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
  if (!keyed_ || len < 1 || (len - 1) % block_size_ != 0) {
    return -1;
  }
  int data_len = len - 1;
  if (out_size < data_len || in[0] > data_len) {
    return -1;
  }
  for (int i = 0; i < data_len; i += block_size_) {
    if (decrypt_block(in + 1 + i, out + i) != 0) {
      return -1;
    }
  }
  return data_len - in[0];
}
