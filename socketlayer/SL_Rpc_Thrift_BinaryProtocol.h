#pragma once
// The Thrift binary protocol over a plain byte range (reading) and an
// SL_ByteBuffer (writing), without a Thrift transport in between.
//
// Two ways in: through the TProtocol interface (one virtual call per value,
// for code that only knows TProtocol), or straight through this final class,
// whose public read and write operations hide TProtocol's forwarding wrappers
// and inline. The generated records use the second way when they are handed
// this class, which is what keeps encoding and decoding cheap.
//
// Every read checks what is left before it touches a byte: a body that ends
// early, a negative size, a string, list, set or map count that cannot fit in
// the bytes that remain (each element counted at the smallest encoding of its
// type), and a value of an unknown type code all throw TProtocolException, so
// a malformed body fails as a whole and never makes a reader loop or allocate
// by a count it did not read. Writes that the buffer refuses (it does not own
// its block, or cannot grow) throw as well.
//
// A well-formed body can still declare many elements that each take far more
// memory than their one encoded byte. One decode may therefore allocate at
// most kDecodeMemoryFactor times its input plus kDecodeMemoryFloor: readers
// charge what they are about to allocate (charge()), strings charge their
// length, and a decode over the limit throws SIZE_LIMIT.
//
// Writing fills the buffer's free room through a cursor of its own and moves
// the buffer's data end when it needs more room, on flush() and at
// destruction: while a protocol writes, it owns the end of its buffer.
//
// A protocol object lives on one thread for one encode or decode at a time.
// Use binds the thread's own object to a range and a buffer for one encode or
// decode and unbinds it afterwards (flushing what was written), also when the
// codec throws: a protocol object costs a transport reference and a
// configuration look-up to construct, which a small message would feel.
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <thrift/protocol/TProtocol.h>
#include <thrift/protocol/TProtocolException.h>

class SL_ByteBuffer;

// Thrown when a decode would allocate more than its limit: the input is well
// formed as far as it was read, but no real message needs that much.
class SL_Rpc_DecodeLimitExceeded : public apache::thrift::protocol::TProtocolException {
 public:
  SL_Rpc_DecodeLimitExceeded() : TProtocolException(SIZE_LIMIT, "Decode would exceed its memory limit") {}
};

class SL_Rpc_Thrift_BinaryProtocol final : public apache::thrift::protocol::TProtocol {
 public:
  using TType = apache::thrift::protocol::TType;
  using TMessageType = apache::thrift::protocol::TMessageType;
  using TProtocolException = apache::thrift::protocol::TProtocolException;

  static constexpr uint32_t kVersion1 = 0x80010000u;
  static constexpr uint32_t kVersionMask = 0xFFFF0000u;

  SL_Rpc_Thrift_BinaryProtocol();
  ~SL_Rpc_Thrift_BinaryProtocol() override;
  SL_Rpc_Thrift_BinaryProtocol(const SL_Rpc_Thrift_BinaryProtocol&) = delete;
  SL_Rpc_Thrift_BinaryProtocol& operator=(const SL_Rpc_Thrift_BinaryProtocol&) = delete;

  // Reads come from [data, data + len); writes append to `buffer`. Either side
  // may be left empty (null) by a caller that only decodes or only encodes.
  void init(const char* data, int len, SL_ByteBuffer* buffer);

  // Moves the output buffer's data end over everything written so far.
  void flush();

  // Bytes not yet read.
  int remaining() const { return static_cast<int>(read_end_ - read_pos_); }

  // What one decode may allocate: this many times its input, plus the floor.
  // A list element takes at most 3.5 times its encoding in memory when its
  // texts are empty (and less with texts), so real messages (a list of 120
  // participants included) need less than half of it.
  static constexpr uint64_t kDecodeMemoryFactor = 8;
  static constexpr uint64_t kDecodeMemoryFloor = 16 * 1024;

  // Accounts for `bytes` that the reader is about to allocate; throws
  // SIZE_LIMIT when the decode would go over its limit.
  void charge(uint64_t bytes) {
    if (bytes > memory_left_) throw_over_memory_limit();
    memory_left_ -= bytes;
  }
  uint64_t memory_left() const { return memory_left_; }

  // The fewest bytes one value of `type` takes on the wire (1 for codes that
  // are no readable type).
  static uint32_t min_encoded_size(TType type);

  class Use {
   public:
    Use(const char* data, int len, SL_ByteBuffer* buffer);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    SL_Rpc_Thrift_BinaryProtocol* get() const { return proto_; }

   private:
    // A codec run inside another on the same thread gets an object of its own.
    std::unique_ptr<SL_Rpc_Thrift_BinaryProtocol> own_;
    SL_Rpc_Thrift_BinaryProtocol* proto_;
  };

