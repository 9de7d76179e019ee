// AES deciphering of arbitrary input in the system's framing (a count byte
// of zero padding, then whole blocks), with an output buffer sized from the
// first byte. Malformed input is refused, never read or written past its
// end; what deciphers enciphers again to input that deciphers the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "socketlayer/SL_Crypto_AES.h"

namespace {

const unsigned char kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  static SL_Crypto_AES* aes = [] {
    auto* a = new SL_Crypto_AES;
    if (a->set_key(kKey, nullptr, 0, 16, 16) != 0) abort();
    return a;
  }();
  const int len = static_cast<int>(size - 1);
  const unsigned char* in = data + 1;
  const int full = len;  // the plaintext never needs more room than the input
  const int room = data[0] < 64 ? std::min(full, static_cast<int>(data[0])) : full;
  std::vector<unsigned char> out(static_cast<size_t>(room) + 1);
  const int k = aes->decrypt(in, len, out.data(), room);
  if (k < 0) return 0;
  if (k > room) abort();

  std::vector<unsigned char> again(static_cast<size_t>(aes->get_size(k, 1)) + 1);
  const int e = aes->encrypt(out.data(), k, again.data(), static_cast<int>(again.size()));
  if (e < 0) abort();
  std::vector<unsigned char> back(static_cast<size_t>(e) + 1);
  const int k2 = aes->decrypt(again.data(), e, back.data(), e);
  if (k2 != k || std::memcmp(back.data(), out.data(), static_cast<size_t>(k)) != 0) abort();
  return 0;
}
