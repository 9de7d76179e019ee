/*
 * Wraps Nettle's MD5 context, held on the heap so the class can be moved, behind the hash
 * interface. init resets the context, update feeds bytes, and final writes the digest and calls
 * init again, so one object can hash message after message. ok_ gates every step, and a moved-from
 * object, which has no context, reports -1.
 */
#include "socketlayer/SL_Crypto_MD5.h"

#include <nettle/md5.h>

#include <cstring>

void SL_Crypto_MD5::CtxFree::operator()(md5_ctx* ctx) const { delete ctx; }

SL_Crypto_MD5::SL_Crypto_MD5() : md5_ctx_(new md5_ctx) { init(); }

SL_Crypto_MD5::~SL_Crypto_MD5() = default;
SL_Crypto_MD5::SL_Crypto_MD5(SL_Crypto_MD5&&) noexcept = default;
SL_Crypto_MD5& SL_Crypto_MD5::operator=(SL_Crypto_MD5&&) noexcept = default;

int SL_Crypto_MD5::init() {
  if (!md5_ctx_) {  // moved from
    ok_ = false;
    return -1;
  }
  md5_init(md5_ctx_.get());
  ok_ = true;
  return 1;
}

int SL_Crypto_MD5::update(const unsigned char* data, int len) {
  if (len < 0 || (len > 0 && data == nullptr)) {
    return -1;
  }
  if (ok_ && len > 0) {
    md5_update(md5_ctx_.get(), static_cast<size_t>(len), data);
  }
  return ok_ ? 1 : -1;
}

int SL_Crypto_MD5::final(unsigned char* out) {
  // ok_ is captured before init() resets it, so the result describes the message just finished
  // rather than the fresh context.
  const bool ok = ok_;
  if (ok) {
    md5_digest(md5_ctx_.get(), kDigestSize, out);
  } else {
    // Never hand out a stale or half-written digest as if it were one.
    std::memset(out, 0, kDigestSize);
  }
  init();
  return ok ? 0 : -1;
}

int SL_Crypto_MD5::digest(const unsigned char* data, int len, unsigned char* out) {
  // Refused input zeroes the output and resets the context, which also drops bytes from earlier
  // update calls.
  if (update(data, len) < 0) {
    std::memset(out, 0, kDigestSize);
    init();
    return -1;
  }
  return final(out);
}
