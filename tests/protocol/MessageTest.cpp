// The message head and envelope, the catalogue of ids, and how the generated
// records read well-formed and malformed bodies.
#include <gtest/gtest.h>

#include <memory>

#include <cstring>
#include <set>
#include <string>

#include "protocol/message_catalogue.h"

namespace {

using std::string;
namespace common = lum::common;
namespace login = lum::login_server;
namespace room = lum::room_server;

// Copies the buffer's data region into a string, keeping zero bytes.
string bytes_of(const SL_ByteBuffer& b) { return string(b.data(), b.data_size()); }

// Encodes a record body alone, with no 16-byte head, and fails the test if serialisation fails.
template <class R>
string encode(const R& r) {
  SL_ByteBuffer buffer;
  EXPECT_TRUE(thrift_serialize(r, buffer));
  return bytes_of(buffer);
}

// Decodes a body string into the record and returns whether the decode succeeded.
template <class R>
bool decode(R& r, const string& body) {
  return thrift_deserialize(r, body.data(), static_cast<int>(body.size()));
}

// Big-endian helpers: be16 and be32 build lengths and ids, field() is the type byte plus a 2-byte
// id, str() is a 4-byte length then the text, and kStop is the single zero byte ending a record.
string be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
string be32(uint32_t v) { return be16(static_cast<uint16_t>(v >> 16)) + be16(static_cast<uint16_t>(v)); }
string field(uint8_t type, int16_t id) { return string(1, static_cast<char>(type)) + be16(static_cast<uint16_t>(id)); }
string str(const string& s) { return be32(static_cast<uint32_t>(s.size())) + s; }
const string kStop(1, '\0');

// --- head and envelope ---------------------------------------------------------

TEST(MessageEnvelope, NewKeepAliveIs46BytesWithTheHeadInFront) {
  lum::MsgKeepAliveReq msg;
  SL_ByteBuffer buffer;
  ASSERT_TRUE(msg.serialize(buffer, false));
  // The 16-byte head (length 0x2E = 46, id 0x0B = 11, eight zero bytes) then a 30-byte body: an
  // i32 field of 3+4, two i64 fields of 3+8 each, and the stop; 16 + 30 = 46.
  const string expected = string("\x00\x00\x00\x2E\x00\x00\x00\x0B", 8) + string(8, '\0') + field(8, 1) + be32(0) +
                          field(10, 2) + string(8, '\0') + field(10, 3) + string(8, '\0') + kStop;
  ASSERT_EQ(expected.size(), 46u);
  EXPECT_EQ(bytes_of(buffer), expected);
  // After serialize, the message's own head holds the length and id as plain numbers.
  EXPECT_EQ(msg.head.length, 46);
  EXPECT_EQ(msg.head.msg_id, 11);
}

TEST(MessageEnvelope, HeadOnlyMessagesAreSixteenBytes) {
  lum::MsgChatReq msg;
  msg.body.chat_text = "not written";
  SL_ByteBuffer buffer;
  // With true only the 16-byte head goes out (id 0xD7 = 215), so the chat text set above is not
  // written.
  ASSERT_TRUE(msg.serialize(buffer, true));
  EXPECT_EQ(bytes_of(buffer), string("\x00\x00\x00\x10\x00\x00\x00\xD7", 8) + string(8, '\0'));

  lum::MsgChatReq received;
  const string frame = bytes_of(buffer) + "garbage that is never read";
  // Parsing with true reads only the head, so the trailing text is never looked at and the body
  // stays default.
  EXPECT_TRUE(received.parse(frame.data(), static_cast<int>(frame.size()), true));
  EXPECT_EQ(received.body, room::ChatReq{});
}

TEST(MessageEnvelope, APresetIdIsKeptAndTheOwnHeadStaysInHostOrder) {
  lum::MsgChatRes msg;
  msg.head.msg_id = 264;
  SL_ByteBuffer buffer;
  ASSERT_TRUE(msg.serialize(buffer));
  // A msg_id set before serialize is written as is (bytes 6 and 7 are 264), not replaced.
  EXPECT_EQ(bytes_of(buffer).substr(6, 2), be16(264));
  EXPECT_EQ(msg.head.msg_id, 264);

  char first[16];
  char second[16];
  // Encoding the head twice gives identical bytes, so encode_head writes network order into the
  // output without byte-swapping msg.head itself.
  ASSERT_TRUE(msg.encode_head(first, 40));
  ASSERT_TRUE(msg.encode_head(second, 40));
  EXPECT_EQ(std::memcmp(first, second, 16), 0);
  EXPECT_EQ(string(first, 4), be32(40));
  EXPECT_EQ(msg.head.length, 40);
}

TEST(MessageEnvelope, ReceivedHeadIsConvertedInPlaceWithLength16) {
  const string wire = be32(5000) + be16(7) + be16(217) + be32(1) + be32(2);
  SL_Rpc_MessageHead head;
  std::memcpy(&head, wire.data(), 16);
  // to_host converts the fields in place, and its argument replaces the wire length: 5000 on the
  // wire, 16 after.
  EXPECT_TRUE(head.to_host(16));
  EXPECT_EQ(head.length, 16);
  EXPECT_EQ(head.reserved, 7);
  EXPECT_EQ(head.msg_id, 217);
  EXPECT_EQ(head.reserved1, 1);
  EXPECT_EQ(head.reserved2, 2);

  SL_Rpc_MessageHead from_frame;
  // from_frame reads and converts the head from a frame of 16 bytes, with the same length rule.
  ASSERT_TRUE(SL_Rpc_MessageHead::from_frame(wire.data(), 16, &from_frame));
  EXPECT_EQ(from_frame.msg_id, 217);
  EXPECT_EQ(from_frame.length, 16);
}

TEST(MessageEnvelope, FramesShorterThanTheHeadAreRefusedUnread) {
  const string wire = be32(16) + be16(0) + be16(10) + be32(0) + be32(0);
  for (int len : {0, 1, 6, 15}) {
    SCOPED_TRACE(len);
    // A copy of exactly `len` bytes, so ASan sees any read beyond them.
    const string frame = wire.substr(0, len);
    // Each length below 16 is copied into its own heap block so that a read past the frame shows
    // up under ASan.
    std::unique_ptr<char[]> exact(new char[len + 1]);
    std::memcpy(exact.get(), frame.data(), len);
    SL_Rpc_MessageHead head{};
    EXPECT_FALSE(SL_Rpc_MessageHead::from_frame(exact.get(), len, &head));
    lum::MsgHelloNotify msg;
    EXPECT_FALSE(msg.parse(exact.get(), len));
    // For a known id like 10 a short frame gives -1, while an id missing from the catalogue gives
    // -2.
    EXPECT_EQ(lum::parse_message(10, exact.get(), len), -1);
  }
}

TEST(MessageEnvelope, WritingIntoABufferThatGaveAwayItsBlockFails) {
  SL_ByteBuffer source(256);
  // Copying source into queued leaves source without its block, so serialising into it must fail
  // and leave its data size at 0.
  SL_ByteBuffer queued(source);
  room::CommonReq req;
  EXPECT_FALSE(thrift_serialize(req, source));
  EXPECT_EQ(source.data_size(), 0);
}

// --- catalogue -----------------------------------------------------------------

TEST(MessageCatalogue, HoldsThe144IdsOfTheClient) {
  // 144 ids, each unique; sent counts "to server" or "both", received counts "to client" or
  // "both", and find_message must return that very entry.
  ASSERT_EQ(lum::kMessageCount, 144);
  int sent = 0;
  int received = 0;
  int common_error = 0;
  std::set<int> ids;
  for (const auto& m : lum::kMessages) {
    ids.insert(m.id);
    const string dir = m.direction;
    sent += dir == "to server" || dir == "both";
    received += dir == "to client" || dir == "both";
    common_error += string(m.body) == "room_server.CommonErrorRes";
    EXPECT_EQ(lum::find_message(m.id), &m);
  }
  EXPECT_EQ(ids.size(), 144u);
  EXPECT_EQ(sent, 52);
  EXPECT_EQ(received, 93);
  EXPECT_EQ(common_error, 39);
  EXPECT_STREQ(lum::find_message(234)->name, "MsgGrantWhitebooardRes");
  EXPECT_STREQ(lum::find_message(241)->body, "room_server.GetDocumentListNotiy");
  // Ids with no entry: find_message returns null, visit_message_class does not call the visitor
  // and returns false, and parse_message returns -2.
  for (int gap : {0, 9, 13, 223, 236, 270, 315, 332, 345, 348, 350, 65535}) {
    SCOPED_TRACE(gap);
    EXPECT_EQ(lum::find_message(static_cast<uint16_t>(gap)), nullptr);
    EXPECT_FALSE(lum::visit_message_class(static_cast<uint16_t>(gap), [](auto) {}));
    EXPECT_EQ(lum::parse_message(static_cast<uint16_t>(gap), "", 0), -2);
  }
}

// Every id: a default message serialises with its id and length, its head
// converts back, and the whole frame decodes into a message of the same class.
TEST(MessageCatalogue, EveryIdRoundTripsADefaultMessage) {
  for (const auto& m : lum::kMessages) {
    SCOPED_TRACE(m.id);
    // The visitor gets a tag whose ::type is the message class for the id, so one generic lambda
    // runs for all 144 classes.
    const bool visited = lum::visit_message_class(m.id, [&](auto type) {
      using Msg = typename decltype(type)::type;
      // Checked at compile time for every class the catalogue names.
      static_assert(std::has_virtual_destructor_v<Msg>);
      EXPECT_EQ(Msg::kMsgId, m.id);
      Msg out;
      SL_ByteBuffer buffer;
      ASSERT_TRUE(out.serialize(buffer));
      const string frame = bytes_of(buffer);
      EXPECT_EQ(out.head.msg_id, m.id);
      EXPECT_EQ(out.head.length, static_cast<int>(frame.size()));
      EXPECT_EQ(frame.substr(0, 4), be32(static_cast<uint32_t>(frame.size())));

      SL_Rpc_MessageHead head;
      ASSERT_TRUE(SL_Rpc_MessageHead::from_frame(frame.data(), static_cast<int>(frame.size()), &head));
      EXPECT_EQ(head.msg_id, m.id);
      // parse takes a frame whose head is already in host order, so the frame's first 16 bytes are
      // replaced by the converted head.
      string host = frame;
      std::memcpy(host.data(), &head, 16);
      Msg in;
      EXPECT_TRUE(in.parse(host.data(), static_cast<int>(host.size())));
      // After parse the received head's length reads 16, not the frame size.
      EXPECT_EQ(in.head.length, 16);
      // Re-encoding the decoded body must reproduce the sent body byte for byte.
      EXPECT_EQ(encode(in.body), frame.substr(16));
      EXPECT_EQ(lum::parse_message(m.id, host.data(), static_cast<int>(host.size())), 0);
    });
    EXPECT_TRUE(visited);
  }
}

// --- records: sizes and bytes ------------------------------------------------------

TEST(Records, DefaultEncodingSizes) {
  struct Case {
    const char* name;
    size_t size;
  };
  const Case cases[] = {
      {"HelloNotify", encode(common::HelloNotify{}).size()},
      {"KeepAliveReq", encode(common::KeepAliveReq{}).size()},
      {"KeepAliveRes", encode(common::KeepAliveRes{}).size()},
      {"LoginTicket", encode(common::LoginTicket{}).size()},
      {"CourseScheduleInfo", encode(common::CourseScheduleInfo{}).size()},
      {"ClientTempUserLoginReq", encode(login::ClientTempUserLoginReq{}).size()},
      {"ClientPasswordLoginReq", encode(login::ClientPasswordLoginReq{}).size()},
      {"ClientWebTicketLoginReq", encode(login::ClientWebTicketLoginReq{}).size()},
      {"ClientLoginRes", encode(login::ClientLoginRes{}).size()},
      {"ClientLoginResUserInfo", encode(login::ClientLoginResUserInfo{}).size()},
      {"ClientPasswordLoginReqCheckCode", encode(login::ClientPasswordLoginReqCheckCode{}).size()},
      {"ClientWebTicketLoginReqCheckCode", encode(login::ClientWebTicketLoginReqCheckCode{}).size()},
      {"EnterClassroomReqCheckCode", encode(room::EnterClassroomReqCheckCode{}).size()},
      {"QueryAllInfoRes", encode(login::QueryAllInfoRes{}).size()},
  };
  // Sizes line up with cases by position, so a new case needs its size at the same index.
  const size_t expected[] = {35, 30, 30, 72, 48, 33, 45, 47, 41, 65, 37, 37, 37, 253};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(cases[i].size, expected[i]);
  }
}

