// Check codes against MD5 computed here with OpenSSL over inputs laid out by
// hand, byte by byte, as the servers lay them out.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

#include "module/SocketLayerNetWork/CheckCode.h"
#include "socketlayer/SL_Crypto_CRTRand.h"

using namespace SocketLayerNetWork;

namespace {

std::string be(uint64_t v, int bytes) {
  std::string s;
  for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}
std::string field(uint8_t type, uint16_t id) { return std::string(1, char(type)) + be(id, 2); }
std::string str(uint16_t id, const std::string& v) { return field(0x0B, id) + be(v.size(), 4) + v; }
std::string i32(uint16_t id, int32_t v) { return field(0x08, id) + be(uint32_t(v), 4); }
std::string i64(uint16_t id, int64_t v) { return field(0x0A, id) + be(uint64_t(v), 8); }
const std::string kStop(1, '\0');

std::string openssl_md5_hex(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_md5(), nullptr);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out.push_back(digits[md[i] >> 4]);
    out.push_back(digits[md[i] & 15]);
  }
  return out;
}

struct Case {
  const char* name;
  std::string code;     // ours
  std::string input;    // laid out by hand
  size_t input_length;  // the length the layout must have
};

// High word 1, low word 0x80000000: the login hashes all 64 bits, the enter
// request the low word widened with its sign.
constexpr int64_t kHello = 0x0000000180000000LL;

}  // namespace

TEST(CheckCode, EachVariantHashesExactlyTheLaidOutBytes) {
  const std::string digest = "e10adc3949ba59abbe56e057f20f883e";
  const std::string zh = "王老师";  // UTF-8 as the caller gives it
  const Case cases[] = {
      {"password login", PasswordLoginCheckCode("teacher1", digest, 20000 + 20000 * 65536LL, kHello),
       str(1, "teacher1") + str(2, digest) + i64(3, 20000 + 20000 * 65536LL) + i64(4, kHello) + kStop, 37 + 8 + 32},
      {"password login, empty password", PasswordLoginCheckCode(zh, "", 7, -1),
       str(1, zh) + std::string("\x0B\x00\x02\x00\x00\x00\x00", 7) + i64(3, 7) + i64(4, -1) + kStop, 37 + zh.size()},
      {"web ticket", WebTicketLoginCheckCode(2001, "wt-91ac", 16383, kHello),
       i32(1, 2001) + str(2, "wt-91ac") + i64(3, 16383) + i64(4, kHello) + kStop, 37 + 7},
      {"temporary user", TempUserLoginCheckCode(1), i64(1, 1) + str(2, "") + str(3, "") + str(4, "") + kStop, 33},
      {"enter, low word 0x80000000", EnterClassroomCheckCode(2001, "sk", 3, static_cast<int32_t>(kHello & 0xFFFFFFFF)),
       i32(1, 2001) + str(2, "sk") + i64(3, 3) + std::string("\x0A\x00\x04\xFF\xFF\xFF\xFF\x80\x00\x00\x00", 11) +
           kStop,
       37 + 2},
      {"enter, positive low word", EnterClassroomCheckCode(-5, "", 0, 0x12345678),
       i32(1, -5) + str(2, "") + i64(3, 0) + i64(4, 0x12345678) + kStop, 37},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.input.size(), c.input_length);
    EXPECT_EQ(c.code, openssl_md5_hex(c.input));
    ASSERT_EQ(c.code.size(), 32u);
    EXPECT_EQ(c.code.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

TEST(CheckCode, LoginHashesTheWholeHelloRandomWhereEnterWidensItsLowWord) {
  // The login input carries 00 00 00 01 80 00 00 00, the enter input FF FF FF FF 80 00 00 00.
  const std::string login = PasswordLoginCheckCode("a", "b", 1, kHello);
  EXPECT_EQ(login, openssl_md5_hex(str(1, "a") + str(2, "b") + i64(3, 1) +
                                   std::string("\x0A\x00\x04\x00\x00\x00\x01\x80\x00\x00\x00", 11) + kStop));
  EXPECT_NE(EnterClassroomCheckCode(1, "b", 1, static_cast<int32_t>(kHello)),
            EnterClassroomCheckCode(1, "b", 1, 0x7FFFFFFF));
}

TEST(CheckCode, TemporaryUserInputOfClientRandomOneIsTheKnownBytes) {
  const unsigned char known[] = {0x0A, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
                                 0x0B, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x03, 0x00,
                                 0x00, 0x00, 0x00, 0x0B, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(TempUserLoginCheckCode(1), openssl_md5_hex(std::string(reinterpret_cast<const char*>(known), 33)));
  EXPECT_NE(TempUserLoginCheckCode(1), TempUserLoginCheckCode(2));
}

TEST(CheckCode, ClientRandomComesFromTheFifteenBitGenerator) {
  for (int i = 0; i < 200; ++i) {
    const int64_t r = DrawClientRandom();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767LL * 65537LL);
    if (r > 0x3FFF) {
      EXPECT_EQ(r >> 16, r & 0xFFFF) << r;
      EXPECT_LE(r & 0xFFFF, 32767);
    }
  }
  // Seeded from the time in seconds on every draw: two draws within one
  // second agree, and agree with the library's generator seeded the same way.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const int64_t a = DrawClientRandom();
    SL_Crypto_CRTRand rand;
    rand.reseed();
    const int64_t b = rand.random_int();
    const int64_t c = DrawClientRandom();
    if (std::time(nullptr) != before) continue;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    return;
  }
}
