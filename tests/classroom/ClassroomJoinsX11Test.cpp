// A class of hundreds arriving and leaving in bursts, on a real X server: the
// join and leave notices go through the main window's room-event handlers to
// the shown classroom window, and the X requests they cost are counted. Each
// arrival or leave must cost its own row, not a rebuild of every row, and no
// row may ask the server anything (the work area behind the scroll bars is known until the
// root window says it changed).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <vector>
#include <string>
#include <thread>

#include "app/CIspManage.h"
#include "app/CUserInfo.h"
#include "app/MessageBox.h"
#include "classroom/CClassroomState.h"
#include "classroom/CUsersPanel.h"
#include "classroom/CWndUserList.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "platform/Text.h"
#include "platform/gui/GuiSystem.h"
#include "program/CMainDlg.h"
#include "app/skin/SkinGlobals.h"
#include "protocol/message_catalogue.h"
#include "uiengine/duExports.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindowManager.h"
#include "tests/classroom/TestVisit.h"
#include "tests/support/ProgramSkin.h"
#include "tests/support/TempDir.h"

using namespace lum::room_server;

// RootWorkArea.cpp: null `area` removes the property.
bool SetRootWorkArea(const char* display, const long area[4]);

namespace {

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

unsigned long Requests() { return platform::GuiSystem::Get()->Backend().RequestsSent(); }

// Until the window's first trip to the screen is over (the server's map
// notice answered with what was painted since): no request for 150 ms, or
// two seconds.
void Quiet() {
  int still = 0;
  for (int i = 0; i < 40 && still < 3; ++i) {
    const unsigned long before = Requests();
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Pump();
    still = Requests() == before ? still + 1 : 0;
  }
}

// Join notices of `count` students from `firstId` on, the handler called as
// the message loop calls it, then the loop's pass after the burst (the tab's
// count, the scroll bars, the paint); the X requests all of it cost.
unsigned long Joins(HWND main, int32_t firstId, int count) {
  const unsigned long before = Requests();
  for (int i = 0; i < count; ++i) {
    EnterClassroomNotify n;
    n.user_info.user_id = firstId + i;
    n.user_info.user_name = "学生 " + std::to_string(firstId + i);
    n.user_info.role_type = i == 7 ? 9 : 1;  // one guest among them
    n.user_info.media_status = 2;
    n.user_info.handup_flag = i % 10 == 0;
    auto* m = new lum::MsgEnterRoomNotify;
    m->body = n;
    SendMessageW(main, WM_ROOM_ENTER_NOTIFY, reinterpret_cast<WPARAM>(static_cast<SL_Rpc_MessageBase*>(m)), 0);
  }
  Pump();
  return Requests() - before;
}

// Leave notices of the given participants, then hands raised and lowered and
// feedback given by others, handled as the loop handles them, and the loop's
// pass after the burst; the X requests all of it cost.
unsigned long LeavesAndChanges(HWND main, const std::vector<int32_t>& leaving, const std::vector<int32_t>& hands,
                               const std::vector<int32_t>& lowered, const std::vector<int32_t>& feedback) {
  const unsigned long before = Requests();
  for (int32_t id : leaving) {
    auto* m = new lum::MsgLeaveRoomNotify;
    m->body.from_user_id = id;
    SendMessageW(main, WM_ROOM_LEAVE_NOTIFY, reinterpret_cast<WPARAM>(static_cast<SL_Rpc_MessageBase*>(m)), 0);
  }
  auto common = [&](UINT message, int32_t id) {
    auto* m = new lum::MsgHandupNotify;
    m->body.from_user_id = id;
    SendMessageW(main, message, reinterpret_cast<WPARAM>(static_cast<SL_Rpc_MessageBase*>(m)), 0);
  };
  for (int32_t id : hands) common(WM_ROOM_HANDUP_NOTIFY, id);
  for (int32_t id : lowered) {
    auto* m = new lum::MsgCancelHandupNotify;
    m->body.from_user_id = id;
    SendMessageW(main, WM_ROOM_CANCEL_HANDUP_NOTIFY, reinterpret_cast<WPARAM>(static_cast<SL_Rpc_MessageBase*>(m)), 0);
  }
  for (int32_t id : feedback) {
    auto* m = new lum::MsgRealtimeFeedbackNotify;
    m->body.from_user_id = id;
    m->body.feedback_result = 0;
    SendMessageW(main, WM_ROOM_REALTIME_FEEDBACK_NOTIFY, reinterpret_cast<WPARAM>(static_cast<SL_Rpc_MessageBase*>(m)),
                 0);
  }
  Pump();
  return Requests() - before;
}

// The ids of a panel's rows, top to bottom.
std::vector<std::u16string> RowIds(CWndUserList& panel) {
  std::vector<std::u16string> ids;
  const auto& model = panel.List()->Model();
  for (int r = 0; r < model.RowCount(); ++r) ids.push_back(model.GetItemText(r, kColUserId));
  return ids;
}

// Every cell a refresh fills, row by row.
std::vector<std::u16string> RowCells(CWndUserList& panel) {
  std::vector<std::u16string> cells;
  const auto& model = panel.List()->Model();
  for (int r = 0; r < model.RowCount(); ++r)
    for (int c : {kColUserId, kColName, kColSort1, kColSort2, kColStateTip, kColFeedback})
      cells.push_back(model.GetItemText(r, c) + u"|" +
                      platform::utf8_to_utf16(std::to_string(model.GetItemImage(r, c))));
  return cells;
}

std::string Text(duPlugin* p) { return p && p->text() ? platform::utf16_to_utf8(p->text()) : "(none)"; }

TEST(ClassroomJoinsX11, ABurstOfArrivalsOrLeavesCostsOneRowEachAndNoServerRequestPerRow) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_TRUE(display && *display) << "run under tests/platform_gui/with-xvfb.sh";
  ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::X11));
  TempDir folder("lumora-joins");
  CIspManage::GetInstance()->SetFilePath(folder.str() + "/UserConfig.xml");
  CIspManage::GetInstance()->SetCurIsp(1);
  ASSERT_TRUE(test_support::LoadProgramSkin());
  SetMessageBoxHandler([](const void*, const std::u16string&, const std::u16string&, unsigned) { return kIdOk; });

  auto visit = MakeVisit(501, 1001, kRoleTeacher);
  auto& s = visit->Room();
  s.classroom_id = 501;
  s.teacher_id = 1001;
  s.white_board_ower_id = 1001;
  s.white_board_optype = kBoardFullControl;
  s.participants.push_back(std::make_unique<CUserListItem>(1001, u"王老师", kRoleTeacher, kMediaCamera, false));
  s.participants.push_back(std::make_unique<CUserListItem>(2001, u"李同学", kRoleStudent, kMediaCamera, false));
  {
    CMainDlg main;
    main.BindVisit(std::move(visit));
    ASSERT_NE(main.Create(nullptr), nullptr);
    CDlgClassRoom& room = main.Classroom();
    ASSERT_NE(room.Create(nullptr), nullptr);
    // The microphone's level bar draws itself every 100 ms, with requests
    // of its own; what is counted here is what the rows cost.
    KillTimer(room.m_hWnd, kAudioLevelTimer);
    ShowWindow(room.m_hWnd, SW_SHOW);
    UpdateWindow(room.m_hWnd);
    Quiet();
    CWndUserList& all = *room.Users().UserList(kUserListParticipants);
    CWndUserList& hands = *room.Users().UserList(kUserListHands);
    ASSERT_EQ(all.List()->Model().RowCount(), 2);
    const int updatesBefore = all.List()->ScrollBarUpdates();

    // No server request per row: the first burst may cost a few once (the
    // scroll bar that appears), twice as many arrivals after it none.
    const unsigned long first = Joins(main.m_hWnd, 3000, 100);
    const unsigned long second = Joins(main.m_hWnd, 4000, 200);
    std::printf("X requests: %lu for 100 arrivals, %lu for 200 more\n", first, second);
    EXPECT_LT(first, 100u) << "X requests for 100 arrivals";
    EXPECT_LT(second, 20u) << "X requests for 200 arrivals";
    // One row each, not every row again, and the scroll bars set once per
    // burst, not once per arrival or per row shown.
    EXPECT_LE(all.List()->ScrollBarUpdates() - updatesBefore, 4);

    const auto& model = all.List()->Model();
    ASSERT_EQ(model.RowCount(), 302);
    EXPECT_EQ(Text(room.Plugin(u"dlgclassroom_layout_userlisttab1")), "用户(302)");
    // where a rebuild puts them: the teacher, then the students newest first,
    // the guest last
    EXPECT_EQ(model.GetItemText(0, kColUserId), u"1001");
    EXPECT_EQ(model.GetItemText(1, kColUserId), u"4199");
    EXPECT_EQ(model.GetItemText(1, kColName), u"学生 4199");
    EXPECT_EQ(model.GetItemText(298, kColUserId), u"3000");
    EXPECT_EQ(model.GetItemText(299, kColUserId), u"2001");
    EXPECT_EQ(model.GetItemText(300, kColUserId), u"4007");
    EXPECT_EQ(model.GetItemText(301, kColUserId), u"3007");
    EXPECT_EQ(model.GetItemText(301, kColRoleTip), u"    游客    ");
    EXPECT_EQ(hands.List()->Model().RowCount(), 30);
    // what a rebuild of the panels shows is what the arrivals built
    std::vector<std::u16string> ids;
    for (int r = 0; r < model.RowCount(); ++r) ids.push_back(model.GetItemText(r, kColUserId));
    all.Refresh();
    for (int r = 0; r < model.RowCount(); ++r) ASSERT_EQ(model.GetItemText(r, kColUserId), ids[size_t(r)]) << r;

    // Half the class leaves in a scattered order (the guests and some raised
    // hands among them), one is kicked, hands go up and down and feedback
    // comes: each touches its own rows, and the rows are what a rebuild of
    // the panels shows.
    std::vector<int32_t> leaving;
    for (int i = 0; i < 150; ++i) leaving.push_back(i % 2 ? 3000 + (i * 37) % 100 : 4000 + (i * 53) % 200);
    std::sort(leaving.begin(), leaving.end());
    leaving.erase(std::unique(leaving.begin(), leaving.end()), leaving.end());
    std::rotate(leaving.begin(), leaving.begin() + 41, leaving.end());
    leaving.push_back(4007);  // a guest
    const size_t left = leaving.size();
    const int updatesBeforeLeaves = all.List()->ScrollBarUpdates();
    const unsigned long leaves = LeavesAndChanges(main.m_hWnd, leaving, {}, {}, {});
    // the changes show the teacher a tip each, which costs its own requests
    const unsigned long changes = LeavesAndChanges(main.m_hWnd, {}, {2001, 3001, 4199}, {3010, 4020}, {3002, 4198});
    std::printf("X requests: %lu for %zu leaves, %lu for 7 changes\n", leaves, left, changes);
    EXPECT_LT(leaves, 20u) << "X requests for the leaves";
    EXPECT_LE(all.List()->ScrollBarUpdates() - updatesBeforeLeaves, 4);
    ASSERT_EQ(model.RowCount(), static_cast<int>(302 - left));
    EXPECT_EQ(Text(room.Plugin(u"dlgclassroom_layout_userlisttab1")), "用户(" + std::to_string(302 - left) + ")");
    for (int32_t id : leaving) ASSERT_EQ(s.FindUser(id), nullptr) << id;
    for (CWndUserList* panel : {&all, &hands}) {
      SCOPED_TRACE(panel == &all ? "participants" : "hands");
      const auto kept = RowCells(*panel);
      const auto keptIds = RowIds(*panel);
      panel->Refresh();
      EXPECT_EQ(RowIds(*panel), keptIds);
      EXPECT_EQ(RowCells(*panel), kept);
    }
    EXPECT_EQ(hands.List()->Model().GetItemText(0, kColUserId), u"4199") << "the newest raised hand heads the students";

    // A change of the work area (a panel added to the desktop) reaches the
    // program when the root window tells it.
    const long area[4] = {0, 30, 800, 600};
    ASSERT_TRUE(SetRootWorkArea(display, area));
    RECT work{};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      Pump();
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
      if (work.top == 30) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(work.top, 30);
    EXPECT_EQ(work.bottom, 630);
    SetRootWorkArea(display, nullptr);

    DestroyWindow(room.m_hWnd);
    DestroyWindow(main.m_hWnd);
    Pump();
  }
  SetMessageBoxHandler(nullptr);
  test_support::UnloadProgramSkin();
}

}  // namespace
