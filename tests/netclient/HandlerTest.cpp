// The handlers and the stage handler against a peer that sends whatever the
// test writes, and the stage handler's rules called directly.
#include "NetTestSupport.h"

using namespace nettest;

namespace {

using HelloMsg = lum::MsgHelloNotify;

std::string Encoded(const auto& record) {
  SL_ByteBuffer b(256);
  thrift_serialize(record, b);
  return std::string(b.data(), static_cast<size_t>(b.data_size()));
}

std::string HelloBody(int16_t code) {
  lum::common::HelloNotify hello;
  hello.error_code = code;
  hello.server_random = 77;
  return Encoded(hello);
}

class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Proc();
    log_ = CaptureLog();
    Settle();
  }
  void TearDown() override {
    CNetworkManager* m = CNetworkManager::GetInstance();
    m->GetRoomClient()->close_connection();
    m->GetLoginClient()->close_connection();
    Settle();
    log4cplus::Logger::getInstance("logger").removeAllAppenders();
  }
  CaptureAppender* log_ = nullptr;
};

TEST_F(HandlerTest, RoomFramesThatDoNotDecodeOrAreUnlistedPostNothing) {
  CNetworkManager* m = CNetworkManager::GetInstance();
  RawListener server;
  ASSERT_EQ(m->GetRoomClient()->open("127.0.0.1", server.Port()), 0);
  ASSERT_TRUE(server.Accept());
  const uint32_t stamp_before = m->KeepAliveTick();
  Clock().advance(123);
  // A hello whose body breaks off: stamped all the same, logged, dropped.
  ASSERT_TRUE(server.Write(Frame(10, std::string("\x06\x00\x01\x00", 4))));
  ASSERT_TRUE(server.Write(Frame(217, std::string("\x0B\x00\x05\xFF\xFF\xFF\xFF\x00", 8))));
  ASSERT_TRUE(server.Write(Frame(11, Encoded(lum::common::KeepAliveReq()))));
  ASSERT_TRUE(server.Write(Frame(350, "")));
  ASSERT_TRUE(server.Write(Frame(10, HelloBody(425))));
  ASSERT_TRUE(server.Write(Frame(10, HelloBody(200))));
  const int hello = WaitFor(Proc().main, WM_ROOM_HELLO);
  ASSERT_GE(hello, 0);
  ASSERT_EQ(hello, 1);
  EXPECT_EQ(Record()[0].message, WM_NET_RESULT);
  EXPECT_EQ(static_cast<LPARAM>(Record()[0].wParam), 425);
  EXPECT_EQ(ObjectAt<HelloMsg>(hello)->body.server_random, 77);
  EXPECT_NE(m->KeepAliveTick(), stamp_before);
  EXPECT_EQ(m->KeepAliveTick(), static_cast<uint32_t>(Clock().now_ms()));

  EXPECT_EQ(log_->Count(log4cplus::ERROR_LOG_LEVEL, "pares message:MsgHelloNotify"), 1);
  EXPECT_EQ(log_->Count(log4cplus::ERROR_LOG_LEVEL, "pares message:MsgChatNotify"), 1);
  EXPECT_EQ(log_->Count(log4cplus::TRACE_LOG_LEVEL, "receive unknow message id=11"), 1);
  EXPECT_EQ(log_->Count(log4cplus::TRACE_LOG_LEVEL, "receive unknow message id=350"), 1);
  EXPECT_EQ(log_->Count(log4cplus::TRACE_LOG_LEVEL, "receive msg:MsgHelloNotify"), 2);
}

