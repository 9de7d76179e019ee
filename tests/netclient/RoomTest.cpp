// The classroom connection against the development room server: entering,
// the notifications that follow, keep-alive, chat, closing from either side,
// request sizes, the leave request before a close, and many cycles in one
// process.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "NetTestSupport.h"

using namespace nettest;
using namespace lum::room_server;

namespace {

// Document `id` of three pages opened on its first, `image`.
AddDocumentReq Document(int32_t classroom, int32_t user, int32_t id, const std::string& path,
                        const std::string& image) {
  // From fills classroom and sender, and only the document fields differ between callers.
  auto add = From<AddDocumentReq>(classroom, user);
  add.document_id = id;
  add.current_page_id = 1;
  add.page_count = 3;
  add.document_file_path = path;
  add.current_page_image_file = image;
  return add;
}

// The user's own speech started with camera size 2, 15 frames and 44.1 kHz.
MediaReq Speech(int32_t classroom, int32_t user) {
  auto media = From<MediaReq>(classroom, user);
  media.to_user_id = user;
  media.action = 1;
  media.media_device_info.video_size_type = 2;
  media.media_device_info.video_frame_rate = 15;
  media.media_device_info.audio_sample_rate = 44100;
  return media;
}

using HelloMsg = lum::MsgHelloNotify;
using LoginRes = lum::MsgClientLoginRes;

// teacher1 and student1 enter this classroom with an empty password, while 502 asks for one.
constexpr int32_t kClassroom = 501;

// This is the identity from a login: user_id stays 0 and session_key stays empty when a login step
// times out.
struct Session {
  int32_t user_id = 0;
  std::string session_key;
};

class RoomTest : public ::testing::Test {
 protected:
  // Every test starts with a running server, no leave pause and an empty record of posted
  // messages, so the indexes WaitFor finds belong to this test.
  void SetUp() override {
    ASSERT_TRUE(Proc().server.Ok());
    CNetworkManager::GetInstance()->SetLeavePause(0);
    FreeRecords();
  }
  // Clearing user and classroom stops keep-alive sends before both connections close.
  void TearDown() override {
    CNetworkManager* m = CNetworkManager::GetInstance();
    m->SetUserAndClassroom(0, 0);
    m->GetRoomClient()->close_connection();
    m->GetLoginClient()->close_connection();
    Settle();
  }

  // This opens the login connection and answers the hello with the server's random and the MD5 hex
  // of the password. The user info in the answer is decoded with that same digest. The login
  // connection is closed again, so only the classroom connection stays open during a test.
  static Session Login(const std::string& logname, const std::string& password) {
    Session s;
    auto* client = CNetworkManager::GetInstance()->GetLoginClient();
    client->close_connection();
    EXPECT_EQ(client->open("127.0.0.1", Proc().server.LoginPort()), 0);
    const int h = WaitFor(Proc().login, WM_LOGIN_HELLO);
    // A missed hello or answer returns the empty Session, and callers then fail on the user id or
    // on entering.
    if (h < 0) return s;
    const std::string digest = Md5Hex(password);
    SendClientPasswordLoginReq(ObjectAt<HelloMsg>(h)->body.server_random, logname, digest);
    const int r = WaitFor(Proc().login, WM_LOGIN_RES);
    if (r < 0) return s;
    const auto info = DecodeUserInfo(ObjectAt<LoginRes>(r)->body.user_info, digest);
    client->close_connection();
    s.user_id = info.user_id;
    s.session_key = info.session_key;
    return s;
  }

  // Opens the classroom connection, enters on its hello and returns the index
  // of the enter answer, or -1.
  static int Enter(const Session& s, int32_t classroom = kClassroom, const std::string& password = "") {
    auto* client = CNetworkManager::GetInstance()->GetRoomClient();
    client->close_connection();
    // Waiting starts at the current record size, so a hello left over from an earlier connection
    // is not taken for this one's.
    const size_t from = Record().size();
    EXPECT_EQ(client->open("127.0.0.1", Proc().server.RoomPort()), 0);
    const int h = WaitFor(Proc().main, WM_ROOM_HELLO, from);
    if (h < 0) return -1;
    // The enter request carries the hello's random narrowed to int32_t.
    const auto low = static_cast<int32_t>(ObjectAt<HelloMsg>(h)->body.server_random);
    NetworkRoomRequests().SendEnterRoomReq(Entering(classroom, low, s.user_id, s.session_key, 1, password));
    // The answer is searched from the hello's index, so it is one that follows this hello.
    return WaitFor(Proc().main, WM_ROOM_ENTER_RES, static_cast<size_t>(h));
  }

