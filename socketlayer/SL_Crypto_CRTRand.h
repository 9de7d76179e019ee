#pragma once

#include "socketlayer/SL_Crypto_Rand.h"

// Draws from the run-time library's 15-bit generator of the calling thread,
// as the check codes and random strings of the protocol expect.
class SL_Crypto_CRTRand : public SL_Crypto_Rand {
 public:
  SL_Crypto_CRTRand();

  // A seed of 0 stands for the current time in seconds; returns 1.
  int seed(unsigned int seed) override;
  int reseed() override;
  int random_bytes(unsigned char* buf, int len, int kind, const char* charset) override;
  // low + random_int() modulo (high - low); low itself when high <= low.
  int random_range(int low, int high) override;
  // Below 16384, or the 15-bit draw repeated in the upper half.
  int random_int() override;
  double random_real(double low, double high) override;
  double random_real01() override;
};

// The same draws as free functions on the calling thread's generator.
void sl_rand_seed();
// Both bounds included.
int sl_rand_int(int low, int high);
double sl_rand_real01();
double sl_rand_real(double low, double high);
bool sl_rand_chance(double p);
// A letter or digit, sometimes replaced by a character of charset.
char sl_rand_char(const char* charset);