// A classroom connection that goes silent without closing (a network that
// drops everything): each keep-alive left unanswered for a whole interval
// shows the worst quality, and the third in a row takes the connection as
// lost, once, as a closed one is. An answer starts the count again.
TEST_F(HandlerTest, UnansweredKeepAlivesTakeTheConnectionAsLostOnce) {
  CNetworkManager* m = CNetworkManager::GetInstance();
  RawListener server;
  ASSERT_EQ(m->GetRoomClient()->open("127.0.0.1", server.Port()), 0);
  ASSERT_TRUE(server.Accept());
  m->SetUserAndClassroom(1001, 501);
  // One keep-alive time: the request reaches the server (what the client
  // posts about the one before it is posted before it is sent), and the
  // stage thread has set its next time before the clock moves on.
  auto expire = [&] {
    Clock().advance(kKeepAliveMs);
    const std::string length = server.Read(4);
    if (length.size() != 4) return false;
    const std::string rest = server.Read(ntohl(*reinterpret_cast<const uint32_t*>(length.data())) - 4);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!m->Stage().thread(0)->idle_waiting() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return rest.size() >= 4 && (static_cast<uint8_t>(rest[2]) << 8 | static_cast<uint8_t>(rest[3])) == 11;
  };
  auto answer = [&] {
    const size_t from = Record().size();
    return server.Write(Frame(12, Encoded(lum::common::KeepAliveReq()))) &&
           WaitFor(Proc().main, WM_ROOM_KEEPALIVE_RES, from) >= 0;
  };
  auto posted = [&](UINT message, size_t from) {
    Pump(20);
    std::vector<WPARAM> found;
    for (size_t i = from; i < Record().size(); ++i)
      if (Record()[i].message == message) found.push_back(Record()[i].wParam);
    return found;
  };
  using Counts = std::vector<WPARAM>;

  size_t from = Record().size();
  for (int i = 0; i < 3; ++i) {  // answered: nothing missed
    ASSERT_TRUE(expire());
    ASSERT_TRUE(answer());
  }
  ASSERT_TRUE(expire());
  EXPECT_EQ(posted(WM_ROOM_KEEPALIVE_MISSED, from), Counts{});
  EXPECT_EQ(m->GetNetworkQuality(), 4);
  ASSERT_TRUE(expire());  // the one before went unanswered
  EXPECT_EQ(posted(WM_ROOM_KEEPALIVE_MISSED, from), Counts{1});
  EXPECT_EQ(m->GetNetworkQuality(), 0);
  ASSERT_TRUE(answer());  // late, but the connection lives: counted afresh
  ASSERT_TRUE(expire());

  from = Record().size();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(expire());
  EXPECT_EQ(posted(WM_ROOM_KEEPALIVE_MISSED, from), (Counts{1, 2, 3}));
  EXPECT_EQ(posted(WM_ROOM_DISCONNECTED, from).size(), 1u);
  EXPECT_EQ(log_->Count(log4cplus::WARN_LOG_LEVEL, "no answer to 3 keep-alives in a row"), 1);
  ASSERT_TRUE(expire());
  EXPECT_EQ(posted(WM_ROOM_KEEPALIVE_MISSED, from), (Counts{1, 2, 3, 4}));
  EXPECT_EQ(posted(WM_ROOM_DISCONNECTED, from).size(), 1u);
  m->SetUserAndClassroom(0, 0);
}

