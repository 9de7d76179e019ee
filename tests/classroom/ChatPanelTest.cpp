// The classroom window's chat panel on the headless display with the product
// skin: the line the talk input sends, the received line in the talk view
// (header, font, emoticons), who may send, and the send key setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <tuple>
#include <string>
#include <variant>
#include <vector>

#include "app/CUserInfo.h"
#include "app/CUserSettingManage.h"
#include "app/MessageBox.h"
#include "classroom/CClassroomState.h"
#include "classroom/ClassDialogs.h"
#include "classroom/CChatPanel.h"
#include "classroom/CDlgClassRoom.h"
#include "classroom/CDocumentsPanel.h"
#include "module/DocumentManager/PageBoardView.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "protocol/message_catalogue.h"
#include "classroom/CUsersPanel.h"
#include "classroom/CWndUserList.h"
#include "dialogs/CFaceWindow.h"
#include "dialogs/ClassPopups.h"
#include "platform/CharFormat.h"
#include "platform/Text.h"
#include "platform/gfx/Gdi.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/RichEdit.h"
#include "platform/gui/ScrollBar.h"
#include "platform/gui/Window.h"
#include "program/CMainDlg.h"
#include "app/skin/SkinGlobals.h"
#include "uiengine/duDefs.h"
#include "uiengine/duExports.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"
#include "tests/classroom/RecordedRequests.h"
#include "tests/classroom/TestVisit.h"
#include "tests/support/ProgramSkin.h"
#include "tests/support/TempDir.h"

namespace {

constexpr char16_t kPic = 0xFFFC;

std::u16string Text(HWND edit) {
  const int n = static_cast<int>(SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0));
  std::u16string s(static_cast<size_t>(n) + 1, u'\0');
  s.resize(static_cast<size_t>(GetWindowTextW(edit, s.data(), n + 1)));
  return s;
}

std::vector<platform::RichObject> Pictures(HWND edit) {
  platform::RichObjects* objects = nullptr;
  SendMessageW(edit, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&objects));
  std::vector<platform::RichObject> out;
  if (!objects) return out;
  for (LONG i = 0; i < objects->GetObjectCount(); ++i) {
    platform::RichObject o;
    if (objects->GetObject(i, &o)) out.push_back(o);
  }
  return out;
}

