/*
 * Turns a remembered password's text into its stored form and back. Each call builds its own
 * SL_Crypto_AES and SL_Crypto_Hex objects, so calls share no state. The text goes UTF-16 to UTF-8,
 * through AES, then to hex, and decryption checks and reverses each step. Any failed step gives an
 * empty text.
 */
#include "app/StoredPassword.h"

#include <vector>

#include "platform/Text.h"
#include "socketlayer/SL_Crypto_AES.h"
#include "socketlayer/SL_Crypto_Hex.h"

namespace {

// Any key length other than 16 bytes is refused before set_key runs, and a nonzero result from
// set_key also counts as failure.
bool SetKey(SL_Crypto_AES& aes, std::string_view key) {
  if (key.size() != 16) return false;
  return aes.set_key(reinterpret_cast<const unsigned char*>(key.data()), nullptr, 0, 0, 16) == 0;
}

}  // namespace

std::u16string EncryptStoredPassword(std::u16string_view text, std::string_view key) {
  SL_Crypto_AES aes;
  if (!SetKey(aes, key)) return {};
  std::string plain = platform::utf16_to_utf8(text);
  // The AES object gives the output size for this input, so cipher is large enough before encrypt
  // writes into it.
  int size = aes.get_size(static_cast<int>(plain.size()), 1);
  std::vector<unsigned char> cipher(size);
  int n = aes.encrypt(reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()),
                      cipher.data(), size);
  if (n < 0) return {};
  SL_Crypto_Hex hex;
  hex.set_upper_case(true);
  // Each cipher byte takes two hex digits. outLen goes in as the capacity and is then used to size
  // the result.
  std::string out(2 * n, '\0');
  int outLen = static_cast<int>(out.size());
  if (hex.encode(cipher.data(), n, reinterpret_cast<unsigned char*>(out.data()), &outLen) < 0) return {};
  out.resize(outLen);
  return platform::utf8_to_utf16(out);
}

std::u16string DecryptStoredPassword(std::u16string_view hexText, std::string_view key) {
  SL_Crypto_AES aes;
  if (!SetKey(aes, key) || hexText.empty() || hexText.size() % 2 != 0) return {};
  std::string hexBytes = platform::utf16_to_utf8(hexText);
  // A non-ASCII unit becomes two or more UTF-8 bytes, so any growth in length rules the text out
  // as hex digits.
  if (hexBytes.size() != hexText.size()) return {};  // not ASCII
  SL_Crypto_Hex hex;
  std::vector<unsigned char> cipher(hexBytes.size() / 2);
  int cipherLen = static_cast<int>(cipher.size());
  if (hex.decode(reinterpret_cast<const unsigned char*>(hexBytes.data()), static_cast<int>(hexBytes.size()),
                 cipher.data(), &cipherLen) < 0 ||
      cipherLen != static_cast<int>(cipher.size()))
    return {};
  // The stored form of a digest needs far less; the bound keeps garbage out.
  unsigned char plain[100];
  int n = aes.decrypt(cipher.data(), cipherLen, plain, sizeof plain);
  if (n < 0) return {};
  return platform::utf8_to_utf16(std::string_view(reinterpret_cast<const char*>(plain), n));
}
