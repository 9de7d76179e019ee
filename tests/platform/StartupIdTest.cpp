/*
 * Checks that StartupIdTime reads the number after a trailing "_TIME" marker, and gives 0 when the
 * number is missing, empty, followed by other characters or too large for 32 bits.
 */
#include "platform/StartupId.h"

#include <gtest/gtest.h>

TEST(StartupId, TimeIsTakenFromTheId) {
  struct Case {
    const char* id;
    std::uint32_t time;
  } cases[] = {
      {"lumora-1234-host-lumora-0_TIME5678", 5678},
      {"launcher/1/2_TIME4294967295", 4294967295u},
      {"no-time-here", 0},
      {"bad_TIME12x", 0},
      {"overflow_TIME4294967296", 0},
      {"_TIME", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::StartupIdTime(c.id), c.time) << c.id;
}
