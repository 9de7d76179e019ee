// The classroom window and the main window's room-event view on the
// headless display with the product skin: what the window sets up, what its
// controls do, the boxes the main window shows, and the rules without a
// window (control lists, line tools, shared addresses, kicks during entry).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/CIspManage.h"
#include "app/CUserInfo.h"
#include "app/MessageBox.h"
#include "classroom/CClassroomState.h"
#include "classroom/CDocumentsPanel.h"
#include "classroom/CDlgClassRoom.h"
#include "classroom/ClassroomText.h"
#include "classroom/RoomEvents.h"
#include "module/DocumentManager/PageBoardView.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "platform/Sleep.h"
#include "platform/Text.h"
#include "platform/gui/Window.h"
#include "program/CMainDlg.h"
#include "app/skin/SkinGlobals.h"
#include "protocol/message_catalogue.h"
#include "uiengine/duDefs.h"
#include "uiengine/duExports.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindowManager.h"
#include "tests/classroom/TestVisit.h"
#include "tests/support/ProgramSkin.h"
#include "tests/support/TempDir.h"

using namespace lum::room_server;

namespace {

// ---- rules without a window -------------------------------------------------

TEST(ClassroomText, ControlListsSplitAtSemicolonsWithoutTheirSpaces) {
  struct Case {
    std::u16string list;
    std::vector<std::u16string> names;
  };
  const Case cases[] = {
      {u"a;b", {u"a", u"b"}}, {u"  a ; \tb\r\n;c  ", {u"a", u"b", u"c"}}, {u";;a;;", {u"a"}}, {u"", {}}, {u"  ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitControlList(c.list), c.names) << platform::utf16_to_utf8(c.list);
  // the built-in list: the drawing tools 1 and 3 to 13, 15, the transparent
  // check box, the page list and the text font controls; never tools2
  const auto tools = SplitControlList(kBoardToolControls);
  EXPECT_EQ(tools.size(), 17u);
  EXPECT_EQ(std::count(tools.begin(), tools.end(), u"dlgclassroom_button_tools2"), 0);
  EXPECT_EQ(std::count(tools.begin(), tools.end(), u"dlgclassroom_button_tools14"), 0);
  EXPECT_EQ(std::count(tools.begin(), tools.end(), u"dlgclassroom_combobox_tools14"), 1);
}

TEST(ClassroomText, LineTypesChooseTheirTool) {
  struct Case {
    std::u16string type;
    int tool;
  };
  for (const Case& c : {Case{u"直线", 1}, Case{u"水平线", 2}, Case{u"画笔", 0}, Case{u"", 0}, Case{u"直线 ", 0}})
    EXPECT_EQ(LineToolOf(c.type), c.tool) << platform::utf16_to_utf8(c.type);
}

TEST(ClassroomText, OnlyWebPagesAreShared) {
  struct Case {
    std::u16string address;
    bool shared;
  };
  const Case cases[] = {
      {u"http://example.com/", true},
      {u"https://example.com/lesson?id=3", true},
      {u"HTTPS://Example.com", true},
      {u"  http://example.com", true},
      {u"javascript:alert(1)", false},
      {u"file:///etc/passwd", false},
      {u"mirel://QUJD/", false},
      {u"ftp://example.com/", false},
      {u"http://", false},
      {u"http:///etc/passwd", false},
      {u"https://@evil", false},
      {u"http://exa\u0001mple.com", false},
      {u"example.com", false},
      {u"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsSharableWebAddress(c.address), c.shared) << platform::utf16_to_utf8(c.address);
}

TEST(MainWindowTray, MenuOpensAboveLeftOfTheCursorAndStaysOnTheDesktop) {
  const RECT desk{0, 0, 1280, 800};
  struct Case {
    POINT cursor;
    POINT at;
  };
  const Case cases[] = {
      {{640, 780}, {500, 630}},    // plain: 140 left, 150 up
      {{1270, 780}, {1120, 630}},  // at the right edge: 160 left of the edge
      {{100, 780}, {10, 630}},     // too far left: 10 from the left edge
      {{640, 100}, {500, 110}},    // too high: below the cursor
  };
  for (const auto& c : cases) {
    const POINT at = TrayMenuPosition(c.cursor, desk);
    EXPECT_EQ(at.x, c.at.x) << c.cursor.x << "," << c.cursor.y;
    EXPECT_EQ(at.y, c.at.y) << c.cursor.x << "," << c.cursor.y;
  }
}

// A kick that arrives during the entry ends it with the kick's own reason,
// and only when it is aimed at the local user (or everybody).
struct EntryView : IRoomEntryView {
  std::vector<std::u16string> failures;
  bool HasWaitDialog() const override { return true; }
  void EntryStep(const std::u16string&) override {}
  void EntryFailed(const std::u16string& text) override { failures.push_back(text); }
  void EntryRefused(int, const std::u16string& text) override { EntryFailed(text); }
  void EntryPasswordAsked() override {}
  void EntryDone() override {}
  int CameraCount() const override { return 0; }
  void ImageServices(const ServiceAddress&, const ServiceAddress&) override {}
  void RoomDisconnected() override {}
  void RequestFailed(int) override {}
  void Kicked(int) override {}
};

TEST(ClassroomEntryKick, EndsTheEntryWithTheKicksOwnText) {
  const auto visit = MakeVisit(501, 2001, 0);
  const auto* network = CNetworkManager::GetInstance();
  struct Case {
    int32_t to;
    int16_t type;
    bool ends;
  };
  for (const Case& c :
       {Case{2001, 14, true}, Case{2001, 3, true}, Case{2001, 5, true}, Case{0, 6, true}, Case{2002, 7, false}}) {
    EntryView view;
    CRoomEvents events(&view);
    events.Bind(visit);
    auto* m = new lum::MsgKickUserNotify;
    m->body.to_user_id = c.to;
    m->body.kick_type = c.type;
    events.Apply(WM_ROOM_KICK_USER_NOTIFY, reinterpret_cast<WPARAM>(static_cast<SL_Rpc_MessageBase*>(m)));
    if (c.ends) {
      ASSERT_EQ(view.failures.size(), 1u) << c.type;
      EXPECT_EQ(view.failures[0], network->GetKickTypeText(c.type)) << c.type;
      EXPECT_FALSE(view.failures[0].empty());
    } else {
      EXPECT_TRUE(view.failures.empty()) << c.to;
    }
  }
  // the texts differ by type: a locked classroom is not a guest's refusal
  EXPECT_NE(network->GetKickTypeText(3), network->GetKickTypeText(14));
}

// ---- the windows on the headless display --------------------------------------

// The message boxes shown, answered with `answer`.
struct Boxes {
  std::vector<std::u16string> texts;
  int answer = kIdCancel;
};

// A room event whose object says when it is freed.
std::atomic<int> g_freed{0};
struct CountedChat : lum::MsgChatNotify {
  ~CountedChat() override { ++g_freed; }
};

class ClassroomWindow : public test_support::ProgramSkinTest {
 protected:
  void SetUp() override {
    folder_ = dir_.str();
    CIspManage::GetInstance()->SetFilePath(folder_ + "/UserConfig.xml");
    CIspManage::GetInstance()->SetCurIsp(1);
    SetMessageBoxHandler([this](const void*, const std::u16string& text, const std::u16string&, unsigned) {
      boxes_.texts.push_back(text);
      return boxes_.answer;
    });
    visit_ = &main_.BindVisit(MakeVisit(501, 1001, kRoleTeacher));
    auto& s = visit_->Room();
    s.classroom_id = 501;
    s.teacher_id = 1001;
    s.teacher_name = "王老师";
    s.white_board_ower_id = 1001;
    s.white_board_optype = kBoardFullControl;
    s.view_type = 20;
    s.plan_start_time = 2000000000;  // far ahead: no class-time notice
    ASSERT_NE(main_.Create(nullptr), nullptr);
  }
  void TearDown() override {
    if (main_.Classroom().Exists()) DestroyWindow(main_.Classroom().m_hWnd);
    if (main_.m_hWnd) DestroyWindow(main_.m_hWnd);
    SetMessageBoxHandler(nullptr);
    std::filesystem::remove_all(folder_);
  }
  CDlgClassRoom& Room() { return main_.Classroom(); }
  // Runs the loop until the entry has no step up: the steps end by what
  // the loop hands them. False when it still runs after `seconds`.
  bool EntrySettled(double seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (main_.EntryBusy() && std::chrono::steady_clock::now() < end) {
      MSG m;
      if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      } else {
        platform::sleep_ms(2);
      }
    }
    return !main_.EntryBusy();
  }
  duPlugin* Control(const char16_t* name) { return GetSkinPlugin(Room().m_hWnd, name); }
  // Serves what is posted: a box's end is taken up from the loop.
  static void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  bool Disabled(const char16_t* name) {
    duPlugin* p = Control(name);
    return p && p->disable();
  }
  void Click(const char16_t* name) {
    duEventInfo e;
    e.code = 1;
    SendMessageW(Room().m_hWnd, WM_SKIN_NOTIFY, reinterpret_cast<WPARAM>(Control(name)), reinterpret_cast<LPARAM>(&e));
  }
  bool Checked(const char16_t* name) {
    duPlugin* p = Control(name);
    return p && (p->state() & DU_STATE_CHECKED) != 0;
  }

  TempDir dir_{"lumora-classroom"};
  std::string folder_;
  Boxes boxes_;
  CMainDlg main_;
  CRoomSession* visit_ = nullptr;
};

TEST_F(ClassroomWindow, TheBoardHolderGetsEveryToolAndOthersNone) {
  struct Case {
    int32_t holder;
    int32_t optype;
    bool toolsOff;
    bool documentsOff;
  };
  for (const Case& c : {Case{1001, kBoardFullControl, false, false}, Case{1001, kBoardPenOnly, false, true},
                        Case{2001, kBoardFullControl, true, true}}) {
    visit_->Room().white_board_ower_id = c.holder;
    visit_->Room().white_board_optype = c.optype;
    ASSERT_NE(Room().Create(nullptr), nullptr);
    ASSERT_NE(Room().Documents().Board(), nullptr);
    // the page list and the page edit's button go with the documents
    for (const auto& name : SplitControlList(kBoardToolControls)) {
      const bool document = name == u"dlgclassroom_button_tools15" || name == u"dlgclassroom_combobox_tools14";
      EXPECT_EQ(Disabled(name.c_str()), document ? c.documentsOff : c.toolsOff)
          << platform::utf16_to_utf8(name) << " holder " << c.holder << "/" << c.optype;
    }
    EXPECT_EQ(Disabled(u"dlgclassroom_button_tools2"), c.documentsOff) << c.holder << "/" << c.optype;
    EXPECT_EQ(Disabled(u"dlgclassroom_combobox_tools14"), c.documentsOff) << c.holder << "/" << c.optype;
    EXPECT_EQ(Room().Documents().Board()->ViewOnly(), c.holder != 1001);
    // the pen is the tool at start, with width 3
    if (c.holder == 1001) {
      EXPECT_TRUE(Checked(u"dlgclassroom_button_tools9"));
    }
    EXPECT_EQ(Room().Documents().Board()->Tool(), 0);
    EXPECT_EQ(Room().Documents().Board()->PenWidth(), 3);
    DestroyWindow(Room().m_hWnd);
  }
}

TEST_F(ClassroomWindow, ToolButtonsCheckOneAndTheBoardFollows) {
  ASSERT_NE(Room().Create(nullptr), nullptr);
  struct Case {
    const char16_t* button;
    int tool;
  };
  const Case cases[] = {{u"dlgclassroom_button_tools6", 5},  {u"dlgclassroom_button_tools7", 4},
                        {u"dlgclassroom_button_tools8", 3},  {u"dlgclassroom_button_tools10", 6},
                        {u"dlgclassroom_button_tools11", 7}, {u"dlgclassroom_button_tools9", 0}};
  for (const auto& c : cases) {
    Click(c.button);
    EXPECT_EQ(Room().Documents().Board()->Tool(), c.tool) << platform::utf16_to_utf8(c.button);
    for (const auto& other : cases)
      EXPECT_EQ(Checked(other.button), other.button == c.button) << platform::utf16_to_utf8(other.button);
  }
  // the text tool shows its font bar in place of the line bar, and back
  Click(u"dlgclassroom_button_tools7");
  EXPECT_TRUE(Control(u"dlgclassroom_layout_interactivefont")->visible());
  EXPECT_FALSE(Control(u"dlgclassroom_layout_drawline")->visible());
  Click(u"dlgclassroom_button_tools9");
  EXPECT_FALSE(Control(u"dlgclassroom_layout_interactivefont")->visible());
  EXPECT_TRUE(Control(u"dlgclassroom_layout_drawline")->visible());
  // the board changing its tool by itself checks the matching button
  for (const auto& c : cases) {
    SendMessageW(Room().m_hWnd, WM_CLASSROOM_TOOL_CHANGED, 5, c.tool);
    const char16_t* expected = c.tool == 5 ? u"dlgclassroom_button_tools9" : c.button;
    EXPECT_TRUE(Checked(expected)) << c.tool;
  }
}

TEST_F(ClassroomWindow, CloseOnlyThroughTheQuestionAndLeavingResetsTheClassroom) {
  ASSERT_NE(Room().Create(nullptr), nullptr);
  // Alt+F4 and the like leave the window open
  SendMessageW(Room().m_hWnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(Room().Exists());
  // the close button asks; Cancel keeps the classroom
  boxes_.answer = kIdCancel;
  Click(u"sys_button_close");
  Pump();
  ASSERT_EQ(boxes_.texts, (std::vector<std::u16string>{u"您确定要退出教室吗？"}));
  EXPECT_TRUE(Room().Exists());
  EXPECT_EQ(CNetworkManager::GetInstance()->ClassroomId(), 501);
  // OK leaves: the state is empty for the next classroom and the keep-alive
  // stops
  boxes_.answer = kIdOk;
  Click(u"sys_button_close");
  Pump();
  EXPECT_FALSE(Room().Exists());
  EXPECT_EQ(visit_->Room().classroom_id, 0);
  EXPECT_EQ(CNetworkManager::GetInstance()->ClassroomId(), 0);
  EXPECT_EQ(CNetworkManager::GetInstance()->UserId(), 0);
}

TEST_F(ClassroomWindow, ASuccessAnswerShowsNoBoxAndALostConnectionAsksOnce) {
  ASSERT_NE(Room().Create(nullptr), nullptr);
  main_.RequestFailed(200);
  EXPECT_TRUE(boxes_.texts.empty());
  // the connection goes while in class: the window closes and the question
  // comes; Cancel leaves nothing else open
  boxes_.answer = kIdCancel;
  SendMessageW(main_.m_hWnd, WM_ROOM_DISCONNECTED, 0, 0);
  EXPECT_FALSE(Room().Exists());
  EXPECT_EQ(boxes_.texts, (std::vector<std::u16string>{u"网络异常断开，是否重连？"}));
  // with neither the classroom nor the wait open, nothing is asked
  SendMessageW(main_.m_hWnd, WM_ROOM_DISCONNECTED, 0, 0);
  EXPECT_EQ(boxes_.texts.size(), 1u);
}

TEST_F(ClassroomWindow, EachEntryStartsCleanAndAFailedOneLeavesNoTimer) {
  // what a failed earlier entry left behind
  visit_->Room().participants.push_back(std::make_unique<CUserListItem>(2001, u"李同学", kRoleStudent, 2, false));
  CUserInfo me = g_UserInfo;
  me.session_key = "k";  // logged in: no login window
  CLoggedInUser::LogIn(me);
  // the visit has no server: entering it again fails at once
  // an entry the network did not carry is offered again at once: OK tries
  // the same classroom once more, Cancel leaves it
  int asked = 0;
  SetMessageBoxHandler([&](const void*, const std::u16string& text, const std::u16string&, unsigned type) {
    boxes_.texts.push_back(text);
    EXPECT_EQ(type, 1u) << "OK and Cancel";
    return ++asked == 1 ? kIdOk : kIdCancel;
  });
  EXPECT_TRUE(main_.OpenClassroom());
  EXPECT_TRUE(EntrySettled());
  ASSERT_NE(main_.Visit(), visit_) << "each entry is a visit of its own";
  EXPECT_TRUE(main_.Visit()->Room().participants.empty());
  EXPECT_FALSE(Room().Exists());
  EXPECT_EQ(boxes_.texts, (std::vector<std::u16string>(2, u"连接教室服务器失败\r\n是否重试？")));
  // the entry's time-out is gone with the failed wait: it cannot end the
  // next one
  EXPECT_FALSE(KillTimer(main_.m_hWnd, kEnterTimeoutTimer));
}

// An entry the classroom refuses says why and is not offered again: the
// refusal is the service's answer. An entry nothing answered within its
// time says so, and is offered again.
TEST_F(ClassroomWindow, ARefusedEntryIsToldAndAnUnansweredOneOfferedAgain) {
  // a classroom server that takes the connection and never speaks
  const int silent = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(silent, 8), 0);
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&a), &length), 0);
  CUserInfo me = g_UserInfo;
  me.session_key = "k";
  CLoggedInUser::LogIn(me);
  // the visit entered again leads to it
  CUserInfo user;
  user.user_id = 1001;
  visit_ = &main_.BindVisit(std::make_shared<CRoomSession>(RoomEntry{501, {{"127.0.0.1", ntohs(a.sin_port), 1}}}, user,
                                                           NetworkRoomRequests()));
  visit_->SetRole(kRoleTeacher);
  CNetworkManager::GetInstance()->Init();  // the connection is opened for real
  auto answer = [&](UINT message, int16_t code) {
    return [this, message, code] {
      lum::room_server::CommonErrorRes res;
      res.error_code = code;
      auto* m = message == WM_ROOM_ENTER_RES ? static_cast<SL_Rpc_MessageBase*>(new lum::MsgEnterRoomRes)
                                             : static_cast<SL_Rpc_MessageBase*>(new lum::MsgCheckRoomPasswordRes);
      if (message == WM_ROOM_ENTER_RES)
        static_cast<lum::MsgEnterRoomRes*>(m)->body = res;
      else
        static_cast<lum::MsgCheckRoomPasswordRes*>(m)->body = res;
      PostMessageW(main_.m_hWnd, message, reinterpret_cast<WPARAM>(m), 0);
    };
  };
  struct Case {
    const char* what;
    std::function<void()> during;  // posted before the wait shows, handled while it is up
    std::u16string told;
    unsigned type;
  };
  const Case cases[] = {
      {"refused with a code", answer(WM_ROOM_ENTER_RES, 431), u"用户数达到上限", 0},
      {"a wrong password", answer(WM_ROOM_CHECK_PASSWORD_RES, 439), u"密码错误", 0},
      {"no answer in time", [this] { PostMessageW(main_.m_hWnd, WM_TIMER, kEnterTimeoutTimer, 0); },
       std::u16string(kEnterTimeoutText) + u"\r\n是否重试？", 1},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::u16string, unsigned>> shown;
    SetMessageBoxHandler([&](const void*, const std::u16string& text, const std::u16string&, unsigned type) {
      shown.emplace_back(text, type);
      return kIdCancel;
    });
    c.during();
    main_.OpenClassroom();
    EXPECT_TRUE(EntrySettled()) << c.what;
    EXPECT_EQ(shown, (std::vector<std::pair<std::u16string, unsigned>>{{c.told, c.type}})) << c.what;
    EXPECT_FALSE(Room().Exists()) << c.what;
  }
  close(silent);
}

TEST_F(ClassroomWindow, RoomEventsStillQueuedWhenTheProgramClosesAreFreed) {
  ASSERT_NE(Room().Create(nullptr), nullptr);
  // what the session client registers when it starts
  ASSERT_TRUE(platform::RegisterPostedMessageRelease(WM_NET_OBJECT_FIRST, WM_NET_OBJECT_LAST, ReleaseMessageObject));
  g_freed = 0;
  for (int i = 0; i < 3; ++i) {
    auto* chat = new CountedChat;
    chat->body.from_user_id = 1001;
    chat->body.chat_text = "queued";
    if (!platform::PostOwnedMessage(main_.m_hWnd, WM_ROOM_CHAT_NOTIFY,
                                    reinterpret_cast<WPARAM>(static_cast<SL_Rpc_MessageBase*>(chat)), 0)) {
      delete chat;
      FAIL() << "not queued";
    }
  }
  // one is taken and shown, the other two are still queued when the main
  // window goes
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, main_.m_hWnd, WM_ROOM_CHAT_NOTIFY, WM_ROOM_CHAT_NOTIFY, PM_REMOVE));
  DispatchMessageW(&msg);
  EXPECT_EQ(g_freed.load(), 1);
  DestroyWindow(main_.m_hWnd);
  EXPECT_EQ(g_freed.load(), 3);
}

