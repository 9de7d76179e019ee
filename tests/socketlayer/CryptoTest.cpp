/*
 * Checks the socket layer's MD5, hex, Base64, AES and random-number code against known vectors
 * and, where a counterpart exists, against the openssl command-line tool run over temporary files.
 * sample gives repeatable pseudo-random bytes for each length. kCrossLengths picks lengths around
 * the 16-byte block size plus one multi-block input. hex_lower and strip_space bring both sides to
 * one text form before comparing. The AES tests rely on its output layout: one leading byte
 * counting zero-padding bytes, then the zero-padded input encrypted block by block, which openssl
 * reproduces with -nopad over the same padding.
 */
#include "socketlayer/SL_Crypto_AES.h"
#include "socketlayer/SL_Crypto_Base64.h"
#include "socketlayer/SL_Crypto_CRTRand.h"
#include "socketlayer/SL_Crypto_Hex.h"
#include "socketlayer/SL_Crypto_MD5.h"
#include "socketlayer/SL_Crypto_SymmetricCipher.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// kKeyHex must spell exactly these bytes, since the openssl run gets the key as hex and ours gets
// it raw.
const unsigned char kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const char kKeyHex[] = "2b7e151628aed2a6abf7158809cf4f3c";

// A linear congruential step seeded with the length, so each length gets its own bytes yet every
// run repeats them. Each byte is bits 23 to 30 of the state.
Bytes sample(size_t n) {
  Bytes b(n);
  uint32_t x = 0x12345678u + static_cast<uint32_t>(n);
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<unsigned char>(x >> 23);
  }
  return b;
}

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string text_of(const unsigned char* p, int n) {
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

// Runs the openssl command line tool over a file holding input and returns
// what it wrote to standard output.
class OpenSslTool {
 public:
  // Input and output pass through files in this object's temporary directory. A failing command is
  // reported, but whatever the output file holds, possibly nothing, is still returned.
  Bytes run(const std::string& args, const Bytes& input) {
    auto in = dir_ / "in.bin";
    auto out = dir_ / "out.bin";
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size()));
    // Paths are single-quoted for the shell and stderr is discarded, so a failure shows only as a
    // nonzero status.
    std::string cmd = "openssl " + args + " -out '" + out.string() + "' < '" + in.string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(out, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

 private:
  // Declared before dir_, so the directory exists when dir_ is initialised from its path, since
  // members are built in declaration order.
  const TempDir made_{"lumora-crypto"};
  const std::filesystem::path dir_ = made_.path();
};

// Drops the line breaks of wrapped Base64 and the spaces in dgst output, leaving one run of
// characters.
std::string strip_space(const Bytes& b) {
  std::string s;
  for (unsigned char c : b) {
    if (!std::isspace(c)) {
      s.push_back(static_cast<char>(c));
    }
  }
  return s;
}

std::string hex_lower(const unsigned char* p, int n) {
  SL_Crypto_Hex hex;
  hex.set_upper_case(false);
  // Exactly 2n characters of room, the length a hex encoding of n bytes needs.
  std::string s(static_cast<size_t>(2 * n), '\0');
  int room = 2 * n;
  hex.encode(p, n, reinterpret_cast<unsigned char*>(s.data()), &room);
  return s;
}

const size_t kCrossLengths[] = {0, 3, 15, 16, 17, 4096};

}  // namespace

TEST(CryptoMd5, MatchesOpensslAndResetsAfterEachDigest) {
  OpenSslTool tool;
  SL_Crypto_MD5 md5;
  EXPECT_EQ(md5.digest_size(), 16);
  for (size_t n : kCrossLengths) {
    Bytes data = sample(n);
    unsigned char out[16];
    // The same object digests every input: each digest must start afresh.
    ASSERT_EQ(md5.digest(data.data(), int(n), out), 0);
    // dgst -r prints the digest first, so after spaces are removed its first 32 characters are the
    // hex digest.
    std::string theirs = strip_space(tool.run("dgst -md5 -r", data)).substr(0, 32);
    EXPECT_EQ(hex_lower(out, 16), theirs) << "length " << n;
  }
}

