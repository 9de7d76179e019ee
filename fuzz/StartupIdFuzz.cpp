// Startup ids come from whoever launched us: any bytes must give a time or 0.
#include "platform/StartupId.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string id(reinterpret_cast<const char*>(data), size);
  std::uint32_t t = platform::StartupIdTime(id);
  // a time is only ever read from digits after the last "_TIME"
  if (t != 0 && id.rfind("_TIME") == std::string::npos) __builtin_trap();
  return 0;
}
