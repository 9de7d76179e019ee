#pragma once
// The C run-time library's pseudo-random generator as the program's check
// codes and random strings expect it: results 0..32767 and one state per
// thread, seeded with 1 until the thread calls crt_srand. glibc's rand() gives
// 31-bit results and shares one state, so it cannot stand in.
namespace platform {

inline constexpr int kCrtRandMax = 32767;

void crt_srand(unsigned int seed);
int crt_rand();

}  // namespace platform