TEST(CryptoMd5, PiecewiseUpdatesEqualOneShot) {
  Bytes data = sample(1000);
  SL_Crypto_MD5 whole, parts;
  unsigned char a[16], b[16];
  whole.digest(data.data(), int(data.size()), a);
  ASSERT_EQ(parts.init(), 1);
  // Steps of 7 leave a 6-byte last piece (1000 = 142*7+6) and split the input at offsets that are
  // not multiples of 64.
  for (size_t i = 0; i < data.size(); i += 7) {
    ASSERT_EQ(parts.update(data.data() + i, int(std::min<size_t>(7, data.size() - i))), 1);
  }
  ASSERT_EQ(parts.final(b), 0);
  EXPECT_EQ(hex_lower(a, 16), hex_lower(b, 16));
  // "abc" has a well-known digest; final must have left the object ready.
  Bytes abc = bytes_of("abc");
  parts.digest(abc.data(), 3, b);
  EXPECT_EQ(hex_lower(b, 16), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(CryptoHex, EncodesInSelectedCase) {
  const unsigned char in[] = {0x1F, 0xA0};
  SL_Crypto_Hex hex;
  unsigned char out[8];
  int room = sizeof out;
  // encode returns the count written and stores it back into room. With room 3 below it fails with
  // -1 instead of writing part of the result.
  EXPECT_EQ(hex.encode(in, 2, out, &room), 4);
  EXPECT_EQ(room, 4);
  EXPECT_EQ(text_of(out, 4), "1FA0");
  hex.set_upper_case(false);
  room = sizeof out;
  hex.encode(in, 2, out, &room);
  EXPECT_EQ(text_of(out, 4), "1fa0");
  room = 3;
  EXPECT_EQ(hex.encode(in, 2, out, &room), -1);
  // get_size doubles when encoding (flag 1) and halves when decoding (flag 0).
  EXPECT_EQ(hex.get_size(2, 1), 4);
  EXPECT_EQ(hex.get_size(4, 0), 2);
}

TEST(CryptoHex, DecodeAcceptsOnlyHexDigits) {
  struct Case {
    std::string text;
    int result;
    Bytes bytes;
  };
  // Any character outside 0-9, A-F and a-f, or an odd length, gives -2 with room set to 0.
  const Case cases[] = {
      {"1fA0", 2, {0x1F, 0xA0}},
      {"", 0, {}},
      {"09afAF", 3, {0x09, 0xAF, 0xAF}},
      {"1G", -2, {}},
      {"G1", -2, {}},
      {"1g", -2, {}},
      {"1:", -2, {}},  // just past '9'
      {"@1", -2, {}},  // just before 'A'
      {"1`", -2, {}},  // just before 'a'
      {" 1", -2, {}},
      {"1fA", -2, {}},  // odd length
  };
  SL_Crypto_Hex hex;
  for (const Case& c : cases) {
    unsigned char out[8] = {};
    int room = sizeof out;
    Bytes in = bytes_of(c.text);
    EXPECT_EQ(hex.decode(in.data(), int(in.size()), out, &room), c.result) << c.text;
    if (c.result >= 0) {
      EXPECT_EQ(Bytes(out, out + room), c.bytes) << c.text;
    } else {
      EXPECT_EQ(room, 0) << c.text;
    }
  }
  unsigned char out[1];
  int room = 1;
  Bytes in = bytes_of("1FA0");
  // Four valid digits need 2 bytes of room. With only 1 the result is -1, distinct from the -2 for
  // bad input.
  EXPECT_EQ(hex.decode(in.data(), 4, out, &room), -1);
}

TEST(CryptoBase64, EncodeVectorsAndRoom) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {{"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""}, {"abcd", "YWJjZA=="}};
  SL_Crypto_Base64 b64;
  for (const Case& c : cases) {
    Bytes in = bytes_of(c.in);
    // With flag 1, get_size counts a terminator: the byte after the text must become 0 over the
    // 0xEE fill, and one byte less fails with -2.
    int room = b64.get_size(int(in.size()), 1);
    Bytes out(size_t(room), 0xEE);
    EXPECT_EQ(b64.encode(in.data(), int(in.size()), out.data(), &room), int(c.out.size()));
    EXPECT_EQ(text_of(out.data(), room), c.out);
    EXPECT_EQ(out[size_t(room)], 0) << "terminator after " << c.out;
  }
  Bytes in = bytes_of("abc");
  unsigned char out[8];
  int room = b64.get_size(3, 1) - 1;
  EXPECT_EQ(b64.encode(in.data(), 3, out, &room), -2);
}

TEST(CryptoBase64, LenientDecode) {
  struct Case {
    std::string text;
    int result;
    std::string bytes;
  };
  // Whitespace and characters outside the alphabet are skipped, so "YW*J!j" still decodes. What
  // remains must form whole 4-character groups, or the result is -2, as for 3 or 5 letters.
  const Case cases[] = {
      {"YWJj", 3, "abc"},   {"YW\nJj", 3, "abc"}, {" Y W I = ", 2, "ab"}, {"YQ==\r\n", 1, "a"},
      {"YW*J!j", 3, "abc"}, {"", 0, ""},          {"YWJ", -2, ""},        {"YWJjY", -2, ""},
  };
  SL_Crypto_Base64 b64;
  for (const Case& c : cases) {
    Bytes in = bytes_of(c.text);
    unsigned char out[16];
    int room = sizeof out;
    EXPECT_EQ(b64.decode(in.data(), int(in.size()), out, &room), c.result) << c.text;
    if (c.result >= 0) {
      EXPECT_EQ(text_of(out, room), c.bytes);
    }
  }
  // Too little room: -1 and the size is left alone.
  Bytes in = bytes_of("YWJj");
  unsigned char out[2];
  int room = 2;
  EXPECT_EQ(b64.decode(in.data(), 4, out, &room), -1);
  EXPECT_EQ(room, 2);
}

TEST(CryptoBase64, MatchesOpensslBothWays) {
  OpenSslTool tool;
  SL_Crypto_Base64 b64;
  for (size_t n : kCrossLengths) {
    Bytes data = sample(n);
    int room = b64.get_size(int(n), 1);
    Bytes ours(static_cast<size_t>(room));
    ASSERT_GE(b64.encode(data.data(), int(n), ours.data(), &room), 0);
    // The tool wraps its lines, so its text is compared after stripping, while the unstripped text
    // goes to our decoder to show it skips the breaks.
    Bytes wrapped = tool.run("base64 -e", data);  // lines of 64 characters
    EXPECT_EQ(text_of(ours.data(), room), strip_space(wrapped)) << "length " << n;

    // Sizing from the wrapped length overestimates because of the line breaks; decode then sets
    // back_room to n.
    int back_room = b64.get_size(int(wrapped.size()), 0);
    Bytes back(static_cast<size_t>(back_room));
    ASSERT_EQ(b64.decode(wrapped.data(), int(wrapped.size()), back.data(), &back_room), int(n));
    back.resize(size_t(back_room));
    EXPECT_EQ(back, data) << "length " << n;
  }
}

TEST(CryptoCipher, BaseCipherDoesNothing) {
  SL_Crypto_SymmetricCipher none;
  unsigned char in[16] = {1}, out[16] = {};
  // The base class keeps sizes as they are and returns 0 without writing, as out[0] staying 0
  // shows.
  EXPECT_EQ(none.get_size(33, 1), 33);
  EXPECT_EQ(none.set_key(kKey, nullptr, 0, 16, 16), 0);
  EXPECT_EQ(none.encrypt(in, 16, out, 16), 0);
  EXPECT_EQ(none.decrypt(in, 16, out, 16), 0);
  EXPECT_EQ(out[0], 0);
}

TEST(CryptoAes, Sizes) {
  SL_Crypto_AES aes;
  // One count byte plus the input rounded up to 16: 16 gives 17, 17 gives 1+32 = 33, and 0 gives
  // just the count byte. Decoding 33 drops that byte, giving 32.
  EXPECT_EQ(aes.get_size(16, 1), 17);
  EXPECT_EQ(aes.get_size(17, 1), 33);
  EXPECT_EQ(aes.get_size(0, 1), 1);
  EXPECT_EQ(aes.get_size(33, 0), 32);
}

TEST(CryptoAes, MatchesOpensslAndRoundTrips) {
  OpenSslTool tool;
  SL_Crypto_AES aes;
  ASSERT_EQ(aes.set_key(kKey, nullptr, 0, 16, 16), 0);
  for (size_t n : kCrossLengths) {
    Bytes data = sample(n);
    int total = aes.get_size(int(n), 1);
    Bytes ours(static_cast<size_t>(total));
    ASSERT_EQ(aes.encrypt(data.data(), int(n), ours.data(), total), total);
    // The count byte is the number of zero bytes appended: 17 bytes give 15, and a multiple of 16
    // gives 0.
    EXPECT_EQ(ours[0], n % 16 ? 16 - n % 16 : 0);

    Bytes padded = data;
    // Zero padding to the next multiple of 16, e.g. 17 to 32, matches what ours encrypts, so
    // openssl's -nopad output equals ours without the count byte.
    padded.resize((n + 15) / 16 * 16, 0);
    Bytes theirs = tool.run(std::string("enc -aes-128-ecb -nopad -K ") + kKeyHex, padded);
    EXPECT_EQ(Bytes(ours.begin() + 1, ours.end()), theirs) << "length " << n;

    // Exactly sized heap buffers: ASan reports any read or write outside.
    Bytes plain(size_t(aes.get_size(total, 0)));
    // Decrypt writes every block, total-1 bytes, into plain and returns n, the length without
    // padding.
    ASSERT_EQ(aes.decrypt(ours.data(), total, plain.data(), int(plain.size())), int(n));
    plain.resize(n);
    EXPECT_EQ(plain, data) << "length " << n;
  }
}

TEST(CryptoAes, SeventeenBytesAndKeyLengths) {
  Bytes data = sample(17);
  for (int key_len : {16, 24, 32}) {
    unsigned char key[32];
    for (int i = 0; i < 32; ++i) {
      key[i] = static_cast<unsigned char>(i * 7);
    }
    SL_Crypto_AES aes;
    ASSERT_EQ(aes.set_key(key, nullptr, 0, 16, key_len), 0);
    unsigned char out[33], back[33];
    // 17 bytes need 1+32 = 33 bytes of output, so 32 is refused with -1.
    ASSERT_EQ(aes.encrypt(data.data(), 17, out, 32), -1);
    ASSERT_EQ(aes.encrypt(data.data(), 17, out, 33), 33);
    EXPECT_EQ(out[0], 15);
    // The output needs room for the 32 decrypted bytes only, as the count byte is not written out.
    ASSERT_EQ(aes.decrypt(out, 33, back, 32), 17) << key_len;
    EXPECT_EQ(Bytes(back, back + 17), data);
    EXPECT_EQ(Bytes(back + 17, back + 32), Bytes(15, 0)) << "zero padding stays";
  }
}

TEST(CryptoAes, RefusesBadKeysAndUnkeyedUse) {
  SL_Crypto_AES aes;
  unsigned char in[16] = {}, out[17];
  EXPECT_EQ(aes.encrypt(in, 16, out, 17), -1) << "no key yet";
  EXPECT_EQ(aes.encrypt_block(in, out), -1);
  // The last argument is the key length in bytes. 15 is refused and leaves the object unkeyed, so
  // the decrypt below fails too.
  EXPECT_EQ(aes.set_key(kKey, nullptr, 0, 16, 15), -1);
  EXPECT_EQ(aes.decrypt(out, 17, in, 16), -1);
  // The third argument is what mode() reports afterwards.
  ASSERT_EQ(aes.set_key(kKey, nullptr, 3, 16, 16), 0);
  EXPECT_EQ(aes.mode(), 3);
  EXPECT_EQ(aes.encrypt_block(in, out), 0);
  EXPECT_EQ(aes.set_key(kKey, nullptr, 0, 16, 20), -1);
  EXPECT_EQ(aes.encrypt_block(in, out), -1) << "a refused key must not leave the old one in use";
}

TEST(CryptoAes, DecryptRejectsMalformedInput) {
  SL_Crypto_AES aes;
  ASSERT_EQ(aes.set_key(kKey, nullptr, 0, 16, 16), 0);
  Bytes data = sample(16);
  Bytes good(17);
  ASSERT_EQ(aes.encrypt(data.data(), 16, good.data(), 17), 17);

  struct Case {
    const char* what;
    Bytes input;
    int out_size;
    int result;
  };
  Bytes big_count = good;
  big_count[0] = 17;
  Bytes full_count = good;
  full_count[0] = 16;
  // Valid input is one count byte plus whole 16-byte blocks, with a count no larger than the data
  // and output room at least the data length. A lone count byte of 0 decrypts nothing and returns
  // 0, and a count of 16 over 16 bytes also leaves 0 bytes.
  const Case cases[] = {
      {"empty input", {}, 64, -1},
      {"count byte only", {0}, 64, 0},
      {"count byte only, count 1", {1}, 64, -1},
      {"whole blocks without count byte", Bytes(good.begin() + 1, good.end()), 64, -1},
      {"trailing partial block", Bytes(good.begin(), good.end() - 1), 64, -1},
      {"count larger than the data", big_count, 64, -1},
      {"count equal to the data", full_count, 64, 0},
      {"out too small", good, 15, -1},
      {"out exactly the data", good, 16, 16},
  };
  for (const Case& c : cases) {
    // Exact-size heap copies so ASan catches any read past the input.
    std::unique_ptr<unsigned char[]> in(new unsigned char[c.input.size() + 0]);
    std::copy(c.input.begin(), c.input.end(), in.get());
    Bytes out(static_cast<size_t>(c.out_size));
    EXPECT_EQ(aes.decrypt(in.get(), int(c.input.size()), out.data(), c.out_size), c.result) << c.what;
  }
}

TEST(CryptoRand, SeedRepeatsTheSequence) {
  SL_Crypto_CRTRand a;
  // seed returns 1, and a second object seeded alike must repeat the same 20 draws.
  ASSERT_EQ(a.seed(77), 1);
  std::vector<int> first;
  for (int i = 0; i < 20; ++i) {
    first.push_back(a.random_int());
  }
  SL_Crypto_CRTRand b;
  b.seed(77);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(b.random_int(), first[size_t(i)]);
  }
}

TEST(CryptoRand, DrawsStayInTheirRanges) {
  SL_Crypto_CRTRand rand;
  rand.seed(12345);
  for (int i = 0; i < 2000; ++i) {
    int v = rand.random_int();
    ASSERT_GE(v, 0);
    // Draws below 16384 pass, and larger ones pass only when their upper 16 bits repeat the lower
    // 16.
    ASSERT_TRUE(v < 16384 || (v >> 16) == (v & 0xFFFF)) << v;
    // random_range excludes its upper bound, while sl_rand_int below includes both bounds.
    // random_real accepts its bounds in either order.
    int r = rand.random_range(-5, 7);
    ASSERT_TRUE(r >= -5 && r < 7) << r;
    double d = rand.random_real01();
    ASSERT_TRUE(d >= 0.0 && d < 1.0);
    double e = rand.random_real(3.0, -1.0);
    ASSERT_TRUE(e >= -1.0 && e < 3.0);
    int s = sl_rand_int(2, 4);
    ASSERT_TRUE(s >= 2 && s <= 4);
  }
}

TEST(CryptoRand, EmptyOrReversedRangeGivesLow) {
  SL_Crypto_CRTRand rand;
  // Both ends of int are included so that an empty range at the limits still returns low.
  const int lows[] = {0, 9, -3, 2147483647, -2147483647 - 1};
  for (int low : lows) {
    EXPECT_EQ(rand.random_range(low, low), low);
  }
  EXPECT_EQ(rand.random_range(10, 3), 10);
  // The span from INT_MIN to INT_MAX is 2^32-1, more than an int holds, yet the draw must still
  // fall below the upper bound.
  int wide = rand.random_range(-2147483647 - 1, 2147483647);
  EXPECT_LT(wide, 2147483647);
}

TEST(CryptoRand, RandomBytesByKind) {
  struct Case {
    int kind;
    const char* charset;
    bool (*allowed)(unsigned char);
  };
  static const char kExtra[] = "#$%";
  // Kind 1 must give printable ASCII, kind 2 alphanumerics, and kind 3 alphanumerics plus the
  // charset. Kinds 7 and 9 are held to the same sets as 2 and 3, and an empty charset leaves
  // alphanumerics only.
  const Case cases[] = {
      {1, nullptr, [](unsigned char c) { return c >= 32 && c <= 126; }},
      {2, nullptr, [](unsigned char c) { return std::isalnum(c) != 0; }},
      {7, nullptr, [](unsigned char c) { return std::isalnum(c) != 0; }},
      {3, kExtra, [](unsigned char c) { return std::isalnum(c) != 0 || std::strchr(kExtra, c); }},
      {9, kExtra, [](unsigned char c) { return std::isalnum(c) != 0 || std::strchr(kExtra, c); }},
      {3, "", [](unsigned char c) { return std::isalnum(c) != 0; }},
  };
  SL_Crypto_CRTRand rand;
  rand.seed(99);
  for (const Case& c : cases) {
    // With a fixed seed, 4000 bytes give the three extra characters many chances to appear, and
    // the outcome repeats on every run.
    unsigned char buf[4000];
    ASSERT_EQ(rand.random_bytes(buf, int(sizeof buf), c.kind, c.charset), int(sizeof buf));
    bool saw_extra = false;
    for (unsigned char ch : buf) {
      ASSERT_TRUE(c.allowed(ch)) << "kind " << c.kind << " byte " << int(ch);
      saw_extra = saw_extra || (c.charset && *c.charset && std::strchr(c.charset, ch));
    }
    if (c.charset != nullptr && *c.charset != 0) {
      EXPECT_TRUE(saw_extra) << "kind " << c.kind << " never used the charset";
    }
  }
}
