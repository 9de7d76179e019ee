/*
 * Draws random numbers, bytes and characters from the platform's CRT generator. fraction scales
 * one draw into [0, 1), and draw, the range functions and the character picker build on it. The
 * class and the free functions share that generator's state.
 */
#include "socketlayer/SL_Crypto_CRTRand.h"

#include "platform/Rand.h"
#include "socketlayer/SL_System.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// A fresh fraction in [0, 1).
double fraction() { return platform::crt_rand() / double(platform::kCrtRandMax + 1); }

// An integer in 0..n-1 for positive n, since fraction stays below 1.
int draw(int n) { return static_cast<int>(fraction() * n); }

unsigned int time_seed() { return static_cast<unsigned int>(sl_time()); }

// Letters and digits drawn from "0".."z" with the punctuation between the
// digits and the capitals, and between the capitals and the small letters,
// redrawn: by default as a digit and a small letter, with a charset as one of
// its characters.
char alnum_or_charset(const char* charset) {
  size_t n = charset != nullptr ? std::strlen(charset) : 0;
  int k = 48 + draw(75);
  if (k >= 58 && k <= 64) {
    k = n > 0 ? static_cast<unsigned char>(charset[draw(int(n))]) : 48 + draw(10);
  }
  if (k >= 91 && k <= 96) {
    k = n > 0 ? static_cast<unsigned char>(charset[draw(int(n))]) : 97 + draw(26);
  }
  return static_cast<char>(k);
}

}  // namespace

SL_Crypto_CRTRand::SL_Crypto_CRTRand() {
  platform::crt_srand(time_seed());
  seed(static_cast<unsigned int>(platform::crt_rand()));
}

int SL_Crypto_CRTRand::seed(unsigned int seed) {
  platform::crt_srand(seed != 0 ? seed : time_seed());
  return 1;
}

int SL_Crypto_CRTRand::reseed() {
  platform::crt_srand(time_seed());
  return seed(static_cast<unsigned int>(platform::crt_rand()));
}

int SL_Crypto_CRTRand::random_int() {
  int v = platform::crt_rand();
  return v < 16384 ? v : (v | v << 16);
}

int SL_Crypto_CRTRand::random_range(int low, int high) {
  // The span is taken in 64 bits so wide bounds do not overflow; low 5 and high 8 give 5 plus a
  // value below 3, so 8 itself is never returned.
  int64_t span = int64_t(high) - low;
  if (span <= 0) {
    return low;
  }
  return static_cast<int>(low + random_int() % span);
}

double SL_Crypto_CRTRand::random_real(double low, double high) {
  double lo = std::min(low, high);
  double hi = std::max(low, high);
  return lo + fraction() * (hi - lo);
}

double SL_Crypto_CRTRand::random_real01() { return fraction(); }

int SL_Crypto_CRTRand::random_bytes(unsigned char* buf, int len, int kind, const char* charset) {
  if (len < 0 || (len > 0 && buf == nullptr)) {
    return -1;
  }
  bool with_charset = charset != nullptr && charset[0] != '\0';
  for (int i = 0; i < len; ++i) {
    // Kind 0 gives any byte and kind 1 a character from 32 to 126. Kind 2 gives a letter or digit,
    // and kind 3 the charset mix. Any other kind uses the mix only when charset is not empty.
    if (kind == 0) {
      buf[i] = static_cast<unsigned char>(draw(256));
    } else if (kind == 1) {
      buf[i] = static_cast<unsigned char>(32 + draw(95));
    } else {
      bool mixed = kind == 3 || (kind != 2 && with_charset);
      buf[i] = static_cast<unsigned char>(alnum_or_charset(mixed ? charset : nullptr));
    }
  }
  return len;
}

void sl_rand_seed() { platform::crt_srand(time_seed()); }

int sl_rand_int(int low, int high) {
  int lo = std::min(low, high);
  int hi = std::max(low, high);
  // Adding one to the span includes the upper bound: 1 and 6 give 1 plus the integer part of a
  // fraction times 6, so 1 to 6.
  return static_cast<int>(lo + static_cast<int64_t>(fraction() * (double(hi) - lo + 1)));
}

double sl_rand_real01() { return fraction(); }

double sl_rand_real(double low, double high) {
  double lo = std::min(low, high);
  return lo + fraction() * (std::max(low, high) - lo);
}

// Since fraction lies in [0, 1), p of 0 or less never succeeds and p of 1 or more always does.
bool sl_rand_chance(double p) { return fraction() < p; }

char sl_rand_char(const char* charset) { return alnum_or_charset(charset); }
