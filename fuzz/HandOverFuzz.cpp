// Hand-over records arrive on the instance's socket from any local program of
// the user: any bytes must decode to a record, ask for more, or be refused,
// and a record must re-encode to exactly the bytes it used.
#include "app/SingleInstance.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  HandOverRecord record;
  std::string why;
  long used = DecodeHandOverRecord(bytes, record, &why);
  if (used > 0) {
    if (static_cast<size_t>(used) > size) __builtin_trap();
    if (EncodeHandOverRecord(record) != bytes.substr(0, static_cast<size_t>(used))) __builtin_trap();
    if (record.startupId.size() > kMaxStartupId) __builtin_trap();
  } else if (used < 0 && why.empty()) {
    __builtin_trap();
  }
  return 0;
}
