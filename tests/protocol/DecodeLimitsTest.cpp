// What one decode may allocate, measured: this program counts every byte the
// calling thread asks operator new for while a decode runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "protocol/message_catalogue.h"

namespace {

thread_local bool t_counting = false;
thread_local size_t t_allocated = 0;

}  // namespace

void* operator new(size_t n) {
  if (t_counting) t_allocated += n;
  if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using UserList = lum::MsgGetUserListNotify;
using Proto = SL_Rpc_Thrift_BinaryProtocol;

std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A whole message as the handlers get it: the 16-byte head, then the body.
std::string frame(const std::string& body) { return std::string(16, '\0') + body; }

struct Measured {
  bool ok;
  SL_Rpc_DecodeFailure failure;
  size_t allocated;
};

Measured parse_counting(UserList& message, const std::string& whole) {
  Measured m{};
  t_allocated = 0;
  t_counting = true;
  m.ok = message.parse(whole.data(), static_cast<int>(whole.size()), false, &m.failure);
  t_counting = false;
  m.allocated = t_allocated;
  return m;
}

uint64_t limit_for(const std::string& whole) {
  return Proto::kDecodeMemoryFloor + Proto::kDecodeMemoryFactor * (whole.size() - 16);
}

// Field 1, a list of records, `count` records that are each only a stop byte.
std::string empty_records(uint32_t count) {
  return std::string("\x0F\x00\x01\x0C", 4) + be32(count) + std::string(count, '\0') + std::string(1, '\0');
}

TEST(DecodeLimits, ManyEmptyRecordsAreRefusedWithinTheLimit) {
  for (uint32_t count : {1000000u, 60000u}) {
    SCOPED_TRACE(count);
    const std::string whole = frame(empty_records(count));
    auto message = std::make_unique<UserList>();
    const Measured m = parse_counting(*message, whole);
    EXPECT_FALSE(m.ok);
    EXPECT_TRUE(m.failure.over_memory_limit);
    EXPECT_NE(m.failure.reason.find("memory limit"), std::string::npos) << m.failure.reason;
    EXPECT_LE(m.allocated, limit_for(whole));
  }
}

lum::room_server::UserInfo participant(int i, bool with_texts) {
  lum::room_server::UserInfo u;
  u.user_id = 1000 + i;
  u.role_type = 3;
  u.status = 1;
  u.feedback_time = 12;
  u.feedback_result = 2;
  u.handup_flag = u.hide_flag = u.counselling_flag = true;
  u.media_status = 1;
  if (with_texts) {
    u.user_name = "student" + std::to_string(i);
    u.avatar_url = "http://127.0.0.1/avatar/" + std::to_string(i) + ".png";
  }
  u.__isset = {};
  u.__isset.media_device_info = true;
  return u;
}

// Real lists, also the one whose records encode smallest (every text empty),
// decode with room to spare.
TEST(DecodeLimits, ARoomOfHundredAndTwentyDecodesWellInsideTheLimit) {
  for (bool with_texts : {true, false}) {
    SCOPED_TRACE(with_texts);
    UserList sent;
    for (int i = 0; i < 120; ++i) sent.body.user_list.push_back(participant(i, with_texts));
    SL_ByteBuffer buffer;
    ASSERT_TRUE(thrift_serialize(sent.body, buffer));
    const std::string whole = frame(std::string(buffer.data(), static_cast<size_t>(buffer.data_size())));
    auto received = std::make_unique<UserList>();
    const Measured m = parse_counting(*received, whole);
    ASSERT_TRUE(m.ok) << m.failure.reason;
    EXPECT_EQ(received->body.user_list.size(), 120u);
    EXPECT_EQ(received->body.user_list[7].avatar_url, sent.body.user_list[7].avatar_url);
    EXPECT_LT(m.allocated * 3, limit_for(whole)) << m.allocated << " of " << limit_for(whole);
  }
}

// A body whose strings alone would fit is refused as soon as what it asks
// for passes the limit: the floor is not a budget per string.
TEST(DecodeLimits, StringsCountAgainstTheSameLimit) {
  Proto proto;
  const std::string body = be32(100) + std::string(100, 'x');
  proto.init(body.data(), static_cast<int>(body.size()), nullptr);
  const uint64_t before = proto.memory_left();
  EXPECT_EQ(before, Proto::kDecodeMemoryFloor + Proto::kDecodeMemoryFactor * body.size());
  std::string out;
  proto.readString(out);
  EXPECT_EQ(proto.memory_left(), before - 100);
  EXPECT_THROW(proto.charge(before), SL_Rpc_DecodeLimitExceeded);
}

}  // namespace
