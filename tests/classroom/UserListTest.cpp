// The participant panels on the headless screen: what each row shows of the
// classroom state, which menu items a role may use on another, what the
// commands send, and what a right click and a double click do.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/CUserInfo.h"
#include "app/MessageBox.h"
#include "classroom/CClassroomState.h"
#include "classroom/CWndUserList.h"
#include "classroom/ClassroomMessages.h"
#include "classroom/ChatTarget.h"
#include "platform/Text.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gfx/Image.h"
#include "platform/msg/MessageClock.h"
#include "tests/support/Windows.h"
#include "tests/classroom/RecordedRequests.h"
#include "tests/classroom/TestVisit.h"

namespace {

// Each WM_CLASSROOM_USER_ACTION the host window receives, with its wParam; the double-click test
// expects the clicked user's id there. SetUp and each double-click case clear it.
std::vector<std::pair<UINT, WPARAM>> g_posted;
// Steps for an open menu, taken from the front one per idle turn of the menu loop; a step that
// must see the menu has to be queued before the click that opens it.
std::deque<std::function<void()>> g_script;
// The panel's own window procedure, saved when ScriptProc is put in its place and restored from
// here; ScriptProc passes every message it does not consume to it, so it must be set before the
// panel gets any message.
WNDPROC g_panelProc = nullptr;

// Window procedure of the host class: it records user actions and then handles every message the
// default way.
LRESULT HostProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CLASSROOM_USER_ACTION) g_posted.emplace_back(m, w);
  return DefWindowProcW(hwnd, m, w, l);
}

// Runs the scripted steps while a menu of the panel is open.
LRESULT ScriptProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  // The menu loop sends WM_ENTERIDLE with MSGF_MENU to the owner when its queue is empty. One step
  // runs per idle turn; posting WM_NULL afterwards gives the loop a message, so it turns idle
  // again and the next step runs. With no steps left the menu is ended, and the loop returns to
  // the test.
  if (m == WM_ENTERIDLE && w == MSGF_MENU) {
    if (g_script.empty()) {
      EndMenu();
    } else {
      auto step = std::move(g_script.front());
      g_script.pop_front();
      step();
      PostMessageW(hwnd, WM_NULL, 0, 0);
    }
    // Consumed here: while scripted, the panel's procedure never sees the menu's idle messages.
    return 0;
  }
  return CallWindowProcW(g_panelProc, hwnd, m, w, l);
}

// Dispatches what is queued and returns once the queue is empty, without waiting for more. A modal
// menu opened by a dispatched message runs its own loop inside this call.
void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// A press and its release, so the menu loop sees a whole keystroke.
void Key(UINT vk) {
  platform::InjectKey(vk, true);
  platform::InjectKey(vk, false);
}

// One participant as Add puts it in the room. media is 1 for no camera, 2 for a camera, 3 for
// speaking, as the state cell table shows; feedback is -1 for none, 0 for not understood, 1 for
// understood, as the feedback column shows.
struct Person {
  int32_t id;
  int role;
  int media;
  bool hand;
  int feedback;
  const char16_t* name;
};

