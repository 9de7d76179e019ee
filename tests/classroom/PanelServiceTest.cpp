// The participant panels fed by the local classroom service: this process is
// one participant (network manager, room events, panels on the headless
// screen), another speaks the protocol itself. A raised hand reaches the
// teacher's panels; the teacher's kick puts a student out, and a kicked
// student's classroom closes with the kick's text.
#include <nlohmann/json.hpp>

#include "app/CUserInfo.h"
#include "classroom/CWndUserList.h"
#include "classroom/RoomEvents.h"
#include "module/SocketLayerNetWork/RoomRequests.h"
#include "platform/gui/GuiSystem.h"
#include "tests/support/Windows.h"
#include "tests/netclient/NetTestSupport.h"

using namespace nettest;
using namespace lum::room_server;

namespace {

// The classroom both participants enter; Request stamps it on every request body, so callers never
// set it themselves.
constexpr int32_t kClassroom = 501;

// The main window's entry and the participant panels of a classroom
// window, made once the entry is done (attached to the visit) and gone with
// a kick.
struct PanelView : IRoomEntryView, IParticipantsView {
  // Stays true until EntryDone; HasWaitDialog reports it, so the entry sees a wait dialog only
  // while it is still running.
  bool entering = true;
  bool open = false;
  // Set by EnterHere before the room connection opens; until then Open records the state but
  // attaches nothing to a visit.
  CRoomSession* visit = nullptr;
  // Handed to the visit by address, so it must live as long as the attachment; Open(false)
  // detaches by passing null instead.
  ClassroomPanels attached;
  std::vector<CWndUserList*> panels;
  // Filled by Kicked with the network manager's text for the kick type; the second test compares
  // it for type 7.
  std::u16string kickText;
  // EntryFailed and EntryRefused append here as UTF-8; EnterHere stops pumping as soon as one
  // appears and reports the first.
  std::vector<std::string> failures;
  // Attaches the panels on true and detaches them on false, keeping the result in open, which both
  // tests poll.
  void Open(bool made) {
    open = made;
    attached.participants = this;
    if (visit != nullptr) visit->AttachPanels(made ? &attached : nullptr);
  }
  bool HasWaitDialog() const override { return entering; }
  int CameraCount() const override { return 1; }
  void EntryStep(const std::u16string&) override {}
  // Clears the wait state before attaching, then refreshes at once, so participants already in the
  // room at entry show without waiting for a join.
  void EntryDone() override {
    entering = false;
    Open(true);
    RefreshPanels();
  }
  void EntryFailed(const std::u16string& text) override { failures.push_back(platform::utf16_to_utf8(text)); }
  void EntryRefused(int, const std::u16string& text) override { EntryFailed(text); }
  void EntryPasswordAsked() override {}
  void ImageServices(const ServiceAddress&, const ServiceAddress&) override {}
  void RoomDisconnected() override {}
  void RequestFailed(int) override {}
  // Detaches before looking up the text; the second test waits only on open turning false.
  void Kicked(int type) override {
    Open(false);
    kickText = CNetworkManager::GetInstance()->GetKickTypeText(type);
  }
  // The panels have no rows of their own to change: they refresh.
  void RefreshPanels() override {
    for (CWndUserList* p : panels) p->RefreshByMode();
  }
  void ParticipantJoined(int32_t) override { RefreshPanels(); }
  void ParticipantLeaving(int32_t) override {}
  void ParticipantLeft(int32_t) override { RefreshPanels(); }
  void ParticipantChanged(int32_t) override { RefreshPanels(); }
};

// EventsProc is a plain window procedure with no object of its own, so SetUp points these at the
// fixture's members and TearDown clears them before the window goes.
PanelView* g_view = nullptr;
CRoomEvents* g_events = nullptr;

// A message the room events take (Apply returns true) is consumed; any other goes to the default
// procedure.
LRESULT EventsProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (g_events != nullptr && g_events->Apply(m, w)) return 0;
  return DefWindowProcW(hwnd, m, w, l);
}