  // --- writing -------------------------------------------------------------
  uint32_t writeMessageBegin(const std::string& name, TMessageType type, int32_t seqid);
  uint32_t writeMessageEnd() { return 0; }
  uint32_t writeStructBegin(const char*) { return 0; }
  uint32_t writeStructEnd() { return 0; }
  uint32_t writeFieldBegin(const char*, TType type, int16_t id) {
    uint8_t b[3] = {static_cast<uint8_t>(type), static_cast<uint8_t>(static_cast<uint16_t>(id) >> 8),
                    static_cast<uint8_t>(id)};
    put(b, 3);
    return 3;
  }
  uint32_t writeFieldEnd() { return 0; }
  uint32_t writeFieldStop() { return writeByte(0); }
  uint32_t writeMapBegin(TType key_type, TType value_type, uint32_t size);
  uint32_t writeMapEnd() { return 0; }
  uint32_t writeListBegin(TType elem_type, uint32_t size);
  uint32_t writeListEnd() { return 0; }
  uint32_t writeSetBegin(TType elem_type, uint32_t size) { return writeListBegin(elem_type, size); }
  uint32_t writeSetEnd() { return 0; }
  uint32_t writeBool(bool value) { return writeByte(value ? 1 : 0); }
  uint32_t writeByte(int8_t value) {
    put(&value, 1);
    return 1;
  }
  uint32_t writeI16(int16_t value) { return put_be(static_cast<uint16_t>(value)); }
  uint32_t writeI32(int32_t value) { return put_be(static_cast<uint32_t>(value)); }
  uint32_t writeI64(int64_t value) { return put_be(static_cast<uint64_t>(value)); }
  uint32_t writeDouble(double value) { return put_be(std::bit_cast<uint64_t>(value)); }
  uint32_t writeString(const std::string& value);
  uint32_t writeBinary(const std::string& value) { return writeString(value); }

  // --- reading -------------------------------------------------------------
  uint32_t readMessageBegin(std::string& name, TMessageType& type, int32_t& seqid);
  uint32_t readMessageEnd() { return 0; }
  uint32_t readStructBegin(std::string&) { return 0; }
  uint32_t readStructEnd() { return 0; }
  uint32_t readFieldBegin(std::string&, TType& type, int16_t& id) {
    int8_t code;
    readByte(code);
    type = to_type(code);
    if (type == apache::thrift::protocol::T_STOP) {
      id = 0;
      return 1;
    }
    readI16(id);
    return 3;
  }
  uint32_t readFieldEnd() { return 0; }
  uint32_t readMapBegin(TType& key_type, TType& value_type, uint32_t& size);
  uint32_t readMapEnd() { return 0; }
  uint32_t readListBegin(TType& elem_type, uint32_t& size);
  uint32_t readListEnd() { return 0; }
  uint32_t readSetBegin(TType& elem_type, uint32_t& size) { return readListBegin(elem_type, size); }
  uint32_t readSetEnd() { return 0; }
  uint32_t readBool(bool& value) {
    int8_t b;
    readByte(b);
    value = b != 0;
    return 1;
  }
  uint32_t readBool(std::vector<bool>::reference value) {
    bool b;
    readBool(b);
    value = b;
    return 1;
  }
  uint32_t readByte(int8_t& value) {
    need(1);
    value = static_cast<int8_t>(*read_pos_++);
    return 1;
  }
  uint32_t readI16(int16_t& value) { return get_be(value); }
  uint32_t readI32(int32_t& value) { return get_be(value); }
  uint32_t readI64(int64_t& value) { return get_be(value); }
  uint32_t readDouble(double& value) {
    uint64_t bits;
    get_be(bits);
    value = std::bit_cast<double>(bits);
    return 8;
  }
  uint32_t readString(std::string& value);
  uint32_t readBinary(std::string& value) { return readString(value); }

  // Discards one value of `type` (nested values included) with Thrift's own
  // skip routine; an unknown type code throws.
  uint32_t skip(TType type);

  // Any wire byte as a TType without leaving the enumeration's range: codes
  // that are no type at all become T_VOID, which no reader accepts and skip
  // refuses.
  static TType to_type(int8_t code) {
    return (code >= 0 && code <= apache::thrift::protocol::T_UTF16) ? static_cast<TType>(code)
                                                                    : apache::thrift::protocol::T_VOID;
  }

 protected:
  uint32_t writeMessageBegin_virt(const std::string& name, const TMessageType type, const int32_t seqid) override {
    return writeMessageBegin(name, type, seqid);
  }
  uint32_t writeMessageEnd_virt() override { return 0; }
  uint32_t writeStructBegin_virt(const char*) override { return 0; }
  uint32_t writeStructEnd_virt() override { return 0; }
  uint32_t writeFieldBegin_virt(const char* name, const TType type, const int16_t id) override {
    return writeFieldBegin(name, type, id);
  }
  uint32_t writeFieldEnd_virt() override { return 0; }
  uint32_t writeFieldStop_virt() override { return writeFieldStop(); }
  uint32_t writeMapBegin_virt(const TType k, const TType v, const uint32_t size) override {
    return writeMapBegin(k, v, size);
  }
  uint32_t writeMapEnd_virt() override { return 0; }
  uint32_t writeListBegin_virt(const TType elem, const uint32_t size) override { return writeListBegin(elem, size); }
  uint32_t writeListEnd_virt() override { return 0; }
  uint32_t writeSetBegin_virt(const TType elem, const uint32_t size) override { return writeSetBegin(elem, size); }
  uint32_t writeSetEnd_virt() override { return 0; }
  uint32_t writeBool_virt(const bool value) override { return writeBool(value); }
  uint32_t writeByte_virt(const int8_t value) override { return writeByte(value); }
  uint32_t writeI16_virt(const int16_t value) override { return writeI16(value); }
  uint32_t writeI32_virt(const int32_t value) override { return writeI32(value); }
  uint32_t writeI64_virt(const int64_t value) override { return writeI64(value); }
  uint32_t writeDouble_virt(const double value) override { return writeDouble(value); }
  uint32_t writeString_virt(const std::string& value) override { return writeString(value); }
  uint32_t writeBinary_virt(const std::string& value) override { return writeBinary(value); }