// Each test has a host popup window, panels inside it, and a visit whose requests land in sent_;
// As switches the user without losing the room.
class UserListTest : public ::testing::Test {
 protected:
  // The headless display and the host class are made once for the suite; registering the same
  // class name again in each test would fail.
  static void SetUpTestSuite() {
    ASSERT_TRUE(test_support::StartHeadlessWindows(800, 600));
    WNDCLASSEXW wc{};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = u"UserListHost";
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  void SetUp() override {
    // Manual clock from 100000: double clicks depend on message times, and the tests move the
    // clock on by hand to keep clicks apart.
    platform::MessageClock::UseManual(100000);
    g_posted.clear();
    g_script.clear();
    // Without this reset, As would take over the previous test's room instead of starting a new
    // visit.
    visit_.reset();
    As(1001, kRoleTeacher);
    Room().classroom_id = 501;
    Room().teacher_id = 1001;
    // Every message box is recorded as "text | caption" and answered with OK at once, so none
    // blocks the test.
    SetMessageBoxHandler([this](const void*, const std::u16string& text, const std::u16string& caption, unsigned) {
      boxes_.push_back(platform::utf16_to_utf8(text) + " | " + platform::utf16_to_utf8(caption));
      return kIdOk;
    });
    // 420 by 300 at (40, 40); Panel places its panels at (10, 10) to (410, 290) inside it.
    host_ = CreateWindowExW(0, u"UserListHost", u"host", WS_POPUP | WS_VISIBLE, 40, 40, 420, 300, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_TRUE(host_);
  }
  void TearDown() override {
    panels_.clear();
    DestroyWindow(host_);
    // Handles what the destruction queued before the real clock and the default box handling come
    // back.
    Pump();
    SetMessageBoxHandler({});
    platform::MessageClock::UseReal();
  }

  // The room from now on as `user` (with `role`) sees it.
  void As(int32_t user, int32_t role) {
    // The first call starts a visit in classroom 501 recording into sent_. Later calls move the
    // current room state into a visit for the new user, so participants and lists added before
    // stay; the old visit's room is then moved from, which is why every panel is pointed at the
    // new visit.
    visit_ = visit_ ? SeenBy(*visit_, user, role) : MakeVisit(501, user, role, sent_);
    for (auto& p : panels_) p->SetSession(visit_);
  }
  // Always the current visit's state; a reference taken before a later As refers to a room that
  // has been moved from.
  CClassroomState& Room() { return visit_->Room(); }

  // Panels live in panels_ behind unique_ptr, so the returned reference stays valid as more are
  // added; TearDown destroys them.
  CWndUserList& Panel(int mode) {
    panels_.push_back(std::make_unique<CWndUserList>(mode));
    CWndUserList& p = *panels_.back();
    p.SetSession(visit_);
    p.SetImageFile(test_support::ProductSkinFile("ClassRoom/userlist_state.bmp"));
    EXPECT_TRUE(p.Create(host_, RECT{10, 10, 410, 290}));
    return p;
  }

  // A raised hand is also entered in the room's hand-up list, keeping that list and the item's
  // flag in step.
  void Add(const Person& p) {
    auto e = std::make_unique<CUserListItem>(p.id, p.name, p.role, p.media, p.hand);
    e->feedback = p.feedback;
    if (p.hand) Room().AddHandup(p.id);
    Room().participants.push_back(std::move(e));
  }

  // One column's text for each row, in the model's current row order.
  static std::vector<std::u16string> Column(CWndUserList& p, int column) {
    std::vector<std::u16string> out;
    for (int r = 0; r < p.List()->Model().RowCount(); ++r) out.push_back(p.List()->Model().GetItemText(r, column));
    return out;
  }
  // Finds a row by the user id column's text; -1 when no row has it.
  static int RowOf(CWndUserList& p, int32_t id) {
    for (int r = 0; r < p.List()->Model().RowCount(); ++r)
      if (p.List()->Model().GetItemText(r, kColUserId) == platform::utf8_to_utf16(std::to_string(id))) return r;
    return -1;
  }
  // Screen point in the middle of a row's name cell.
  static POINT RowPoint(CWndUserList& p, int row) {
    RECT cell;
    // GetItemRect takes the name column's displayed position, which FindColumnPosition gives from
    // its id.
    p.List()->GetItemRect(row, p.List()->Model().FindColumnPosition(kColName), &cell);
    POINT pt{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
    ClientToScreen(p.List()->Window(), &pt);
    return pt;
  }
  // The items of a menu as "text+" (enabled) or "text-" (greyed).
  static std::string Items(HMENU menu) {
    std::string out;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      // At most 63 characters are copied, leaving room for the terminating zero in the 64.
      char16_t text[64] = {};
      GetMenuStringW(menu, static_cast<UINT>(i), text, 63, MF_BYPOSITION);
      const bool grey = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED;
      out += (out.empty() ? "" : " ") + platform::utf16_to_utf8(text) + (grey ? "-" : "+");
    }
    return out;
  }

  HWND host_ = nullptr;
  RecordedRequests sent_;
  std::shared_ptr<CRoomSession> visit_;
  std::vector<std::string> boxes_;
  std::vector<std::unique_ptr<CWndUserList>> panels_;
};

// Each case is one combination for UserStateOf. In mode 1 a raised hand (key 6) replaces the
// camera state (7), holding the board with optype 2 or 3 replaces that (5, 4), and speaking
// replaces all of them (3), with images 13 and 14 and keys 2 and 1 when the speaker also holds the
// board. Optype 1 leaves the camera state. In these mode 2 cases the text is empty and the key
// "1".
TEST(UserStateCell, LaterRulesOverrideEarlierOnes) {
  struct Case {
    int mode;
    bool hand;
    int media;
    bool holds;
    int optype;
    int image;
    const char16_t* text;
    const char16_t* key;
  };
  const Case cases[] = {
      {1, false, 1, false, 0, 10, u"没有摄像头", u"8"},
      {1, false, 2, false, 0, 4, u"  有摄像头  ", u"7"},
      {1, true, 2, false, 0, 5, u"   举手中   ", u"6"},
      {1, true, 1, false, 0, 5, u"   举手中   ", u"6"},
      {1, false, 2, true, 2, 7, u"正在操作画笔", u"5"},
      {1, true, 2, true, 3, 8, u"正在操作文档", u"4"},
      {1, false, 2, true, 1, 4, u"  有摄像头  ", u"7"},  // held back by the teacher: no board state
      {1, false, 3, false, 0, 6, u"  正在发言  ", u"3"},
      {1, true, 3, false, 0, 6, u"  正在发言  ", u"3"},  // speaking wins over a raised hand
      {1, false, 3, true, 2, 13, u"  正在发言  ", u"2"},
      {1, false, 3, true, 3, 14, u"  正在发言  ", u"1"},
      {2, true, 2, false, 0, 5, u"", u"1"},
      {2, true, 2, true, 2, 7, u"", u"1"},
      {2, true, 3, true, 3, 14, u"", u"1"},
      {2, true, 3, false, 0, 6, u"", u"1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " hand " << c.hand << " media " << c.media << " holds "
                                    << c.holds << " optype " << c.optype);
    const UserStateCell s = UserStateOf(c.mode, c.hand, c.media, c.holds, c.optype);
    EXPECT_EQ(s.image, c.image);
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.key, c.key);
  }
}

// 1001 speaks and holds the board with full control, so its state key is "1", as in the table
// above. Sort1 groups by role and Popedom shows the role value. Sort2 is the state key: 3001, 2002
// and 9001 have no camera ("8"), 3002 has a camera ("7"), and 2001 a raised hand ("6").
TEST_F(UserListTest, RowsComeInRoleOrderWithTheirCellsAndTheTabCountsThem) {
  Room().white_board_ower_id = 1001;
  Room().white_board_optype = kBoardFullControl;
  const Person people[] = {
      {2001, kRoleStudent, 2, true, 1, u"李同学"},  {1001, kRoleTeacher, 3, false, -1, u"王老师"},
      {9001, kRoleGuest, 1, false, 0, u"游客9001"}, {3001, kRolePlatformAdmin, 1, false, -1, u"平台"},
      {2002, kRoleStudent, 1, false, -1, u"Zhang"}, {3002, kRoleClassroomAdmin, 2, false, -1, u"教室"},
  };
  for (const Person& p : people) Add(p);
  CWndUserList& all = Panel(kUserListParticipants);
  CWndUserList& hands = Panel(kUserListHands);
  all.Refresh();
  hands.Refresh();
  // Teacher, platform and classroom administrators, students newest first, guests.
  EXPECT_EQ(Column(all, kColUserId),
            (std::vector<std::u16string>{u"1001", u"3001", u"3002", u"2002", u"2001", u"9001"}));
  // 2002 is added after 2001 and listed before it, as students come newest first.
  EXPECT_EQ(Column(all, kColSort1), (std::vector<std::u16string>{u"1", u"2", u"3", u"4", u"4", u"5"}));
  EXPECT_EQ(Column(all, kColPopedom), (std::vector<std::u16string>{u"2", u"3", u"5", u"1", u"1", u"9"}));
  EXPECT_EQ(Column(all, kColSort2), (std::vector<std::u16string>{u"1", u"8", u"7", u"8", u"6", u"8"}));
  EXPECT_EQ(Column(all, kColStateTip)[0], u"  正在发言  ");
  EXPECT_EQ(Column(all, kColRoleTip)[5], u"    游客    ");
  // 2001's feedback 1 shows as understood and 9001's 0 as not understood; -1 leaves the cell
  // empty.
  EXPECT_EQ(Column(all, kColFeedback), (std::vector<std::u16string>{u"", u"", u"", u"", u"听懂了", u"没听懂"}));
  const auto& m = all.List()->Model();
  EXPECT_EQ(m.GetItemImage(0, kColRole), kImgTeacher);
  EXPECT_EQ(m.GetItemImage(0, kColState), kImgSpeakingControl);
  EXPECT_EQ(m.GetItemImage(1, kColRole), kImgPlatformAdmin);
  EXPECT_EQ(m.GetItemImage(5, kColRole), kImgStudent);
  EXPECT_EQ(m.GetItemImage(4, kColFeedback), kImgUnderstood);
  EXPECT_EQ(m.GetItemImage(5, kColFeedback), kImgNotUnderstood);
  EXPECT_EQ(m.GetItemImage(0, kColFeedback), kImgNone);
  EXPECT_EQ(all.HostCaption(), u"用户(6)");
  // Only 2001 raised a hand, and the hand-up panel's state text is empty, as in mode 2 of the
  // table.
  EXPECT_EQ(Column(hands, kColUserId), (std::vector<std::u16string>{u"2001"}));
  EXPECT_EQ(hands.HostCaption(), u"举手(1)");
  EXPECT_EQ(Column(hands, kColStateTip), (std::vector<std::u16string>{u""}));

  // The "状态" header sorts by the state keys: speaking first, no camera last.
  ASSERT_TRUE(all.List()->SortByColumn(all.List()->Model().FindColumnPosition(kColState)));
  // Ascending keys 1, 6, 7, 8, 8, 8 give 1001, 2001, 3002, then the three without a camera.
  const auto ids = Column(all, kColUserId);
  EXPECT_EQ(ids.front(), u"1001");
  EXPECT_EQ(ids[1], u"2001");
  EXPECT_EQ(ids[2], u"3002");
}

// The black and forbid-chat panels read the room's own lists, not its participants; the schedule
// panel has four columns and no rows here.
TEST_F(UserListTest, BlackAndForbidChatPanelsListTheirEntries) {
  Room().black_list.push_back(std::make_unique<CUserListItem>(2003, u"赵同学", 0, 0, false));
  Room().forbid_chat_list.push_back(std::make_unique<CUserListItem>(2004, u"Chen", 0, 0, false));
  Room().forbid_chat_list.push_back(std::make_unique<CUserListItem>(2002, u"Zhang", 0, 0, false));
  CWndUserList& black = Panel(kUserListBlack);
  CWndUserList& forbid = Panel(kUserListForbidChat);
  CWndUserList& schedule = Panel(kUserListSchedule);
  black.RefreshByMode();
  forbid.RefreshByMode();
  schedule.RefreshByMode();
  EXPECT_EQ(Column(black, kColSpecialName), (std::vector<std::u16string>{u"赵同学"}));
  EXPECT_EQ(Column(forbid, kColUserId), (std::vector<std::u16string>{u"2004", u"2002"}));
  EXPECT_EQ(schedule.List()->Model().ColumnCount(), 4);
  EXPECT_EQ(schedule.List()->Model().RowCount(), 0);
  // The list fills the panel as it is resized.
  MoveWindow(black.Window(), 0, 0, 300, 180, TRUE);
  RECT r;
  // The list's client area matches the panel's new 300 by 180.
  GetClientRect(black.List()->Window(), &r);
  EXPECT_EQ(r.right - r.left, 300);
  EXPECT_EQ(r.bottom - r.top, 180);
  // A panel refreshes only the list of its own mode.
  black.RefreshForbidChatList();
  EXPECT_EQ(Column(black, kColSpecialName), (std::vector<std::u16string>{u"赵同学"}));
}

// Three participants are in the room; 2002 is only in block_list, which turns the block item into
// its undo. A guest target (role 9) or a locked room leaves only the block item enabled, and a
// teacher's own row has no block item and only 授权控制 enabled.
TEST_F(UserListTest, MenuItemsAndWhatEachRoleMayUse) {
  Add({1001, kRoleTeacher, 2, false, -1, u"王老师"});
  Add({2001, kRoleStudent, 2, false, -1, u"李同学"});
  Add({9001, kRoleGuest, 2, false, -1, u"游客"});
  Room().block_list = {2002};
  struct Case {
    int mode;
    int32_t me;
    int myRole;
    int32_t target;
    int targetRole;
    bool locked;
    const char* items;
  };
  const Case cases[] = {
      {1, 1001, 2, 2001, 1, false,
       "递麦+ 收麦+ 授权画笔+ 授权控制+ 收回授权+ 屏蔽此人+ 禁言10分钟+ 赶出教室+ 加入教室黑名单+"},
      {1, 1001, 2, 1001, 2, false, "递麦- 收麦- 授权画笔- 授权控制+ 收回授权- 禁言10分钟- 赶出教室- 加入教室黑名单-"},
      {1, 1001, 2, 2002, 1, false,
       "递麦+ 收麦+ 授权画笔+ 授权控制+ 收回授权+ 解除屏蔽+ 禁言10分钟+ 赶出教室+ 加入教室黑名单+"},
      {1, 1001, 2, 9001, 9, false,
       "递麦- 收麦- 授权画笔- 授权控制- 收回授权- 屏蔽此人+ 禁言10分钟- 赶出教室- 加入教室黑名单-"},
      {1, 1001, 2, 2001, 1, true,
       "递麦- 收麦- 授权画笔- 授权控制- 收回授权- 屏蔽此人+ 禁言10分钟- 赶出教室- 加入教室黑名单-"},
      {1, 3001, 3, 2001, 1, false,
       "递麦- 收麦+ 授权画笔- 授权控制- 收回授权+ 屏蔽此人+ 禁言10分钟- 赶出教室+ 加入教室黑名单-"},
      {1, 3002, 5, 1001, 2, false,
       "递麦- 收麦+ 授权画笔- 授权控制- 收回授权- 屏蔽此人+ 禁言10分钟- 赶出教室- 加入教室黑名单- 老师违规,锁定教室+"},
      {1, 3001, 3, 1001, 2, true,
       "递麦- 收麦- 授权画笔- 授权控制- 收回授权- 屏蔽此人+ 禁言10分钟- 赶出教室- 加入教室黑名单- 违规解除,解锁教室+"},
      {1, 2001, 1, 2002, 1, false,
       "递麦- 收麦- 授权画笔- 授权控制- 收回授权- 解除屏蔽+ 禁言10分钟- 赶出教室- 加入教室黑名单-"},
      {2, 1001, 2, 0, 1, false, "重置举手列表+"},
      {2, 1001, 2, 0, 1, true, "重置举手列表-"},
      {2, 1001, 2, 2001, 1, false,
       "递麦+ 收麦+ 授权画笔+ 授权控制+ 收回授权+ 屏蔽此人+ 禁言10分钟+ 赶出教室+ 加入教室黑名单+ 重置举手列表+"},
      {3, 1001, 2, 2001, 1, false, "从黑名单中删除+"},
      {3, 3001, 3, 2001, 1, false, "从黑名单中删除-"},
      {4, 1001, 2, 2001, 1, false, "解除禁言+"},
      {5, 1001, 2, 2001, 1, false, ""},
  };
  // Indexed by mode, 1 to 5; index 0 stays null.
  CWndUserList* panels[6] = {};
  for (int mode = 1; mode <= 5; ++mode) panels[mode] = &Panel(mode);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " role " << c.myRole << " on " << c.target << " locked "
                                    << c.locked);
    // Each case changes the user, and As moves the room along, so the participants and block_list
    // hold for every case.
    As(c.me, c.myRole);
    Room().is_locked = c.locked;
    CWndUserList& p = *panels[c.mode];
    // The target is set on the panel as well as passed to BuildMenu, since UpdateMenuStates takes
    // no target.
    p.SetTarget(c.target, c.targetRole);
    HMENU menu = p.BuildMenu(c.target, c.targetRole);
    p.UpdateMenuStates(menu);
    EXPECT_EQ(Items(menu), c.items);
    DestroyMenu(menu);
  }
}