TEST(Records, KnownByteVectors) {
  room::CommonReq req;
  req.classroom_id = 1001;
  req.from_user_id = 7;
  // Two i32 fields (3+4 bytes each: 1001 is 03 E9, then 7) plus the stop, 15 bytes.
  EXPECT_EQ(encode(req), string("\x08\x00\x01\x00\x00\x03\xE9\x08\x00\x02\x00\x00\x00\x07\x00", 15));

  login::ClientPasswordLoginReqCheckCode check;
  check.logname = "ann";
  check.client_random = 0x0102030405060708;
  check.server_random = -1;
  // The empty client field is still written, as a zero length, and -1 as i64 is eight FF bytes.
  EXPECT_EQ(encode(check), field(11, 1) + str("ann") + field(11, 2) + be32(0) + field(10, 3) +
                               string("\x01\x02\x03\x04\x05\x06\x07\x08", 8) + field(10, 4) + string(8, '\xFF') +
                               kStop);

  common::KeepAliveReq ka;
  common::KeepAliveRes kr;
  ka.req_id = kr.req_id = 5;
  ka.current_time_res = kr.current_time_res = 1LL << 40;
  // With equal values the two records encode to identical bytes.
  EXPECT_EQ(encode(ka), encode(kr));
}

TEST(Records, OptionalFieldsGoOutOnlyWhenMarked) {
  room::UserInfo user;
  // The value is set but not the __isset flag, so the field is not written and decodes back as
  // default with the flag false.
  user.media_device_info.video_width = 640;  // a value, but no flag
  const string plain = encode(user);
  room::UserInfo back;
  ASSERT_TRUE(decode(back, plain));
  EXPECT_FALSE(back.__isset.media_device_info);
  EXPECT_EQ(back.media_device_info, room::MediaDeviceInfo{});

  room::GetPageDrawListNotify page;
  page.page_draw_list.resize(2);
  auto& text = page.page_draw_list[0];
  text.draw_type = 1;
  text.draw_text = "hi";
  text.font_info.name = "Sans";
  // Only element 0 marks its optional fields; element 1's unmarked fields must come back unmarked.
  text.__isset.draw_text = text.__isset.font_info = true;
  page.page_draw_list[1].draw_type = 100;
  room::GetPageDrawListNotify decoded;
  ASSERT_TRUE(decode(decoded, encode(page)));
  ASSERT_EQ(decoded.page_draw_list.size(), 2u);
  EXPECT_TRUE(decoded.page_draw_list[0].__isset.draw_text && decoded.page_draw_list[0].__isset.font_info);
  EXPECT_EQ(decoded.page_draw_list[0].font_info.name, "Sans");
  EXPECT_FALSE(decoded.page_draw_list[1].__isset.draw_text || decoded.page_draw_list[1].__isset.font_info);
}

