#include "app/CRolePermission.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

namespace {

// The grants as the participant list's menu sees them, written out role pair by
// role pair; everything not listed is refused.
const std::map<std::pair<int, int>, std::set<int>> kGrants = {
    {{3, 1}, {3, 7, 10}}, {{3, 2}, {1, 3}},     {{3, 3}, {1}},
    {{3, 5}, {1}},        {{5, 1}, {3, 7, 10}}, {{5, 2}, {1, 3}},
    {{5, 3}, {1}},        {{5, 5}, {1}},        {{2, 1}, {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13}},
    {{2, 2}, {1, 9}},     {{1, 1}, {1}},        {{1, 2}, {1}},
};

const int kRoles[] = {0, 1, 2, 3, 4, 5, 9};

TEST(RolePermission, WholeMatrixMatchesTheGrants) {
  CRolePermission table;
  for (int own : kRoles) {
    for (int target : kRoles) {
      for (int op = -1; op <= 14; ++op) {
        auto it = kGrants.find({own, target});
        bool granted = it != kGrants.end() && it->second.count(op) > 0;
        EXPECT_EQ(table.HasPermission(own, target, op), granted ? 1 : 0) << own << "-" << target << "-" << op;
      }
    }
  }
}

TEST(RolePermission, LockedClassroomRefusesEverything) {
  bool locked = true;
  CRolePermission table([&locked] { return locked; });
  for (int op = 1; op <= 13; ++op) EXPECT_EQ(table.HasPermission(2, 1, op), 0) << op;
  // unlocking takes effect at the next question, not only at creation
  locked = false;
  EXPECT_EQ(table.HasPermission(2, 1, 7), 1);
  EXPECT_EQ(table.HasPermission(2, 1, 6), 0);
}

TEST(RolePermission, BuiltInListHasItsWrittenForm) {
  std::string_view list = CRolePermission::BuiltInList();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front(), ';');
  EXPECT_EQ(list.back(), ';');
  size_t entries = 0, tabbed = 0;
  for (size_t i = 0; i + 1 < list.size(); ++i) {
    if (list[i] != ';') continue;
    ++entries;
    if (list.substr(i + 1, 2) == "\t\t") ++tabbed;
  }
  EXPECT_EQ(entries, 30u);
  EXPECT_EQ(tabbed, 29u);  // every entry after the first
}

}  // namespace
