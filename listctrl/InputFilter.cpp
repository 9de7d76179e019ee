/*
 * Decides whether a key typed into a number editor is kept. FilterNumberKey builds the text the
 * key would produce over the selection and checks it with Acceptable. In a cell that allows
 * negatives, the minus key goes to ToggleSign instead, which rewrites the number with its sign
 * flipped.
 */
#include "listctrl/InputFilter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "listctrl/ListTypes.h"

namespace listctrl {
namespace {

bool IsOperator(char16_t c) { return c == u'<' || c == u'=' || c == u'>'; }

// Only digits, minus, one dot (FLOAT only) and one each of <, = and > (OPERATORS only) are
// allowed.
bool Acceptable(int flags, const std::u16string& t) {
  int dots = 0, lt = 0, eq = 0, gt = 0;
  std::size_t firstDigit = std::u16string::npos, lastMinus = std::u16string::npos, firstEq = std::u16string::npos,
              lastOp = std::u16string::npos, lastLtGt = std::u16string::npos;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char16_t c = t[i];
    if (c >= u'0' && c <= u'9') {
      if (firstDigit == std::u16string::npos) firstDigit = i;
    } else if (c == u'-') {
      lastMinus = i;
    } else if (c == u'.') {
      ++dots;
    } else if (IsOperator(c)) {
      if (c == u'<') ++lt;
      if (c == u'=') ++eq;
      if (c == u'>') ++gt;
      if (c == u'=' && firstEq == std::u16string::npos) firstEq = i;
      if (c != u'=') lastLtGt = i;
      lastOp = i;
    } else {
      return false;
    }
  }
  if (dots > 0 && (!(flags & ITEM_FLAGS_FLOAT) || dots > 1)) return false;
  if (lt + eq + gt > 0 && (!(flags & ITEM_FLAGS_OPERATORS) || lt > 1 || eq > 1 || gt > 1)) return false;
  // '=' may follow '<' or '>' but may not precede it: '<=' passes and '=<' fails.
  if (firstEq != std::u16string::npos && lastLtGt != std::u16string::npos && firstEq < lastLtGt) return false;
  if (firstDigit == std::u16string::npos) return true;
  // After the first digit, no minus or operator may follow: '<-5' passes and '5-' fails.
  if (lastMinus != std::u16string::npos && firstDigit < lastMinus) return false;
  if (lastOp != std::u16string::npos && firstDigit < lastOp) return false;
  return true;
}

// The minus key flips the sign of the number. Comparison signs in front of
// it are the user's and stay; a text whose number part does not read as a
// whole number is left as typed.
FilterResult ToggleSign(int flags, const std::u16string& text, int selStart, int selEnd) {
  FilterResult r;
  std::size_t ops = 0;
  while (ops < text.size() && IsOperator(text[ops])) ++ops;
  std::string number;
  for (std::size_t i = ops; i < text.size(); ++i) {
    // A non-ASCII character or an empty number part rejects the key.
    if (text[i] > 0x7F) return r;
    number.push_back(static_cast<char>(text[i]));
  }
  if (number.empty()) return r;
  const bool hadMinus = number[0] == '-';
  char buf[512];
  errno = 0;
  char* end = nullptr;
  if (flags & ITEM_FLAGS_FLOAT) {
    const double v = std::strtod(number.c_str(), &end);
    if (*end != '\0' || errno) return r;
    // %lf writes six decimals, so '2.5' becomes '-2.500000'.
    std::snprintf(buf, sizeof buf, "%lf", -v);
  } else {
    const long v = std::strtol(number.c_str(), &end, 10);
    // The smallest long is refused because negating it overflows.
    if (*end != '\0' || errno || v == std::numeric_limits<long>::min()) return r;
    std::snprintf(buf, sizeof buf, "%ld", -v);
  }
  r.accepted = true;
  r.rewritten = true;
  r.text = text.substr(0, ops);
  for (const char* p = buf; *p; ++p) r.text.push_back(static_cast<char16_t>(*p));
  // The caret shifts one place for the added or removed minus, e.g. '5' with the caret at 1
  // becomes '-5' with the caret at 2.
  const int shift = hadMinus ? -1 : 1;
  const int length = static_cast<int>(r.text.size());
  r.selStart = std::clamp(selStart + shift, 0, length);
  r.selEnd = std::clamp(selEnd + shift, 0, length);
  return r;
}

}  // namespace

FilterResult FilterNumberKey(int flags, const std::u16string& text, int selStart, int selEnd, char16_t key) {
  FilterResult r;
  // Cells without NUMBER or FLOAT accept the key as it is, and so does backspace.
  if (!(flags & (ITEM_FLAGS_NUMBER | ITEM_FLAGS_FLOAT)) || key == u'\b') {
    r.accepted = true;
    return r;
  }
  const int length = static_cast<int>(text.size());
  selStart = std::clamp(selStart, 0, length);
  // A reversed selection collapses to an empty one at selStart.
  selEnd = std::clamp(selEnd, selStart, length);
  if ((flags & ITEM_FLAGS_NEGATIVE) && key == u'-') return ToggleSign(flags, text, selStart, selEnd);
  std::u16string next = text.substr(0, static_cast<std::size_t>(selStart));
  next.push_back(key);
  next += text.substr(static_cast<std::size_t>(selEnd));
  r.accepted = Acceptable(flags, next);
  return r;
}

}  // namespace listctrl
