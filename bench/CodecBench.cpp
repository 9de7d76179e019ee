// Encoding and decoding of four message bodies: ours (the generated records
// over SL_Rpc_Thrift_BinaryProtocol) against Apache Thrift's own generated
// C++ for the same schema, with TBinaryProtocol over TMemoryBuffer. Before
// anything is timed, both sides must produce the very same bytes for every
// case and decode them back to equal records; the program refuses to run
// otherwise.
//
// Names are Codec<Body>_<encode|decode>/<ours|thrift>; scripts/bench pairs
// them into ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "protocol/SL_Rpc_Message.h"
#include "protocol/common_records.h"
#include "protocol/room_server_records.h"

#include "common_types.h"
#include "room_server_types.h"

namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;

// --- the four bodies, as the client sees them ------------------------------

lum::room_server::GetUserListNotify user_list() {
  // Builds 100 users whose fields vary with the index, so no two entries are alike and the list's
  // encoded size grows with the count in the benchmark's name.
  lum::room_server::GetUserListNotify n;
  n.user_list.resize(100);
  for (int i = 0; i < 100; ++i) {
    auto& u = n.user_list[static_cast<size_t>(i)];
    // Ids step by 37 from 100000. Entry 2 gets 100074, and the avatar path two lines below repeats
    // that id.
    u.user_id = 100000 + i * 37;
    u.user_name = "student_" + std::to_string(i) + "_\xE5\xAD\xA6\xE7\x94\x9F";
    // Only the first entry gets role 1; every other entry gets 3.
    u.role_type = static_cast<int16_t>(i == 0 ? 1 : 3);
    u.avatar_url = "http://img.example.com/avatar/" + std::to_string(u.user_id) + ".png";
    // True for i = 0, 7, 14, and so on; the counselling flag below is true for i = 0, 11, 22, and
    // so on.
    u.handup_flag = i % 7 == 0;
    u.hide_flag = false;
    u.media_status = static_cast<int8_t>(i % 4);
    u.status = 1;
    u.feedback_time = 1700000000 + i;
    u.feedback_result = static_cast<int16_t>(i % 3);
    u.counselling_flag = i % 11 == 0;
    u.media_device_info.video_size_type = 2;
    u.media_device_info.video_height = 240;
    u.media_device_info.video_width = 320;
    u.media_device_info.video_frame_rate = 15;
    u.media_device_info.audio_sample_rate = 16000;
    // Setting the isset flag marks the nested device record as present, so the comparison in
    // Case::check covers it as well.
    u.__isset.media_device_info = true;
  }
  return n;
}

// A single wide record: it sets fifty fields, all scalars and strings with no list, so it times
// per-field cost rather than repetition.
lum::room_server::ClassRoomInfo classroom() {
  lum::room_server::ClassRoomInfo c;
  c.classroom_id = 52011;
  c.classroom_name = "Grade 8 mathematics \xE6\x95\xB0\xE5\xAD\xA6 - linear functions";
  c.classroom_type = 2;
  c.teacher_id = 8812;
  c.teacher_name = "teacher_wang";
  c.teacher_fullname = "Wang Lihua \xE7\x8E\x8B\xE4\xB8\xBD\xE5\x8D\x8E";
  c.school_id = 31;
  c.school_name = "Riverside Online School";
  c.max_user_count = 200;
  c.online_user_count = 143;
  c.white_board_ower_id = 8812;
  c.white_board_optype = 1;
  c.max_document_id = 17;
  c.document_count = 4;
  c.current_document_id = 15;
  c.classroom_status = 2;
  c.video_service_ip = "203.0.113.20";
  c.video_service_port = 9100;
  c.audio_service_ip = "203.0.113.21";
  c.audio_service_port = 9200;
  c.image_service_ip = "203.0.113.22";
  c.image_service_port = 9300;
  c.screenshot_service_ip = "203.0.113.23";
  c.screenshot_service_port = 9400;
  c.view_type = 1;
  c.sharebrowse_url = "http://www.example.com/share/lesson/52011";
  c.plan_start_time = 1765530000;
  c.plan_end_time = 1765535400;
  c.real_start_time = 1765530062;
  c.real_end_time = 0;
  c.counselling_learner_id = 0;
  c.course_id = 771;
  c.course_name = "Mathematics, term 1";
  c.period_id = 12;
  c.period_name = "Week 12";
  c.pay_type = 1;
  c.price_unitname = "credit";
  c.price = 30;
  c.time_price = 2;
  c.test_duration_minutes = 90;
  c.teacher_next_lesson_start_time = 1765616400;
  c.is_public_text = 1;
  c.is_password = 0;
  c.is_locked = 0;
  c.locked_op_user_id_ = 0;
  c.locked_time_ = 0;
  c.close_delay_seconds = 600;
  c.start_class_error_seconds = 300;
  c.end_class_error_seconds = 300;
  c.counselling_price = 0;
  return c;
}

