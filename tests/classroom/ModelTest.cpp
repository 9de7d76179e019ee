// The room events model fed the real service's messages: one client watches
// through the network manager and the model, another (the teacher, speaking
// the protocol itself) moves; after each phase the model holds the same
// participants, hand-ups and whiteboard holder as the service reports on its
// control port.
#include <nlohmann/json.hpp>

#include "app/CUserInfo.h"
#include "classroom/RoomEvents.h"
#include "module/SocketLayerNetWork/RoomRequests.h"
#include "tests/netclient/NetTestSupport.h"

using namespace nettest;
using namespace lum::room_server;

namespace {

constexpr int32_t kClassroom = 501;

// The main window's entry; once it is done, a classroom window without
// panels (attached to the visit, empty).
struct WatcherView : IRoomEntryView {
  bool entering = true;
  bool open = false;
  int keepalives = 0;
  CRoomSession* visit = nullptr;
  ClassroomPanels none;
  std::vector<std::string> failures;
  bool HasWaitDialog() const override { return entering; }
  int CameraCount() const override { return 1; }
  void EntryStep(const std::u16string&) override {}
  void EntryDone() override {
    entering = false;
    open = true;
    if (visit != nullptr) visit->AttachPanels(&none);
  }
  void EntryFailed(const std::u16string& text) override { failures.push_back(platform::utf16_to_utf8(text)); }
  void EntryRefused(int, const std::u16string& text) override { EntryFailed(text); }
  void EntryPasswordAsked() override {}
  void ImageServices(const ServiceAddress&, const ServiceAddress&) override {}
  void RoomDisconnected() override {}
  void RequestFailed(int) override {}
  void Kicked(int) override {}
};

WatcherView* g_view = nullptr;
CRoomEvents* g_events = nullptr;

LRESULT ModelProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_ROOM_KEEPALIVE_RES) ++g_view->keepalives;
  if (g_events != nullptr && g_events->Apply(m, w)) return 0;
  return DefWindowProcW(hwnd, m, w, l);
}

HWND MakeModelWindow() {
  static bool registered = [] {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = ModelProc;
    wc.lpszClassName = u"ModelTestWindow";
    return RegisterClassExW(&wc) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(0, u"ModelTestWindow", u"model", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// One command on the service's control port, its JSON answer.
nlohmann::json Control(const std::string& command) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(Proc().server.ControlPort());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string line = command + "\n";
    send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (reply.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      reply.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  return nlohmann::json::parse(reply, nullptr, false);
}

// Pumps until `done` holds; false after 20 s.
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

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Proc().server.Ok());
    ASSERT_NE(Proc().server.ControlPort(), 0);
    g_view = &view;
    g_events = &events;
    window = MakeModelWindow();
    CNetworkManager::GetInstance()->SetMainWindow(window);
  }
  void TearDown() override {
    CNetworkManager* m = CNetworkManager::GetInstance();
    m->GetRoomClient()->close_connection();
    m->SetMainWindow(nullptr);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    g_events = nullptr;
    g_view = nullptr;
    events.Bind(nullptr);
    Settle();
  }

  // Logs the watcher in on the login connection, as the login window does.
  static bool LoginWatcher(const std::string& logname, const std::string& password) {
    auto* client = CNetworkManager::GetInstance()->GetLoginClient();
    client->close_connection();
    if (client->open("127.0.0.1", Proc().server.LoginPort()) != 0) return false;
    const int h = WaitFor(Proc().login, WM_LOGIN_HELLO);
    if (h < 0) return false;
    const std::string digest = Md5Hex(password);
    SendClientPasswordLoginReq(ObjectAt<lum::MsgHelloNotify>(h)->body.server_random, logname, digest);
    const int r = WaitFor(Proc().login, WM_LOGIN_RES);
    if (r < 0) return false;
    using LoginRes = lum::MsgClientLoginRes;
    const auto info = DecodeUserInfo(ObjectAt<LoginRes>(r)->body.user_info, digest);
    client->close_connection();
    CUserInfo me;
    me.user_id = info.user_id;
    me.session_key = info.session_key;
    CLoggedInUser::LogIn(me);
    return info.user_id != 0;
  }
  // The watcher's visit to the classroom, made as the logged-in user.
  void Visit() {
    visit = std::make_shared<CRoomSession>(RoomEntry{kClassroom, {}}, g_UserInfo, NetworkRoomRequests());
    view.visit = visit.get();
    events.Bind(visit);
  }

  // Everything the service sent the watcher so far has been applied.
  void Sync() {
    const int before = view.keepalives;
    SendKeepAliveReq(kClassroom, g_UserInfo.user_id, 0);
    ASSERT_TRUE(PumpUntil([&] { return view.keepalives > before; }));
  }

  // The model against the service's own account of the classroom.
  void ExpectSameAsService(const char* phase) {
    SCOPED_TRACE(phase);
    Sync();
    const auto state = Control("state " + std::to_string(kClassroom));
    ASSERT_TRUE(state.is_object());
    const auto& s = visit->Room();
    ASSERT_EQ(s.participants.size(), state["participants"].size());
    size_t i = 0;
    for (const auto& entry : s.participants) {
      const auto& mine = *entry;
      const auto& theirs = state["participants"][i];
      EXPECT_EQ(mine.user_id, theirs["user_id"].get<int>()) << i;
      ++i;
      EXPECT_EQ(mine.role, theirs["role"].get<int>()) << mine.user_id;
      EXPECT_EQ(mine.media_state, theirs["media_status"].get<int>()) << mine.user_id;
      EXPECT_EQ(mine.handup, theirs["handup"].get<bool>()) << mine.user_id;
    }
    EXPECT_EQ(s.handup_list, state["handup_list"].get<std::vector<int32_t>>());
    EXPECT_EQ(s.white_board_ower_id, state["holder"].get<int>());
    EXPECT_EQ(s.white_board_optype, state["optype"].get<int>());
    EXPECT_EQ(s.classroom_status, state["status"].get<int>());
  }

  template <class M>
  static void Request(RawParticipant& who, typename M::body_type body) {
    M m;
    m.body = body;
    m.body.classroom_id = kClassroom;
    m.body.from_user_id = who.user_id;
    ASSERT_TRUE(who.Write(m));
  }

  WatcherView view;
  std::shared_ptr<CRoomSession> visit;
  CRoomEvents events{&view};
  HWND window = nullptr;
};

