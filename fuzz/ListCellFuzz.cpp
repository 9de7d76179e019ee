// The list's readers of text it did not write itself: a cell's stored date
// and the number editors' key filter, over arbitrary UTF-16 text, flags,
// selections and keys. The first two bytes are the flags, the next two the
// selection, the next two the key, and the rest the text as UTF-16 units.
#include <cstddef>
#include <cstdint>
#include <string>

#include "listctrl/InputFilter.h"
#include "listctrl/ListTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const int flags = listctrl::NormaliseFlags(data[0] | (data[1] << 8));
  const int selStart = data[2] - 8, selEnd = data[3] - 8;  // also out of range
  const auto key = static_cast<char16_t>(data[4] | (data[5] << 8));
  std::u16string text;
  for (std::size_t i = 6; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  listctrl::ListDateTime t;
  if (listctrl::ParseCellDate(text, &t) && t.month > 99) __builtin_trap();
  const listctrl::FilterResult r = listctrl::FilterNumberKey(flags, text, selStart, selEnd, key);
  if (r.rewritten && (r.selStart < 0 || r.selEnd > static_cast<int>(r.text.size()))) __builtin_trap();
  return 0;
}