// run clears the recorded calls, targets the user as a student, runs the command and returns the
// names of the requests sent.
TEST_F(UserListTest, CommandsSendTheirRequests) {
  Add({1001, kRoleTeacher, 2, false, -1, u"王老师"});
  Add({2001, kRoleStudent, 2, true, -1, u"李同学"});
  Add({2002, kRoleStudent, 1, true, -1, u"Zhang"});    // no camera, hand raised
  Add({2003, kRoleStudent, 3, false, -1, u"赵同学"});  // speaking
  CWndUserList& p = Panel(kUserListParticipants);
  auto& s = Room();
  auto run = [&](int32_t target, UINT command) {
    sent_.calls.clear();
    p.SetTarget(target, kRoleStudent);
    p.RunCommand(command);
    return sent_.Names();
  };
  using Lines = std::vector<std::string>;

  // A student without a camera cannot take the microphone, and the student
  // who speaks keeps it (also with a raised hand on the no-camera row).
  EXPECT_EQ(run(2002, kCmdGiveMicrophone), Lines{});
  // The refusal for the student without a camera is the only box so far.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "用户没有视频设备，无法递麦。 | Lumora");
  EXPECT_EQ(s.FindUser(2003)->media_state, kMediaSpeaking);
  EXPECT_EQ(s.tutoring_partner_id, 0);
  // The speaker is asked to stop; the forced request waits for the stop.
  EXPECT_EQ(run(2001, kCmdGiveMicrophone), Lines{"SendMediaReq"});
  // The student chosen to speak is remembered while the speaker is asked to stop.
  EXPECT_EQ(s.tutoring_partner_id, 2001);
  EXPECT_EQ(run(2003, kCmdGiveMicrophone), Lines{}) << "the speaker already has it";
  // Nobody speaking: the request goes at once and the hands are cleared.
  s.FindUser(2003)->media_state = kMediaCamera;
  // With nobody speaking, the hand-up list is cleared both in the room and by request.
  EXPECT_EQ(run(2001, kCmdGiveMicrophone), (Lines{"SendForceMediaReq", "SendClearHandupListReq"}));
  EXPECT_TRUE(s.handup_list.empty());
  // Taking it back stops the speaker and forgets who was to speak.
  s.FindUser(2001)->media_state = kMediaSpeaking;
  s.speaking_student_id = 2001;
  // 2002 is not the speaker, yet the request goes out and both remembered ids are cleared.
  EXPECT_EQ(run(2002, kCmdTakeMicrophone), Lines{"SendMediaReq"});
  EXPECT_EQ(s.tutoring_partner_id, 0);
  EXPECT_EQ(s.speaking_student_id, 0);

  struct Case {
    UINT command;
    Lines sent;
  };
  // Each request as it is sent: classroom, sender, then its own arguments.
  const Case cases[] = {
      {kCmdAddBlackList, {"SendAddBlackListReq 501 1001 2002 Zhang"}},
      {kCmdForbidChat, {"SendAddForbidChatListReq 501 1001 2002 Zhang"}},
      {kCmdKickUser, {"SendKickUserReq 501 1001 2002 7"}},
      {kCmdGrantPen, {"SendGrantWhiteboardReq 501 1001 2002 2"}},
      {kCmdGrantControl, {"SendGrantWhiteboardReq 501 1001 2002 3"}},
      {kCmdTakeBoardBack, {"SendGrantWhiteboardReq 501 1001 1001 3"}},
      {kCmdResetHands, {"SendClearHandupListReq 501 1001"}},
      {kCmdRemoveBlackList, {"SendRemoveBlackListReq 501 1001 2002"}},
      {kCmdAllowChat, {"SendRemoveForbidChatListReq 501 1001 2002"}},
      {kCmdLockClassroom, {"SendLockClassroomReq 501 1001"}},
      {kCmdUnlockClassroom, {"SendUnlockClassroomReq 501 1001"}},
      {kCmdBlockUser, {}},
  };
  // Returns whole lines, e.g. "SendKickUserReq 501 1001 2002 7": classroom 501, teacher 1001 as
  // sender, target 2002, then the request's own 7.
  auto calls = [&](int32_t target, UINT command) {
    run(target, command);
    return sent_.calls;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(calls(2002, c.command), c.sent);
    // With target 0 only the hand reset is sent, as it names no user.
    EXPECT_EQ(calls(0, c.command), c.command == kCmdResetHands ? c.sent : Lines{}) << "without a target";
  }
  // Blocking is local and toggles.
  EXPECT_TRUE(p.IsUserBlocked(2002));
  run(2002, kCmdBlockUser);
  EXPECT_FALSE(p.IsUserBlocked(2002));
}