  static int ErrorOf(int index) { return ObjectAt<lum::MsgEnterRoomRes>(index)->body.error_code; }
  static int CodeAt(int index) {
    // The wParam of a result message holds its code.
    return static_cast<int>(static_cast<LPARAM>(Record()[static_cast<size_t>(index)].wParam));
  }
};

// Login answers with user 1001. Entering then brings the room information, the participant list,
// the document list and the special list, each searched from the enter answer's index.
TEST_F(RoomTest, EnteringBringsInformationParticipantsDocumentsAndSpecialLists) {
  const Session s = Login("teacher1", "secret1");
  ASSERT_EQ(s.user_id, 1001);
  const int e = Enter(s);
  ASSERT_GE(e, 0);
  EXPECT_EQ(ErrorOf(e), 200);
  const auto from = static_cast<size_t>(e);

  const int info = WaitFor(Proc().main, WM_ROOM_INFO_NOTIFY, from);
  ASSERT_GE(info, 0);
  const auto& room = ObjectAt<lum::MsgGetRoomInfoNotify>(info)->body.classroom_info;
  EXPECT_EQ(room.classroom_id, kClassroom);
  EXPECT_EQ(room.classroom_name, "数学一班");
  EXPECT_EQ(room.counselling_price, 5700);

  const int users = WaitFor(Proc().main, WM_ROOM_USER_LIST_NOTIFY, from);
  ASSERT_GE(users, 0);
  const auto& list = ObjectAt<lum::MsgGetUserListNotify>(users)->body.user_list;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].user_id, 1001);
  EXPECT_EQ(list[0].user_name, "王老师");

  const int docs = WaitFor(Proc().main, WM_ROOM_DOCUMENT_LIST_NOTIFY, from);
  ASSERT_GE(docs, 0);
  const auto& documents = ObjectAt<lum::MsgGetDocumentListNotify>(docs)->body.document_list;
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0].document_file_path, "lesson3.ppt");

  const int special = WaitFor(Proc().main, WM_ROOM_SPECIAL_LIST_NOTIFY, from);
  ASSERT_GE(special, 0);
  const auto& entries = ObjectAt<lum::MsgGetSpecialListNotify>(special)->body.special_user_list;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].user_id, 2002);
  EXPECT_EQ(entries[0].list_type, 1);
  // Only these three are ordered; the special list may come anywhere after the enter answer.
  EXPECT_LT(info, users);
  EXPECT_LT(users, docs);
}

TEST_F(RoomTest, RefusedEnterArrivesWithItsCode) {
  const Session s = Login("teacher1", "secret1");
  // These are two refusals with their codes: 438 for a missing classroom password, whose text the
  // manager knows, and 425 for a session key that is not the user's.
  const int e = Enter(s, 502, "");  // a classroom with a password
  ASSERT_GE(e, 0);
  EXPECT_EQ(ErrorOf(e), 438);
  EXPECT_EQ(CNetworkManager::GetInstance()->GetErrorText(ErrorOf(e)), u"需要教室密码");
  Session forged = s;
  forged.session_key = "not the session";
  const int f = Enter(forged);
  ASSERT_GE(f, 0);
  EXPECT_EQ(ErrorOf(f), 425);
}