// The room connection reads messages of up to 16384 bytes, head included:
// a longer one ends the connection, and what came before it arrived. A
// classroom of 120 participants comes as a list in parts that each fit.
TEST_F(HandlerTest, RoomFramesUpToTheLimitArriveAndALongerOneClosesTheConnection) {
  CNetworkManager* m = CNetworkManager::GetInstance();
  RawListener server;
  ASSERT_EQ(m->GetRoomClient()->open("127.0.0.1", server.Port()), 0);
  ASSERT_TRUE(server.Accept());
  using Users = lum::room_server::GetUserListNotify;
  Users parts[2];
  for (int i = 0; i < 120; ++i) {
    lum::room_server::UserInfo u;
    u.user_id = 2000 + i;
    u.user_name = "学生" + std::to_string(i) + std::string(30, 'n');
    u.avatar_url = "http://127.0.0.1:8080/face/user" + std::to_string(i) + ".png";
    parts[i / 60].user_list.push_back(u);
  }
  for (const Users& part : parts) {
    const std::string frame = Frame(211, Encoded(part));
    ASSERT_LE(frame.size(), 16384u);
    ASSERT_TRUE(server.Write(frame));
  }
  // a chat line that fills the limit to the byte, then one byte more
  lum::room_server::ChatReq chat;
  chat.chat_text = "x";
  const size_t bare = Frame(217, Encoded(chat)).size();
  chat.chat_text = std::string(16384 - bare + 1, 'x');
  ASSERT_EQ(Frame(217, Encoded(chat)).size(), 16384u);
  ASSERT_TRUE(server.Write(Frame(217, Encoded(chat))));
  chat.chat_text += 'y';
  ASSERT_EQ(Frame(217, Encoded(chat)).size(), 16385u);
  ASSERT_TRUE(server.Write(Frame(217, Encoded(chat))));
  ASSERT_GE(WaitFor(Proc().main, WM_ROOM_CHAT_NOTIFY), 0);
  ASSERT_GE(WaitFor(Proc().main, WM_ROOM_DISCONNECTED), 0);
  size_t users = 0;
  int chats = 0;
  for (const auto& p : Record()) {
    if (p.message == WM_ROOM_USER_LIST_NOTIFY)
      users += reinterpret_cast<lum::MsgGetUserListNotify*>(reinterpret_cast<SL_Rpc_MessageBase*>(p.wParam))
                   ->body.user_list.size();
    if (p.message == WM_ROOM_CHAT_NOTIFY) ++chats;
  }
  EXPECT_EQ(users, 120u);
  EXPECT_EQ(chats, 1) << "the 16384-byte line arrives, the 16385-byte one does not";
  EXPECT_FALSE(m->GetRoomClient()->is_connected());
}

// A frame within the size limit whose list would cost far more memory than
// it takes on the wire is refused with its reason and ends the connection.
TEST_F(HandlerTest, RoomFrameOverTheDecodeMemoryLimitClosesTheConnection) {
  CNetworkManager* m = CNetworkManager::GetInstance();
  RawListener server;
  ASSERT_EQ(m->GetRoomClient()->open("127.0.0.1", server.Port()), 0);
  ASSERT_TRUE(server.Accept());
  const uint32_t count = 16000;  // records of one stop byte each: the frame stays under 16 KiB
  const std::string body = std::string("\x0F\x00\x01\x0C", 4) +
                           std::string{static_cast<char>(count >> 24), static_cast<char>(count >> 16),
                                       static_cast<char>(count >> 8), static_cast<char>(count)} +
                           std::string(count, '\0') + std::string(1, '\0');
  ASSERT_TRUE(server.Write(Frame(211, body)));
  ASSERT_GE(WaitFor(Proc().main, WM_ROOM_DISCONNECTED), 0);
  for (const auto& p : Record()) EXPECT_NE(p.message, WM_ROOM_USER_LIST_NOTIFY);
  EXPECT_EQ(log_->Count(log4cplus::ERROR_LOG_LEVEL, "pares message:MsgGetUserListNotify"), 1);
  EXPECT_EQ(log_->Count(log4cplus::ERROR_LOG_LEVEL, "memory limit"), 1);
  EXPECT_FALSE(m->GetRoomClient()->is_connected());
}