lum::room_server::ChatReq chat() {
  lum::room_server::ChatReq c;
  c.classroom_id = 52011;
  c.from_user_id = 100037;
  c.to_user_id = 0;
  c.chat_type = 1;
  while (c.chat_text.size() < 200) c.chat_text += "Could you show the last slope example again? ";
  // The loop overshoots by part of a sentence; resize cuts the text to exactly 200 bytes, the
  // count in the ChatReq200 name.
  c.chat_text.resize(200);
  c.color_value = 0x3366CC;
  c.font_info.name = "DejaVu Sans";
  c.font_info.size = 10;
  c.font_info.bold = true;
  return c;
}

// The smallest body, three integers, where fixed per-message cost dominates.
lum::common::KeepAliveReq keep_alive() {
  lum::common::KeepAliveReq k;
  k.req_id = 4711;
  // The value needs more than 32 bits.
  k.current_time_req = 1765530123456;
  k.current_time_res = 0;
  return k;
}

// --- both codecs -------------------------------------------------------------

template <class R>
std::string encode_ours(const R& r) {
  SL_ByteBuffer buffer;
  // A failed serialize yields an empty string, which Case::check counts as a mismatch.
  if (!thrift_serialize(r, buffer)) return {};
  return std::string(buffer.data(), static_cast<size_t>(buffer.data_size()));
}

template <class R>
std::string encode_thrift(const R& r) {
  // A default TMemoryBuffer owns a buffer that grows as the protocol writes; getBufferAsString
  // copies out what was written.
  auto transport = std::make_shared<TMemoryBuffer>();
  TBinaryProtocol proto(transport);
  r.write(&proto);
  return transport->getBufferAsString();
}

template <class R>
bool decode_thrift(R& r, const std::string& bytes) {
  // This constructor observes the string's storage instead of copying it, so `bytes` must outlive
  // the transport. The const_cast only satisfies the constructor's non-const pointer; the
  // transport only reads through it.
  auto transport = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())),
                                                   static_cast<uint32_t>(bytes.size()));
  TBinaryProtocol proto(transport);
  r.read(&proto);
  // Zero bytes left means read consumed the whole message; trailing bytes count as a failed
  // decode.
  return transport->available_read() == 0;
}

// Thrift's record is built by decoding our bytes, so both hold the same
// values; it must then encode to those bytes, and ours must decode them
// back to a record that encodes to them again.
template <class Ours, class Theirs>
struct Case {
  // The record built by one of the body functions; its encoding is `bytes`.
  Ours ours;
  // Default-constructed here; check() fills it by decoding `bytes`, and the Thrift benchmarks use
  // it from then on.
  Theirs theirs;
  // Reference encoding: every benchmark reports throughput in these bytes, whichever codec it
  // times.
  std::string bytes;

  // Members initialize in declaration order, so `ours` already holds the moved-in record when
  // encode_ours reads it.
  explicit Case(Ours r) : ours(std::move(r)), bytes(encode_ours(ours)) {}

  // Each step runs only if the previous one passed. Empty bytes stop the check before any decode.
  // A Thrift decode that leaves bytes unread, or re-encodes differently, stops it before our
  // decoder is tried.
  bool check(const char* name) {
    bool ok = !bytes.empty() && decode_thrift(theirs, bytes) && encode_thrift(theirs) == bytes;
    Ours back;
    // Our decoder must read the same bytes into a fresh record, and that record must encode back
    // to exactly those bytes, so both directions of our codec are checked against one reference.
    ok = ok && thrift_deserialize(back, bytes.data(), static_cast<int>(bytes.size())) && encode_ours(back) == bytes;
    if (!ok) std::fprintf(stderr, "codec bench: %s encodes differently from Apache Thrift\n", name);
    return ok;
  }
};

using UserListCase = Case<lum::room_server::GetUserListNotify, thrift_ref::room_server::GetUserListNotify>;
using ClassRoomCase = Case<lum::room_server::ClassRoomInfo, thrift_ref::room_server::ClassRoomInfo>;
using ChatCase = Case<lum::room_server::ChatReq, thrift_ref::room_server::ChatReq>;
using KeepAliveCase = Case<lum::common::KeepAliveReq, thrift_ref::common::KeepAliveReq>;