TEST_F(RoomTest, KeepAliveFlowsInAClassroomAndStopsAfterLeaving) {
  CNetworkManager* m = CNetworkManager::GetInstance();
  const Session s = Login("teacher1", "secret1");
  ASSERT_GE(Enter(s), 0);
  // The timer sends only while user and classroom are set. Advancing the manual clock by one
  // period triggers one keep-alive, stamped at the clock's now.
  m->SetUserAndClassroom(s.user_id, kClassroom);
  const uint64_t sent = m->KeepAlivesSent();
  const size_t from = Record().size();
  Clock().advance(kKeepAliveMs);
  const int k = WaitFor(Proc().main, WM_ROOM_KEEPALIVE_RES, from);
  ASSERT_GE(k, 0);
  // The answer is measured against the stamp: it must be this request's.
  EXPECT_EQ(m->KeepAlivesSent(), sent + 1);
  EXPECT_EQ(m->LastKeepAliveSentTick(), static_cast<uint32_t>(Clock().now_ms()));
  const auto& reply = ObjectAt<lum::MsgKeepAliveRes>(k)->body;
  EXPECT_EQ(reply.req_id, s.user_id);
  // The request went out with current_time_req 0, and the server fills in current_time_res.
  EXPECT_EQ(reply.current_time_req, 0);
  EXPECT_GT(reply.current_time_res, 0);
  EXPECT_EQ(m->GetNetworkQuality(), 4);  // the manual clock did not move in between

  // Out of the classroom the timer goes on (the stamp moves) but sends nothing:
  // a chat answer queued behind it comes back with no keep-alive answer before it.
  m->SetUserAndClassroom(0, 0);
  const size_t after = Record().size();
  const uint32_t stamp = m->KeepAliveTick();
  Clock().advance(kKeepAliveMs);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (m->KeepAliveTick() == stamp && std::chrono::steady_clock::now() < end) Pump(1);
  ASSERT_NE(m->KeepAliveTick(), stamp);
  EXPECT_EQ(m->KeepAlivesSent(), sent + 1);
  // The chat answer is a marker: a keep-alive answer, had one been sent, would be recorded before
  // it.
  NetworkRoomRequests().SendChatReq(ChatLine(kClassroom, s.user_id, "after"));
  const int chat = WaitFor(Proc().main, WM_NET_RESULT, after);
  ASSERT_GE(chat, 0);
  EXPECT_EQ(CodeAt(chat), 200);
  for (size_t i = after; i < static_cast<size_t>(chat); ++i) EXPECT_NE(Record()[i].message, WM_ROOM_KEEPALIVE_RES);
}

TEST_F(RoomTest, ChatReachesEveryParticipantWithTextAndFont) {
  const Session s = Login("teacher1", "secret1");
  ASSERT_GE(Enter(s), 0);
  auto other = RawParticipant::Enter("student1", "pass2001", kClassroom);
  ASSERT_TRUE(other);

  CHARFORMATW format;
  // Only bold is set among the effects, so italic arrives false. The face is copied into the
  // fixed-size field, and the chat arrives with size 14 and colour 0xFF.
  format.dwMask = CFM_BOLD | CFM_ITALIC | CFM_FACE | CFM_SIZE | CFM_COLOR;
  format.dwEffects = CFE_BOLD;
  format.yHeight = 180;
  format.crTextColor = 0x000000FF;
  platform::utf16_to_field(u"微软雅黑", format.szFaceName, LF_FACESIZE);
  // The &img=3,1& tag inside the text must come back untouched.
  const std::string text = "同学们好！&img=3,1& 今天讲代数";
  const size_t from = Record().size();
  EXPECT_TRUE(NetworkRoomRequests().SendChatReq(ChatLine(kClassroom, s.user_id, text, &format, 1)));

  const int ack = WaitFor(Proc().main, WM_NET_RESULT, from);
  ASSERT_GE(ack, 0);
  EXPECT_EQ(CodeAt(ack), 200);
  // The sender gets a result code and also its own line back as a chat notify. The raw second
  // participant reads the same record, and both are checked field by field.
  const int own = WaitFor(Proc().main, WM_ROOM_CHAT_NOTIFY, from);
  ASSERT_GE(own, 0);
  lum::MsgChatNotify theirs;
  ASSERT_TRUE(other->ReadUntil(theirs));
  for (const ChatReq* chat : {&ObjectAt<lum::MsgChatNotify>(own)->body, &theirs.body}) {
    EXPECT_EQ(chat->chat_text, text);
    EXPECT_EQ(chat->from_user_id, s.user_id);
    EXPECT_EQ(chat->chat_type, 1);
    EXPECT_EQ(chat->color_value, 0xFF);
    EXPECT_EQ(chat->font_info.name, "微软雅黑");
    EXPECT_EQ(chat->font_info.size, 14);
    EXPECT_TRUE(chat->font_info.bold);
    EXPECT_FALSE(chat->font_info.italic);
  }
}