CHARFORMATW FormatAt(HWND edit, LONG cp) {
  SendMessageW(edit, EM_SETSEL, cp, cp + 1);
  CHARFORMATW f{};
  SendMessageW(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
  return f;
}

// Runs a step from inside a popup's own loop: a posted message to a small
// window of this thread.
constexpr UINT kStep = WM_USER + 77;
std::function<void()> g_step;
LRESULT StepProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kStep && g_step) {
    auto step = std::move(g_step);
    g_step = nullptr;
    step();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Click(POINT p) {
  platform::InjectMouseMove(p.x, p.y);
  platform::InjectMouseButton(0, true);
  platform::InjectMouseButton(0, false);
}

class ChatPanel : public test_support::ProgramSkinTest {
 protected:
  static void SetUpTestSuite() {
    StartWithProgramSkin();
    RegisterClassPopups();
    void* bits = nullptr;
    for (int n : {3, 5, 106}) g_FaceBitmaps[static_cast<size_t>(n)] = CreateDIBSection32(24, 24, &bits);
  }
  void SetUp() override {
    folder_ = dir_.str();
    SetMessageBoxHandler([this](const void*, const std::u16string& text, const std::u16string&, unsigned) {
      boxes_.push_back(text);
      return kIdOk;
    });
    visit_ = &main_.BindVisit(MakeVisit(501, 2001, 1, sent_, "student1"));
    visit_->User().login_account = u"student1";  // the key of the account's settings
    auto& s = visit_->Room();
    s.classroom_id = 501;
    s.teacher_id = 1001;
    s.plan_start_time = 2000000000;
    for (auto [id, name] : {std::pair{1001, u"王老师"}, std::pair{2001, u"小明"}}) {
      s.participants.push_back(std::make_unique<CUserListItem>(id, name, id == 1001 ? kRoleTeacher : 1, 0, false));
    }
    ASSERT_TRUE(g_UserSetting.Load(std::filesystem::path(folder_) / "UserConfig.xml"));
    UserLoginRecord r{u"student1", u"", false, false};
    ASSERT_TRUE(g_UserSetting.SaveUser(r));
    ASSERT_NE(main_.Create(nullptr), nullptr);
    ASSERT_NE(Room().Create(nullptr), nullptr);
    ASSERT_NE(Room().Chat().TalkInput(), nullptr);
    ASSERT_NE(Room().Chat().TalkView(), nullptr);
  }
  void TearDown() override {
    if (Room().Exists()) DestroyWindow(Room().m_hWnd);
    if (main_.m_hWnd) DestroyWindow(main_.m_hWnd);
    SetMessageBoxHandler(nullptr);
    std::filesystem::remove_all(folder_);
  }
  CDlgClassRoom& Room() { return main_.Classroom(); }
  void Type(const std::u16string& text) {
    SendMessageW(Room().Chat().TalkInput(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
  }
  void TypePicture(int n) { ASSERT_EQ(InsertRichEditBitmap(Room().Chat().TalkInput(), GetGdiObject(n), n), 1); }
  // Enter in the talk input as the classroom's message filter sees it.
  bool PressEnter(bool ctrl) {
    if (ctrl) platform::InjectKey(VK_CONTROL, true);
    MSG m{};
    m.hwnd = Room().Chat().TalkInput();
    m.message = WM_KEYDOWN;
    m.wParam = VK_RETURN;
    const bool taken = Room().PreTranslateMessage(&m);
    if (ctrl) platform::InjectKey(VK_CONTROL, false);
    return taken;
  }

  // A small window of this thread whose posted kStep runs g_step, from
  // inside whatever loop is running then (a popup's).
  static HWND MakeStepper() {
    WNDCLASSEXW wc{};
    wc.lpfnWndProc = StepProc;
    wc.lpszClassName = u"ChatPanelStep";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, u"ChatPanelStep", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  }
  // The open font bar lies between the talk view and the talk input.
  void ExpectBarBetweenViewAndInput() {
    RECT bar{}, view{}, input{};
    GetSkinPlugin(Room().m_hWnd, u"dlgclassroom_layout_talkfont")->GetRect(&bar);
    GetWindowRect(Room().Chat().TalkView(), &view);
    GetWindowRect(Room().Chat().TalkInput(), &input);
    POINT top{bar.left, bar.top}, bottom{bar.right, bar.bottom};
    ClientToScreen(Room().m_hWnd, &top);
    ClientToScreen(Room().m_hWnd, &bottom);
    EXPECT_GE(top.y, view.bottom);
    EXPECT_LE(bottom.y, input.top);
  }

  TempDir dir_{"lumora-chat"};
  RecordedRequests sent_;
  std::string folder_;
  std::vector<std::u16string> boxes_;
  CMainDlg main_;
  CRoomSession* visit_ = nullptr;
};

TEST_F(ChatPanel, TheInputsPicturesBecomeTagsAndTypedTagsStayText) {
  struct Case {
    std::vector<std::variant<std::u16string, int>> typed;
    std::u16string line;
  };
  const Case cases[] = {
      {{u"ab", 3, u"c"}, u"ab&img=3,2&c"},
      {{5, 106}, u"&img=5,0&&img=106,1&"},
      {{u"see &img=3,0& here", 3}, u"see &img==3,0& here&img=3,18&"},
      {{u"&img="}, u"&img=="},  // the receiver takes the extra '=' away again
      {{u"   "}, u"   "},       // spaces are a line
  };
  for (const Case& c : cases) {
    SendMessageW(Room().Chat().TalkInput(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
    for (const auto& part : c.typed) {
      if (const auto* text = std::get_if<std::u16string>(&part))
        Type(*text);
      else
        TypePicture(std::get<int>(part));
    }
    std::u16string line;
    ASSERT_TRUE(Room().Chat().ReadTalkInput(line));
    EXPECT_EQ(platform::utf16_to_utf8(line), platform::utf16_to_utf8(c.line));
  }
  SendMessageW(Room().Chat().TalkInput(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
  std::u16string line;
  EXPECT_FALSE(Room().Chat().ReadTalkInput(line)) << "an empty input is no line";
}

TEST_F(ChatPanel, AReceivedLineShowsItsHeaderFontAndEmoticons) {
  const LONG start = static_cast<LONG>(SendMessageW(Room().Chat().TalkView(), WM_GETTEXTLENGTH, 0, 0));
  // 14 on the wire is 9 points; colour red, bold and underlined
  Room().Chat().AddChatMessage(1001, 0, "x&img=5,1&y&img=999,3&", 5, 14, "宋体", true, false, true, RGB(255, 0, 0));
  const std::u16string view = Text(Room().Chat().TalkView()).substr(static_cast<size_t>(start));
  const std::u16string header = u"  王老师 对 所有人说：\t\r";
  ASSERT_NE(view.find(header), std::u16string::npos) << platform::utf16_to_utf8(view);
  const size_t bodyAt = view.find(header) + header.size();
  EXPECT_EQ(view.substr(bodyAt), std::u16string(u"x") + kPic + u"y&img=999,3&\r");
  const auto pictures = Pictures(Room().Chat().TalkView());
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].cp, start + static_cast<LONG>(bodyAt) + 1);
  EXPECT_EQ(pictures[0].value, 5u);

  const CHARFORMATW head = FormatAt(Room().Chat().TalkView(), start + 2);
  EXPECT_EQ(head.crTextColor, RGB(0, 128, 0));
  EXPECT_EQ(head.yHeight, 200);
  EXPECT_EQ(head.dwEffects & (CFE_BOLD | CFE_UNDERLINE), 0u);
  const CHARFORMATW body = FormatAt(Room().Chat().TalkView(), start + static_cast<LONG>(bodyAt));
  EXPECT_EQ(body.crTextColor, RGB(255, 0, 0));
  EXPECT_EQ(body.yHeight, 180);
  EXPECT_EQ(body.dwEffects & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE), static_cast<DWORD>(CFE_BOLD | CFE_UNDERLINE));

  // a size no font has is shown at the usual 9 points
  for (int size : {0, -3, 32767}) {
    const LONG at = static_cast<LONG>(SendMessageW(Room().Chat().TalkView(), WM_GETTEXTLENGTH, 0, 0));
    Room().Chat().AddChatMessage(1001, 0, "odd", 5, size, "宋体", false, false, false, 0);
    const std::u16string now = Text(Room().Chat().TalkView());
    const size_t body = now.find(u"odd", static_cast<size_t>(at));
    ASSERT_NE(body, std::u16string::npos);
    EXPECT_EQ(FormatAt(Room().Chat().TalkView(), static_cast<LONG>(body)).yHeight, 180) << size;
  }
  // the local user is "你"; a blocked sender adds nothing, not even a header
  Room().Chat().AddChatMessage(2001, 1001, "hi", 5, 14, "宋体", false, false, false, 0);
  EXPECT_NE(Text(Room().Chat().TalkView()).find(u"  你 对 王老师说：\t\rhi\r"), std::u16string::npos);
  visit_->Room().block_list.push_back(1001);
  const std::u16string before = Text(Room().Chat().TalkView());
  Room().Chat().AddChatMessage(1001, 0, "hidden", 5, 14, "宋体", false, false, false, 0);
  EXPECT_EQ(Text(Room().Chat().TalkView()), before);
}

// A line that comes after its sender left (the server relays it after the
// leave notice) is still told as theirs, and one addressed to a participant
// who left names them; a user this client never saw is "所有人".
TEST_F(ChatPanel, ALineFromOrToAParticipantWhoLeftKeepsTheirName) {
  auto* left = new lum::MsgLeaveRoomNotify;
  left->body.from_user_id = 1001;
  SendMessageW(main_.m_hWnd, WM_ROOM_LEAVE_NOTIFY, reinterpret_cast<WPARAM>(static_cast<SL_Rpc_MessageBase*>(left)), 0);
  ASSERT_EQ(visit_->Room().FindUser(1001), nullptr) << "the leave notice was not applied";
  Room().Chat().AddChatMessage(1001, 0, "bye", 5, 14, "宋体", false, false, false, 0);
  Room().Chat().AddChatMessage(2001, 1001, "see you", 5, 14, "宋体", false, false, false, 0);
  Room().Chat().AddChatMessage(4242, 0, "who", 5, 14, "宋体", false, false, false, 0);
  const std::u16string view = Text(Room().Chat().TalkView());
  EXPECT_NE(view.find(u"  王老师 对 所有人说：\t\rbye\r"), std::u16string::npos) << platform::utf16_to_utf8(view);
  EXPECT_NE(view.find(u"  你 对 王老师说：\t\rsee you\r"), std::u16string::npos) << platform::utf16_to_utf8(view);
  EXPECT_NE(view.find(u"  所有人 对 所有人说：\t\rwho\r"), std::u16string::npos) << platform::utf16_to_utf8(view);
}

// The talk view keeps the newest lines only: one talkative participant
// cannot grow everybody's view without end.
TEST_F(ChatPanel, TheTalkViewKeepsTheNewestLines) {
  const size_t sent = kTalkViewLines + 5;
  char text[32];
  for (size_t i = 0; i < sent; ++i) {
    std::snprintf(text, sizeof text, "line %04zu&img=5,9&", i);
    Room().Chat().AddChatMessage(1001, 0, text, 5, 14, "宋体", false, false, false, 0);
  }
  const std::u16string view = Text(Room().Chat().TalkView());
  for (size_t i = 0; i < sent; ++i) {
    std::snprintf(text, sizeof text, "line %04zu", i);
    EXPECT_EQ(view.find(platform::utf8_to_utf16(text)) != std::u16string::npos, i >= sent - kTalkViewLines) << i;
  }
  // the view begins with the oldest kept line's header, and every kept
  // line keeps its picture
  EXPECT_EQ(view.find(u"  王老师 对 所有人说："), 8u) << platform::utf16_to_utf8(view.substr(0, 40));
  EXPECT_EQ(Pictures(Room().Chat().TalkView()).size(), kTalkViewLines);
}

// The talk input takes 1000 characters and says so when it is full.
TEST_F(ChatPanel, TheFullInputSaysHowLongALineMayBe) {
  std::vector<std::u16string> tips;
  auto& hook = GetClassDialogs().statusTip;
  const auto saved = hook;
  hook = [&](HWND, const RECT&, const std::u16string& text) { tips.push_back(text); };
  auto typed = [&](char16_t c) { SendMessageW(Room().Chat().TalkInput(), WM_CHAR, c, 0); };
  for (int i = 0; i < kTalkInputLimit; ++i) typed(u'a');
  EXPECT_TRUE(tips.empty());
  typed(u'b');
  hook = saved;
  EXPECT_EQ(Text(Room().Chat().TalkInput()).size(), static_cast<size_t>(kTalkInputLimit));
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips[0], kTalkLineLimitText);
}

// A line goes out and leaves the input empty; a line the connection does not
// take (it is gone, its loss not yet handled) stays in the input, and the tip
// beside the talk panel says it was not sent.
TEST_F(ChatPanel, ALineTheConnectionDidNotTakeStaysInTheInput) {
  struct Case {
    bool queued;
    std::u16string input;
    std::vector<std::u16string> tips;
  };
  const Case cases[] = {{false, u"hello", {CChatPanel::kChatNotSent}}, {true, u"", {}}};
  std::vector<std::u16string> tips;
  auto& hook = GetClassDialogs().statusTip;
  const auto saved = hook;
  hook = [&](HWND, const RECT&, const std::u16string& text) { tips.push_back(text); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queued ? "queued" : "not queued");
    tips.clear();
    sent_.Clear();
    sent_.queued = c.queued;
    SendMessageW(Room().Chat().TalkInput(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"hello"));
    EXPECT_TRUE(PressEnter(false));
    ASSERT_EQ(sent_.Of<lum::MsgChatReq>().size(), 1u);
    EXPECT_EQ(sent_.Of<lum::MsgChatReq>()[0].chat_text, "hello");
    EXPECT_EQ(Text(Room().Chat().TalkInput()), c.input);
    EXPECT_EQ(tips, c.tips);
  }
  hook = saved;
  EXPECT_TRUE(boxes_.empty());
}

// The connection drops after lines went out (queued, not yet echoed by the
// service) and the classroom is entered again: what the service never
// echoed comes back into the new window's input, each line on a line of its
// own before what was being typed, and the talk view says so. An echoed line
// stays sent; another classroom or another user gets nothing of it.
TEST_F(ChatPanel, LinesTheServiceDidNotEchoAreBackInTheInputOfTheClassroomEnteredAgain) {
  struct Case {
    const char* name;
    std::vector<std::u16string> sent;
    std::vector<std::string> echoed;  // the service's echoes of own lines
    std::u16string typing;            // left in the input, not sent
    int32_t classroom, user;          // of the visit entered next
    std::u16string input;             // the new window's input
    bool told;
  };
  const Case cases[] = {
      {"not echoed", {u"typed in the dark"}, {}, u"", 501, 2001, u"typed in the dark", true},
      {"echoed", {u"hello"}, {"hello"}, u"", 501, 2001, u"", false},
      {"the first of two echoed", {u"one", u"two"}, {"one"}, u"", 501, 2001, u"two", true},
      {"echoed out of order", {u"one", u"two"}, {"two"}, u"", 501, 2001, u"one", true},
      {"cut by the service", {u"a long line"}, {"a long"}, u"", 501, 2001, u"", false},
      {"two, with the typing", {u"one", u"two"}, {}, u"three", 501, 2001, u"one\rtwo\rthree", true},
      {"only the typing", {}, {}, u"draft", 501, 2001, u"draft", false},
      {"another classroom", {u"lost"}, {}, u"draft", 505, 2001, u"", false},
      {"another user", {u"lost"}, {}, u"draft", 501, 2002, u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::u16string& line : c.sent) {
      SendMessageW(Room().Chat().TalkInput(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(line.c_str()));
      ASSERT_TRUE(PressEnter(false));
      ASSERT_EQ(Text(Room().Chat().TalkInput()), u"") << "sent";
    }
    for (const std::string& text : c.echoed) {
      lum::room_server::ChatReq echo;
      echo.from_user_id = 2001;
      echo.chat_text = text;
      Room().Chat().ChatMessage(echo);
    }
    Type(c.typing);
    // the connection is gone, the window with it; the re-entry binds a new
    // visit and makes the window anew
    DestroyWindow(Room().m_hWnd);
    visit_ = &main_.BindVisit(MakeVisit(c.classroom, c.user, 1, sent_, "student1"));
    visit_->Room().classroom_id = c.classroom;
    visit_->Room().teacher_id = 1001;
    visit_->Room().plan_start_time = 2000000000;
    ASSERT_NE(Room().Create(nullptr), nullptr);
    EXPECT_EQ(Text(Room().Chat().TalkInput()), c.input);
    EXPECT_EQ(Text(Room().Chat().TalkView()).find(CChatPanel::kChatBackInInput) != std::u16string::npos, c.told);
    // what came back is left again by the next window only as it stands now
    SendMessageW(Room().Chat().TalkInput(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
  }
}

// What comes back into the input reads as the line that was sent: its
// emoticons pictures again, its line breaks and its typed tags as they were.
TEST_F(ChatPanel, ALineBackInTheInputIsTheLineThatWasSent) {
  SendMessageW(Room().Chat().TalkInput(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
  Type(u"ab");
  TypePicture(3);
  Type(u"c &img=5,0& d");
  ASSERT_TRUE(PressEnter(true));  // Ctrl+Enter breaks the line where Enter sends
  Type(u"second");
  TypePicture(106);
  std::u16string typed;
  ASSERT_TRUE(Room().Chat().ReadTalkInput(typed));
  ASSERT_TRUE(PressEnter(false));
  ASSERT_EQ(sent_.Of<lum::MsgChatReq>().size(), 1u);
  const std::string sent = sent_.Of<lum::MsgChatReq>().back().chat_text;
  DestroyWindow(Room().m_hWnd);
  visit_ = &main_.BindVisit(MakeVisit(501, 2001, 1, sent_, "student1"));
  visit_->Room().classroom_id = 501;
  visit_->Room().teacher_id = 1001;
  visit_->Room().plan_start_time = 2000000000;
  ASSERT_NE(Room().Create(nullptr), nullptr);
  EXPECT_EQ(Pictures(Room().Chat().TalkInput()).size(), 2u);
  std::u16string back;
  ASSERT_TRUE(Room().Chat().ReadTalkInput(back));
  EXPECT_EQ(back, typed);
  sent_.Clear();
  ASSERT_TRUE(PressEnter(false));
  ASSERT_EQ(sent_.Of<lum::MsgChatReq>().size(), 1u);
  EXPECT_EQ(sent_.Of<lum::MsgChatReq>()[0].chat_text, sent);
}

// A guest gets the guest box (which offers the registration page), not a
// plain message; a user the teacher silenced gets the plain message.
TEST_F(ChatPanel, AGuestOrAForbiddenUserIsToldAndTheInputStays) {
  struct Case {
    int32_t role;
    bool forbidden;
    std::vector<std::u16string> boxes;
    int guestNotices;
  };
  const Case cases[] = {{kRoleGuest, false, {}, 1}, {1, true, {u"你已经被老师禁言，不能使用文字聊天。"}, 0}};
  const auto saved = GetClassDialogs().guestNotice;
  int guestNotices = 0;
  HWND guestOwner = nullptr;
  GetClassDialogs().guestNotice = [&](HWND owner) {
    ++guestNotices;
    guestOwner = owner;
  };
  for (const Case& c : cases) {
    boxes_.clear();
    guestNotices = 0;
    visit_->SetRole(c.role);
    visit_->Room().forbid_chat_list.clear();
    if (c.forbidden) {
      visit_->Room().forbid_chat_list.push_back(std::make_unique<CUserListItem>(2001, u"小明", 1, 0, false));
    }
    SendMessageW(Room().Chat().TalkInput(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"hello"));
    EXPECT_TRUE(PressEnter(false));
    EXPECT_EQ(boxes_, c.boxes);
    EXPECT_EQ(guestNotices, c.guestNotices);
    EXPECT_EQ(Text(Room().Chat().TalkInput()), u"hello");
  }
  EXPECT_NE(guestOwner, nullptr) << "the guest box has an owner to stay over";
  // the emoticon picker is an account holder's too
  visit_->SetRole(kRoleGuest);
  guestNotices = 0;
  boxes_.clear();
  Room().Chat().OnFaceButton();
  EXPECT_EQ(guestNotices, 1);
  EXPECT_TRUE(boxes_.empty());
  GetClassDialogs().guestNotice = saved;
}

TEST_F(ChatPanel, TheSendKeySettingDecidesWhatEnterDoes) {
  struct Case {
    int hotkey;  // 0 Enter sends, 1 Ctrl+Enter sends
    bool ctrl;
    bool sends;
  };
  for (const Case& c : {Case{0, false, true}, Case{0, true, false}, Case{1, false, false}, Case{1, true, true}}) {
    ASSERT_TRUE(g_UserSetting.SetChatHotkey(u"student1", c.hotkey));
    SendMessageW(Room().Chat().TalkInput(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"ab"));
    SendMessageW(Room().Chat().TalkInput(), EM_SETSEL, 2, 2);
    EXPECT_TRUE(PressEnter(c.ctrl));
    EXPECT_EQ(Text(Room().Chat().TalkInput()), c.sends ? u"" : u"ab\r") << c.hotkey << " ctrl " << c.ctrl;
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ChatPanel, TheSendKeyMenuStoresTheChoiceForTheLoggedInUser) {
  HWND stepper = MakeStepper();
  ASSERT_NE(stepper, nullptr);
  // from Enter to Ctrl+Enter and back: the menu offers the other choice
  for (const auto& [before, item, after] : {std::tuple{0, u"menu_item2", true}, std::tuple{1, u"menu_item1", false}}) {
    ASSERT_TRUE(g_UserSetting.SetChatHotkey(u"student1", before));
    bool opened = false;
    g_step = [&, item = item] {
      // the menu hangs from the button's lower left corner, on the screen
      RECT r{};
      GetSkinPlugin(Room().m_hWnd, u"dlgclassroom_button_send_hotkey")->GetRect(&r);
      // (below the button, or above it where the screen has no room below)
      POINT below{r.left + 5, r.bottom + 5}, above{r.left + 5, r.top - 5};
      ClientToScreen(Room().m_hWnd, &below);
      ClientToScreen(Room().m_hWnd, &above);
      HWND menu = nullptr;
      for (const POINT p : {below, above}) {
        HWND w = WindowFromPoint(p);
        if (w && w != Room().m_hWnd && GetSkinPlugin(w, item)) menu = w;
      }
      if (!menu) {
        // a click beside the menu ends it, so a lost menu fails the test
        // instead of holding it in the menu's loop
        Click(POINT{0, 0});
        return;
      }
      opened = true;
      GetSkinPlugin(menu, item)->GetRect(&r);
      POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      ClientToScreen(menu, &centre);
      Click(centre);
    };
    PostMessageW(stepper, kStep, 0, 0);
    Room().Chat().OnSendHotkeyMenu();
    EXPECT_TRUE(opened);
    EXPECT_EQ(g_UserSetting.GetChatHotkey(u"student1"), after);
  }
  DestroyWindow(stepper);
}

TEST_F(ChatPanel, TheChatTargetIsTheChosenParticipantEvenWhenNamesRepeat) {
  // two participants of the same name: the list shows both, the second is
  // chosen
  visit_->Room().participants.push_back(std::make_unique<CUserListItem>(2002, u"小明", 1, 0, false));
  HWND stepper = MakeStepper();
  ASSERT_NE(stepper, nullptr);
  EXPECT_EQ(Room().Chat().GetChatTarget(), 0);
  // 全部, 王老师, 小明 (2001), 小明 (2002)
  g_step = [&] {
    // the list hangs under the button; its rows are 20 pixels high
    RECT r{};
    GetSkinPlugin(Room().m_hWnd, u"dlgclassroom_button_talktools_userlist")->GetRect(&r);
    POINT corner{r.left, r.bottom};
    ClientToScreen(Room().m_hWnd, &corner);
    HWND list = WindowFromPoint(POINT{corner.x + 5, corner.y + 5});
    if (!list || list == Room().m_hWnd) return;
    GetWindowRect(list, &r);
    Click(POINT{r.left + 20, r.top + 1 + 3 * 20 + 10});
  };
  PostMessageW(stepper, kStep, 0, 0);
  duEventInfo e;
  e.code = 1;
  SendMessageW(Room().m_hWnd, WM_SKIN_NOTIFY,
               reinterpret_cast<WPARAM>(GetSkinPlugin(Room().m_hWnd, u"dlgclassroom_button_talktools_userlist")),
               reinterpret_cast<LPARAM>(&e));
  EXPECT_EQ(std::u16string(GetSkinPlugin(Room().m_hWnd, u"dlgclassroom_button_talktools_userlist")->text()), u"小明");
  EXPECT_EQ(Room().Chat().GetChatTarget(), 2002);
  // a target who left is nobody: the line goes to everybody
  visit_->Room().participants.pop_back();
  EXPECT_EQ(Room().Chat().GetChatTarget(), 0);
  DestroyWindow(stepper);
}

TEST_F(ChatPanel, TheFontBarTakesItsRoomFromTheTalkView) {
  auto viewHeight = [&] {
    RECT r{};
    GetWindowRect(Room().Chat().TalkView(), &r);
    return r.bottom - r.top;
  };
  auto bar = [&] { return GetSkinPlugin(Room().m_hWnd, u"dlgclassroom_layout_talkfont"); };
  ASSERT_NE(bar(), nullptr);
  ASSERT_FALSE(bar()->visible());
  const int full = viewHeight();
  // shown twice, hidden twice: the second call of each changes nothing
  for (bool show : {true, true, false, false}) {
    Room().Chat().ShowTalkFontBar(show);
    EXPECT_EQ(bar()->visible() != FALSE, show);
    EXPECT_EQ(viewHeight(), show ? full - 32 : full) << show;
  }
  Room().Chat().ShowTalkFontBar(true);
  ExpectBarBetweenViewAndInput();
}

// At the classroom's smallest size the open font bar still leaves the talk
// view three lines and the participant list its header and one row, and
// the bar lies between the view and the input.
TEST_F(ChatPanel, AtTheSmallestSizeTheFontBarLeavesThreeLinesAndAParticipant) {
  duWindow* skin = duWindowManager::Instance()->duGetWindow(Room().m_hWnd);
  ASSERT_NE(skin, nullptr);
  ASSERT_GT(skin->minheight(), 0);
  SetWindowPos(Room().m_hWnd, nullptr, 0, 0, skin->minwidth(), skin->minheight(), SWP_NOZORDER | SWP_NOACTIVATE);
  for (int i = 0; i < 12; ++i)
    Room().Chat().AddChatMessage(1001, 0, "第一课的作业", 5, 14, "宋体", false, false, false, 0);
  HWND view = Room().Chat().TalkView();
  listctrl::CListImpl* list = Room().Users().UserList(kUserListParticipants)->List();
  ASSERT_NE(list, nullptr);
  for (bool bar : {false, true}) {
    Room().Chat().ShowTalkFontBar(bar);
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    ASSERT_TRUE(GetScrollInfo(view, SB_VERT, &si));
    const int lines = static_cast<int>(SendMessageW(view, EM_GETLINECOUNT, 0, 0));
    ASSERT_GT(lines, 6);
    const double lineHeight = static_cast<double>(si.nMax + 1) / lines;
    EXPECT_GE(static_cast<double>(si.nPage), 3 * lineHeight) << "bar " << bar << ": " << si.nPage << " px";
    RECT page{};
    ASSERT_TRUE(Room().PluginRect(u"dlgclassroom_layout_userlisttabpage", &page));
    EXPECT_GE(page.bottom - page.top, list->HeaderHeight() + list->RowHeight()) << "bar " << bar;
  }
  ExpectBarBetweenViewAndInput();
}

// The talk view at its newest line stays there when the classroom is
// resized, narrower (the lines wrap anew) or lower; one the user scrolled
// back is left where it is.
TEST_F(ChatPanel, ResizingKeepsTheTalkViewAtItsNewestLine) {
  HWND view = Room().Chat().TalkView();
  for (int i = 0; i < 30; ++i)
    Room().Chat().AddChatMessage(1001, 0, "一句比较长的话，在窄的讨论区里会折成两行显示出来", 5, 14, "宋体", false,
                                 false, false, 0);
  auto scroll = [&] {
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    GetScrollInfo(view, SB_VERT, &si);
    return si;
  };
  const SIZE sizes[] = {{1280, 800}, {1024, 700}, {1400, 900}, {1100, 720}, {1280, 800}};
  for (const SIZE& size : sizes) {
    SetWindowPos(Room().m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    const SCROLLINFO si = scroll();
    ASSERT_GT(si.nMax, static_cast<int>(si.nPage)) << "the lines fill more than the view";
    EXPECT_GE(si.nPos + static_cast<int>(si.nPage), si.nMax + 1) << size.cx << " x " << size.cy;
  }
  SendMessageW(view, WM_VSCROLL, SB_TOP, 0);
  SetWindowPos(Room().m_hWnd, nullptr, 0, 0, 1024, 700, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  EXPECT_EQ(scroll().nPos, 0);
}

// The colour dialogs of the chat and of the board open on the colour in
// use: closed at once they keep it.
TEST_F(ChatPanel, TheColourDialogsOpenOnTheColourInUse) {
  platform::SetDialogHook([](HWND) {
    platform::InjectKey(VK_RETURN, true);
    platform::InjectKey(VK_RETURN, false);
  });
  duEventInfo e;
  e.code = 1;
  SendMessageW(Room().m_hWnd, WM_SKIN_NOTIFY,
               reinterpret_cast<WPARAM>(GetSkinPlugin(Room().m_hWnd, u"talk_font_textcolor")),
               reinterpret_cast<LPARAM>(&e));
  Type(u"蓝");
  EXPECT_EQ(FormatAt(Room().Chat().TalkInput(), 0).crTextColor, RGB(0, 0, 255));
  auto* board = Room().Documents().Board();
  ASSERT_NE(board, nullptr);
  board->SetColor(RGB(200, 30, 30));
  SendMessageW(Room().m_hWnd, WM_SKIN_NOTIFY,
               reinterpret_cast<WPARAM>(GetSkinPlugin(Room().m_hWnd, u"dlgclassroom_button_tools5")),
               reinterpret_cast<LPARAM>(&e));
  EXPECT_EQ(board->PenColour(), RGB(200, 30, 30));
  platform::SetDialogHook(nullptr);
}

// A drop-down's box keeps showing its text while its list is open and the
// pointer is over the list; closed without a choice it keeps it, and the
// entry it shows can be chosen again.
TEST_F(ChatPanel, ADropDownsBoxKeepsItsTextWhileTheListIsOpen) {
  HWND stepper = MakeStepper();
  ASSERT_NE(stepper, nullptr);
  duPlugin* box = GetSkinPlugin(Room().m_hWnd, u"talk_combobox_fontsize");
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(std::u16string(box->text()), u"9");
  struct Case {
    const char* what;
    bool choose;  // click the row of "9" (the second), else Escape
  };
  for (const Case& c : {Case{"closed with Escape", false}, Case{"the shown entry chosen", true}}) {
    std::u16string whileOpen = u"(the list did not open)";
    g_step = [&] {
      RECT r{};
      box->GetRect(&r);
      POINT corner{r.left, r.bottom};
      ClientToScreen(Room().m_hWnd, &corner);
      HWND list = WindowFromPoint(POINT{corner.x + 5, corner.y + 5});
      if (!list || list == Room().m_hWnd) return;
      GetWindowRect(list, &r);
      // the pointer goes over the list's rows, as the user's does
      for (int row = 0; row < 4; ++row) platform::InjectMouseMove(r.left + 20, r.top + 1 + row * 20 + 10);
      UpdateWindow(Room().m_hWnd);
      whileOpen = box->text() ? box->text() : u"";
      if (c.choose) {
        Click(POINT{r.left + 20, r.top + 1 + 1 * 20 + 10});
      } else {
        platform::InjectKey(VK_ESCAPE, true);
        platform::InjectKey(VK_ESCAPE, false);
      }
    };
    PostMessageW(stepper, kStep, 0, 0);
    duEventInfo e;
    e.code = 1;
    SendMessageW(Room().m_hWnd, WM_SKIN_NOTIFY, reinterpret_cast<WPARAM>(box), reinterpret_cast<LPARAM>(&e));
    EXPECT_EQ(platform::utf16_to_utf8(whileOpen), "9") << c.what;
    EXPECT_EQ(std::u16string(box->text()), u"9") << c.what;
    Type(u"字");
    EXPECT_EQ(FormatAt(Room().Chat().TalkInput(), 0).yHeight, 180) << c.what;
  }
  DestroyWindow(stepper);
}

}  // namespace
namespace {

void Pump() {
  MSG m;
  for (int i = 0; i < 10000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// The right column's splitters, dragged with the mouse: the panes move on
// the release, the windows in them with them (the participant list, the
// talk view, the talk input), and the column keeps the new shares when the
// window is resized afterwards. Made so low that the list and the talk
// view would keep less than their least, the window takes back what a drag
// gave the talk input, down to the skin's height.
TEST_F(ChatPanel, TheSplittersMoveThePanesAndTheWindowsInThem) {
  constexpr int kFontBarHeight = 32;
  HWND room = Room().m_hWnd;
  SetWindowPos(room, nullptr, 0, 0, 1366, 768, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(room, SW_SHOW);
  Pump();
  auto height = [](HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return static_cast<int>(r.bottom - r.top);
  };
  auto top = [](HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return static_cast<int>(r.top);
  };
  HWND list = Room().Users().UserList(kUserListParticipants)->Window();
  HWND view = Room().Chat().TalkView();
  HWND input = Room().Chat().TalkInput();
  ASSERT_TRUE(IsWindowVisible(list));
  // what a press on the middle of a splitter and a drag by dy do
  auto drag = [&](const char16_t* splitter, int dy) {
    RECT s{};
    ASSERT_TRUE(Room().PluginRect(splitter, &s));
    POINT p{(s.left + s.right) / 2, (s.top + s.bottom) / 2};
    ClientToScreen(room, &p);
    platform::InjectMouseMove(p.x, p.y);
    Pump();
    platform::InjectMouseButton(0, true);
    Pump();
    for (int step = 1; step <= 3; ++step) {
      platform::InjectMouseMove(p.x, p.y + dy * step / 3);
      Pump();
    }
    platform::InjectMouseButton(0, false);
    Pump();
  };
  auto toolsTop = [&] {
    RECT r{};
    Room().PluginRect(u"dlgclassroom_talktools", &r);
    return static_cast<int>(r.top);
  };
  const int list0 = height(list), view0 = height(view), viewTop0 = top(view), input0 = height(input),
            tools0 = toolsTop();
  // a release that ends no drag, the minimise button's, leaves the column
  // as it was when the window comes back
  ShowWindow(room, SW_SHOWMINIMIZED);
  SendMessageW(room, WM_LBUTTONUP, 0, MAKELPARAM(1300, 15));
  ShowWindow(room, SW_RESTORE);
  Pump();
  ASSERT_EQ(height(list), list0);
  ASSERT_EQ(height(view), view0);
  drag(u"vert_splitter", -40);
  EXPECT_EQ(height(list), list0 - 40);
  EXPECT_EQ(top(view), viewTop0 - 40);
  EXPECT_EQ(height(view), view0 + 40);
  EXPECT_EQ(toolsTop(), tools0 - 40) << "the talk tools go up with the view";
  EXPECT_EQ(height(input), input0);
  drag(u"vert_splitter2", -30);
  EXPECT_EQ(height(view), view0 + 10);
  EXPECT_EQ(height(input), input0 + 30);
  EXPECT_EQ(height(list), list0 - 40);
  // Lower than the column was dragged for, the video gives a part of what
  // the window lost and the list gives first, down to the two rows a low
  // window keeps: only what the list cannot give comes out of the talk view
  // the drag made. Back at the dragged height, both are as dragged.
  auto videoHeight = [&] {
    RECT r{};
    Room().PluginRect(u"dlgclassroom_static_default_popupvideobk", &r);
    return static_cast<int>(r.bottom - r.top);
  };
  const int video0 = videoHeight();
  SetWindowPos(room, nullptr, 0, 0, 1366, 718, SWP_NOZORDER | SWP_NOACTIVATE);
  Pump();
  const int videoGave = video0 - videoHeight();
  EXPECT_GT(videoGave, 0);
  EXPECT_LT(videoGave, 50);
  EXPECT_EQ(height(list), Room().Users().ListHeight(2));
  EXPECT_LT(height(list), list0 - 40);
  EXPECT_EQ(height(list) + height(view), list0 - 40 + view0 + 10 - (50 - videoGave));
  EXPECT_EQ(height(input), input0 + 30);
  SetWindowPos(room, nullptr, 0, 0, 1366, 768, SWP_NOZORDER | SWP_NOACTIVATE);
  Pump();
  EXPECT_EQ(height(list), list0 - 40);
  EXPECT_EQ(height(view), view0 + 10);
  SetWindowPos(room, nullptr, 0, 0, 1366, 718, SWP_NOZORDER | SWP_NOACTIVATE);
  Pump();
  // at the smallest size a drag stops where the view keeps its lines
  duWindow* skin = duWindowManager::Instance()->duGetWindow(room);
  SetWindowPos(room, nullptr, 0, 0, skin->minwidth(), skin->minheight(), SWP_NOZORDER | SWP_NOACTIVATE);
  Pump();
  drag(u"vert_splitter2", -400);
  const int tall = height(input);
  EXPECT_GT(tall, input0 + 30);
  EXPECT_GE(height(view), Room().Chat().MinTalkViewHeight());
  EXPECT_GE(height(list), Room().Users().MinListHeight());
  // the font bar opened then takes its room from the input, which gives
  // back no more than a drag gave it
  Room().Chat().ShowTalkFontBar(true);
  EXPECT_GE(height(view), Room().Chat().MinTalkViewHeight());
  EXPECT_LT(height(input), tall);
  EXPECT_GE(height(input), tall - kFontBarHeight);
  ExpectBarBetweenViewAndInput();
  SetWindowPos(room, nullptr, 0, 0, skin->minwidth(), skin->minheight() - 200, SWP_NOZORDER | SWP_NOACTIVATE);
  Pump();
  EXPECT_EQ(height(input), input0);
}

// What is typed past the talk input's last visible line stays in view, and
// so does the caret that an edit key moves while the box shows other lines:
// the input scrolls to it as the talk view scrolls to its newest line.
TEST_F(ChatPanel, TheInputScrollsToFollowItsCaret) {
  HWND input = Room().Chat().TalkInput();
  SetFocus(input);
  Pump();
  auto typed = [&](std::u16string_view text) {
    for (char16_t c : text) SendMessageW(input, WM_CHAR, c, 0);
    Pump();
  };
  auto caretShows = [&] {
    RECT client{};
    GetClientRect(input, &client);
    POINT caret{-1, -1};
    GetCaretPos(&caret);
    return caret.y >= 0 && caret.y < client.bottom;
  };
  for (int i = 0; i < 12; ++i) typed(u"第" + std::u16string(1, static_cast<char16_t>(u'A' + i)) + u"行\r");
  typed(u"最后");
  EXPECT_GT(GetScrollPos(input, SB_VERT), 0) << "twelve lines fill more than the input";
  EXPECT_TRUE(caretShows()) << "typing";
  // the box shows its first lines again; an edit key brings the caret back
  SendMessageW(input, WM_VSCROLL, SB_TOP, 0);
  Pump();
  ASSERT_EQ(GetScrollPos(input, SB_VERT), 0);
  typed(u"\b");  // Backspace
  EXPECT_EQ(Text(input).substr(Text(input).size() - 2), u"\r最");
  EXPECT_GT(GetScrollPos(input, SB_VERT), 0);
  EXPECT_TRUE(caretShows()) << "Backspace";
  SendMessageW(input, WM_VSCROLL, SB_TOP, 0);
  Pump();
  typed(u"后");
  EXPECT_TRUE(caretShows()) << "typing after a scroll";
  SendMessageW(input, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
}

}  // namespace
