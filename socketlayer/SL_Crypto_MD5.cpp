#include "socketlayer/SL_Crypto_MD5.h"

#include <openssl/evp.h>

#include <cstring>

void SL_Crypto_MD5::CtxFree::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

SL_Crypto_MD5::SL_Crypto_MD5() : md5_ctx_(EVP_MD_CTX_new()) { init(); }

SL_Crypto_MD5::~SL_Crypto_MD5() = default;
SL_Crypto_MD5::SL_Crypto_MD5(SL_Crypto_MD5&&) noexcept = default;
SL_Crypto_MD5& SL_Crypto_MD5::operator=(SL_Crypto_MD5&&) noexcept = default;

int SL_Crypto_MD5::init() {
  ok_ = md5_ctx_ && EVP_DigestInit_ex(md5_ctx_.get(), EVP_md5(), nullptr) == 1;
  return ok_ ? 1 : -1;
}

int SL_Crypto_MD5::update(const unsigned char* data, int len) {
  if (len < 0 || (len > 0 && data == nullptr)) {
    return -1;
  }
  if (ok_ && len > 0) {
    ok_ = EVP_DigestUpdate(md5_ctx_.get(), data, static_cast<size_t>(len)) == 1;
  }
  return ok_ ? 1 : -1;
}

int SL_Crypto_MD5::final(unsigned char* out) {
  unsigned int n = 0;
  bool ok = ok_ && EVP_DigestFinal_ex(md5_ctx_.get(), out, &n) == 1 && n == kDigestSize;
  if (!ok) {
    // Never hand out a stale or half-written digest as if it were one.
    std::memset(out, 0, kDigestSize);
  }
  init();
  return ok ? 0 : -1;
}

int SL_Crypto_MD5::digest(const unsigned char* data, int len, unsigned char* out) {
  if (update(data, len) < 0) {
    std::memset(out, 0, kDigestSize);
    init();
    return -1;
  }
  return final(out);
}
