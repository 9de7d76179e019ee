#pragma once
// The character filter of the number editors: which key a cell with
// NUMBER or FLOAT accepts, and what the text becomes.
#include <string>

namespace listctrl {

struct FilterResult {
  bool accepted = false;
  // When the filter itself rewrote the text (the minus key toggling the
  // sign), the new text and selection; otherwise the editor inserts the key.
  bool rewritten = false;
  std::u16string text;
  int selStart = 0, selEnd = 0;
};

FilterResult FilterNumberKey(int flags, const std::u16string& text, int selStart, int selEnd, char16_t key);

}  // namespace listctrl
