// Thrift's skip over our binary protocol: the first byte is the type code of
// the value to skip, the rest its bytes. Whatever the bytes say, skip either
// throws TProtocolException or consumes no more than there is; nothing reads
// past the end, loops on a count it did not read or nests without limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "socketlayer/SL_Rpc_Thrift_BinaryProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  SL_Rpc_Thrift_BinaryProtocol proto;
  const int len = static_cast<int>(size - 1);
  proto.init(reinterpret_cast<const char*>(data + 1), len, nullptr);
  try {
    const uint32_t used = proto.skip(SL_Rpc_Thrift_BinaryProtocol::to_type(static_cast<int8_t>(data[0])));
    if (proto.remaining() < 0 || static_cast<int>(used) != len - proto.remaining()) abort();
  } catch (const apache::thrift::protocol::TProtocolException&) {
  }
  return 0;
}
