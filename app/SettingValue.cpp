/*
 * Reads and writes the settings files' integers; reading clamps rather than overflowing.
 */
#include "app/SettingValue.h"

#include <limits>

int32_t SettingToInt(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int64_t value = 0;
  // The negative limit is 2147483648, so "-99999999999" stops there and becomes INT32_MIN; a
  // positive run stops at 2147483647.
  const int64_t limit =
      negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min()) : std::numeric_limits<int32_t>::max();
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    if (value >= limit) {
      value = limit;
      break;
    }
  }
  return static_cast<int32_t>(negative ? -value : value);
}

std::u16string IntToSetting(int64_t value) {
  // to_string yields only ASCII, so widening each char is exact.
  std::string s = std::to_string(value);
  return std::u16string(s.begin(), s.end());
}
