// A class of hundreds arriving in a burst, on a real X server: the join
// notices go through the main window's room-event handlers to the shown
// classroom window, and the X requests they cost are counted. Each arrival
// must cost its own row, not a rebuild of every row, and no row may ask the
// server anything (the work area behind the scroll bars is known until the
// root window says it changed).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/CIspManage.h"
#include "app/CUserInfo.h"
#include "app/MessageBox.h"
#include "classroom/CClassroomState.h"
#include "classroom/CWndUserList.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "platform/Text.h"
#include "platform/gui/GuiSystem.h"
#include "program/CMainDlg.h"
#include "program/Program.h"
#include "protocol/message_catalogue.h"
#include "uiengine/duExports.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindowManager.h"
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
    auto* m = new SL_Rpc_Message<EnterClassroomNotify, 202>;
    m->body = n;
    SendMessageW(main, WM_ROOM_ENTER_NOTIFY, reinterpret_cast<WPARAM>(static_cast<SL_Rpc_MessageBase*>(m)), 0);
  }
  Pump();
  return Requests() - before;
}

std::string Text(duPlugin* p) { return p && p->text() ? platform::utf16_to_utf8(p->text()) : "(none)"; }

TEST(ClassroomJoinsX11, ABurstOfArrivalsCostsOneRowEachAndNoServerRequestPerRow) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_TRUE(display && *display) << "run under tests/platform_gui/with-xvfb.sh";
  ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::X11));
  TempDir folder("lumora-joins");
  CIspManage::GetInstance()->SetFilePath(folder.str() + "/UserConfig.xml");
  CIspManage::GetInstance()->SetCurIsp(1);
  ASSERT_TRUE(test_support::LoadProgramSkin());
  SetMessageBoxHandler([](const void*, const std::u16string&, const std::u16string&, unsigned) { return kIdOk; });

  auto& s = g_ClassroomState;
  s.Reset();
  s.classroom_id = 501;
  s.teacher_id = 1001;
  s.white_board_ower_id = 1001;
  s.white_board_optype = kBoardFullControl;
  g_UserInfo = CUserInfo();
  g_UserInfo.user_id = 1001;
  g_UserInfo.room_role = kRoleTeacher;
  g_UserInfo.room_to_enter = 501;
  s.participants.push_back(std::make_unique<CUserListItem>(1001, u"王老师", kRoleTeacher, kMediaCamera, false));
  s.participants.push_back(std::make_unique<CUserListItem>(2001, u"李同学", kRoleStudent, kMediaCamera, false));
  s.RebuildRoleIndexLists();
  {
    CMainDlg main;
    ASSERT_NE(main.Create(nullptr), nullptr);
    CDlgClassRoom& room = main.Classroom();
    ASSERT_NE(room.Create(nullptr), nullptr);
    ShowWindow(room.m_hWnd, SW_SHOW);
    UpdateWindow(room.m_hWnd);
    Pump();
    CWndUserList& all = *room.UserList(kUserListParticipants);
    CWndUserList& hands = *room.UserList(kUserListHands);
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