// Each case is built once on first call. main calls all four getters before benchmark::Initialize,
// so construction and checking stay outside the timed loops.
UserListCase& user_list_case() {
  static UserListCase c(user_list());
  return c;
}
ClassRoomCase& classroom_case() {
  static ClassRoomCase c(classroom());
  return c;
}
ChatCase& chat_case() {
  static ChatCase c(chat());
  return c;
}
KeepAliveCase& keep_alive_case() {
  static KeepAliveCase c(keep_alive());
  return c;
}

// Each encode goes into a fresh buffer, as a message does on its way to a
// send queue; each decode into a fresh record, as a received message does.

template <class C>
void encode_ours_bench(benchmark::State& state, C& c) {
  // The serialize result is not tested here; main has already proved that this record encodes.
  for (auto _ : state) {
    SL_ByteBuffer buffer;
    thrift_serialize(c.ours, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  // Both codecs report c.bytes.size() per iteration, so their byte rates compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes.size()));
}

template <class C>
void encode_thrift_bench(benchmark::State& state, C& c) {
  for (auto _ : state) {
    auto transport = std::make_shared<TMemoryBuffer>();
    TBinaryProtocol proto(transport);
    c.theirs.write(&proto);
    uint8_t* out;
    uint32_t len;
    // getBuffer hands back a pointer to the written bytes without copying them, unlike
    // encode_thrift's getBufferAsString.
    transport->getBuffer(&out, &len);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes.size()));
}

template <class C>
void decode_ours_bench(benchmark::State& state, C& c) {
  for (auto _ : state) {
    // A fresh record each iteration, so decoding never reuses the storage of a previous pass.
    decltype(c.ours) r;
    thrift_deserialize(r, c.bytes.data(), static_cast<int>(c.bytes.size()));
    benchmark::DoNotOptimize(&r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes.size()));
}

template <class C>
void decode_thrift_bench(benchmark::State& state, C& c) {
  for (auto _ : state) {
    // The bytes are read where they lie, as ours does.
    auto transport = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t*>(const_cast<char*>(c.bytes.data())),
                                                     static_cast<uint32_t>(c.bytes.size()));
    TBinaryProtocol proto(transport);
    decltype(c.theirs) r;
    r.read(&proto);
    benchmark::DoNotOptimize(&r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes.size()));
}

// Expands to four functions per body and registers them under the slash names that scripts/bench
// pairs into ratios.
#define LUMORA_CODEC_BENCH(Body, getter)                                                      \
  void Codec##Body##_encode_ours(benchmark::State& s) { encode_ours_bench(s, getter()); }     \
  void Codec##Body##_encode_thrift(benchmark::State& s) { encode_thrift_bench(s, getter()); } \
  void Codec##Body##_decode_ours(benchmark::State& s) { decode_ours_bench(s, getter()); }     \
  void Codec##Body##_decode_thrift(benchmark::State& s) { decode_thrift_bench(s, getter()); } \
  BENCHMARK(Codec##Body##_encode_ours)->Name("Codec" #Body "_encode/ours");                   \
  BENCHMARK(Codec##Body##_encode_thrift)->Name("Codec" #Body "_encode/thrift");               \
  BENCHMARK(Codec##Body##_decode_ours)->Name("Codec" #Body "_decode/ours");                   \
  BENCHMARK(Codec##Body##_decode_thrift)->Name("Codec" #Body "_decode/thrift");

// The 100 here and the 200 in ChatReq200 match the list and text sizes built above.
LUMORA_CODEC_BENCH(GetUserListNotify100, user_list_case)
LUMORA_CODEC_BENCH(ClassRoomInfo, classroom_case)
LUMORA_CODEC_BENCH(ChatReq200, chat_case)
LUMORA_CODEC_BENCH(KeepAliveReq, keep_alive_case)

}  // namespace

int main(int argc, char** argv) {
  bool same = user_list_case().check("GetUserListNotify");
  // The call comes before `&& same`, so every body is checked and reported even after an earlier
  // failure.
  same = classroom_case().check("ClassRoomInfo") && same;
  same = chat_case().check("ChatReq") && same;
  same = keep_alive_case().check("KeepAliveReq") && same;
  // A mismatch exits with 1 before any benchmark is set up.
  if (!same) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