// Button 1 is the right one. The first step snapshots the open menu; eight presses of the down key
// and a return then choose the eighth item.
TEST_F(UserListTest, RightClickOpensTheMenuAndItsCommandActsOnTheRow) {
  Add({1001, kRoleTeacher, 2, false, -1, u"王老师"});
  Add({2001, kRoleStudent, 2, false, -1, u"李同学"});
  CWndUserList& p = Panel(kUserListParticipants);
  p.Refresh();
  // ScriptProc takes the panel's messages, so the menu's idle turns run g_script.
  g_panelProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(p.Window(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ScriptProc)));
  const int row = RowOf(p, 2001);
  ASSERT_GE(row, 0);
  const POINT pt = RowPoint(p, row);
  std::string shown;
  platform::Image menuShot;
  g_script.push_back([&] {
    HWND menu = platform::TrackedMenuWindow(0);
    ASSERT_TRUE(menu);
    ASSERT_TRUE(platform::SnapshotWindow(menu, &menuShot));
  });
  // The eighth item is "赶出教室".
  for (int i = 0; i < 8; ++i) g_script.push_back([] { Key(VK_DOWN); });
  g_script.push_back([] { Key(VK_RETURN); });
  platform::InjectMouseMove(pt.x, pt.y);
  platform::InjectMouseButton(1, true);
  platform::InjectMouseButton(1, false);
  Pump();
  Pump();
  // Every step ran, so the menu stayed open for all of them.
  EXPECT_TRUE(g_script.empty());
  EXPECT_EQ(p.Target(), 2001);
  // The right-clicked row is remembered for its panel.
  EXPECT_EQ(p.RememberedRow(kUserListParticipants), row);
  EXPECT_EQ(sent_.Names(), std::vector<std::string>{"SendKickUserReq"});
  ASSERT_FALSE(menuShot.Empty());
  // The check takes at least 16 pixels for each of the nine items.
  EXPECT_GT(menuShot.Height(), 9 * 16) << "nine items";
  // Pictures are saved only when LUMORA_SHOT_DIR names a folder.
  if (const char* out = std::getenv("LUMORA_SHOT_DIR")) {
    menuShot.Save(std::string(out) + "/userlist_menu.png");
    platform::SaveSnapshotPng(host_, std::string(out) + "/userlist.png");
  }

  // Without the right button down (the main window's filter takes it), the
  // menu is still for the row under the pointer, not the one selected.
  p.List()->SelectItem(RowOf(p, 1001), 0, 0);
  platform::MessageClock::Advance(1000);
  g_script.push_back([] { EndMenu(); });
  platform::InjectMouseMove(pt.x, pt.y);
  platform::InjectMouseButton(1, false);
  Pump();
  Pump();
  EXPECT_EQ(p.Target(), 2001);

  // Right-clicking the empty part of the hand-up panel offers only the reset.
  SetWindowLongPtrW(p.Window(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_panelProc));
  ShowWindow(p.Window(), SW_HIDE);
  CWndUserList& hands = Panel(kUserListHands);
  hands.Refresh();
  g_panelProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hands.Window(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ScriptProc)));
  int items = -1;
  // items leaves -1 only if this step runs inside the menu loop.
  g_script.push_back([&] { items = platform::TrackedMenuSelection(0) + 1000; });
  // One down key selects the reset, the menu's only item here.
  g_script.push_back([] { Key(VK_DOWN); });
  g_script.push_back([] { Key(VK_RETURN); });
  sent_.calls.clear();
  platform::InjectMouseMove(200, 200);
  platform::InjectMouseButton(1, true);
  platform::InjectMouseButton(1, false);
  Pump();
  Pump();
  EXPECT_NE(items, -1) << "the menu opened";
  EXPECT_EQ(hands.Target(), 0);
  EXPECT_EQ(sent_.Names(), std::vector<std::string>{"SendClearHandupListReq"});
}