TEST_F(RoomTest, ServerCloseIsReportedOnceAndClientCloseNever) {
  CNetworkManager* m = CNetworkManager::GetInstance();
  const Session s = Login("teacher1", "secret1");
  ASSERT_GE(Enter(s), 0);
  // Kicking oneself makes the server close the connection.
  const size_t from = Record().size();
  auto kick = From<KickUserReq>(kClassroom, s.user_id);
  kick.to_user_id = s.user_id;
  // Kick type 7 maps to the same text the manager test expects for it.
  kick.kick_type = 7;
  NetworkRoomRequests().SendKickUserReq(kick);
  const int kicked = WaitFor(Proc().main, WM_ROOM_KICK_USER_NOTIFY, from);
  ASSERT_GE(kicked, 0);
  EXPECT_EQ(m->GetKickTypeText(ObjectAt<lum::MsgKickUserNotify>(kicked)->body.kick_type), u"被请出教室");
  const int closed = WaitFor(Proc().main, WM_ROOM_DISCONNECTED, from);
  ASSERT_GE(closed, 0);
  // A close from the server side is posted once, with wParam 0.
  EXPECT_EQ(Record()[static_cast<size_t>(closed)].wParam, 0u);

  // A later connection's hello comes through the same stage after any close
  // event of the earlier one: none beyond the first.
  const int again = Enter(s);
  ASSERT_GE(again, 0);
  int closes = 0;
  // Only one close is counted across the whole record, so reconnecting did not report the earlier
  // close again.
  for (const auto& p : Record()) closes += p.message == WM_ROOM_DISCONNECTED;
  EXPECT_EQ(closes, 1);

  // Closing from the client side reports nothing.
  m->GetRoomClient()->close_connection();
  ASSERT_GE(Enter(s), 0);
  closes = 0;
  for (const auto& p : Record()) closes += p.message == WM_ROOM_DISCONNECTED;
  EXPECT_EQ(closes, 1);
}

TEST_F(RoomTest, LeaveRequestRightBeforeCloseStillReachesTheServer) {
  const Session s = Login("teacher1", "secret1");
  ASSERT_GE(Enter(s), 0);
  auto other = RawParticipant::Enter("student1", "pass2001", kClassroom);
  ASSERT_TRUE(other);
  auto leave = From<LeaveClassroomReq>(kClassroom, s.user_id);
  // The page list entries come from the same parser as in the manager test.
  for (const char* page : {"12:15", "3:7"}) leave.page_image_download_list.push_back(ParsePageImageDownload(page));
  NetworkRoomRequests().SendLeaveRoomReq(leave);
  // The connection closes right after the leave is queued. The second participant still sees the
  // leave notify, so closing does not drop a request already queued.
  CNetworkManager::GetInstance()->GetRoomClient()->close_connection();
  lum::MsgLeaveRoomNotify left;
  ASSERT_TRUE(other->ReadUntil(left));
  EXPECT_EQ(left.body.from_user_id, s.user_id);
}

TEST_F(RoomTest, RequestsUpToTheLimitTravelWholeLongerOnesAreRefusedAndChatIsCut) {
  const Session s = Login("teacher1", "secret1");
  ASSERT_GE(Enter(s), 0);
  // Well past the initial 1024 bytes, just under the 16 KiB a server reads.
  const std::string path(16000, 'p');
  const size_t from = Record().size();
  NetworkRoomRequests().SendAddDocumentReq(Document(kClassroom, s.user_id, 7, path, "c.png"));
  const int added = WaitFor(Proc().main, WM_ROOM_ADD_DOCUMENT_NOTIFY, from);
  ASSERT_GE(added, 0);
  const auto& doc = ObjectAt<lum::MsgAddDocumentNotify>(added)->body;
  // The 16000-byte path comes back whole. next_page_image_file was never set and arrives empty.
  EXPECT_EQ(doc.document_file_path, path);
  EXPECT_EQ(doc.current_page_image_file, "c.png");
  EXPECT_EQ(doc.next_page_image_file, "");

  // Longer than any server accepts: refused here, nothing goes out; the
  // answer to the request after it is the next thing that arrives.
  const size_t before = Record().size();
  // A path of kRequestLimit bytes pushes the request over the limit. The handup after it is the
  // marker, and no add-document notify may be recorded before the handup notify.
  NetworkRoomRequests().SendAddDocumentReq(
      Document(kClassroom, s.user_id, 8, std::string(CNetworkManager::kRequestLimit, 'p'), "d.png"));
  NetworkRoomRequests().SendHandupReq(From<CommonReq>(kClassroom, s.user_id));
  const int next = WaitFor(Proc().main, WM_NET_RESULT, before);
  ASSERT_GE(next, 0);
  const int handup = WaitFor(Proc().main, WM_ROOM_HANDUP_NOTIFY, before);
  ASSERT_GE(handup, 0);
  for (size_t i = before; i < static_cast<size_t>(handup); ++i)
    EXPECT_NE(Record()[i].message, WM_ROOM_ADD_DOCUMENT_NOTIFY);

  // A chat line too long for one message is cut to fit, at a character,
  // and comes back to everybody.
  std::string line;
  // Every fiftieth piece is a tag and the others are one three-byte character, until the line
  // reaches 20000 bytes. The echo must be a prefix of between 16000 and 16384 bytes that ends on a
  // whole character or on a tag's closing &.
  for (int i = 0; line.size() < 20000; ++i) line += i % 50 == 0 ? "&img=3,7&" : "汉";
  const size_t sent = Record().size();
  NetworkRoomRequests().SendChatReq(ChatLine(kClassroom, s.user_id, line, nullptr, 5));
  const int chat = WaitFor(Proc().main, WM_ROOM_CHAT_NOTIFY, sent);
  ASSERT_GE(chat, 0);
  const std::string got = ObjectAt<lum::MsgChatNotify>(chat)->body.chat_text;
  EXPECT_GT(got.size(), 16000u);
  EXPECT_LT(got.size(), 16384u);
  EXPECT_EQ(line.compare(0, got.size(), got), 0) << "a head of the line";
  EXPECT_TRUE((got.size() >= 3 && got.compare(got.size() - 3, 3, "汉") == 0) ||
              got.compare(got.size() - 1, 1, "&") == 0)
      << "ends with a whole character or tag";
}