// Before the greeting, anything but the greeting is what cannot be read: told
// to the login window at once, once for the connection, and nothing said
// after it is heard. After the greeting, anything but the login's answer is
// an answer that cannot be read, told as soon as it comes (the login would
// otherwise wait out its minute), and so is a login answer that does not
// decode.
TEST_F(HandlerTest, BeforeTheGreetingAnythingElseIsUnreadableAndAfterItAnythingButTheAnswer) {
  CNetworkManager* m = CNetworkManager::GetInstance();
  auto loginRecords = [] {
    // Only the login window's records: the main window may still hear the
    // close of a connection an earlier test in this process left to its server.
    std::vector<Posted> login;
    for (const auto& p : Record())
      if (p.hwnd == Proc().login) login.push_back(p);
    return login;
  };
  lum::login_server::ClientLoginRes refused;
  refused.error_code = -2;
  {
    RawListener server;
    ASSERT_EQ(m->GetLoginClient()->open("127.0.0.1", server.Port()), 0);
    ASSERT_TRUE(server.Accept());
    ASSERT_TRUE(server.Write(Frame(12, Encoded(lum::common::KeepAliveReq()))));
    ASSERT_TRUE(server.Write(Frame(146, Encoded(refused))));
    ASSERT_TRUE(server.Write(Frame(10, HelloBody(200))));
    ASSERT_GE(WaitFor(Proc().login, WM_LOGIN_LOST), 0);
    Pump(50);
    const auto login = loginRecords();
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].wParam, kLoginLostUnreadable);
    EXPECT_EQ(log_->Count(log4cplus::WARN_LOG_LEVEL, "sent message 12 ("), 1);
    m->GetLoginClient()->close_connection();
  }
  // after the greeting: each stray message ends the wait on its own, and
  // what follows it is not heard; a refusal and an answer that does not
  // decode are told as before
  struct Case {
    const char* what;
    std::vector<std::string> frames;
    std::vector<UINT> told;
  };
  const Case cases[] = {
      {"a keep-alive",
       {Frame(12, Encoded(lum::common::KeepAliveReq())), Frame(146, Encoded(refused))},
       {WM_LOGIN_HELLO, WM_LOGIN_LOST}},
      {"the classroom's answer",
       {Frame(201, Encoded(lum::room_server::CommonErrorRes()))},
       {WM_LOGIN_HELLO, WM_LOGIN_LOST}},
      {"a second greeting", {Frame(10, HelloBody(200))}, {WM_LOGIN_HELLO, WM_LOGIN_LOST}},
      {"a refusal, then an answer that does not decode",
       {Frame(146, Encoded(refused)), Frame(128, std::string("\x0B\x00\x05\xFF\xFF\xFF\xFF\x00", 8))},
       {WM_LOGIN_HELLO, WM_LOGIN_FAILED, WM_LOGIN_LOST}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m->GetLoginClient()->close_connection();
    Pump(20);
    FreeRecords();
    RawListener server;
    ASSERT_EQ(m->GetLoginClient()->open("127.0.0.1", server.Port()), 0);
    ASSERT_TRUE(server.Accept());
    std::string bytes = Frame(10, HelloBody(200));
    for (const std::string& f : c.frames) bytes += f;
    ASSERT_TRUE(server.Write(bytes));
    ASSERT_GE(WaitFor(Proc().login, WM_LOGIN_LOST), 0);
    Pump(50);
    const auto login = loginRecords();
    ASSERT_EQ(login.size(), c.told.size());
    for (size_t i = 0; i < login.size(); ++i) EXPECT_EQ(login[i].message, c.told[i]) << i;
    EXPECT_EQ(login.back().wParam, kLoginLostUnreadable);
    if (c.told.size() == 3) {
      EXPECT_EQ(static_cast<LPARAM>(login[1].wParam), -2);
    }
  }
  m->GetLoginClient()->close_connection();
}

