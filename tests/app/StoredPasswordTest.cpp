// The stored form of a remembered password, checked against openssl.
#include "app/StoredPassword.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/TempDir.h"
#include "platform/Text.h"

namespace {

// Sixteen characters: the AES-128 key used by the code under test and, hex-encoded, by openssl.
const char kKey[] = "Lm0r@W4termarK16";

std::string HexOf(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// openssl's AES-128-ECB of the zero-padded text, framed as the program does.
std::string OpensslStoredForm(const TempDir& dir, const std::string& text) {
  // padded - text.size() is the number of zero bytes added, 0 to 15. It also becomes the first
  // byte of the stored form: "short" gives 11, written 0B, before 16 cipher bytes.
  size_t padded = (text.size() + 15) / 16 * 16;
  std::string plain = text + std::string(padded - text.size(), '\0');
  auto in = dir.write("plain", plain);
  std::string cmd = "openssl enc -aes-128-ecb -nopad -K " + HexOf(kKey) + " -in '" + in.string() + "'";
  std::string cipher;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[256];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) cipher.append(buf, n);
  pclose(p);
  // The count byte is hex-encoded along with the ciphertext, so a 32-byte text gives 2 + 64 = 66
  // digits, as the last check asserts.
  return HexOf(std::string(1, static_cast<char>(padded - text.size())) + cipher);
}

TEST(StoredPassword, MatchesOpensslAndRoundTrips) {
  TempDir dir;
  for (std::string text : {"5f933566e6a228758725650790720349", "short", "exactly 16 bytes", ""}) {
    std::u16string stored = EncryptStoredPassword(platform::utf8_to_utf16(text), kKey);
    // The empty text is only round-tripped, not compared with openssl.
    if (!text.empty()) {
      EXPECT_EQ(platform::utf16_to_utf8(stored), OpensslStoredForm(dir, text)) << text;
    }
    EXPECT_EQ(platform::utf16_to_utf8(DecryptStoredPassword(stored, kKey)), text);
  }
  EXPECT_EQ(EncryptStoredPassword(u"5f933566e6a228758725650790720349", kKey).size(), 66u);
}

TEST(StoredPassword, RefusesWhatIsNotAStoredForm) {
  std::u16string good = EncryptStoredPassword(u"5f933566e6a228758725650790720349", kKey);
  std::u16string lower;
  // Lowers A to F only, so the stored form must be accepted in either case.
  for (char16_t c : good) lower += (c >= u'A' && c <= u'F') ? static_cast<char16_t>(c + 32) : c;
  EXPECT_EQ(DecryptStoredPassword(lower, kKey), u"5f933566e6a228758725650790720349") << "either case";
  // Each gives an empty string: no text, one digit, non-hex letters, a form cut to 64 digits (31
  // cipher bytes) and 300 zeros (149 cipher bytes).
  for (std::u16string bad : {std::u16string(u""), std::u16string(u"0"), std::u16string(u"ZZ"), good.substr(0, 64),
                             std::u16string(300, u'0')})
    EXPECT_EQ(DecryptStoredPassword(bad, kKey), u"") << platform::utf16_to_utf8(bad);
  // A key that is not 16 bytes gives an empty stored form.
  EXPECT_EQ(EncryptStoredPassword(u"x", "short key"), u"");
  EXPECT_NE(DecryptStoredPassword(good, "another key 16by"), u"5f933566e6a228758725650790720349");
}

}  // namespace
