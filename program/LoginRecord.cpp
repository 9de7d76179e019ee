/*
 * Turns a login reply's user record back from Base64 text into a Thrift record: the text is
 * Base64-decoded, AES-deciphered with a key taken from the given material, and then deserialized.
 * Each call makes its own crypto objects, so the two functions share no state.
 */
#include "program/LoginRecord.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "protocol/message_catalogue.h"
#include "socketlayer/SL_Crypto_AES.h"
#include "socketlayer/SL_Crypto_Base64.h"
#include "socketlayer/SL_Crypto_Hex.h"
#include "socketlayer/SL_Crypto_MD5.h"

std::string Md5HexLower(const std::string& text) {
  unsigned char d[16];
  SL_Crypto_MD5 md5;
  md5.digest(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()), d);
  unsigned char out[33] = {};
  int len = 32;
  SL_Crypto_Hex hex;
  hex.set_upper_case(false);
  // The 16 digest bytes become 32 hex characters; the string is built from exactly those 32, not
  // from `len`.
  hex.encode(d, 16, out, &len);
  return std::string(reinterpret_cast<char*>(out), 32);
}

bool DecodeLoginUserInfo(lum::login_server::ClientLoginResUserInfo& record, const std::string& base64,
                         const std::string& keyMaterial) {
  if (base64.empty()) return false;
  // Base64 decodes to fewer bytes than its text, so the input length plus four is room enough.
  std::vector<unsigned char> raw(base64.size() + 4);
  int rawLen = static_cast<int>(raw.size());
  SL_Crypto_Base64 b64;
  if (b64.decode(reinterpret_cast<const unsigned char*>(base64.data()), static_cast<int>(base64.size()), raw.data(),
                 &rawLen) < 0 ||
      rawLen <= 0)
    return false;
  unsigned char key[32] = {};
  // Material longer than 32 bytes is cut to 32; shorter material leaves the rest of the key as
  // zero bytes.
  std::memcpy(key, keyMaterial.data(), std::min<size_t>(keyMaterial.size(), sizeof key));
  SL_Crypto_AES aes;
  aes.set_key(key, nullptr, 0, 16, 16);
  std::vector<unsigned char> plain(raw.size() + 16);
  const int n = aes.decrypt(raw.data(), rawLen, plain.data(), static_cast<int>(plain.size()));
  if (n <= 0) return false;
  // The record is cleared first, so no fields from an earlier value stay in it alongside this
  // decode's.
  record = {};
  return thrift_deserialize(record, reinterpret_cast<const char*>(plain.data()), n);
}