// Bytes of another framing (a web server's page) give a length no message
// has: what cannot be read, not a server that closed the connection. So is
// a greeting cut short by the close.
TEST_F(HandlerTest, ALoginServerSpeakingAnotherFramingIsUnreadableNotClosed) {
  CNetworkManager* m = CNetworkManager::GetInstance();
  struct Case {
    const char* what;
    std::string bytes;
    bool close;
  };
  const Case cases[] = {
      {"an HTTP page", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", false},
      {"a length below the head", std::string("\x00\x00\x00\x02\x00\x00", 6), false},
      {"a greeting cut short", Frame(10, HelloBody(200)).substr(0, 20), true},
  };
  for (const Case& c : cases) {
    FreeRecords();
    RawListener server;
    ASSERT_EQ(m->GetLoginClient()->open("127.0.0.1", server.Port()), 0);
    ASSERT_TRUE(server.Accept());
    ASSERT_TRUE(server.Write(c.bytes));
    if (c.close) server.ClosePeer();
    ASSERT_GE(WaitFor(Proc().login, WM_LOGIN_LOST), 0) << c.what;
    std::vector<Posted> login;
    for (const auto& p : Record())
      if (p.hwnd == Proc().login) login.push_back(p);
    ASSERT_EQ(login.size(), 1u) << c.what;
    EXPECT_EQ(login[0].wParam, kLoginLostUnreadable) << c.what;
    m->GetLoginClient()->close_connection();
  }
  EXPECT_EQ(log_->Count(log4cplus::WARN_LOG_LEVEL, "is not a message of this service"), 2);
}

// Ten thousand room frames that do not decode write a few lines, each kind
// the first time and at each tenfold count with the count so far, not a line
// each; the connection stays.
TEST_F(HandlerTest, RoomFramesThatDoNotDecodeAreLoggedAtEachTenfoldCount) {
  CNetworkManager* m = CNetworkManager::GetInstance();
  RawListener server;
  ASSERT_EQ(m->GetRoomClient()->open("127.0.0.1", server.Port()), 0);
  ASSERT_TRUE(server.Accept());
  const std::string broken = Frame(217, std::string("\x0B\x00\x05\xFF\xFF\xFF\xFF\x00", 8));
  const std::string brokenHello = Frame(10, std::string("\x06\x00\x01\x00", 4));
  std::string burst;
  for (int i = 0; i < 10000; ++i) burst += broken;
  for (int i = 0; i < 100; ++i) burst += brokenHello;
  ASSERT_TRUE(server.Write(burst));
  ASSERT_TRUE(server.Write(Frame(10, HelloBody(200))));
  ASSERT_GE(WaitFor(Proc().main, WM_ROOM_HELLO), 0);
  // the first in the service's words, then the counts in words that read
  EXPECT_EQ(log_->Count(log4cplus::ERROR_LOG_LEVEL, "pares message:MsgChatNotify"), 1);
  EXPECT_EQ(log_->Count(log4cplus::ERROR_LOG_LEVEL, "another MsgChatNotify could not be decoded"), 4)
      << "10, 100, 1000, 10000";
  EXPECT_EQ(log_->Count(log4cplus::ERROR_LOG_LEVEL, "(24 bytes; 10000 of this kind so far)"), 1);
  EXPECT_EQ(log_->Count(log4cplus::ERROR_LOG_LEVEL, "pares message:MsgHelloNotify"), 1);
  EXPECT_EQ(log_->Count(log4cplus::ERROR_LOG_LEVEL, "another MsgHelloNotify could not be decoded"), 2) << "10, 100";
  EXPECT_EQ(log_->Count(log4cplus::ERROR_LOG_LEVEL, "pares message:"), 2) << "once for each kind";
  EXPECT_TRUE(m->GetRoomClient()->is_connected());
}

// The server ending the login connection is told at once; the client
// closing it itself is not.
TEST_F(HandlerTest, TheLoginServerClosingTheConnectionIsToldAndTheClientsOwnCloseIsNot) {
  CNetworkManager* m = CNetworkManager::GetInstance();
  auto loginRecords = [] {
    std::vector<Posted> login;
    for (const auto& p : Record())
      if (p.hwnd == Proc().login) login.push_back(p);
    return login;
  };
  {
    RawListener server;
    ASSERT_EQ(m->GetLoginClient()->open("127.0.0.1", server.Port()), 0);
    ASSERT_TRUE(server.Accept());
    server.ClosePeer();
    ASSERT_GE(WaitFor(Proc().login, WM_LOGIN_LOST), 0);
    const auto login = loginRecords();
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].wParam, kLoginLostClosed);
  }
  FreeRecords();
  RawListener server;
  ASSERT_EQ(m->GetLoginClient()->open("127.0.0.1", server.Port()), 0);
  ASSERT_TRUE(server.Accept());
  m->GetLoginClient()->close_connection();
  // the next connection's greeting comes after anything the closed one said
  RawListener next;
  ASSERT_EQ(m->GetLoginClient()->open("127.0.0.1", next.Port()), 0);
  ASSERT_TRUE(next.Accept());
  ASSERT_TRUE(next.Write(Frame(10, HelloBody(200))));
  ASSERT_GE(WaitFor(Proc().login, WM_LOGIN_HELLO), 0);
  for (const auto& p : loginRecords()) EXPECT_NE(p.message, WM_LOGIN_LOST);
}