std::string U8(const char16_t* text) { return platform::utf16_to_utf8(text ? text : u""); }

// The visible controls of the toolbar, looking into its visible tool groups.
void CollectToolbarControls(duPlugin* parent, std::vector<duPlugin*>& out) {
  for (duPlugin* p = parent->GetFirstChild(); p; p = p->GetNextSibling()) {
    if (!p->visible()) continue;
    if (p->GetFirstChild())
      CollectToolbarControls(p, out);
    else
      out.push_back(p);
  }
}

// Below 1280 wide the document and page tools wrap to the toolbar's second
// row in every window of a run, not only the first: each entry (a link, a
// reconnection) makes the window anew, maximised on the same small screen.
TEST_F(ClassroomWindow, EveryEntrysWindowWrapsTheToolbarAt1024) {
  for (int entry = 1; entry <= 3; ++entry) {
    SCOPED_TRACE("entry " + std::to_string(entry));
    if (entry > 1) {
      DestroyWindow(Room().m_hWnd);
      visit_ = &main_.BindVisit(MakeVisit(501, 1001, kRoleTeacher));
      visit_->Room().classroom_id = 501;
      visit_->Room().teacher_id = 1001;
      visit_->Room().plan_start_time = 2000000000;
    }
    ASSERT_NE(Room().Create(nullptr), nullptr);
    ShowWindow(Room().m_hWnd, SW_SHOW);
    MoveWindow(Room().m_hWnd, 0, 0, 1024, 768, TRUE);
    UpdateWindow(Room().m_hWnd);
    RECT bar{}, open{}, page{}, tab{};
    Control(u"dlgclassroom_toolbar")->GetRect(&bar);
    Control(u"dlgclassroom_button_tools2")->GetRect(&open);
    Control(u"dlgclassroom_static_pagetext")->GetRect(&page);
    Control(u"dlgclassroom_tabbutton_interactivedoc")->GetRect(&tab);
    EXPECT_GE(bar.bottom - bar.top, 2 * 32) << "one row";
    for (const RECT& r : {open, page}) {
      EXPECT_GE(r.top, bar.top + 32) << "not on the second row";
      EXPECT_LE(r.bottom, bar.bottom) << "below the toolbar";
      EXPECT_LE(r.right, bar.right) << "past the toolbar's end";
      EXPECT_GT(r.right, r.left);
    }
    EXPECT_GE(tab.top, bar.bottom);
    if (const char* dir = std::getenv("LUMORA_SHOT_DIR"))
      platform::SaveSnapshotPng(Room().m_hWnd, std::string(dir) + "/classroom_entry" + std::to_string(entry) + ".png");
  }
}

