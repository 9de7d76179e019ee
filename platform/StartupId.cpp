/*
 * Reads the decimal number after the last "_TIME" in a startup id. Nothing after it, or any other
 * character, gives 0.
 */
#include "platform/StartupId.h"

namespace platform {

std::uint32_t StartupIdTime(const std::string& id) {
  size_t at = id.rfind("_TIME");
  if (at == std::string::npos || at + 5 >= id.size()) return 0;
  std::uint64_t value = 0;
  for (size_t i = at + 5; i < id.size(); ++i) {
    if (id[i] < '0' || id[i] > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(id[i] - '0');
    // A value past 32 bits also gives 0, checked after each digit.
    if (value > 0xFFFFFFFFull) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace platform