  uint32_t readMessageBegin_virt(std::string& name, TMessageType& type, int32_t& seqid) override {
    return readMessageBegin(name, type, seqid);
  }
  uint32_t readMessageEnd_virt() override { return 0; }
  uint32_t readStructBegin_virt(std::string&) override { return 0; }
  uint32_t readStructEnd_virt() override { return 0; }
  uint32_t readFieldBegin_virt(std::string& name, TType& type, int16_t& id) override {
    return readFieldBegin(name, type, id);
  }
  uint32_t readFieldEnd_virt() override { return 0; }
  uint32_t readMapBegin_virt(TType& k, TType& v, uint32_t& size) override { return readMapBegin(k, v, size); }
  uint32_t readMapEnd_virt() override { return 0; }
  uint32_t readListBegin_virt(TType& elem, uint32_t& size) override { return readListBegin(elem, size); }
  uint32_t readListEnd_virt() override { return 0; }
  uint32_t readSetBegin_virt(TType& elem, uint32_t& size) override { return readSetBegin(elem, size); }
  uint32_t readSetEnd_virt() override { return 0; }
  uint32_t readBool_virt(bool& value) override { return readBool(value); }
  uint32_t readBool_virt(std::vector<bool>::reference value) override { return readBool(value); }
  uint32_t readByte_virt(int8_t& value) override { return readByte(value); }
  uint32_t readI16_virt(int16_t& value) override { return readI16(value); }
  uint32_t readI32_virt(int32_t& value) override { return readI32(value); }
  uint32_t readI64_virt(int64_t& value) override { return readI64(value); }
  uint32_t readDouble_virt(double& value) override { return readDouble(value); }
  uint32_t readString_virt(std::string& value) override { return readString(value); }
  uint32_t readBinary_virt(std::string& value) override { return readBinary(value); }
  uint32_t skip_virt(TType type) override { return skip(type); }

 private:
  [[noreturn]] static void throw_truncated();
  [[noreturn]] static void throw_write_refused();
  [[noreturn]] static void throw_too_large();
  [[noreturn]] static void throw_over_memory_limit();

  void put(const void* bytes, uint32_t n) {
    if (static_cast<size_t>(write_limit_ - write_pos_) >= n) {
      std::memcpy(write_pos_, bytes, n);
      write_pos_ += n;
      return;
    }
    put_slow(bytes, n);
  }
  void put_slow(const void* bytes, uint32_t n);
  static constexpr int kFirstRoom = 512;

  template <class U>
  uint32_t put_be(U value) {
    if constexpr (std::endian::native == std::endian::little) value = byteswap(value);
    put(&value, sizeof value);
    return sizeof value;
  }

  void need(uint32_t n) const {
    if (static_cast<size_t>(read_end_ - read_pos_) < n) throw_truncated();
  }

  template <class T>
  uint32_t get_be(T& value) {
    using U = std::make_unsigned_t<T>;
    need(sizeof(U));
    U raw;
    std::memcpy(&raw, read_pos_, sizeof raw);
    if constexpr (std::endian::native == std::endian::little) raw = byteswap(raw);
    value = static_cast<T>(raw);
    read_pos_ += sizeof raw;
    return sizeof raw;
  }

  // A count announced on the wire, refused when negative or when even the
  // smallest encoding of that many items (`min_item` bytes each) cannot fit
  // in what is left.
  uint32_t read_count(uint32_t min_item);

  template <class U>
  static U byteswap(U v) {
    if constexpr (sizeof(U) == 2)
      return __builtin_bswap16(v);
    else if constexpr (sizeof(U) == 4)
      return __builtin_bswap32(v);
    else
      return __builtin_bswap64(v);
  }

  bool in_use_ = false;       // bound by a Use
  uint64_t memory_left_ = 0;  // what the current decode may still allocate
  const uint8_t* read_pos_ = nullptr;
  const uint8_t* read_end_ = nullptr;
  SL_ByteBuffer* write_buffer_ = nullptr;
  // The free room of write_buffer_ that writes fill before the buffer is told.
  char* write_pos_ = nullptr;
  char* write_limit_ = nullptr;
};