TEST_F(ClassroomWindow, TheToolbarsControlsNeitherOverlapNorLeaveIt) {
  ASSERT_NE(Room().Create(nullptr), nullptr);
  ShowWindow(Room().m_hWnd, SW_SHOW);
  struct Case {
    int width, height;
  };
  // the smallest screen the window is made for, the size it opens at, wider
  for (const Case& c : {Case{1024, 768}, Case{1280, 800}, Case{1024, 700}, Case{1600, 900}}) {
    MoveWindow(Room().m_hWnd, 0, 0, c.width, c.height, TRUE);
    // the line tools and, in their place, the text tool's font controls
    for (const char16_t* tool : {u"dlgclassroom_button_tools9", u"dlgclassroom_button_tools7"}) {
      Click(tool);
      UpdateWindow(Room().m_hWnd);
      const std::string at = std::to_string(c.width) + "x" + std::to_string(c.height) + " " + U8(tool);
      duPlugin* bar = Control(u"dlgclassroom_toolbar");
      ASSERT_NE(bar, nullptr);
      RECT barRect{}, video{};
      bar->GetRect(&barRect);
      Control(u"dlgclassroom_static_default_popupvideobk")->GetRect(&video);
      EXPECT_LE(barRect.right, video.left) << at;
      std::vector<duPlugin*> controls;
      CollectToolbarControls(bar, controls);
      ASSERT_GT(controls.size(), 20u) << at;
      for (size_t i = 0; i < controls.size(); ++i) {
        RECT a{};
        controls[i]->GetRect(&a);
        const std::string name = U8(controls[i]->name());
        EXPECT_GT(a.right, a.left) << name << " " << at;
        EXPECT_TRUE(a.left >= barRect.left && a.right <= barRect.right && a.top >= barRect.top &&
                    a.bottom <= barRect.bottom)
            << name << " leaves the toolbar at " << at;
        for (size_t j = i + 1; j < controls.size(); ++j) {
          RECT b{}, both{};
          controls[j]->GetRect(&b);
          EXPECT_FALSE(IntersectRect(&both, &a, &b)) << name << " and " << U8(controls[j]->name()) << " at " << at;
        }
      }
      // the board and its tabs start below the toolbar
      RECT tab{};
      Control(u"dlgclassroom_tabbutton_interactivedoc")->GetRect(&tab);
      EXPECT_GE(tab.top, barRect.bottom) << at;
    }
    Click(u"dlgclassroom_button_tools9");
    if (const char* dir = std::getenv("LUMORA_SHOT_DIR"))
      platform::SaveSnapshotPng(Room().m_hWnd, std::string(dir) + "/classroom_" + std::to_string(c.width) + "x" +
                                                   std::to_string(c.height) + ".png");
  }
}

}  // namespace
