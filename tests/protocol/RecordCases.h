#pragma once
// One entry per protocol record for the cross-check against Apache Thrift:
// the record's name and two checks that run with the client's class and
// thrift-compiler's class of the same schema record. The list of entries and
// the sample values that fill every field are generated from the schema.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "protocol/SL_Rpc_Message.h"

struct RecordCase {
  std::string name;
  std::function<void()> defaults;
  std::function<void()> filled;
};

std::vector<RecordCase> all_record_cases();

// CTest lists each case by its record name instead of a dump of its bytes.
inline void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

namespace crosscheck {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;

inline std::string bytes_of(const SL_ByteBuffer& b) { return std::string(b.data(), b.data_size()); }

template <class R>
std::string encode_ours(const R& r) {
  SL_ByteBuffer buffer;
  EXPECT_TRUE(thrift_serialize(r, buffer));
  return bytes_of(buffer);
}

// Apache Thrift's encoding of a record (theirs, or ours through their protocol).
template <class R>
std::string encode_thrift(const R& r) {
  auto transport = std::make_shared<TMemoryBuffer>();
  TBinaryProtocol proto(transport);
  r.write(&proto);
  return transport->getBufferAsString();
}

// Decodes with Apache Thrift's protocol; true when every byte was consumed.
template <class R>
bool decode_thrift(R& r, const std::string& bytes) {
  auto transport = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())),
                                                   static_cast<uint32_t>(bytes.size()), TMemoryBuffer::COPY);
  TBinaryProtocol proto(transport);
  r.read(&proto);
  return transport->available_read() == 0;
}

inline std::string sample_string(int seed, int field) {
  // UTF-8 with a multi-byte character, as the client stores text.
  return "f" + std::to_string(field) + "-s" + std::to_string(seed) + "-\xE6\x95\x99\xE5\xAE\xA4";
}

template <class T>
T sample_int(int seed, int field) {
  // High bytes set and a negative value every other field, so byte order and
  // sign extension show.
  const uint64_t v =
      0x8123456789ABCDEFull ^ (static_cast<uint64_t>(field) * 0x0101010101010101ull) ^ static_cast<uint64_t>(seed) << 8;
  T t = static_cast<T>(v);
  if (t == 0) t = 1;
  return field % 2 ? t : static_cast<T>(-t);
}

template <class Ours, class Theirs>
RecordCase make_case(const char* name, void (*fill)(Ours&)) {
  RecordCase c;
  c.name = name;
  c.defaults = [] {
    const std::string ours = encode_ours(Ours{});
    const std::string theirs = encode_thrift(Theirs{});
    EXPECT_EQ(ours, theirs) << "default encodings differ";
    Theirs decoded_by_thrift;
    EXPECT_TRUE(decode_thrift(decoded_by_thrift, ours));
    EXPECT_TRUE(decoded_by_thrift == Theirs{});
    Ours decoded_by_us;
    EXPECT_TRUE(thrift_deserialize(decoded_by_us, theirs.data(), static_cast<int>(theirs.size())));
    // Decoding marks the fields that arrived, so compare by re-encoding.
    EXPECT_EQ(encode_ours(decoded_by_us), theirs);
  };
  c.filled = [fill] {
    Ours original;
    fill(original);
    const std::string ours = encode_ours(original);
    Theirs theirs_record;
    ASSERT_TRUE(decode_thrift(theirs_record, ours)) << "Thrift left bytes unread";
    const std::string theirs = encode_thrift(theirs_record);
    EXPECT_EQ(ours, theirs) << "Thrift re-encodes our bytes differently";

    Ours decoded;
    ASSERT_TRUE(thrift_deserialize(decoded, theirs.data(), static_cast<int>(theirs.size())));
    EXPECT_TRUE(decoded == original) << "our decoder lost a field of Thrift's encoding";

    // The records' TProtocol path, over Thrift's own protocol and transport.
    EXPECT_EQ(encode_thrift(original), ours);
    Ours via_thrift;
    EXPECT_TRUE(decode_thrift(via_thrift, theirs));
    EXPECT_TRUE(via_thrift == original);
  };
  return c;
}

}  // namespace crosscheck

using crosscheck::make_case;
using crosscheck::sample_int;
using crosscheck::sample_string;