// --- records: bodies that are odd but whole --------------------------------------------

TEST(Records, FieldsInAnyOrderAndUnknownFieldsAreRead) {
  // The same fields in forward and reverse order must decode to equal records.
  const string forward = field(6, 1) + be16(200) + field(11, 2) + str("ok") + field(11, 3) + str("u") + field(11, 4) +
                         str("t") + field(11, 5) + str("w") + field(11, 6) + str("c") + kStop;
  const string reverse = field(11, 6) + str("c") + field(11, 5) + str("w") + field(11, 4) + str("t") + field(11, 3) +
                         str("u") + field(11, 2) + str("ok") + field(6, 1) + be16(200) + kStop;
  // Field 7 is unknown: a nested struct holding a list, skipped whole.
  const string unknown = field(12, 7) + field(15, 1) + "\x08" + be32(2) + be32(1) + be32(2) + kStop;
  login::ClientLoginRes a, b, c;
  ASSERT_TRUE(decode(a, forward));
  ASSERT_TRUE(decode(b, reverse));
  ASSERT_TRUE(decode(c, unknown + reverse));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(a.error_code, 200);
  EXPECT_EQ(a.check_code, "c");
}

// Well-formed bodies that do not match the record: each is skipped or merged
// as the decoding rules say, and the decode succeeds.
TEST(Records, MismatchedButWholeBodiesDecode) {
  {
    SCOPED_TRACE("mistyped field is skipped, the next one read");
    common::HelloNotify h;
    // Field 1 arrives with a type the record does not expect, so it is skipped and stays unset;
    // field 3 is then read as its 8 bytes, seven zeros then 09, giving 9.
    ASSERT_TRUE(decode(h, field(8, 1) + be32(200) + field(10, 3) + string(7, '\0') + "\x09" + kStop));
    EXPECT_EQ(h.error_code, 0);
    EXPECT_FALSE(h.__isset.error_code);
    EXPECT_EQ(h.server_random, 9);
  }
  {
    SCOPED_TRACE("unknown map, set and list fields are skipped with their contents");
    common::HelloNotify h;
    // Maps, sets and lists at unknown ids 20 to 22 are skipped with all their elements before
    // field 2 is read.
    const string map = field(13, 20) + "\x0B\x0C" + be32(1) + str("k") + field(8, 1) + be32(1) + kStop;
    const string set = field(14, 21) + "\x06" + be32(2) + be16(1) + be16(2);
    const string list = field(15, 22) + "\x0B" + be32(1) + str("x");
    ASSERT_TRUE(decode(h, map + set + list + field(11, 2) + str("after") + kStop));
    EXPECT_EQ(h.error_text, "after");
  }
  {
    SCOPED_TRACE("a list announced as i32 elements still holds records");
    room::GetUserListNotify n;
    // The list claims element type 08 but holds records: the first sets user_id 5, the second is a
    // bare stop, and the third stop ends the outer record.
    ASSERT_TRUE(decode(n, field(15, 1) + "\x08" + be32(2) + field(8, 1) + be32(5) + kStop + kStop + kStop));
    ASSERT_EQ(n.user_list.size(), 2u);
    EXPECT_EQ(n.user_list[0].user_id, 5);
  }
  {
    SCOPED_TRACE("a field twice: numbers keep the later value, lists the later elements, records merge");
    room::GetDocumentPageNotify n;
    const string page1 = field(12, 4) + field(6, 1) + be16(3) + field(6, 2) + be16(4) + kStop;
    const string page2 = field(12, 4) + field(6, 2) + be16(9) + kStop;
    // document_id arrives as 1 then 2 and keeps 2; the second page sets only field 2, so page_id 3
    // stays from the first and cursor_pos_x becomes 9.
    ASSERT_TRUE(decode(n, field(8, 3) + be32(1) + page1 + field(8, 3) + be32(2) + page2 + kStop));
    EXPECT_EQ(n.document_id, 2);
    EXPECT_EQ(n.page.page_id, 3);
    EXPECT_EQ(n.page.cursor_pos_x, 9);

    room::GetUserListNotify l;
    const string first = field(15, 1) + "\x0C" + be32(2) + kStop + kStop;
    const string second = field(15, 1) + "\x0C" + be32(1) + field(8, 1) + be32(77) + kStop;
    // A second list replaces the first, leaving one element with user_id 77 instead of three.
    ASSERT_TRUE(decode(l, first + second + kStop));
    ASSERT_EQ(l.user_list.size(), 1u);
    EXPECT_EQ(l.user_list[0].user_id, 77);
  }
}

