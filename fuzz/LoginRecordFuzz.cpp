// A login reply's user record as the login server could send it: any text,
// deciphered with a key from the first 32 bytes. Whatever decodes must carry
// only what the record's fields can hold; nothing may crash or overrun.
#include <cstddef>
#include <cstdint>
#include <string>

#include "program/LoginRecord.h"
#include "protocol/message_catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 32 || size > 65536) return 0;
  const std::string key(reinterpret_cast<const char*>(data), 32);
  const std::string text(reinterpret_cast<const char*>(data) + 32, size - 32);
  lum::login_server::ClientLoginResUserInfo record;
  if (DecodeLoginUserInfo(record, text, key) && record.user_name.size() > text.size()) __builtin_trap();
  return 0;
}