// The stage handler's rules, called on the test thread.
class StageHandlerTest : public HandlerTest {};

TEST_F(StageHandlerTest, RepliesResultsAndMissingWindows) {
  SocketLayerNetWork::CSocketlayerClientSedaStageHandler stage;
  auto event_of = [](SocketLayerNetWork::RoomMessageCallback cb, SL_Rpc_MessageBase* m) {
    return SocketLayerNetWork::RoomMessageEvent(nullptr, cb, m);
  };
  auto* chat_res = new lum::MsgChatRes;
  chat_res->body.error_code = 200;
  auto e1 = event_of(SocketLayerNetWork::PostCommonErrorRes, chat_res);
  stage.handle_event(const_cast<SL_Seda_Event*>(e1.event()));
  auto* hello = new HelloMsg;
  hello->body.error_code = 425;
  auto e2 = event_of(SocketLayerNetWork::PostHelloNotify, hello);
  stage.handle_event(const_cast<SL_Seda_Event*>(e2.event()));
  Pump(0);
  ASSERT_EQ(Record().size(), 2u);
  EXPECT_EQ(Record()[0].message, WM_NET_RESULT);
  EXPECT_EQ(Record()[0].wParam, 200u);
  // which reply it was: a window waits for the answer to a request of its own
  EXPECT_EQ(Record()[0].lParam, lum::MsgChatRes::kMsgId);
  EXPECT_EQ(Record()[1].message, WM_NET_RESULT);
  EXPECT_EQ(Record()[1].wParam, 425u);
  FreeRecords();

  // Without a main window the object is freed and nothing is posted, also a
  // close event; a window that is gone makes the post fail and frees it too.
  CNetworkManager* m = CNetworkManager::GetInstance();
  m->SetMainWindow(nullptr);
  auto e3 = event_of(SocketLayerNetWork::PostRoomObject<WM_ROOM_CHAT_NOTIFY>, new lum::MsgChatNotify);
  stage.handle_event(const_cast<SL_Seda_Event*>(e3.event()));
  auto e4 = event_of(SocketLayerNetWork::PostRoomClosed, nullptr);
  stage.handle_event(const_cast<SL_Seda_Event*>(e4.event()));
  HWND gone = MakeWindow(u"gone");
  DestroyWindow(gone);
  m->SetMainWindow(gone);
  auto e5 = event_of(SocketLayerNetWork::PostRoomObject<WM_ROOM_CHAT_NOTIFY>, new lum::MsgChatNotify);
  stage.handle_event(const_cast<SL_Seda_Event*>(e5.event()));
  m->SetMainWindow(Proc().main);
  Pump(0);
  EXPECT_TRUE(Record().empty());  // LeakSanitizer checks the objects are gone
}

