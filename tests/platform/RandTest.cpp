#include "platform/Rand.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

std::vector<int> draws(int n) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(platform::crt_rand());
  return v;
}

// The sequence of the C run-time generator the check codes were made with.
TEST(Rand, MatchesTheRuntimeSequence) {
  platform::crt_srand(1);
  EXPECT_EQ(draws(5), (std::vector<int>{41, 18467, 6334, 26500, 19169}));
  platform::crt_srand(12345);
  const std::vector<int> first = draws(3);
  platform::crt_srand(12345);
  EXPECT_EQ(draws(3), first);
}

TEST(Rand, ResultsStayWithinFifteenBits) {
  platform::crt_srand(0xDEADBEEF);
  int max = 0;
  for (int i = 0; i < 100000; ++i) {
    const int r = platform::crt_rand();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, platform::kCrtRandMax);
    max = std::max(max, r);
  }
  EXPECT_GT(max, 32000);
}

// Each thread has its own state, starting as if seeded with 1.
TEST(Rand, StateIsPerThread) {
  platform::crt_srand(777);
  platform::crt_rand();
  std::vector<int> other;
  std::thread t([&] { other = draws(2); });
  t.join();
  EXPECT_EQ(other, (std::vector<int>{41, 18467}));
  platform::crt_srand(777);
  const int first = platform::crt_rand();
  platform::crt_srand(777);
  std::thread t2([] {
    platform::crt_srand(1);
    draws(10);
  });
  t2.join();
  EXPECT_EQ(platform::crt_rand(), first);
}

}  // namespace
