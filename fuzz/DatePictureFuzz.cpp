// The date pictures: the locale's D_FMT and T_FMT (read from the system's
// locale files) become pictures, and any picture shows any date-time, in
// range or not. The first 16 bytes are the date-time's eight fields, the
// rest the format.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/widgets/DateTimePicker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 16) return 0;
  WORD f[8];
  for (int i = 0; i < 8; ++i) f[i] = static_cast<WORD>(data[2 * i] | (data[2 * i + 1] << 8));
  SYSTEMTIME t;
  t.wYear = f[0];
  t.wMonth = f[1];
  t.wDayOfWeek = f[2];
  t.wDay = f[3];
  t.wHour = f[4];
  t.wMinute = f[5];
  t.wSecond = f[6];
  t.wMilliseconds = f[7];
  const std::string format(reinterpret_cast<const char*>(data) + 16, size - 16);
  const std::u16string picture = platform::PictureFromStrftime(format);
  (void)platform::FormatDatePicture(picture, t);
  // The format's bytes read as a picture of their own.
  std::u16string raw;
  for (std::size_t i = 16; i + 1 < size; i += 2) raw.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  (void)platform::FormatDatePicture(raw, t);
  return 0;
}
