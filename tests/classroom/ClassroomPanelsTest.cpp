// The participant panels inside the real classroom window, driven by the
// main window's room-event handlers on the headless screen with the product
// skin: a raised hand reaches the teacher's tabs and rows, and a kick closes
// the kicked student's classroom with its text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/CIspManage.h"
#include "app/CUserInfo.h"
#include "app/MessageBox.h"
#include "classroom/CClassroomState.h"
#include "classroom/CDocumentsPanel.h"
#include "classroom/CUsersPanel.h"
#include "classroom/CStatusPanel.h"
#include "classroom/CWndUserList.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "platform/Text.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gfx/Image.h"
#include "program/CMainDlg.h"
#include "module/DocumentManager/PageBoardView.h"
#include "app/skin/SkinGlobals.h"
#include "protocol/message_catalogue.h"
#include "uiengine/duExports.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"
#include "tests/classroom/TestVisit.h"
#include "tests/support/ProgramSkin.h"
#include "tests/support/TempDir.h"

using namespace lum::room_server;

namespace {

template <class M>
WPARAM Object(const typename M::body_type& body) {
  auto* m = new M;
  m->body = body;
  return reinterpret_cast<WPARAM>(static_cast<SL_Rpc_MessageBase*>(m));
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

std::string Text(duPlugin* p) { return p && p->text() ? platform::utf16_to_utf8(p->text()) : "(none)"; }

// The program's skin on a headless screen, line 1 chosen, and every box
// answered with OK and kept in `boxes`.
class ClassroomPanels : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_support::StartHeadlessWindows(1280, 900));
    CIspManage::GetInstance()->SetFilePath(folder_.str() + "/UserConfig.xml");
    CIspManage::GetInstance()->SetCurIsp(1);
    ASSERT_TRUE(test_support::LoadProgramSkin());
    SetMessageBoxHandler([this](const void*, const std::u16string& text, const std::u16string&, unsigned) {
      boxes.push_back(platform::utf16_to_utf8(text));
      return kIdOk;
    });
  }
  void TearDown() override {
    SetMessageBoxHandler({});
    test_support::UnloadProgramSkin();
  }
  // A visit to classroom 501 as `user`, taught by 1001, who holds the board.
  static std::shared_ptr<CRoomSession> Visit(int32_t user, int32_t role) {
    auto visit = MakeVisit(501, user, role);
    auto& s = visit->Room();
    s.classroom_id = 501;
    s.teacher_id = 1001;
    s.white_board_ower_id = 1001;
    s.white_board_optype = kBoardFullControl;
    return visit;
  }

  std::vector<std::string> boxes;

 private:
  TempDir folder_{"lumora-panels"};
};