// The step destroys every panel while the menu is open; afterwards no menu may be tracked and no
// request may be sent.
TEST_F(UserListTest, PanelDestroyedWhileItsMenuIsOpen) {
  // A room event handled inside the menu's loop may close the classroom.
  Add({1001, kRoleTeacher, 2, false, -1, u"王老师"});
  Add({2001, kRoleStudent, 2, false, -1, u"李同学"});
  CWndUserList& p = Panel(kUserListParticipants);
  p.Refresh();
  g_panelProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(p.Window(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ScriptProc)));
  bool opened = false;
  g_script.push_back([&] {
    opened = platform::TrackedMenuWindow(0) != nullptr;
    panels_.clear();
  });
  const POINT pt = RowPoint(p, RowOf(p, 2001));
  platform::InjectMouseMove(pt.x, pt.y);
  platform::InjectMouseButton(1, true);
  platform::InjectMouseButton(1, false);
  Pump();
  Pump();
  EXPECT_TRUE(opened);
  EXPECT_EQ(platform::TrackedMenuWindow(0), nullptr);
  EXPECT_TRUE(sent_.calls.empty());
}

// Button 0 is the left one; two press-release pairs at an unchanged clock make a double click.
// Only 2001, a speaking student, posts a user action; the speaking teacher and the student with a
// camera post nothing, yet each click remembers its row.
TEST_F(UserListTest, DoubleClickOnASpeakingStudentAsksForTheVideo) {
  Add({1001, kRoleTeacher, 3, false, -1, u"王老师"});
  Add({2001, kRoleStudent, 3, false, -1, u"李同学"});
  Add({2002, kRoleStudent, 2, false, -1, u"Zhang"});
  CWndUserList& p = Panel(kUserListParticipants);
  p.Refresh();
  struct Case {
    int32_t id;
    bool posted;
  };
  for (const Case c : {Case{2002, false}, Case{1001, false}, Case{2001, true}}) {
    SCOPED_TRACE(c.id);
    g_posted.clear();
    const int row = RowOf(p, c.id);
    const POINT pt = RowPoint(p, row);
    platform::InjectMouseMove(pt.x, pt.y);
    for (int i = 0; i < 2; ++i) {
      platform::InjectMouseButton(0, true);
      platform::InjectMouseButton(0, false);
    }
    Pump();
    EXPECT_EQ(p.RememberedRow(kUserListParticipants), row);
    if (c.posted) {
      ASSERT_EQ(g_posted.size(), 1u);
      EXPECT_EQ(g_posted[0].second, static_cast<WPARAM>(c.id));
    } else {
      EXPECT_TRUE(g_posted.empty());
    }
    platform::MessageClock::Advance(2000);  // the next clicks are no double click with these
  }
  // The remembered row is selected again after a refresh.
  p.Refresh();
  // 2001 was the last row clicked.
  EXPECT_TRUE(p.List()->Model().IsItemSelected(RowOf(p, 2001)));
}

