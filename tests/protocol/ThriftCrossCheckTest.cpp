// Every protocol record against Apache Thrift's own C++ library: the code that
// thrift-compiler generates from the same schema, with TBinaryProtocol over
// TMemoryBuffer, must produce the same bytes as ours and read ours back, and
// the other way round.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RecordCases.h"
#include "common_types.h"
#include "protocol/message_catalogue.h"
#include "room_server_types.h"

namespace {

class CrossCheck : public ::testing::TestWithParam<RecordCase> {};

TEST_P(CrossCheck, DefaultRecordsEncodeAlike) { GetParam().defaults(); }

TEST_P(CrossCheck, EveryFieldSetSurvivesBothDecoders) { GetParam().filled(); }

INSTANTIATE_TEST_SUITE_P(AllRecords, CrossCheck, ::testing::ValuesIn(all_record_cases()),
                         [](const ::testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

TEST(CrossCheckCoverage, EveryRecordOfTheSchemaIsChecked) { EXPECT_EQ(all_record_cases().size(), 125u); }

// Malformed bodies through both decoders. Both refuse what is refused; where
// they part is listed with the reason.
struct Malformed {
  const char* name;
  std::string body;
  bool ours_ok;
  bool thrift_ok;
};

std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

template <class R>
bool thrift_decodes(const std::string& body) {
  R r;
  try {
    crosscheck::decode_thrift(r, body);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TEST(CrossCheckMalformed, BothDecodersAgreeOnWhatFails) {
  using std::string;
  const string stop(1, '\0');
  const Malformed cases[] = {
      {"negative string length", string("\x0B\x00\x02", 3) + be32(0xFFFFFFFF) + stop, false, false},
      {"string longer than the body", string("\x0B\x00\x02", 3) + be32(100) + "abc" + stop, false, false},
      {"negative list count", string("\x0F\x00\x07\x0C", 4) + be32(0x80000000) + stop, false, false},
      {"truncated i64", string("\x0A\x00\x03\x00\x01", 5), false, false},
      {"missing stop byte", string("\x06\x00\x01\x00\xC8", 5), false, false},
      // Codes up to 31 only: Thrift's readFieldBegin stores any byte as a
      // TType, and above the enumeration's range that is undefined behaviour
      // (UBSan stops on it). Ours maps such codes to T_VOID first.
      {"unknown field of type 5", string("\x05\x00\x09\x00", 4) + stop, false, false},
      {"unknown field of type utf16", string("\x11\x00\x09\x00", 4) + stop, false, false},
      {"unknown field of type double", string("\x04\x00\x09", 3) + string(8, '\x01') + stop, true, true},
      {"mistyped error_code", string("\x08\x00\x01\x00\x00\x00\xC8", 7) + stop, true, true},
      // 2^28 i32 announced in a few bytes: we refuse the count against the
      // bytes left; Thrift against its 100 MB message-size limit. (A map
      // count of 2^30 would overflow Thrift's own size check.)
      {"huge list count", string("\x0F\x00\x09\x08", 4) + be32(0x10000000) + stop, false, false},
      {"list count beyond the body", string("\x0F\x00\x09\x08", 4) + be32(1000) + stop, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lum::common::HelloNotify ours;
    EXPECT_EQ(thrift_deserialize(ours, c.body.data(), static_cast<int>(c.body.size())), c.ours_ok);
    EXPECT_EQ(thrift_decodes<thrift_ref::common::HelloNotify>(c.body), c.thrift_ok);
  }
}

}  // namespace