// Dispatches every queued message, sleeps 1 ms only when none came, and checks done between
// rounds; false once 20 seconds pass. Dispatching is what moves network notifications into the
// view on this thread.
template <class F>
bool PumpUntil(F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG m;
    bool any = false;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&m);
      any = true;
    }
    if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class PanelServiceTest : public ::testing::Test {
 protected:
  // Registers the main window's class once for the suite; the headless screen has to be started
  // first.
  static void SetUpTestSuite() {
    ASSERT_TRUE(test_support::StartHeadlessWindows(800, 600));
    WNDCLASSEXW wc{};
    wc.lpfnWndProc = EventsProc;
    wc.lpszClassName = u"PanelServiceMain";
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  // Makes one panel per mode, participants and raised hands, over the same main window and lets
  // the view refresh both; the network manager is then given that window.
  void SetUp() override {
    ASSERT_TRUE(Proc().server.Ok());
    g_view = &view;
    g_events = &events;
    window = CreateWindowExW(0, u"PanelServiceMain", u"main", WS_POPUP | WS_VISIBLE, 0, 0, 420, 300, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_TRUE(window);
    for (int mode : {kUserListParticipants, kUserListHands}) {
      panels.push_back(std::make_unique<CWndUserList>(mode));
      panels.back()->SetImageFile(test_support::ProductSkinFile("ClassRoom/userlist_state.bmp"));
      ASSERT_TRUE(panels.back()->Create(window, RECT{0, 0, 420, 300}));
      view.panels.push_back(panels.back().get());
    }
    CNetworkManager::GetInstance()->SetMainWindow(window);
  }
  // The order matters: the room connection is closed and the window unhooked, and queued messages
  // are drained while g_events still points at live objects; only then are the globals cleared and
  // the panels, window and binding released.
  void TearDown() override {
    CNetworkManager* m = CNetworkManager::GetInstance();
    m->GetRoomClient()->close_connection();
    m->SetMainWindow(nullptr);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    g_events = nullptr;
    g_view = nullptr;
    panels.clear();
    DestroyWindow(window);
    events.Bind(nullptr);
    Settle();
  }

  // Logs this process in and enters the classroom through the network manager.
  void EnterHere(const std::string& logname, const std::string& password) {
    auto* client = CNetworkManager::GetInstance()->GetLoginClient();
    client->close_connection();
    ASSERT_EQ(client->open("127.0.0.1", Proc().server.LoginPort()), 0);
    const int h = WaitFor(Proc().login, WM_LOGIN_HELLO);
    ASSERT_GE(h, 0);
    const std::string digest = Md5Hex(password);
    SendClientPasswordLoginReq(ObjectAt<lum::MsgHelloNotify>(h)->body.server_random, logname, digest);
    const int r = WaitFor(Proc().login, WM_LOGIN_RES);
    ASSERT_GE(r, 0);
    using LoginRes = lum::MsgClientLoginRes;
    const auto info = DecodeUserInfo(ObjectAt<LoginRes>(r)->body.user_info, digest);
    client->close_connection();
    CUserInfo me;
    me.user_id = info.user_id;
    me.session_key = info.session_key;
    CLoggedInUser::LogIn(me);
    // The session is built after LogIn and given to the events and panels before the room
    // connection opens, so the entry's messages find them in place.
    visit = std::make_shared<CRoomSession>(RoomEntry{kClassroom, {}}, g_UserInfo, NetworkRoomRequests());
    view.visit = visit.get();
    events.Bind(visit);
    for (auto& panel : panels) panel->SetSession(visit);
    ASSERT_EQ(CNetworkManager::GetInstance()->GetRoomClient()->open("127.0.0.1", Proc().server.RoomPort()), 0);
    // Ends on EntryDone or on a failure; the next line then tells which.
    ASSERT_TRUE(PumpUntil([&] { return view.open || !view.failures.empty(); }));
    ASSERT_TRUE(view.failures.empty()) << view.failures[0];
  }

  // Fills in classroom and sender, so callers pass only the rest of the body.
  template <class M>
  static void Request(RawParticipant& who, typename M::body_type body) {
    M m;
    m.body = body;
    m.body.classroom_id = kClassroom;
    m.body.from_user_id = who.user_id;
    ASSERT_TRUE(who.Write(m));
  }

  // Finds the row by the user-id column's text; "(no row)" when none matches, so a failed
  // expectation shows that instead of an empty cell.
  static std::u16string Cell(CWndUserList& p, int32_t id, int column) {
    const auto& model = p.List()->Model();
    for (int r = 0; r < model.RowCount(); ++r)
      if (model.GetItemText(r, kColUserId) == platform::utf8_to_utf16(std::to_string(id)))
        return model.GetItemText(r, column);
    return u"(no row)";
  }

  PanelView view;
  std::shared_ptr<CRoomSession> visit;
  // Declared after view, so view is already constructed when its address is taken here.
  CRoomEvents events{&view};
  HWND window = nullptr;
  std::vector<std::unique_ptr<CWndUserList>> panels;
};

// The teacher is this process and the student speaks the protocol; the captions count the rows of
// each panel.
TEST_F(PanelServiceTest, TeacherSeesTheRaisedHandAndPutsTheStudentOut) {
  EnterHere("teacher1", "secret1");
  ASSERT_EQ(visit->Role(), kRoleTeacher);
  auto student = RawParticipant::Enter("student1", "pass2001", kClassroom);
  ASSERT_NE(student, nullptr);
  CWndUserList& all = *panels[0];
  CWndUserList& hands = *panels[1];
  ASSERT_TRUE(PumpUntil([&] { return all.HostCaption() == u"用户(2)"; })) << platform::utf16_to_utf8(all.HostCaption());
  EXPECT_EQ(hands.HostCaption(), u"举手(0)");

  Request<lum::MsgHandupReq>(*student, CommonReq());
  ASSERT_TRUE(PumpUntil([&] { return hands.HostCaption() == u"举手(1)"; }))
      << platform::utf16_to_utf8(hands.HostCaption());
  EXPECT_EQ(Cell(all, student->user_id, kColStateTip), u"   举手中   ");
  EXPECT_EQ(Cell(hands, student->user_id, kColName), u"李同学");

  // "赶出教室" on the student's row.
  all.SetTarget(student->user_id, kRoleStudent);
  // The menu is built and its states updated only to check that the kick item is enabled on a
  // student's row before the command runs.
  HMENU menu = all.BuildMenu(student->user_id, kRoleStudent);
  all.UpdateMenuStates(menu);
  EXPECT_FALSE(GetMenuState(menu, kCmdKickUser, MF_BYCOMMAND) & MF_GRAYED);
  DestroyMenu(menu);
  all.RunCommand(kCmdKickUser);
  lum::MsgKickUserNotify kicked;
  ASSERT_TRUE(student->ReadUntil(kicked));
  EXPECT_EQ(kicked.body.to_user_id, student->user_id);
  EXPECT_EQ(kicked.body.kick_type, 7);
  ASSERT_TRUE(PumpUntil([&] { return all.HostCaption() == u"用户(1)"; }));
  EXPECT_EQ(visit->Room().FindUser(student->user_id), nullptr);
  EXPECT_TRUE(view.open) << "the teacher stays";
}

// Roles reversed: the raw teacher sends a type-7 kick to this process's user, whose classroom view
// must close with the matching text.
TEST_F(PanelServiceTest, KickedStudentsClassroomClosesWithTheKicksText) {
  auto teacher = RawParticipant::Enter("teacher1", "secret1", kClassroom);
  ASSERT_NE(teacher, nullptr);
  EnterHere("student1", "pass2001");
  ASSERT_TRUE(PumpUntil([&] { return panels[0]->HostCaption() == u"用户(2)"; }));
  KickUserReq kick;
  kick.to_user_id = g_UserInfo.user_id;
  kick.kick_type = 7;
  Request<lum::MsgKickUserReq>(*teacher, kick);
  ASSERT_TRUE(PumpUntil([&] { return !view.open; }));
  EXPECT_EQ(view.kickText, u"被请出教室");
}

}  // namespace
