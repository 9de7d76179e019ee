#pragma once

// A source of pseudo-random numbers and strings; not for secrets.
class SL_Crypto_Rand {
 public:
  virtual ~SL_Crypto_Rand() = default;

  virtual int seed(unsigned int seed) = 0;
  virtual int reseed() = 0;
  // Fills len bytes by kind (0 any byte, 1 printable, 2 letters and digits,
  // 3 letters and digits mixed with charset); returns len.
  virtual int random_bytes(unsigned char* buf, int len, int kind, const char* charset) = 0;
  virtual int random_range(int low, int high) = 0;
  virtual int random_int() = 0;
  virtual double random_real(double low, double high) = 0;
  virtual double random_real01() = 0;
};
