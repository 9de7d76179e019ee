// Fuzz target: the line list's answer fetched over HTTP (isp.txt), read as
// the network line to use. Any bytes give line 0 (none), 1 or 2.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/CIspManage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int32_t line = CIspManage::LineFromReply(std::string_view(reinterpret_cast<const char*>(data), size));
  if (line < 0 || line > 2) std::abort();
  return 0;
}
