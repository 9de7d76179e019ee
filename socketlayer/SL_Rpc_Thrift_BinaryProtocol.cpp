#include "socketlayer/SL_Rpc_Thrift_BinaryProtocol.h"

#include <algorithm>
#include <limits>
#include <memory>

#include <thrift/transport/TTransport.h>

#include "platform/Thread.h"
#include "socketlayer/SL_ByteBuffer.h"

using apache::thrift::protocol::TProtocolException;

namespace {

// TProtocol insists on a transport and reads its configuration (the nesting
// limit that skip enforces) when it is constructed. This one is never read
// from or written to: the bytes go through the range and the buffer. One
// shared instance keeps a protocol object free of allocations. It is never
// destroyed: network threads of process-wide objects still decode while
// statics are torn down at exit.
const std::shared_ptr<apache::thrift::transport::TTransport>& no_transport() {
  static const auto* transport = new std::shared_ptr<apache::thrift::transport::TTransport>(
      std::make_shared<apache::thrift::transport::TTransport>());
  return *transport;
}

// Message types are 1 to 4; anything beyond the enumeration's range would not
// even be representable as a TMessageType.
apache::thrift::protocol::TMessageType to_message_type(uint32_t code) {
  if (code > 7) throw TProtocolException(TProtocolException::INVALID_DATA, "Bad message type");
  return static_cast<apache::thrift::protocol::TMessageType>(code);
}

}  // namespace

SL_Rpc_Thrift_BinaryProtocol::SL_Rpc_Thrift_BinaryProtocol() : TProtocol(no_transport()) {}

SL_Rpc_Thrift_BinaryProtocol::~SL_Rpc_Thrift_BinaryProtocol() { flush(); }

SL_Rpc_Thrift_BinaryProtocol::Use::Use(const char* data, int len, SL_ByteBuffer* buffer) {
  SL_Rpc_Thrift_BinaryProtocol& of_this_thread = platform::thread_owned<SL_Rpc_Thrift_BinaryProtocol>();
  if (of_this_thread.in_use_) {
    own_ = std::make_unique<SL_Rpc_Thrift_BinaryProtocol>();
    proto_ = own_.get();
  } else {
    proto_ = &of_this_thread;
  }
  proto_->in_use_ = true;
  proto_->init(data, len, buffer);
}

SL_Rpc_Thrift_BinaryProtocol::Use::~Use() {
  proto_->init(nullptr, 0, nullptr);
  proto_->in_use_ = false;
}

void SL_Rpc_Thrift_BinaryProtocol::init(const char* data, int len, SL_ByteBuffer* buffer) {
  flush();
  read_pos_ = reinterpret_cast<const uint8_t*>(data);
  read_end_ = (data != nullptr && len > 0) ? read_pos_ + len : read_pos_;
  memory_left_ = kDecodeMemoryFloor + kDecodeMemoryFactor * static_cast<uint64_t>(read_end_ - read_pos_);
  write_buffer_ = buffer;
  write_pos_ = write_limit_ = nullptr;
}

void SL_Rpc_Thrift_BinaryProtocol::flush() {
  if (write_buffer_ != nullptr && write_pos_ != nullptr) {
    write_buffer_->data_end(static_cast<int>(write_pos_ - write_buffer_->buffer()));
  }
}

void SL_Rpc_Thrift_BinaryProtocol::throw_truncated() {
  throw TProtocolException(TProtocolException::INVALID_DATA, "Body ends early");
}

void SL_Rpc_Thrift_BinaryProtocol::throw_write_refused() {
  throw TProtocolException(TProtocolException::UNKNOWN, "Output buffer refused the write");
}

void SL_Rpc_Thrift_BinaryProtocol::throw_too_large() {
  throw TProtocolException(TProtocolException::SIZE_LIMIT, "Size exceeds the remaining bytes");
}

void SL_Rpc_Thrift_BinaryProtocol::throw_over_memory_limit() { throw SL_Rpc_DecodeLimitExceeded(); }

uint32_t SL_Rpc_Thrift_BinaryProtocol::min_encoded_size(TType type) {
  using namespace apache::thrift::protocol;
  switch (type) {
    case T_I16:
      return 2;
    case T_I32:
      return 4;
    case T_I64:
    case T_U64:
    case T_DOUBLE:
      return 8;
    case T_STRING:
    case T_UTF8:
    case T_UTF16:
      return 4;  // the length
    case T_MAP:
      return 6;  // key type, value type, count
    case T_SET:
    case T_LIST:
      return 5;  // element type, count
    default:
      return 1;  // bool, byte, and a struct's stop byte
  }
}

