/*
 * Stateless text helpers: each takes its input by view and builds a new string, so there is no
 * shared state and no call order. Local time comes from localtime_r, and UTF-8/UTF-16 conversion
 * goes through the platform's functions.
 */
#include "app/TextHelpers.h"

#include "platform/Text.h"

#include <cstdio>
#include <ctime>

std::u16string TruncateWithEllipsis(std::u16string_view text, int limit) {
  // A limit below 3 is raised to 3 so that keep = n - 3 cannot wrap. For example, limit 10 and a
  // 12-unit text keep 7 units and add "...", giving 10 units. If unit 7 is a high surrogate, only
  // 6 are kept.
  size_t n = limit < 3 ? 3 : static_cast<size_t>(limit);
  if (text.size() <= n) return std::u16string(text);
  size_t keep = n - 3;
  // a high surrogate as the last kept unit would leave half a character
  if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
  std::u16string out(text.substr(0, keep));
  out += u"...";
  return out;
}

std::u16string GetTimeStampString() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d-%02d-%02d-%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  // buf holds only ASCII digits and dashes, so widening each byte to one char16_t converts it
  // exactly.
  return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

std::string FormatDateTime(int64_t seconds, bool timeOnly) {
  // 0 is treated as "no time" rather than formatted as the epoch.
  if (seconds == 0) return {};
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return {};
  char buf[96];
  if (timeOnly)
    std::snprintf(buf, sizeof buf, "%d:%d:%d", local.tm_hour, local.tm_min, local.tm_sec);
  else
    std::snprintf(buf, sizeof buf, "%d-%d-%d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min);
  return buf;
}

std::string UrlEncode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    // The ranges are tested directly, so only ASCII letters and digits pass whatever the locale
    // is. "-", ".", "_" and "~" are escaped as well. For example, "a b/" becomes "a+b%2F".
    bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (alnum) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      // tabs and line ends keep their identity: a "+" would turn them
      // into spaces on the other side
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::u16string GetFileNameFromPath(std::u16string_view path) {
  // Either separator counts. For example, "C:\dir/a.b.txt" gives "a.b". A name with no dot is kept
  // whole, and ".cfg" gives an empty text.
  size_t sep = path.find_last_of(u"\\/");
  size_t start = sep == std::u16string_view::npos ? 0 : sep + 1;
  std::u16string_view name = path.substr(start);
  size_t dot = name.rfind(u'.');
  return std::u16string(dot == std::u16string_view::npos ? name : name.substr(0, dot));
}

std::u16string AnsiToWide(std::string_view text) { return platform::utf8_to_utf16(text); }

std::string MaskSecret(std::string_view secret) {
  if (secret.empty()) return {};
  // Secrets shorter than 12 bytes show only their length, as "***(8)". A 20-byte one shows its
  // first three bytes and then "***(20)".
  size_t shown = secret.size() >= 12 ? 3 : 0;
  return std::string(secret.substr(0, shown)) + "***(" + std::to_string(secret.size()) + ")";
}
