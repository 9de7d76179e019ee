#pragma once
// One login or room message: a head and one protocol record as its body, bound
// to its id at compile time. Every id has its own class; the records' codecs
// are shared by all ids that carry the same record.
//
// thrift_serialize and thrift_deserialize run a record's write or read over
// the binary protocol and turn every exception into a false result, so a
// malformed body never escapes as an exception to the network thread.
#include <cstring>
#include <exception>
#include <string>

#include "protocol/SL_Rpc_MessageHead.h"
#include "socketlayer/SL_ByteBuffer.h"
#include "socketlayer/SL_Rpc_Thrift_BinaryProtocol.h"

// Appends the record's encoding to `buffer`. With `head_only` nothing is done.
template <class Msg>
bool thrift_serialize(const Msg& msg, SL_ByteBuffer& buffer, bool head_only = false) {
  if (head_only) return true;
  try {
    SL_Rpc_Thrift_BinaryProtocol::Use proto(nullptr, 0, &buffer);
    msg.write(proto.get());
    return true;
  } catch (...) {
    return false;
  }
}

// Why a decode failed, for the log and for the caller's decision.
struct SL_Rpc_DecodeFailure {
  // The body asked for more memory than any real message needs.
  bool over_memory_limit = false;
  std::string reason;
};

// Decodes `len` bytes at `data` into the record, reading them in place. On
// failure the record keeps whatever had been read and `failure`, when given,
// says why. With `head_only` nothing is done.
template <class Msg>
bool thrift_deserialize(Msg& msg, const char* data, int len, bool head_only = false,
                        SL_Rpc_DecodeFailure* failure = nullptr) {
  if (head_only) return true;
  try {
    SL_Rpc_Thrift_BinaryProtocol::Use proto(data, len, nullptr);
    msg.read(proto.get());
    return true;
  } catch (const SL_Rpc_DecodeLimitExceeded& e) {
    if (failure != nullptr) *failure = {true, e.what()};
  } catch (const std::exception& e) {
    if (failure != nullptr) *failure = {false, e.what()};
  } catch (...) {
    if (failure != nullptr) *failure = {false, "unknown failure"};
  }
  return false;
}

// What every message class shares: whoever holds a received message last
// deletes it through this base, whatever its id.
class SL_Rpc_MessageBase {
 public:
  virtual ~SL_Rpc_MessageBase() = default;
  virtual uint16_t msg_id() const = 0;
};

template <class Msg, int MsgId, class Head = SL_Rpc_MessageHead>
class SL_Rpc_Message : public SL_Rpc_MessageBase {
 public:
  static_assert(MsgId > 0 && MsgId <= 0xFFFF, "message ids are 16-bit and not 0");
  static constexpr uint16_t kMsgId = static_cast<uint16_t>(MsgId);
  using body_type = Msg;

  SL_Rpc_Message() { std::memset(&head, 0, sizeof head); }
  ~SL_Rpc_Message() override = default;
  uint16_t msg_id() const override { return kMsgId; }

  // Sets the head's length and, when the head has no id yet, the class's id,
  // and writes the head in network order to the 16 bytes at `out`.
  virtual bool encode_head(char* out, int total_length) {
    head.length = total_length;
    if (head.msg_id == 0) head.msg_id = kMsgId;
    head.to_network(out);
    return true;
  }

  // Decodes a received message whose head is already in host order. A message
  // shorter than its head is refused before anything is read.
  bool parse(const char* msg, int total_length, bool head_only = false, SL_Rpc_DecodeFailure* failure = nullptr) {
    if (msg == nullptr || total_length < Head::kSize) {
      if (failure != nullptr) *failure = {false, "shorter than its head"};
      return false;
    }
    std::memcpy(&head, msg, sizeof head);
    return thrift_deserialize(body, msg + Head::kSize, total_length - Head::kSize, head_only, failure);
  }

  // Writes head and body into an empty buffer: the body goes in behind a
  // 16-byte gap and the head is filled in once the length is known, so the
  // body is never moved.
  bool serialize(SL_ByteBuffer& buffer, bool head_only = false) {
    // Without room for the head the head would land on the body.
    if (!buffer.reserve(Head::kSize)) return false;
    buffer.data_begin(buffer.data_begin() + Head::kSize);
    const bool ok = thrift_serialize(body, buffer, head_only);
    buffer.data_begin(buffer.data_begin() - Head::kSize);
    if (!ok) return false;
    return encode_head(buffer.data(), buffer.data_size());
  }

  Head head;
  Msg body;
};