TEST_F(RoomTest, SubscribeMediaObjectsBelongToTheWindow) {
  const Session s = Login("teacher1", "secret1");
  ASSERT_GE(Enter(s), 0);
  const size_t from = Record().size();
  // There are three identical media requests. Each answer is searched after the previous answer's
  // index, so three separate answers are found.
  for (int i = 0; i < 3; ++i) NetworkRoomRequests().SendMediaReq(Speech(kClassroom, s.user_id));
  std::vector<int> answers;
  for (int i = 0; i < 3; ++i) {
    answers.push_back(WaitFor(Proc().main, WM_ROOM_SUBSCRIBE_MEDIA_RES,
                              answers.empty() ? from : static_cast<size_t>(answers.back()) + 1));
    ASSERT_GE(answers.back(), 0);
  }
  // The subscribe request notify is required only once.
  const int req = WaitFor(Proc().main, WM_ROOM_SUBSCRIBE_MEDIA_REQ, from);
  ASSERT_GE(req, 0);
  // Every object is the window's, each its own, all still readable after
  // later ones arrived; FreeRecords deletes them as the window would.
  using SubscribeRes = lum::MsgSubscribeMediaRes;
  for (int a : answers) EXPECT_EQ(ObjectAt<SubscribeRes>(a)->body.to_user_id, s.user_id);
  // The first and third answers carry different wParams, so each answer holds its own object.
  EXPECT_NE(Record()[static_cast<size_t>(answers[0])].wParam, Record()[static_cast<size_t>(answers[2])].wParam);
}

// The classroom window closes while room events for it are still queued:
// every object they carry comes back through the release hook, once.
std::mutex g_releasedMutex;
// The hook writes under g_releasedMutex and the test swaps the list out under the same lock.
std::vector<UINT> g_released;
// This records the message and then hands it to ReleaseMessageObject, so the object is still freed
// while it is counted.
void CountRelease(UINT message, WPARAM wParam, LPARAM lParam) {
  {
    std::lock_guard<std::mutex> lock(g_releasedMutex);
    g_released.push_back(message);
  }
  ReleaseMessageObject(message, wParam, lParam);
}

