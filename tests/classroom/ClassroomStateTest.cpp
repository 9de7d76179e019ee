// The classroom state: role mapping, the role index lists, the hand-up list,
// filling from the classroom information and Reset.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/CUserInfo.h"
#include "classroom/CClassroomState.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "protocol/room_server_records.h"

namespace {

lum::room_server::UserInfo Wire(int32_t id, int16_t role) {
  lum::room_server::UserInfo u;
  u.user_id = id;
  u.user_name = "名" + std::to_string(id);
  u.role_type = role;
  u.media_status = 2;
  u.feedback_result = -1;
  u.media_device_info.video_width = 320;
  u.media_device_info.audio_sample_rate = 44100;
  return u;
}

class ClassroomStateTest : public ::testing::Test {
 protected:
  CClassroomState s;
};

TEST_F(ClassroomStateTest, WireRolesMapAndFillTheIndexListsNewestFirst) {
  struct Case {
    int16_t wire;
    int32_t local;
  };
  const Case cases[] = {{0, 3}, {4, 1}, {7, 7}, {1, 1}, {2, 2}, {3, 3}, {5, 5}, {9, 9}};
  for (const auto& c : cases) EXPECT_EQ(MapRoomRole(c.wire), c.local) << c.wire;

  // Arrival order: student, teacher, guest, unknown role 7, student (wire 4), admin (wire 0).
  for (auto [id, role] : {std::pair{10, 1}, {11, 2}, {12, 9}, {13, 7}, {14, 4}, {15, 0}})
    s.participants.push_back(CUserListItem::FromWire(Wire(id, static_cast<int16_t>(role))));
  // Lists for the roles 3, 5, 2, 1, 9 (slots, newest first); role 7 is in none.
  const auto& p = s.participants;
  EXPECT_EQ(p.RoleIndexList(0), (std::vector<int32_t>{5}));
  EXPECT_TRUE(p.RoleIndexList(1).empty());
  EXPECT_EQ(p.RoleIndexList(2), (std::vector<int32_t>{1}));
  EXPECT_EQ(p.RoleIndexList(3), (std::vector<int32_t>{4, 0}));
  EXPECT_EQ(p.RoleIndexList(4), (std::vector<int32_t>{2}));
  EXPECT_EQ(p.RoleCount(kRoleStudent), 2u);
  EXPECT_EQ(p.RoleCount(7), 0u);
  EXPECT_EQ(p.NewerOfItsRole(0), 1u) << "the student at slot 4 came later";
  EXPECT_EQ(p.NewerOfItsRole(4), 0u);

  const CUserListItem* admin = s.FindUser(15);
  ASSERT_NE(admin, nullptr);
  EXPECT_EQ(admin->name, u"名15");
  EXPECT_EQ(admin->feedback, -1);
  EXPECT_EQ(admin->video_width, 320);
  EXPECT_EQ(admin->audio_sample_rate, 44100);
  EXPECT_EQ(s.FindUser(99), nullptr);
}

// The id index, the role lists and the counts kept one change at a time
// agree with a walk of the class after every change: arrivals, a repeated id
// (the first entry is the one found), leaving and clearing.
TEST_F(ClassroomStateTest, LookupsAndRoleListsFollowEveryChangeOfTheClass) {
  const auto& p = s.participants;
  auto walk = [&](int32_t id) -> const CUserListItem* {
    for (const auto& e : p)
      if (e->user_id == id) return e.get();
    return nullptr;
  };
  auto agree = [&](const char* when) {
    for (int32_t id = 9; id <= 16; ++id) EXPECT_EQ(s.FindUser(id), walk(id)) << when << ", id " << id;
    for (size_t g = 0; g < ParticipantList::kIndexedRoles.size(); ++g) {
      const int32_t role = ParticipantList::kIndexedRoles[g];
      std::vector<int32_t> newestFirst;
      for (size_t slot = p.SlotCount(); slot-- > 0;)
        if (p.AtSlot(slot) && p.AtSlot(slot)->role == role) newestFirst.push_back(static_cast<int32_t>(slot));
      EXPECT_EQ(p.RoleIndexList(g), newestFirst) << when << ", role " << role;
      EXPECT_EQ(p.RoleCount(role), newestFirst.size()) << when << ", role " << role;
      for (size_t i = 0; i < newestFirst.size(); ++i)
        EXPECT_EQ(p.NewerOfItsRole(static_cast<size_t>(newestFirst[i])), i) << when << ", slot " << newestFirst[i];
    }
  };
  for (auto [id, role] : {std::pair{10, 1}, {11, 2}, {12, 9}, {13, 4}, {14, 0}, {12, 4}})
    s.participants.push_back(CUserListItem::FromWire(Wire(id, static_cast<int16_t>(role))));
  agree("after the arrivals");
  ASSERT_NE(s.FindUser(12), nullptr);
  EXPECT_EQ(s.FindUser(12)->role, kRoleGuest) << "the first of two entries";
  EXPECT_TRUE(s.RemoveUser(12));
  EXPECT_EQ(s.FindUser(12)->role, kRoleStudent) << "the second, once the first left";
  EXPECT_TRUE(s.RemoveUser(10));
  EXPECT_FALSE(s.RemoveUser(10));
  agree("after leaving");
  s.participants.pop_back();
  EXPECT_EQ(s.FindUser(12), nullptr);
  agree("after the last went");
  EXPECT_EQ(s.participants.size(), 3u);
  s.participants.clear();
  EXPECT_EQ(s.FindUser(11), nullptr);
  s.participants.push_back(CUserListItem::FromWire(Wire(16, 4)));
  EXPECT_EQ(s.FindUser(16), s.participants.back().get());
  agree("after a new class began");
}

// A class leaving costs a step or two per leaver, whatever the order, as it
// did arriving: each leave finds its entry by id, takes it out of its group's
// counts and tells where its row was, without walking the class; the list
// closes up its empty slots now and then. Counted in steps, not timed.
TEST_F(ClassroomStateTest, AClassLeavingInAnyOrderCostsAFewStepsPerLeaver) {
  constexpr int kClass = 10000;
  struct Case {
    const char* order;
    int32_t (*nth)(int i);
  };
  const Case cases[] = {
      {"as they came", [](int i) { return 10000 + i; }},
      {"newest first", [](int i) { return 10000 + kClass - 1 - i; }},
      {"scattered", [](int i) { return 10000 + static_cast<int32_t>((static_cast<int64_t>(i) * 7919) % kClass); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    s.participants.clear();
    const uint64_t start = s.participants.Work();
    for (int i = 0; i < kClass; ++i) {
      const int16_t role = i % 50 == 0 ? 9 : i % 97 == 0 ? 5 : 1;
      s.participants.push_back(CUserListItem::FromWire(Wire(10000 + i, role)));
    }
    const uint64_t arrived = s.participants.Work();
    for (int i = 0; i < kClass; ++i) {
      const int32_t id = c.nth(i);
      // what the participant panel asks to find the leaver's row
      const size_t slot = s.participants.SlotOf(id);
      ASSERT_NE(slot, ParticipantList::kNoSlot) << id;
      (void)s.participants.NewerOfItsRole(slot);
      ASSERT_TRUE(s.RemoveUser(id)) << id;
      if (i % 2500 == 1234) {
        // still the class a walk sees
        size_t students = 0;
        for (const auto& e : s.participants) students += e->role == kRoleStudent;
        EXPECT_EQ(s.participants.RoleCount(kRoleStudent), students);
        EXPECT_EQ(s.FindUser(c.nth(i + 1))->user_id, c.nth(i + 1));
      }
    }
    EXPECT_TRUE(s.participants.empty());
    const uint64_t arriving = arrived - start, leaving = s.participants.Work() - arrived;
    std::printf("%s: %llu steps for %d arrivals, %llu for as many leaves\n", c.order,
                static_cast<unsigned long long>(arriving), kClass, static_cast<unsigned long long>(leaving));
    EXPECT_LT(arriving, 20u * kClass);
    EXPECT_LT(leaving, 60u * kClass);
  }
}

TEST_F(ClassroomStateTest, HandUpListKeepsOneOccurrenceInArrivalOrder) {
  s.AddHandup(5);
  s.AddHandup(6);
  s.AddHandup(5);
  EXPECT_EQ(s.handup_list, (std::vector<int32_t>{5, 6}));
  s.RemoveHandup(5);
  s.RemoveHandup(42);
  EXPECT_EQ(s.handup_list, (std::vector<int32_t>{6}));
  s.ClearHandups();
  EXPECT_TRUE(s.handup_list.empty());
}

TEST_F(ClassroomStateTest, ClassroomInformationFillsTheScalars) {
  EXPECT_EQ(s.teacher_id, 1);
  EXPECT_EQ(s.sharebrowse_url, "about:blank");
  lum::room_server::ClassRoomInfo info;
  info.classroom_id = 501;
  info.teacher_id = 1001;
  info.white_board_ower_id = 2001;
  info.white_board_optype = 2;
  info.pay_type = 2;
  info.price = 100;
  info.time_price = 60000;
  info.start_class_error_seconds = -600;
  info.close_delay_seconds = -1;
  info.counselling_price = 5700;
  info.is_locked = 5;
  info.is_password = 0;
  info.video_service_port = -2;  // 65534 on the wire
  s.FillFromClassroomInfo(info);
  EXPECT_EQ(s.board_grantee_id, 2001);
  EXPECT_EQ(s.price, 60000);  // by the hour: the time price
  EXPECT_EQ(s.start_class_error_seconds, -600);
  EXPECT_EQ(s.close_delay_seconds, -1);
  EXPECT_DOUBLE_EQ(s.counselling_price, 5700.0);
  EXPECT_TRUE(s.is_locked);
  EXPECT_FALSE(s.is_password);
  EXPECT_EQ(s.video_service.port, -2);
  info.pay_type = 1;
  s.FillFromClassroomInfo(info);
  EXPECT_EQ(s.price, 100);
}

TEST_F(ClassroomStateTest, ResetEmptiesEverythingButTheShareAddress) {
  CNetworkManager::GetInstance()->SetUserAndClassroom(7, 501);
  s.classroom_id = 501;
  s.classroom_name = "x";
  s.participants.push_back(std::make_unique<CUserListItem>(1, u"a", 1, 1, false));
  s.black_list.push_back(std::make_unique<CUserListItem>(2, u"b", 0, 0, false));
  s.AddHandup(1);
  s.block_list.push_back(3);
  s.share_address = u"https://share";
  int resets = 0;
  s.AddResetStep([&] { ++resets; });
  s.Reset();
  EXPECT_EQ(s.teacher_id, 0);
  EXPECT_EQ(s.classroom_id, 0);
  EXPECT_TRUE(s.classroom_name.empty());
  EXPECT_TRUE(s.sharebrowse_url.empty());
  EXPECT_TRUE(s.participants.empty());
  EXPECT_TRUE(s.black_list.empty());
  EXPECT_TRUE(s.handup_list.empty());
  EXPECT_TRUE(s.block_list.empty());
  EXPECT_TRUE(s.participants.RoleIndexList(3).empty());
  EXPECT_EQ(s.participants.RoleCount(kRoleStudent), 0u);
  EXPECT_EQ(s.share_address, u"https://share");
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(CNetworkManager::GetInstance()->ClassroomId(), 0);
  s.Reset();  // the steps stay registered
  EXPECT_EQ(resets, 2);
}

}  // namespace