TEST_F(UserListTest, ALeaveReadsItsOwnRowsNotEveryRaisedHand) {
  // A class of 600 with every third hand raised leaves in a scattered order;
  // halfway a raised hand is lowered. Each leave reads a few rows of each
  // panel, not every raised hand, and the rows stay what a refresh shows.
  constexpr int kClass = 600;
  Add({1001, kRoleTeacher, 2, false, -1, u"王老师"});
  // Ids 3000 to 3599; id % 3 equals i % 3 since 3000 is a multiple of 3, so the 200 ids divisible
  // by 3 raised a hand. 3005 is a guest.
  for (int i = 0; i < kClass; ++i) Add({3000 + i, i == 5 ? kRoleGuest : kRoleStudent, 2, i % 3 == 0, -1, u"学生"});
  CWndUserList& all = Panel(kUserListParticipants);
  CWndUserList& hands = Panel(kUserListHands);
  all.Refresh();
  hands.Refresh();
  ASSERT_EQ(hands.List()->Model().RowCount(), kClass / 3);
  const uint64_t before = all.RowsRead() + hands.RowsRead();
  for (int i = 0; i < kClass; ++i) {
    // 7 and 600 share no factor, so i from 0 to 599 meets each id once; e.g. i = 1 gives 3007, and
    // i = 100 gives 3000 + 700 % 600 = 3100.
    const int32_t id = 3000 + (i * 7) % kClass;
    if (i == kClass / 2) {
      // a hand lowered: its row goes from the hand-up panel only
      const int32_t lowered = id + (id % 3 == 0 ? 0 : 3 - id % 3);
      Room().participants.SetHandUp(lowered, false);
      for (CWndUserList* p : {&all, &hands}) p->UpdateParticipantRow(lowered);
      ASSERT_EQ(RowOf(hands, lowered), -1);
      ASSERT_NE(RowOf(all, lowered), -1);
      for (CWndUserList* p : {&all, &hands}) {
        // A refresh must give the same rows the incremental updates left.
        const auto kept = Column(*p, kColUserId);
        p->Refresh();
        ASSERT_EQ(Column(*p, kColUserId), kept) << "mode " << p->Mode();
      }
    }
    // The rows go before the room loses the user.
    for (CWndUserList* p : {&all, &hands}) p->RemoveParticipantRow(id);
    Room().RemoveUser(id);
  }
  // Only the rows read during the leaves, not those of the first refreshes.
  const uint64_t read = all.RowsRead() + hands.RowsRead() - before;
  EXPECT_EQ(Column(all, kColUserId), std::vector<std::u16string>{u"1001"});
  EXPECT_EQ(hands.List()->Model().RowCount(), 0);
  // a row each in the participant panel, a halving search among the hands
  // for those who raised one, nothing for the others
  EXPECT_LT(read, uint64_t{kClass} * 6) << "rows read for " << kClass << " leaves";
}