TEST_F(RoomTest, ClosingTheClassroomWithRoomEventsQueuedReleasesTheirObjects) {
  CNetworkManager* m = CNetworkManager::GetInstance();
  // The counting hook covers the whole object-carrying range for this test only. The default hook
  // is put back once the window is gone.
  ASSERT_TRUE(platform::RegisterPostedMessageRelease(WM_NET_OBJECT_FIRST, WM_NET_OBJECT_LAST, CountRelease));
  const Session s = Login("teacher1", "secret1");
  ASSERT_GE(Enter(s), 0);
  HWND classroom = MakeWindow(u"classroom");
  ASSERT_NE(classroom, nullptr);
  // From here on, room events are posted to the classroom window.
  m->SetMainWindow(classroom);
  for (int i = 0; i < 3; ++i) NetworkRoomRequests().SendMediaReq(Speech(kClassroom, s.user_id));
  NetworkRoomRequests().SendChatReq(ChatLine(kClassroom, s.user_id, "bye"));
  // Queued, not dispatched: looked at without taking them.
  auto queued = [&](UINT message) {
    MSG msg;
    return PeekMessageW(&msg, classroom, message, message, PM_NOREMOVE) != FALSE;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // This waits up to 20 seconds, without dispatching anything, until all three kinds sit in the
  // window's queue.
  while (!(queued(WM_ROOM_SUBSCRIBE_MEDIA_RES) && queued(WM_ROOM_SUBSCRIBE_MEDIA_REQ) && queued(WM_ROOM_CHAT_NOTIFY)) &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(queued(WM_ROOM_CHAT_NOTIFY));
  // The main window is switched back before DestroyWindow, so events arriving afterwards go to
  // Proc().main. Only what already sits in the classroom window's queue is released through the
  // hook.
  m->SetMainWindow(Proc().main);
  DestroyWindow(classroom);
  platform::RegisterPostedMessageRelease(WM_NET_OBJECT_FIRST, WM_NET_OBJECT_LAST, ReleaseMessageObject);
  std::vector<UINT> released;
  {
    std::lock_guard<std::mutex> lock(g_releasedMutex);
    released.swap(g_released);
  }
  // Three subscribe answers and one chat were queued, and each is released exactly once. At least
  // one subscribe request is released. WM_NET_RESULT carries a code and no object, so it never
  // reaches the hook.
  EXPECT_EQ(std::count(released.begin(), released.end(), WM_ROOM_SUBSCRIBE_MEDIA_RES), 3);
  EXPECT_GE(std::count(released.begin(), released.end(), WM_ROOM_SUBSCRIBE_MEDIA_REQ), 1);
  EXPECT_EQ(std::count(released.begin(), released.end(), WM_ROOM_CHAT_NOTIFY), 1);
  EXPECT_EQ(std::count(released.begin(), released.end(), WM_NET_RESULT), 0);  // a code, no object
  // Nothing queued on the classroom window was dispatched into the record.
  for (const auto& p : Record()) EXPECT_NE(p.hwnd, classroom);
}

// There are a thousand enter, leave and close cycles on one shared manager. Each cycle waits for
// the special list before leaving, and FreeRecords releases that cycle's objects so the record
// does not grow.
TEST_F(RoomTest, ManyConnectEnterLeaveCyclesKeepWorking) {
  CNetworkManager* m = CNetworkManager::GetInstance();
  const Session s = Login("student1", "pass2001");
  ASSERT_EQ(s.user_id, 2001);
  for (int cycle = 0; cycle < 1000; ++cycle) {
    const int e = Enter(s);
    ASSERT_GE(e, 0) << "cycle " << cycle;
    ASSERT_EQ(ErrorOf(e), 200) << "cycle " << cycle;
    ASSERT_GE(WaitFor(Proc().main, WM_ROOM_SPECIAL_LIST_NOTIFY, static_cast<size_t>(e)), 0) << "cycle " << cycle;
    NetworkRoomRequests().SendLeaveRoomReq(From<LeaveClassroomReq>(kClassroom, s.user_id));
    m->GetRoomClient()->close_connection();
    FreeRecords();
  }
}

// A request is in the log before its answer: its line is written before it
// is queued, since the send thread may write it and the answer be read and
// logged before the queueing call returns (the local server answers at once).
TEST_F(RoomTest, EachRequestIsLoggedBeforeItsAnswer) {
  // CaptureLog collects the logger's lines. The appender is removed before counting, so later log
  // lines cannot change the result.
  CaptureAppender* log = CaptureLog();
  const Session s = Login("student1", "pass2001");
  ASSERT_EQ(s.user_id, 2001);
  constexpr int kEntries = 100;
  for (int entry = 0; entry < kEntries; ++entry) {
    const int e = Enter(s);
    ASSERT_GE(e, 0) << "entry " << entry;
    NetworkRoomRequests().SendLeaveRoomReq(From<LeaveClassroomReq>(kClassroom, s.user_id));
    CNetworkManager::GetInstance()->GetRoomClient()->close_connection();
    FreeRecords();
  }
  const std::vector<std::string> lines = log->Lines();
  log4cplus::Logger::getInstance("logger").removeAllAppenders();
  int sent = 0, answered = 0;
  // Walking the log in order, each answer line must come when more requests than answers have been
  // seen so far. This means no answer line appears before its request line.
  for (size_t i = 0; i < lines.size(); ++i) {
    sent += lines[i] == "Send MsgEnterRoomReq";
    if (lines[i] == "receive msg:MsgEnterRoomRes") {
      EXPECT_LT(answered++, sent) << "an answer before its request, line " << i;
    }
  }
  EXPECT_EQ(sent, kEntries);
  EXPECT_EQ(answered, kEntries);
}

}  // namespace