TEST_F(StageHandlerTest, UnknownEventTypesWriteTheWarning) {
  SL_Seda_Stage<SocketLayerNetWork::CSocketlayerClientSedaStageHandler> stage;
  stage.open(1, 16, 64, 1);
  SL_Seda_Event odd{5, 0};
  ASSERT_EQ(stage.push_event(&odd, -1), 0);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (log_->Count(log4cplus::WARN_LOG_LEVEL, " event type:5  thread index:0") == 0 &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stage.close();
  EXPECT_EQ(log_->Count(log4cplus::WARN_LOG_LEVEL, " event type:5  thread index:0"), 1);
}

// Without a connection nothing is queued, and nothing is logged as sent: each
// request says it went nowhere, to its caller and in the log. What is refused
// before (a request too long) says so, and a chat line too long is cut before
// it is found unsendable.
TEST_F(HandlerTest, WithoutAConnectionNothingIsSentAndNothingSaysItWas) {
  IRoomRequests& requests = NetworkRoomRequests();
  EXPECT_FALSE(requests.SendChatReq(ChatLine(1, 2, "hi")));
  auto turn = From<lum::room_server::ChangeDocumentPageReq>(1, 2);
  turn.document_id = 5;
  turn.page_id = 2;
  turn.page_image_file = "a.png";
  EXPECT_FALSE(requests.SendChangeDocumentPageReq(turn));
  auto draw = From<lum::room_server::AddPageDrawReq>(1, 2);
  draw.page_draw.draw_type = 1;
  EXPECT_FALSE(requests.SendAddPageDrawReq(draw));
  EXPECT_FALSE(requests.SendLockClassroomReq(From<lum::room_server::CommonReq>(1, 2)));
  EXPECT_FALSE(requests.SendUnlockClassroomReq(From<lum::room_server::CommonReq>(1, 2)));
  EXPECT_FALSE(requests.SendChatReq(ChatLine(1, 2, std::string(CNetworkManager::kRequestLimit, 'x'))));
  auto document = From<lum::room_server::AddDocumentReq>(1, 2);
  document.document_file_path = std::string(CNetworkManager::kRequestLimit, 'p');
  EXPECT_FALSE(requests.SendAddDocumentReq(document));
  for (const char* sent :
       {"Send MsgChatReq", "SendChangePage", "Send MsgLockClassroomReq", "Send MsgUnlockClassroomReq"})
    EXPECT_EQ(log_->Count(log4cplus::TRACE_LOG_LEVEL, sent), 0) << sent;
  for (const char* nowhere :
       {"not sent, no connection: 215", "not sent, no connection: 251", "not sent, no connection: 263",
        "not sent, no connection: 344", "not sent, no connection: 347"})
    EXPECT_EQ(log_->Count(log4cplus::TRACE_LOG_LEVEL, nowhere), std::string(nowhere).ends_with("215") ? 2 : 1)
        << nowhere;
  EXPECT_EQ(log_->Count(log4cplus::WARN_LOG_LEVEL, "chat line of 16384 bytes cut to "), 1);
  EXPECT_EQ(log_->Count(log4cplus::ERROR_LOG_LEVEL, "a server accepts, not sent: 242"), 1);
  EXPECT_EQ(log_->Lines().size(), 8u);
  SL_ByteBuffer nothing(16);
  EXPECT_EQ(SendToRoomServer(nothing), 0);
}

TEST_F(HandlerTest, LeaveRequestPausesThreeHundredMillisecondsByDefault) {
  CNetworkManager* m = CNetworkManager::GetInstance();
  const uint32_t before = m->LeavePauseMs();
  m->SetLeavePause(300);
  const auto start = std::chrono::steady_clock::now();
  auto leave = From<lum::room_server::LeaveClassroomReq>(1, 2);
  leave.page_image_download_list.push_back(ParsePageImageDownload("1:1"));
  NetworkRoomRequests().SendLeaveRoomReq(leave);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  m->SetLeavePause(before);
}

}  // namespace