TEST_F(ClassroomPanels, HandUpAtTheTeacherAndAKickThatClosesTheStudentsClassroom) {
  auto visit = Visit(1001, kRoleTeacher);
  auto& s = visit->Room();
  s.participants.push_back(std::make_unique<CUserListItem>(1001, u"王老师", kRoleTeacher, kMediaCamera, false));
  s.participants.push_back(std::make_unique<CUserListItem>(2001, u"李同学", kRoleStudent, kMediaCamera, false));
  s.participants.push_back(std::make_unique<CUserListItem>(2002, u"Zhang", kRoleStudent, kMediaNoCamera, false));

  {
    CMainDlg main;
    main.BindVisit(std::move(visit));
    ASSERT_NE(main.Create(nullptr), nullptr);
    CDlgClassRoom& room = main.Classroom();
    ASSERT_NE(room.Create(nullptr), nullptr);
    ShowWindow(room.m_hWnd, SW_SHOW);
    for (int mode = 1; mode <= CUsersPanel::kUserListPanels; ++mode)
      ASSERT_NE(room.Users().UserList(mode), nullptr) << mode;
    CWndUserList& all = *room.Users().UserList(kUserListParticipants);
    EXPECT_TRUE(IsWindowVisible(all.Window()));
    EXPECT_FALSE(IsWindowVisible(room.Users().UserList(kUserListHands)->Window()));
    EXPECT_EQ(all.List()->Model().RowCount(), 3);

    CommonNotify hand;
    hand.from_user_id = 2001;
    PostMessageW(main.m_hWnd, WM_ROOM_HANDUP_NOTIFY, Object<lum::MsgHandupNotify>(hand), 0);
    Pump();
    EXPECT_EQ(Text(room.Plugin(u"dlgclassroom_layout_userlisttab1")), "用户(3)");
    EXPECT_EQ(Text(room.Plugin(u"dlgclassroom_layout_userlisttab2")), "举手(1)");
    const auto& model = all.List()->Model();
    int row = -1;
    for (int r = 0; r < model.RowCount(); ++r)
      if (model.GetItemText(r, kColUserId) == u"2001") row = r;
    ASSERT_GE(row, 0);
    EXPECT_EQ(model.GetItemText(row, kColStateTip), u"   举手中   ");
    EXPECT_EQ(room.Users().UserList(kUserListHands)->List()->Model().RowCount(), 1);
    // the hand-up caption of the class keeps the tab's count; after a class
    // that offers counselling the tab counts requests for it
    room.Status().UpdateHandsCaption();
    EXPECT_EQ(Text(room.Plugin(u"dlgclassroom_layout_userlisttab2")), "举手(1)");
    s.classroom_status = kStatusCounselling;
    room.Status().UpdateCounsellingState();
    EXPECT_EQ(Text(room.Plugin(u"dlgclassroom_layout_userlisttab2")), "辅导(1)");
    EXPECT_EQ(Text(room.Plugin(u"dlgclassroom_button_talktools_hands")), "辅导");
    s.classroom_status = 1;
    room.Status().UpdateHandsCaption();
    EXPECT_EQ(Text(room.Plugin(u"dlgclassroom_layout_userlisttab2")), "举手(1)");
    Pump();

    // The hand-up tab shows its own panel in the same place.
    room.OnSkinNotify(room.Plugin(u"dlgclassroom_layout_userlisttab2"), 1, 0, 0);
    EXPECT_TRUE(IsWindowVisible(room.Users().UserList(kUserListHands)->Window()));
    EXPECT_FALSE(IsWindowVisible(all.Window()));
    EXPECT_FALSE(room.Users().ShowUserListOfTab(room.Plugin(u"sys_button_max")));
    room.OnSkinNotify(room.Plugin(u"dlgclassroom_layout_userlisttab1"), 1, 0, 0);
    EXPECT_TRUE(IsWindowVisible(all.Window()));
    UpdateWindow(room.m_hWnd);
    if (const char* dir = std::getenv("LUMORA_SHOT_DIR"))
      platform::SaveSnapshotPng(room.m_hWnd, std::string(dir) + "/classroom_panels.png");

    // The side of the one put out: "赶出教室" arrives as a kick of type 7.
    KickUserReq kick;
    kick.from_user_id = 3001;
    kick.to_user_id = 1001;
    kick.kick_type = 7;
    PostMessageW(main.m_hWnd, WM_ROOM_KICK_USER_NOTIFY, Object<lum::MsgKickUserNotify>(kick), 0);
    Pump();
    EXPECT_FALSE(room.Exists()) << "the classroom window closed";
    EXPECT_EQ(boxes, std::vector<std::string>{"被请出教室"});
    DestroyWindow(main.m_hWnd);
    Pump();
  }
}

