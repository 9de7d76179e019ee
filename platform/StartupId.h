#pragma once
// Startup ids a launcher hands a program it starts ("DESKTOP_STARTUP_ID"):
// text from outside, read for the time of the user's action.
#include <cstdint>
#include <string>

namespace platform {

// The user time inside a startup id ("..._TIME<n>"), 0 when it has none or
// the number is not a plain 32-bit decimal.
std::uint32_t StartupIdTime(const std::string& id);

}  // namespace platform
