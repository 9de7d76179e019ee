// The variables set in tests/cmake/CMakeLists.txt, each as the test sees it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

namespace {

struct Expected {
  const char* name;
  const char* value;
};

void PrintTo(const Expected& e, std::ostream* os) { *os << e.name << "=" << e.value; }

class LumoraTestEnv : public ::testing::TestWithParam<Expected> {};

TEST_P(LumoraTestEnv, EveryEntryReachesTheCase) {
  const char* got = std::getenv(GetParam().name);
  ASSERT_NE(got, nullptr) << GetParam().name << " is not set";
  EXPECT_EQ(std::string(got), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Table, LumoraTestEnv,
                         ::testing::Values(Expected{"LUMORA_ENV_FIRST", "one+"}, Expected{"LUMORA_ENV_SECOND", "two"},
                                           Expected{"LUMORA_ENV_THIRD", "a=b"},
                                           Expected{"LUMORA_ENV_MODIFIED", "four"}),
                         [](const ::testing::TestParamInfo<Expected>& info) { return std::string(info.param.name); });

// Cases of a second suite in the same binary get the same environment.
TEST(LumoraTestEnvOther, SecondSuiteToo) { EXPECT_NE(std::getenv("LUMORA_ENV_SECOND"), nullptr); }

}  // namespace
