/*
 * Pure string checks over UTF-16 views; the splitter and the address check share ASCII-only white
 * space and case folding.
 */
#include "classroom/ClassroomText.h"

namespace {

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Folds only A-Z; other characters stay as they are.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool StartsWithNoCase(std::u16string_view text, std::u16string_view head) {
  // The head is compared as given, so it must be lower case.
  if (text.size() < head.size()) return false;
  for (size_t i = 0; i < head.size(); ++i)
    if (Lower(text[i]) != head[i]) return false;
  return true;
}

}  // namespace

std::vector<std::u16string> SplitControlList(std::u16string_view list) {
  std::vector<std::u16string> names;
  size_t start = 0;
  // The <= makes the piece after the last ';' read too: "a; b;;" gives "a" and "b", and an empty
  // list gives no names.
  while (start <= list.size()) {
    size_t end = list.find(u';', start);
    if (end == std::u16string_view::npos) end = list.size();
    std::u16string_view name = list.substr(start, end - start);
    while (!name.empty() && IsSpace(name.front())) name.remove_prefix(1);
    while (!name.empty() && IsSpace(name.back())) name.remove_suffix(1);
    if (!name.empty()) names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

int LineToolOf(std::u16string_view lineType) {
  if (lineType == u"直线") return 1;
  if (lineType == u"水平线") return 2;
  return 0;
}

bool IsSharableWebAddress(std::u16string_view address) {
  while (!address.empty() && IsSpace(address.front())) address.remove_prefix(1);
  size_t head = 0;
  if (StartsWithNoCase(address, u"http://"))
    head = 7;
  else if (StartsWithNoCase(address, u"https://"))
    head = 8;
  else
    return false;
  if (address.size() <= head) return false;
  const char16_t first = address[head];
  // a host must follow: not a path, not an empty authority
  if (first == u'/' || first == u'?' || first == u'#' || first == u'@' || IsSpace(first)) return false;
  // A control character anywhere, trailing ones included, refuses the whole address.
  for (char16_t c : address)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}