TEST_F(ModelTest, WatcherModelFollowsTheServiceThroughAClass) {
  auto teacher = RawParticipant::Enter("teacher1", "secret1", kClassroom);
  ASSERT_NE(teacher, nullptr);
  ASSERT_TRUE(LoginWatcher("student1", "pass2001"));
  Visit();
  ASSERT_EQ(CNetworkManager::GetInstance()->GetRoomClient()->open("127.0.0.1", Proc().server.RoomPort()), 0);
  ASSERT_TRUE(PumpUntil([&] { return view.open || !view.failures.empty(); }));
  ASSERT_TRUE(view.failures.empty()) << view.failures[0];
  EXPECT_EQ(visit->Role(), kRoleStudent);
  EXPECT_EQ(visit->Room().teacher_id, 1001);
  ExpectSameAsService("entered");

  // Another student comes, raises a hand and goes; the watcher raises his;
  // the teacher hands him the whiteboard and makes him speak.
  auto other = RawParticipant::Enter("student4", "pass2004", kClassroom);
  ASSERT_NE(other, nullptr);
  Request<lum::MsgHandupReq>(*other, CommonReq());
  lum::MsgHandupRes raised;
  ASSERT_TRUE(other->ReadUntil(raised));
  visit->Requests().SendHandupReq({});
  GrantWhiteboardReq grant;
  grant.to_user_id = g_UserInfo.user_id;
  grant.op_type = kBoardFullControl;
  Request<lum::MsgGrantWhiteboardReq>(*teacher, grant);
  lum::MsgGrantWhitebooardRes granted;
  ASSERT_TRUE(teacher->ReadUntil(granted));
  EXPECT_EQ(granted.body.error_code, 200);
  ProcessMediaReq speak;
  speak.to_user_id = g_UserInfo.user_id;
  Request<lum::MsgForceMediaReq>(*teacher, speak);
  // The watcher's model answers the request; its speaking comes back to all.
  ASSERT_TRUE(PumpUntil([&] { return visit->MediaState() == kMediaSpeaking; }));
  lum::MsgForceMediaNotify spoke;
  ASSERT_TRUE(teacher->ReadUntil(spoke));
  EXPECT_EQ(spoke.body.from_user_id, g_UserInfo.user_id);
  ExpectSameAsService("hands, board and speaking");
  EXPECT_EQ(visit->Room().handup_list, (std::vector<int32_t>{2004}));  // speaking cancelled the watcher's
  other.reset();
  lum::MsgLeaveRoomNotify left;
  ASSERT_TRUE(teacher->ReadUntil(left));
  ExpectSameAsService("a student lost");

  // The teacher takes the board back, clears the hands and starts the class.
  visit->Requests().SendHandupReq({});
  ASSERT_TRUE(PumpUntil([&] { return visit->Room().handup_list.size() == 1; }));
  grant.op_type = kBoardWithTeacher;
  Request<lum::MsgGrantWhiteboardReq>(*teacher, grant);
  ASSERT_TRUE(teacher->ReadUntil(granted));
  Request<lum::MsgClearHandupListReq>(*teacher, CommonReq());
  lum::MsgClearHandupListRes cleared;
  ASSERT_TRUE(teacher->ReadUntil(cleared));
  Request<lum::MsgStartClassReq>(*teacher, StartClassReq());
  lum::MsgStartClassRes started;
  ASSERT_TRUE(teacher->ReadUntil(started));
  EXPECT_EQ(started.body.error_code, 200);
  ExpectSameAsService("class started");
  EXPECT_EQ(visit->Room().classroom_status, kStatusInClass);
  EXPECT_TRUE(visit->Room().handup_list.empty());
}

}  // namespace