void SL_Rpc_Thrift_BinaryProtocol::put_slow(const void* bytes, uint32_t n) {
  // Out of room (or no room opened yet). A buffer that no longer owns its
  // block (it was handed to a queue) or cannot grow must not produce a
  // message that silently lacks values. The first growth makes room for a
  // whole typical message at once, so a small one costs one allocation
  // rather than one per doubling.
  flush();
  write_pos_ = write_limit_ = nullptr;
  if (write_buffer_ == nullptr || n > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
      !write_buffer_->grow(std::max(static_cast<int>(n), kFirstRoom))) {
    throw_write_refused();
  }
  write_pos_ = write_buffer_->buffer() + write_buffer_->data_end();
  write_limit_ = write_buffer_->buffer() + write_buffer_->buffer_size();
  std::memcpy(write_pos_, bytes, n);
  write_pos_ += n;
}

uint32_t SL_Rpc_Thrift_BinaryProtocol::writeMessageBegin(const std::string& name, TMessageType type, int32_t seqid) {
  uint32_t n = writeI32(static_cast<int32_t>(kVersion1 | static_cast<uint32_t>(type)));
  n += writeString(name);
  n += writeI32(seqid);
  return n;
}

uint32_t SL_Rpc_Thrift_BinaryProtocol::writeMapBegin(TType key_type, TType value_type, uint32_t size) {
  if (size > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) throw_too_large();
  uint32_t n = writeByte(static_cast<int8_t>(key_type));
  n += writeByte(static_cast<int8_t>(value_type));
  n += writeI32(static_cast<int32_t>(size));
  return n;
}

uint32_t SL_Rpc_Thrift_BinaryProtocol::writeListBegin(TType elem_type, uint32_t size) {
  if (size > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) throw_too_large();
  uint32_t n = writeByte(static_cast<int8_t>(elem_type));
  n += writeI32(static_cast<int32_t>(size));
  return n;
}

uint32_t SL_Rpc_Thrift_BinaryProtocol::writeString(const std::string& value) {
  if (value.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) throw_too_large();
  const auto len = static_cast<uint32_t>(value.size());
  writeI32(static_cast<int32_t>(len));
  if (len > 0) put(value.data(), len);
  return 4 + len;
}

uint32_t SL_Rpc_Thrift_BinaryProtocol::read_count(uint32_t min_item) {
  int32_t count;
  readI32(count);
  if (count < 0) throw TProtocolException(TProtocolException::NEGATIVE_SIZE);
  if (static_cast<uint64_t>(count) * min_item > static_cast<uint64_t>(read_end_ - read_pos_)) throw_too_large();
  return static_cast<uint32_t>(count);
}

uint32_t SL_Rpc_Thrift_BinaryProtocol::readMessageBegin(std::string& name, TMessageType& type, int32_t& seqid) {
  int32_t word;
  readI32(word);
  if (word < 0) {
    if ((static_cast<uint32_t>(word) & kVersionMask) != kVersion1) {
      throw TProtocolException(TProtocolException::BAD_VERSION, "Bad version identifier");
    }
    type = to_message_type(static_cast<uint32_t>(word) & 0xFFu);
    uint32_t n = 4 + readString(name);
    return n + readI32(seqid);
  }
  // The older form without a version: the word is the length of the name.
  const auto len = static_cast<uint32_t>(word);
  need(len);
  name.assign(reinterpret_cast<const char*>(read_pos_), len);
  read_pos_ += len;
  int8_t t;
  readByte(t);
  type = to_message_type(static_cast<uint8_t>(t));
  return 4 + len + 1 + readI32(seqid);
}

uint32_t SL_Rpc_Thrift_BinaryProtocol::readMapBegin(TType& key_type, TType& value_type, uint32_t& size) {
  int8_t k;
  int8_t v;
  readByte(k);
  readByte(v);
  key_type = to_type(k);
  value_type = to_type(v);
  size = read_count(min_encoded_size(key_type) + min_encoded_size(value_type));
  return 6;
}

uint32_t SL_Rpc_Thrift_BinaryProtocol::readListBegin(TType& elem_type, uint32_t& size) {
  int8_t e;
  readByte(e);
  elem_type = to_type(e);
  size = read_count(min_encoded_size(elem_type));
  return 5;
}

uint32_t SL_Rpc_Thrift_BinaryProtocol::readString(std::string& value) {
  const uint32_t len = read_count(1);
  charge(len);
  value.assign(reinterpret_cast<const char*>(read_pos_), len);
  read_pos_ += len;
  return 4 + len;
}

uint32_t SL_Rpc_Thrift_BinaryProtocol::skip(TType type) { return apache::thrift::protocol::skip(*this, type); }