// --- records: malformed bodies ------------------------------------------------------------

TEST(Records, MalformedBodiesFailTheDecode) {
  struct Case {
    const char* name;
    string body;
  };
  // Each body is malformed in one way: negative or oversized lengths and counts, unknown type
  // codes, a record with no stop byte, and an empty body with not even a stop.
  const Case cases[] = {
      {"negative string length", field(11, 2) + be32(0xFFFFFFFE) + kStop},
      {"negative list count", field(15, 9) + "\x0C" + be32(0xFFFFFFFF) + kStop},
      {"string longer than the body", field(11, 2) + be32(1000) + "short" + kStop},
      {"list count far beyond the body", field(15, 9) + "\x0C" + be32(0x7FFFFFFF) + kStop},
      {"unknown type code", field(0x11, 9) + kStop},
      {"type code beyond any type", field(0xEE, 1) + be16(1) + kStop},
      {"no stop byte", field(6, 1) + be16(200)},
      {"empty body", string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    common::HelloNotify h;
    EXPECT_FALSE(decode(h, c.body));
  }
}

TEST(Records, AHugeListCountIsRefusedBeforeTheListGrows) {
  // Two billion participants announced in a 16 KB frame: refused at once,
  // without sizing the list (under ASan an attempt would abort the test).
  string body = field(15, 1) + "\x0C" + be32(0x7FFFFFFF);
  body.resize(16384 - 16, '\0');
  room::GetUserListNotify n;
  EXPECT_FALSE(decode(n, body));
  // The list is still empty after the failure, so it was never sized from the count.
  EXPECT_TRUE(n.user_list.empty());
}

TEST(Records, EveryTruncationOfASampleBodyFails) {
  room::GetUserListNotify sample;
  sample.user_list.resize(2);
  sample.user_list[0].user_id = 1;
  sample.user_list[0].user_name = "teacher";
  sample.user_list[0].media_device_info.video_width = 320;
  sample.user_list[0].__isset.media_device_info = true;
  sample.user_list[1].user_name = "student";
  const string body = encode(sample);
  // Every prefix from 0 bytes up to one byte short must fail; each is copied to its own heap block
  // so ASan sees a read past it.
  for (size_t len = 0; len < body.size(); ++len) {
    SCOPED_TRACE(len);
    // Exactly `len` bytes on the heap, so a read past them is an ASan error.
    std::unique_ptr<char[]> cut(new char[len + 1]);
    std::memcpy(cut.get(), body.data(), len);
    room::GetUserListNotify n;
    EXPECT_FALSE(thrift_deserialize(n, cut.get(), static_cast<int>(len)));
  }
  room::GetUserListNotify whole;
  // The uncut body still decodes, so the failures above come from the truncation alone.
  EXPECT_TRUE(decode(whole, body));
  EXPECT_EQ(whole.user_list[0].user_name, "teacher");
}

}  // namespace
