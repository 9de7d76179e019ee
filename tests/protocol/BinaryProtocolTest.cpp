// The binary protocol on its own: the bytes of each value, the message header
// forms, and the refusals that keep a malformed body from decoding as if it
// were whole.
#include "socketlayer/SL_Rpc_Thrift_BinaryProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "socketlayer/SL_ByteBuffer.h"

namespace {

using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;
using namespace apache::thrift::protocol;  // T_* and T_CALL
using std::string;

// Copies the buffer's data region, data() for data_size() bytes, into a string; passing the length
// keeps embedded zero bytes, which most expected vectors below contain.
string bytes_of(const SL_ByteBuffer& b) { return string(b.data(), b.data_size()); }

// Runs `write` against a fresh protocol and buffer and returns the bytes.
string written(const std::function<uint32_t(SL_Rpc_Thrift_BinaryProtocol&)>& write, uint32_t* count = nullptr) {
  SL_ByteBuffer buffer;
  SL_Rpc_Thrift_BinaryProtocol proto;
  // A null input of length 0 plus an output buffer puts the protocol in write mode; the same init
  // with input and no buffer (see decode_only) gives a reader.
  proto.init(nullptr, 0, &buffer);
  const uint32_t n = write(proto);
  // The buffer is read only after flush(); the tests rely on the flush or the protocol's end of
  // life to bring the buffer's data end up to what was written.
  proto.flush();
  // The count is optional; when asked for, it is the byte count the write call itself returned, so
  // the caller can compare it with the bytes actually produced.
  if (count) *count = n;
  return bytes_of(buffer);
}

TEST(BinaryProtocolWrite, ValuesAreBigEndianWithTheirByteCounts) {
  struct Case {
    const char* name;
    std::function<uint32_t(SL_Rpc_Thrift_BinaryProtocol&)> write;
    string bytes;
  };
  // Each case pairs one write with its exact bytes, most significant byte first: 1001 is 0x3E9,
  // giving 00 00 03 E9; -2 as i16 is FF FE; a string is a 4-byte length then its bytes ("ab" gives
  // 6); a field header is the type byte and a 2-byte id with the name dropped; a map header is key
  // type, value type, 4-byte count; the message header is 80 01, two bytes holding the type, the
  // name as a string, then the seqid: 4+4+2+4 = 14.
  const Case cases[] = {
      {"bool true", [](auto& p) { return p.writeBool(true); }, string("\x01", 1)},
      {"bool false", [](auto& p) { return p.writeBool(false); }, string("\x00", 1)},
      {"byte", [](auto& p) { return p.writeByte(-2); }, string("\xFE", 1)},
      {"i16", [](auto& p) { return p.writeI16(-2); }, string("\xFF\xFE", 2)},
      {"i32", [](auto& p) { return p.writeI32(1001); }, string("\x00\x00\x03\xE9", 4)},
      {"i64", [](auto& p) { return p.writeI64(0x0102030405060708); }, string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
      {"double 1.0", [](auto& p) { return p.writeDouble(1.0); }, string("\x3F\xF0\x00\x00\x00\x00\x00\x00", 8)},
      {"string", [](auto& p) { return p.writeString("ab"); },
       string("\x00\x00\x00\x02"
              "ab",
              6)},
      {"empty binary", [](auto& p) { return p.writeBinary(""); }, string(4, '\0')},
      {"field header", [](auto& p) { return p.writeFieldBegin("ignored", T_I64, 3); }, string("\x0A\x00\x03", 3)},
      {"field stop", [](auto& p) { return p.writeFieldStop(); }, string("\x00", 1)},
      {"struct and field ends",
       [](auto& p) { return p.writeStructBegin("X") + p.writeFieldEnd() + p.writeStructEnd(); }, string()},
      {"list header", [](auto& p) { return p.writeListBegin(T_STRUCT, 2); }, string("\x0C\x00\x00\x00\x02", 5)},
      {"set header", [](auto& p) { return p.writeSetBegin(T_I32, 1); }, string("\x08\x00\x00\x00\x01", 5)},
      {"map header", [](auto& p) { return p.writeMapBegin(T_STRING, T_I16, 3); },
       string("\x0B\x06\x00\x00\x00\x03", 6)},
      {"message header", [](auto& p) { return p.writeMessageBegin("ab", T_CALL, 7); },
       string("\x80\x01\x00\x01\x00\x00\x00\x02"
              "ab\x00\x00\x00\x07",
              14)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t count = 0;
    EXPECT_EQ(written(c.write, &count), c.bytes);
    // The return value must equal the number of bytes produced, e.g. 14 for the message header and
    // 0 for the struct and field ends, which write nothing.
    EXPECT_EQ(count, c.bytes.size());
  }
}

// Calls through the TProtocol base pointer reach the same writers: field header 08 00 01 (3), i32
// -1 as FF FF FF FF (4), stop (1), 8 bytes in all.
TEST(BinaryProtocolWrite, TheTProtocolInterfaceWritesTheSameBytes) {
  SL_ByteBuffer buffer;
  SL_Rpc_Thrift_BinaryProtocol proto;
  proto.init(nullptr, 0, &buffer);
  TProtocol* base = &proto;
  EXPECT_EQ(base->writeFieldBegin("f", T_I32, 1) + base->writeI32(-1) + base->writeFieldStop(), 8u);
  proto.flush();
  EXPECT_EQ(bytes_of(buffer), string("\x08\x00\x01\xFF\xFF\xFF\xFF\x00", 8));
}

// The buffer already holds "head" and is constructed with 6, while 300 i32 writes add 1200 bytes,
// so the writes must go behind the existing data and the buffer must grow.
TEST(BinaryProtocolWrite, AppendsBehindExistingDataAndGrowsTheBuffer) {
  SL_ByteBuffer buffer(6);
  ASSERT_TRUE(buffer.write("head", 4));
  string expected = "head";
  {
    // The protocol lives in an inner scope with no flush() call, so the check below relies on its
    // end of life to settle the buffer's data end.
    SL_Rpc_Thrift_BinaryProtocol proto;
    proto.init(nullptr, 0, &buffer);
    for (int32_t i = 0; i < 300; ++i) {
      // i % 256 times 0x01010101 puts the same byte in all four positions, so the expected bytes
      // do not depend on byte order; going through uint32_t lets values like 200 -> 0xC8C8C8C8
      // become a negative int32 without signed overflow.
      proto.writeI32(static_cast<int32_t>(static_cast<uint32_t>(i % 256) * 0x01010101u));
      expected += string{static_cast<char>(i), static_cast<char>(i), static_cast<char>(i), static_cast<char>(i)};
    }
  }  // the buffer's data end follows the writes once the protocol is done
  EXPECT_EQ(bytes_of(buffer), expected);
}

// The thread's shared protocol object: bound for one use, released (with what
// was written flushed) also when the codec throws, never shared by two uses
// at once.
TEST(BinaryProtocolWrite, ThreadObjectIsReleasedAfterEachUse) {
  SL_ByteBuffer first;
  SL_ByteBuffer inner;
  SL_Rpc_Thrift_BinaryProtocol* shared = nullptr;
  try {
    // A Use binds the thread's shared protocol object to this input and output for as long as the
    // Use is alive.
    SL_Rpc_Thrift_BinaryProtocol::Use outer(nullptr, 0, &first);
    shared = outer.get();
    outer.get()->writeI16(0x0102);
    {
      // While the outer Use is still open, a nested Use must get a different object, so the outer
      // binding is not overwritten.
      SL_Rpc_Thrift_BinaryProtocol::Use nested(nullptr, 0, &inner);
      EXPECT_NE(nested.get(), shared);
      nested.get()->writeByte(7);
    }
    int8_t b;
    outer.get()->readByte(b);  // nothing to read: throws with the use still open
  } catch (const TProtocolException&) {
  }
  // The outer write reached its buffer although that use ended by the exception from readByte, so
  // release flushes.
  EXPECT_EQ(bytes_of(first), string("\x01\x02", 2));
  EXPECT_EQ(bytes_of(inner), string("\x07", 1));
  SL_ByteBuffer again;
  SL_Rpc_Thrift_BinaryProtocol::Use next(nullptr, 0, &again);
  // Once both uses are gone the shared object is handed out again, rebound to the new empty input,
  // so remaining() is 0 and writing works.
  EXPECT_EQ(next.get(), shared);
  EXPECT_EQ(next.get()->remaining(), 0);
  next.get()->writeByte(9);
}

TEST(BinaryProtocolWrite, ABufferThatRefusesTheWriteFailsTheEncode) {
  SL_ByteBuffer queued(64);
  SL_ByteBuffer taker(queued);  // the source no longer owns its block
  SL_Rpc_Thrift_BinaryProtocol proto;
  proto.init(nullptr, 0, &queued);
  // The write throws instead of writing into a buffer whose block went to taker, and taker gains
  // no data.
  EXPECT_THROW(proto.writeI32(1), TProtocolException);
  EXPECT_EQ(taker.data_size(), 0);

  SL_Rpc_Thrift_BinaryProtocol decode_only;
  // Bound to input only, with no output buffer, any write throws.
  decode_only.init("x", 1, nullptr);
  EXPECT_THROW(decode_only.writeByte(1), TProtocolException);
}

// A protocol reading `bytes`.
struct Reader {
  // The protocol reads from the Reader's own copy of the bytes, so tests can pass temporary
  // strings that die before the reads.
  explicit Reader(const string& bytes) : data(bytes) {
    proto.init(data.data(), static_cast<int>(data.size()), nullptr);
  }
  string data;
  SL_Rpc_Thrift_BinaryProtocol proto;
};

TEST(BinaryProtocolRead, ValuesComeBackFromTheirBytes) {
  // 29 bytes: bool (0x7F), i16, i32, i64, double, then a 6-byte string; the checks below walk them
  // in this order.
  Reader r(
      string("\x7F"
             "\xFF\xFE"
             "\x00\x00\x03\xE9"
             "\x01\x02\x03\x04\x05\x06\x07\x08"
             "\x3F\xF0\x00\x00\x00\x00\x00\x00"
             "\x00\x00\x00\x02"
             "ab",
             1 + 2 + 4 + 8 + 8 + 6));
  bool b = false;
  int16_t i16 = 0;
  int32_t i32 = 0;
  int64_t i64 = 0;
  double d = 0;
  string s;
  EXPECT_EQ(r.proto.readBool(b), 1u);
  EXPECT_TRUE(b) << "any non-zero byte is true";
  EXPECT_EQ(r.proto.readI16(i16), 2u);
  EXPECT_EQ(i16, -2);
  EXPECT_EQ(r.proto.readI32(i32), 4u);
  EXPECT_EQ(i32, 1001);
  EXPECT_EQ(r.proto.readI64(i64), 8u);
  EXPECT_EQ(i64, 0x0102030405060708);
  EXPECT_EQ(r.proto.readDouble(d), 8u);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(r.proto.readString(s), 6u);
  EXPECT_EQ(s, "ab");
  // Nothing is left over, so each read consumed exactly the count it returned.
  EXPECT_EQ(r.proto.remaining(), 0);
}

TEST(BinaryProtocolRead, StopFieldConsumesOneByteAndReportsIdZero) {
  // A stop byte followed by two more bytes: only the stop is consumed, and id is overwritten from
  // 9 to 0 even though no id bytes are read.
  Reader r(string("\x00\x00\x05", 3));
  string name;
  TType type = T_I32;
  int16_t id = 9;
  EXPECT_EQ(r.proto.readFieldBegin(name, type, id), 1u);
  EXPECT_EQ(type, T_STOP);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(r.proto.remaining(), 2);
}

TEST(BinaryProtocolRead, MessageHeaderForms) {
  string name;
  TMessageType type{};
  int32_t seqid = 0;

  // Versioned form: 80 01, two bytes holding the type, the name as a string, then the seqid, 14
  // bytes in all.
  Reader versioned(
      string("\x80\x01\x00\x01\x00\x00\x00\x02"
             "ab\x00\x00\x00\x07",
             14));
  EXPECT_EQ(versioned.proto.readMessageBegin(name, type, seqid), 14u);
  EXPECT_EQ(name, "ab");
  EXPECT_EQ(type, T_CALL);
  EXPECT_EQ(seqid, 7);

  // Older form with no version word: the name's length comes first, then the name, one type byte,
  // then the seqid, 4+2+1+4 = 11 bytes.
  Reader old(
      string("\x00\x00\x00\x02"
             "cd\x02\x00\x00\x00\x09",
             11));
  EXPECT_EQ(old.proto.readMessageBegin(name, type, seqid), 11u);
  EXPECT_EQ(name, "cd");
  EXPECT_EQ(type, T_REPLY);
  EXPECT_EQ(seqid, 9);

  // 80 02 is a version other than 80 01, so the header is refused with BAD_VERSION before the name
  // is read.
  Reader other_version(string("\x80\x02\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00", 12));
  try {
    other_version.proto.readMessageBegin(name, type, seqid);
    FAIL() << "a header of another version was accepted";
  } catch (const TProtocolException& e) {
    EXPECT_EQ(e.getType(), TProtocolException::BAD_VERSION);
    EXPECT_STREQ(e.what(), "Bad version identifier");
  }
}

// The versioned header takes its message type from the low byte alone; the
// byte between version and type is not looked at. Types that TMessageType
// cannot hold (above 7) are refused, in either header form.
TEST(BinaryProtocolRead, MessageTypeIsTheLowByte) {
  struct Case {
    string header;
    int type;  // -1: refused
  };
  const Case cases[] = {
      {string("\x80\x01\xFF\x03", 4), 3},  {string("\x80\x01\x00\x07", 4), 7},  {string("\x80\x01\x00\x00", 4), 0},
      {string("\x80\x01\x00\x08", 4), -1}, {string("\x80\x01\x01\xFF", 4), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Each header is followed by an empty name (length 0) and seqid 5, so an accepted header
    // consumes 4 + 8 = 12 bytes.
    Reader r(c.header + string("\x00\x00\x00\x00\x00\x00\x00\x05", 8));
    string name = "x";
    TMessageType type{};
    int32_t seqid = 0;
    if (c.type < 0) {
      EXPECT_THROW(r.proto.readMessageBegin(name, type, seqid), TProtocolException);
      continue;
    }
    EXPECT_EQ(r.proto.readMessageBegin(name, type, seqid), 12u);
    EXPECT_EQ(static_cast<int>(type), c.type);
    EXPECT_EQ(name, "");
    EXPECT_EQ(seqid, 5);
  }
}

// Container counts are bounded by the smallest encoding of their element type:
// a count whose elements cannot all fit in what is left is refused at once.
TEST(BinaryProtocolRead, ContainerCountsAreBoundedByTheirElementType) {
  struct Case {
    string header;  // list or map header without the count
    bool map;
    uint32_t count;
    int left;  // bytes after the header
    bool fits;
  };
  // The minimum bytes per element times the count must fit in what is left: two i64 need 16, three
  // strings need 3*4 = 12, five structs need 5 stop bytes, and two i32 -> string entries need
  // 2*(4+4) = 16; one byte less is refused.
  const Case cases[] = {
      {string("\x0A", 1), false, 2, 16, true},  // i64
      {string("\x0A", 1), false, 2, 15, false},
      {string("\x0B", 1), false, 3, 12, true},  // string: its length at least
      {string("\x0B", 1), false, 3, 11, false},
      {string("\x0C", 1), false, 5, 5, true},  // struct: a stop byte
      {string("\x0C", 1), false, 5, 4, false},
      {string("\x08\x0B", 2), true, 2, 16, true},  // i32 -> string
      {string("\x08\x0B", 2), true, 2, 15, false},
  };
  for (const Case& c : cases) {
    // Folds the case into one traced number, e.g. count 2 with 16 left traces as 216.
    SCOPED_TRACE(c.count * 100 + c.left);
    // Writes the count most significant byte first; each char conversion keeps only the low 8 bits
    // of its shift.
    const string count{static_cast<char>(c.count >> 24), static_cast<char>(c.count >> 16),
                       static_cast<char>(c.count >> 8), static_cast<char>(c.count)};
    Reader r(c.header + count + string(static_cast<size_t>(c.left), '\0'));
    TType k{}, v{};
    uint32_t size = 0;
    if (!c.fits) {
      EXPECT_THROW(c.map ? r.proto.readMapBegin(k, v, size) : r.proto.readListBegin(k, size), TProtocolException);
      continue;
    }
    EXPECT_NO_THROW(c.map ? r.proto.readMapBegin(k, v, size) : r.proto.readListBegin(k, size));
    EXPECT_EQ(size, c.count);
  }
}

// Reads that cannot be satisfied from what is left throw, and leave both the
// output and the read position as they were.
TEST(BinaryProtocolRead, ReadsPastTheEndFailWithoutTouchingTheOutput) {
  // readI32 needs 4 bytes but only 3 are there: it throws, value keeps 42 and all 3 bytes are
  // still unread.
  Reader r(string("\x01\x02\x03", 3));
  int32_t value = 42;
  EXPECT_THROW(r.proto.readI32(value), TProtocolException);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(r.proto.remaining(), 3);

  // A field header with type 08 needs a 2-byte id, but only one id byte follows.
  Reader field(string("\x08\x00", 2));
  string name;
  TType type;
  int16_t id;
  EXPECT_THROW(field.proto.readFieldBegin(name, type, id), TProtocolException);

  // Braces rather than parentheses, because Reader empty(string()) would declare a function.
  Reader empty{string()};
  int8_t b = 5;
  EXPECT_THROW(empty.proto.readByte(b), TProtocolException);
  EXPECT_EQ(b, 5);
}

TEST(BinaryProtocolRead, SizesAreCheckedBeforeAnythingIsAllocated) {
  struct Case {
    const char* name;
    string bytes;
    std::function<void(SL_Rpc_Thrift_BinaryProtocol&)> read;
    TProtocolException::TProtocolExceptionType type;
  };
  // Checks that a failed readString leaves its output as it was, then rethrows so the loop can
  // check the exception type.
  auto read_string = [](SL_Rpc_Thrift_BinaryProtocol& p) {
    string s = "kept";
    try {
      p.readString(s);
    } catch (...) {
      EXPECT_EQ(s, "kept");
      throw;
    }
  };
  auto read_list = [](SL_Rpc_Thrift_BinaryProtocol& p) {
    TType t;
    uint32_t n;
    p.readListBegin(t, n);
  };
  auto read_map = [](SL_Rpc_Thrift_BinaryProtocol& p) {
    TType k, v;
    uint32_t n;
    p.readMapBegin(k, v, n);
  };
  // Lengths and counts are judged from their prefix alone: FF FF FF FF and 0x80000000 are
  // negative, a 5-byte string has 4 bytes behind it, 0x7FFFFFFF structs have 2 bytes, and a map of
  // two i32 -> i32 entries has 3 bytes.
  const Case cases[] = {
      {"negative string", string("\xFF\xFF\xFF\xFF", 4), read_string, TProtocolException::NEGATIVE_SIZE},
      {"string longer than the rest",
       string("\x00\x00\x00\x05"
              "abcd",
              8),
       read_string, TProtocolException::SIZE_LIMIT},
      {"negative list", string("\x0C\x80\x00\x00\x00", 5), read_list, TProtocolException::NEGATIVE_SIZE},
      {"list of 2^31-1 in a few bytes", string("\x0C\x7F\xFF\xFF\xFF\x00\x00", 7), read_list,
       TProtocolException::SIZE_LIMIT},
      {"map entries need two bytes each", string("\x08\x08\x00\x00\x00\x02\x00\x00\x00", 9), read_map,
       TProtocolException::SIZE_LIMIT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reader r(c.bytes);
    try {
      c.read(r.proto);
      // ADD_FAILURE is non-fatal, so an accepted case is reported and the loop still runs the
      // rest.
      ADD_FAILURE() << "accepted";
    } catch (const TProtocolException& e) {
      EXPECT_EQ(e.getType(), c.type);
    }
  }

  // Two structs need at least one stop byte each and exactly two remain, so the header is
  // accepted, consuming 1 + 4 = 5 bytes.
  Reader fits(string("\x0C\x00\x00\x00\x02\x00\x00", 7));
  TType t;
  uint32_t n = 0;
  EXPECT_EQ(fits.proto.readListBegin(t, n), 5u);
  EXPECT_EQ(n, 2u) << "two records of one stop byte each fit";
}

TEST(BinaryProtocolRead, SkipDiscardsWholeValuesAndRefusesUnknownTypes) {
  // A struct holding a list of two i32, a map {string: bool} and a nested
  // struct, then one byte that must remain.
  const string nested = string("\x0F\x00\x01\x08\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x02", 16) +
                        string("\x0D\x00\x02\x0B\x02\x00\x00\x00\x01\x00\x00\x00\x01k\x01", 15) +
                        string("\x0C\x00\x03\x04\x00\x01", 6) + string(8, '\x11') + string("\x00\x00", 2) + "Z";
  Reader r(nested);
  // skip returns the bytes it consumed: all but the trailing "Z".
  EXPECT_EQ(r.proto.skip(T_STRUCT), nested.size() - 1);
  EXPECT_EQ(r.proto.remaining(), 1);

  // to_type turns each raw code into a TType without checking it; skip must refuse these codes
  // even with 16 bytes to read.
  for (int8_t code : {int8_t{1}, int8_t{5}, int8_t{16}, int8_t{0x7F}, int8_t{-1}}) {
    SCOPED_TRACE(static_cast<int>(code));
    Reader u(string(16, '\0'));
    EXPECT_THROW(u.proto.skip(SL_Rpc_Thrift_BinaryProtocol::to_type(code)), TProtocolException);
  }
}

TEST(BinaryProtocolRead, NestingDeeperThanThriftsLimitIsRefused) {
  string deep;
  // 100 struct field headers, each opening another struct at field 1, then 101 stop bytes that
  // would close them all and the outer struct; the input is whole, so the throw comes from the
  // depth alone.
  for (int i = 0; i < 100; ++i) deep += string("\x0C\x00\x01", 3);
  deep += string(101, '\0');
  Reader r(deep);
  EXPECT_THROW(r.proto.skip(T_STRUCT), TProtocolException);
}

}  // namespace