// Entering: the classroom window is set up hidden and painted whole once,
// by the message loop after it shows, whatever its controls did while they
// were set up; the blank whiteboard has no page pictures until a page or a
// drawing needs them.
TEST_F(ClassroomPanels, TheClassroomWindowIsPaintedOnceWhenItShows) {
  // a student: the set-up disables the teacher's buttons
  auto visit = Visit(2001, kRoleStudent);
  auto& s = visit->Room();
  for (int i = 0; i < 100; ++i)
    s.participants.push_back(std::make_unique<CUserListItem>(
        i == 0 ? 1001 : 2000 + i, u"学生", i == 0 ? kRoleTeacher : kRoleStudent, kMediaCamera, i % 9 == 0));
  {
    CMainDlg main;
    main.BindVisit(std::move(visit));
    ASSERT_NE(main.Create(nullptr), nullptr);
    Pump();
    ASSERT_TRUE(main.CreateClassroomWindow());
    CDlgClassRoom& room = main.Classroom();
    ASSERT_NE(g_pSkinManager->duGetWindow(room.m_hWnd), nullptr);
    EXPECT_TRUE(IsWindowVisible(room.m_hWnd));
    EXPECT_EQ(g_pSkinManager->duGetWindow(room.m_hWnd)->FramePaints(), 0) << "drawn while it was set up";
    Pump();
    EXPECT_EQ(g_pSkinManager->duGetWindow(room.m_hWnd)->FramePaints(), 1) << "one whole paint when it shows";
    EXPECT_EQ(room.Users().UserList(kUserListParticipants)->List()->Model().RowCount(), 100);
    ASSERT_NE(room.Documents().Board(), nullptr);
    EXPECT_FALSE(room.Documents().Board()->HasBitmaps()) << "a blank board needs no page pictures";
    room.Documents().Board()->DrawLine(0, RGB(255, 0, 0), 3, 10, 10, 60, 10, 1, 0);
    EXPECT_TRUE(room.Documents().Board()->HasBitmaps()) << "a drawing makes them";
    EXPECT_EQ(GetPixel(room.Documents().Board()->BoardDC(), 30, 10), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(room.Documents().Board()->BoardDC(), 30, 40), RGB(255, 255, 255));
    DestroyWindow(room.m_hWnd);
    DestroyWindow(main.m_hWnd);
    Pump();
  }
}

// Entering again while a student's hand is up: the participant list comes
// with the hand raised, and the hand-up tab counts it and lists its row from
// the start, not from the next hand raised.
TEST_F(ClassroomPanels, AHandRaisedBeforeTheWindowIsCountedOnItsTab) {
  auto visit = Visit(1001, kRoleTeacher);
  auto& s = visit->Room();
  s.participants.push_back(std::make_unique<CUserListItem>(1001, u"王老师", kRoleTeacher, kMediaCamera, false));
  s.participants.push_back(std::make_unique<CUserListItem>(2001, u"李同学", kRoleStudent, kMediaCamera, true));
  s.participants.push_back(std::make_unique<CUserListItem>(2002, u"Zhang", kRoleStudent, kMediaCamera, false));
  {
    CMainDlg main;
    main.BindVisit(std::move(visit));
    ASSERT_NE(main.Create(nullptr), nullptr);
    Pump();
    ASSERT_TRUE(main.CreateClassroomWindow());
    CDlgClassRoom& room = main.Classroom();
    Pump();
    EXPECT_EQ(Text(room.Plugin(u"dlgclassroom_layout_userlisttab1")), "用户(3)");
    EXPECT_EQ(Text(room.Plugin(u"dlgclassroom_layout_userlisttab2")), "举手(1)");
    const auto& hands = room.Users().UserList(kUserListHands)->List()->Model();
    ASSERT_EQ(hands.RowCount(), 1);
    EXPECT_EQ(hands.GetItemText(0, kColUserId), u"2001");

    // the next hand joins it rather than being counted alone
    CommonNotify hand;
    hand.from_user_id = 2002;
    PostMessageW(main.m_hWnd, WM_ROOM_HANDUP_NOTIFY, Object<lum::MsgHandupNotify>(hand), 0);
    Pump();
    EXPECT_EQ(Text(room.Plugin(u"dlgclassroom_layout_userlisttab2")), "举手(2)");
    DestroyWindow(room.m_hWnd);
    DestroyWindow(main.m_hWnd);
    Pump();
  }
}

}  // namespace