// A speaking teacher and a student with a raised hand and feedback put both kinds of picture on
// screen.
TEST_F(UserListTest, PanelDrawsItsPicturesOnWhite) {
  Add({1001, kRoleTeacher, 3, false, -1, u"王老师"});
  Add({2001, kRoleStudent, 2, true, 1, u"李同学"});
  CWndUserList& p = Panel(kUserListParticipants);
  p.Refresh();
  UpdateWindow(host_);
  platform::Image shot;
  ASSERT_TRUE(platform::SnapshotWindow(p.Window(), &shot));
  // No magenta reaches the screen: the pictures' background is transparent.
  int magenta = 0, coloured = 0;
  for (int y = 0; y < shot.Height(); ++y)
    for (int x = 0; x < shot.Width(); ++x) {
      // The top byte is dropped, so only red, green and blue are compared.
      const std::uint32_t px = shot.Row(y)[x] & 0xFFFFFF;
      magenta += px == 0xFF00FF;
      const int r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
      coloured += b > r + 60 && b > g + 20;  // the pictures' blue
    }
  EXPECT_EQ(magenta, 0);
  // More than 40 pixels of that blue.
  EXPECT_GT(coloured, 40);
}

// Made on the stack, not through Panel: Create fails, and there is nothing for TearDown to
// destroy.
TEST_F(UserListTest, MissingPicturesFailTheSetUp) {
  CWndUserList p(kUserListParticipants);
  p.SetImageFile("/nonexistent/userlist_state.bmp");
  EXPECT_EQ(p.Create(host_, RECT{0, 0, 100, 100}), nullptr);
  EXPECT_EQ(p.Window(), nullptr);
}

}  // namespace

namespace {

// Two participants share the shown name; the entries are 全部 with id 0, then one per participant.
TEST(ChatTarget, ChosenByUserIdNotByTheNameShown) {
  CClassroomState s;
  s.participants.push_back(std::make_unique<CUserListItem>(2001, u"Li", kRoleStudent, kMediaCamera, false));
  s.participants.push_back(std::make_unique<CUserListItem>(2002, u"Li", kRoleStudent, kMediaCamera, false));
  const auto entries = CChatTarget::Entries(s);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].user_id, 0);
  EXPECT_EQ(entries[0].text, u"全部");
  CChatTarget target;
  EXPECT_EQ(target.Id(s), 0);
  // The choice is kept as an id, so the two "Li" stay apart.
  target.Choose(entries[2].user_id);  // the second "Li"
  EXPECT_EQ(target.Id(s), 2002);
  EXPECT_EQ(target.Text(s), u"Li");
  // The chosen one leaves: the next line goes to everybody, not to the
  // other participant of the same name.
  s.RemoveUser(2002);
  // The id is looked up again on each call; once it is gone, the target is 0.
  EXPECT_EQ(target.Id(s), 0);
  EXPECT_EQ(target.Text(s), u"全部");
}

}  // namespace
