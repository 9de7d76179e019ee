#pragma once

#include "socketlayer/SL_Crypto_Hash.h"

#include <memory>

struct evp_md_ctx_st;

// MD5 over libcrypto. Results: 1 for init/update as libcrypto reports
// success, 0 for final/digest, -1 when libcrypto refuses (e.g. MD5 disabled).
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
    void operator()(evp_md_ctx_st* ctx) const;
  };
  std::unique_ptr<evp_md_ctx_st, CtxFree> md5_ctx_;
  bool ok_ = false;  // false once libcrypto failed; cleared again by init
};
