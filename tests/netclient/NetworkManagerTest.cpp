// The manager's own rules: texts, quality classes, the leave-list entries and
// the counselling price; and the exact bytes a sender queues.
#include "NetTestSupport.h"

using namespace nettest;

namespace {

// GetInstance returns the same pointer on each call, so every test here shares one manager. Known
// codes map to fixed texts. Any other code, including negatives and zero, gets the generic text
// with the number appended, as 424, -1 and 0 show. 426 shares 404's text.
TEST(NetworkTexts, ResultCodesAndKickTypes) {
  CNetworkManager* m = CNetworkManager::GetInstance();
  EXPECT_EQ(m, CNetworkManager::GetInstance());
  const struct {
    int code;
    std::u16string text;
  } errors[] = {
      {200, u"成功"},
      {403, u"密码错误"},
      {404, u"用户ID无效"},
      {426, u"用户ID无效"},
      {427, u"\u6C92有权限"},
      {409, u"客户端版本过期，请下载最新版本"},
      {442, u"您已被加入教室黑名单"},
      {501, u"未知错误"},
      {424, u"未知错误，错误码424"},
      {-1, u"未知错误，错误码-1"},
      {0, u"未知错误，错误码0"},
  };
  for (const auto& e : errors) EXPECT_EQ(m->GetErrorText(e.code), e.text) << e.code;
  const struct {
    int type;
    std::u16string text;
  } kicks[] = {
      {1, u"教室未开启"},        {7, u"被请出教室"},
      {8, u"余额不足，请充值."}, {14, u"您是游客，不能进入计费课程。"},
      {0, u"未知错误，错误码0"}, {15, u"未知错误，错误码15"},
  };
  // Kick types use the same fallback: 0 and 15 lie outside the known types and get their number
  // appended.
  for (const auto& k : kicks) EXPECT_EQ(m->GetKickTypeText(k.type), k.text) << k.type;
}

// The bands this table fixes are: under 50 ms gives 4, 50 to 99 gives 3, 100 to 199 gives 2, 200
// to 399 gives 1, and 400 or more gives 0. Each boundary value falls on the slower side.
TEST(NetworkQuality, ThresholdsOfTheReplyTime) {
  const struct {
    int32_t elapsed;
    int quality;
  } cases[] = {{0, 4},   {30, 4},  {49, 4},  {50, 3},  {99, 3},  {100, 2},
               {120, 2}, {199, 2}, {200, 1}, {399, 1}, {400, 0}, {100000, 0}};
  CNetworkManager* m = CNetworkManager::GetInstance();
  m->SetClock(&Clock());  // before any Init in this process; harmless after
  // Each case is checked twice. First comes the pure mapping. Then comes the manager's own path:
  // it stamps the keep-alive tick at the manual clock's now, moves the clock by the elapsed time,
  // and lets UpdateNetworkQuality measure the gap against that stamp.
  for (const auto& c : cases) {
    EXPECT_EQ(CNetworkManager::QualityOfElapsed(c.elapsed), c.quality) << c.elapsed;
    m->SetKeepAliveTick(static_cast<uint32_t>(Clock().now_ms()));
    Clock().advance(static_cast<uint64_t>(c.elapsed));
    m->UpdateNetworkQuality();
    EXPECT_EQ(m->GetNetworkQuality(), c.quality) << c.elapsed;
  }
}

// Document and page are the numbers before and after the first colon, read as atoi would read
// them. Leading space and signs are accepted, text gives 0, and atoi stops at a second colon, so
// "8:2:1" keeps 2. A lone number serves as the page too. The page field is int16_t, so 70000 wraps
// to 70000 - 65536 = 4464.
TEST(LeaveList, EntriesAreReadAsAtoiReadsThem) {
  const struct {
    const char* text;
    int32_t document;
    int16_t page;
  } cases[] = {{"12:15", 12, 15}, {"3:7", 3, 7},        {"abc", 0, 0}, {"5", 5, 5},
               {" -4:+9", -4, 9}, {"7:70000", 7, 4464}, {":", 0, 0},   {"8:2:1", 8, 2}};
  for (const auto& c : cases) {
    const auto e = ParsePageImageDownload(c.text);
    EXPECT_EQ(e.documnet_id, c.document) << c.text;
    EXPECT_EQ(e.page_id, c.page) << c.text;
  }
}

// Amounts become units of one ten-thousandth, rounded and not truncated. In double, 0.57 * 10000
// is 5699.999..., which truncation would turn into 5699. Negatives round the same way, and 1e12
// saturates at INT32_MAX instead of overflowing.
TEST(CounsellingPrice, RoundsToTheNearestUnit) {
  const struct {
    double amount;
    int32_t units;
  } cases[] = {{0.57, 5700}, {1.5, 15000}, {0.29, 2900}, {1.15, 11500}, {0.0, 0}, {-0.57, -5700}, {1e12, 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(CounsellingPriceUnits(c.amount), c.units) << c.amount;
}

TEST(RequestBytes, HandupIsExactlyTheseBytesAndWithoutConnectionNothing) {
  CNetworkManager* m = CNetworkManager::GetInstance();
  m->Init();
  const auto hand = From<lum::room_server::CommonReq>(7, 42);
  // The read below sees only the later handup, so this earlier send left no bytes waiting to go
  // out once the connection opened.
  NetworkRoomRequests().SendHandupReq(hand);  // no connection: nothing, no failure
  RawListener listener;
  auto* client = m->GetRoomClient();
  ASSERT_EQ(client->open("127.0.0.1", listener.Port()), 0);
  ASSERT_TRUE(listener.Accept());
  NetworkRoomRequests().SendHandupReq(hand);
  // The whole handup frame for classroom 7 and user 42 is compared byte for byte, so any change to
  // framing or field encoding shows up here.
  const unsigned char want[] = {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00, 0xE0, 0x00, 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00,
                                0x07, 0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x2A, 0x00};
  EXPECT_EQ(listener.Read(sizeof want), std::string(reinterpret_cast<const char*>(want), sizeof want));

  SendKeepAliveReq(5, 42, 0);
  lum::MsgKeepAliveReq keep;
  // The keep-alive frame has a fixed length here, so one read of that many bytes takes it whole.
  // The head is checked before the full parse.
  const std::string frame = listener.Read(16 + 3 + 4 + 3 + 8 + 3 + 8 + 1);
  SL_Rpc_MessageHead head;
  ASSERT_TRUE(SL_Rpc_MessageHead::from_frame(frame.data(), static_cast<int>(frame.size()), &head));
  EXPECT_EQ(head.msg_id, lum::MsgKeepAliveReq::kMsgId);
  ASSERT_TRUE(keep.parse(frame.data(), static_cast<int>(frame.size())));
  EXPECT_EQ(keep.body.req_id, 42);
  EXPECT_EQ(keep.body.current_time_res, 0);

  // These are two drawings that differ only in draw_type, and both are given text and a font.
  for (int16_t type : {100, 1}) {
    auto draw = From<lum::room_server::AddPageDrawReq>(1, 2);
    draw.document_id = 3;
    draw.page_id = 4;
    auto& d = draw.page_draw;
    d.draw_type = type;
    d.color_value = 0xFF;
    d.start_pos_x = 1;
    d.start_pos_y = 2;
    d.end_pos_x = 3;
    d.end_pos_y = 4;
    d.line_width = 2;
    d.transparency = 50;
    d.draw_text = "text";
    d.font_info.name = "Arial";
    d.font_info.size = 12;
    NetworkRoomRequests().SendAddPageDrawReq(draw);
  }
  // Frames are read by their length prefix: four big-endian bytes hold the whole frame's length,
  // prefix included, hence len - 4 more bytes. Only type 1 carries text and font on the wire. For
  // type 100 they arrive unset even though the request filled them.
  for (int draw_type : {100, 1}) {
    std::string f = listener.Read(4);
    ASSERT_EQ(f.size(), 4u);
    const uint32_t len = ntohl(*reinterpret_cast<const uint32_t*>(f.data()));
    f += listener.Read(len - 4);
    lum::MsgAddPageDrawReq draw;
    ASSERT_TRUE(draw.parse(f.data(), static_cast<int>(f.size())));
    const auto& d = draw.body.page_draw;
    EXPECT_EQ(d.draw_type, draw_type);
    EXPECT_EQ(d.__isset.draw_text, draw_type == 1);
    EXPECT_EQ(d.__isset.font_info, draw_type == 1);
    if (draw_type == 1) {
      EXPECT_EQ(d.draw_text, "text");
      EXPECT_EQ(d.font_info.name, "Arial");
      EXPECT_EQ(d.font_info.size, 12);
      // The request set no style flag, so all four must arrive false.
      EXPECT_FALSE(d.font_info.bold || d.font_info.italic || d.font_info.underline || d.font_info.strikeout);
    }
  }
  client->close_connection();
}

// Each member of the generated requests sends its own message, with the ids
// and the fields its record holds, and nothing else.
TEST(RequestBytes, EveryRoomRequestGoesOutAsItsOwnMessageWithItsRecord) {
  CNetworkManager* m = CNetworkManager::GetInstance();
  m->Init();
  // The pause is saved and set to zero so that no request here waits on it. It is restored at the
  // end because the manager is shared by every test.
  const uint32_t pause = m->LeavePauseMs();
  m->SetLeavePause(0);
  RawListener listener;
  auto* client = m->GetRoomClient();
  ASSERT_EQ(client->open("127.0.0.1", listener.Port()), 0);
  ASSERT_TRUE(listener.Accept());
  int requests = 0;
  // This visits each room request message type. The member pointer sends it through
  // NetworkRoomRequests with a body whose classroom and sender are 7 and 42. Each frame is read
  // back by its length prefix before the next send, and an ASSERT failure ends only the current
  // lambda call.
  ForEachRoomRequest([&](auto type) {
    using M = typename decltype(type)::type;
    SCOPED_TRACE(RoomRequestMember<M>::name);
    ++requests;
    auto sent = From<typename M::body_type>(7, 42);
    (NetworkRoomRequests().*RoomRequestMember<M>::member)(sent);
    std::string f = listener.Read(4);
    ASSERT_EQ(f.size(), 4u);
    const uint32_t len = ntohl(*reinterpret_cast<const uint32_t*>(f.data()));
    f += listener.Read(len - 4);
    SL_Rpc_MessageHead head;
    ASSERT_TRUE(SL_Rpc_MessageHead::from_frame(f.data(), static_cast<int>(f.size()), &head));
    EXPECT_EQ(head.msg_id, M::kMsgId);
    M received;
    ASSERT_TRUE(received.parse(f.data(), static_cast<int>(f.size())));
    EXPECT_EQ(received.body.classroom_id, 7);
    EXPECT_EQ(received.body.from_user_id, 42);
  });
  // The count catches a message type dropped from or added to the list.
  EXPECT_EQ(requests, 48);
  m->SetLeavePause(pause);
  client->close_connection();
}

}  // namespace
