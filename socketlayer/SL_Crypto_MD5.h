#pragma once

#include "socketlayer/SL_Crypto_Hash.h"

#include <memory>

struct md5_ctx;

// MD5 over Nettle. Results: 1 for init/update, 0 for final/digest, -1 for
// input that is no buffer.
class SL_Crypto_MD5 : public SL_Crypto_Hash {
 public:
  static constexpr int kDigestSize = 16;

  SL_Crypto_MD5();
  ~SL_Crypto_MD5() override;
  SL_Crypto_MD5(SL_Crypto_MD5&&) noexcept;
  SL_Crypto_MD5& operator=(SL_Crypto_MD5&&) noexcept;

  int digest_size() override { return kDigestSize; }
  int init() override;
  int update(const unsigned char* data, int len) override;
  int digest(const unsigned char* data, int len, unsigned char* out) override;
  int final(unsigned char* out) override;

 private:
  struct CtxFree {
    void operator()(md5_ctx* ctx) const;
  };
  std::unique_ptr<md5_ctx, CtxFree> md5_ctx_;
  bool ok_ = false;  // false once an update was refused; cleared again by init
};
