#pragma once
// Numbers in the settings files are read the way the program always read
// them: leading blanks, an optional sign, then digits up to the first other
// character; no digits give 0, and values beyond 32 bits stop at the limit.
#include <cstdint>
#include <string>
#include <string_view>

int32_t SettingToInt(std::u16string_view text);
std::u16string IntToSetting(int64_t value);
