// Every received message class against arbitrary bytes. The first two bytes
// pick the message id (every id of the catalogue is reachable), the rest is
// the message as the network thread hands it over: the 16-byte head, then
// the body. A body that decodes must encode again to bytes that decode and
// encode to the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "protocol/message_catalogue.h"

namespace {

template <class Body>
std::string encode(const Body& body) {
  SL_ByteBuffer buffer;
  if (!thrift_serialize(body, buffer)) abort();
  return std::string(buffer.data(), static_cast<size_t>(buffer.data_size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  const auto& info = lum::kMessages[((data[0] << 8) | data[1]) % lum::kMessageCount];
  const char* msg = reinterpret_cast<const char*>(data + 2);
  const int len = static_cast<int>(size - 2);

  // The catalogue's own entry point must agree with the class it picks.
  const int parsed = lum::parse_message(info.id, msg, len);
  lum::visit_message_class(info.id, [&](auto type) {
    using Message = typename decltype(type)::type;
    auto first = std::make_unique<Message>();
    const bool ok = first->parse(msg, len);
    if (ok != (parsed == 0)) abort();
    if (!ok) return;
    const std::string once = encode(first->body);
    auto second = std::make_unique<Message>();
    if (!thrift_deserialize(second->body, once.data(), static_cast<int>(once.size()))) abort();
    if (encode(second->body) != once) abort();
  });
  return 0;
}
