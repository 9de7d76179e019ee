/*
 * Turns WebRecords into length-prefixed little-endian bytes and back, and decides which
 * navigations a view's scheme list intercepts. EncodeWebRecord appends a 4-byte body length, a
 * 33-byte fixed header and the two texts. WebRecordReader collects bytes through Feed, and Next
 * parses one whole record at `start_`, checking its length, kind and text sizes. Once Next has
 * failed, it keeps returning kBad. SplitSchemes turns the newline-joined list sent with kCreate
 * into entries. Those entries feed IsInterceptedScheme, for plain entries, and
 * IsInterceptedNavigation, which also honours entries marked with kWebFollowedLinkMark.
 */
#include "platform/web/WebRecord.h"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

// kind, view, flags, width, height, window, two text lengths
constexpr std::size_t kFixed = 1 + 4 + 4 + 4 + 4 + 8 + 4 + 4;

// Writes the lowest byte first and drops any bytes beyond `bytes`. For example, v = 0x0102 with
// bytes = 2 gives 0x02 then 0x01.
void Put(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint64_t Get(const char* p, int bytes) {
  std::uint64_t v = 0;
  // The byte goes through unsigned char first, so values of 0x80 and above do not sign-extend into
  // the higher bits.
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return v;
}

}  // namespace

// Accepts exactly the values of WebKind: commands 1 to 10 and events 64 to 70.
bool IsKnownWebKind(std::uint8_t kind) { return (kind >= 1 && kind <= 10) || (kind >= 64 && kind <= 70); }

bool EncodeWebRecord(const WebRecord& r, std::string& out) {
  const std::size_t body = kFixed + r.text.size() + r.text2.size();
  // Checking the size before anything is appended keeps `out` unchanged on failure. It also
  // guarantees that the body length and both text sizes fit in their 4-byte fields.
  if (body > kMaxWebRecord) return false;
  out.reserve(out.size() + 4 + body);
  Put(out, body, 4);
  Put(out, static_cast<std::uint8_t>(r.kind), 1);
  Put(out, r.view, 4);
  Put(out, r.flags, 4);
  Put(out, static_cast<std::uint32_t>(r.width), 4);
  Put(out, static_cast<std::uint32_t>(r.height), 4);
  Put(out, r.window, 8);
  Put(out, r.text.size(), 4);
  Put(out, r.text2.size(), 4);
  out += r.text;
  out += r.text2;
  return true;
}

WebRecordReader::Result WebRecordReader::Next(WebRecord& record) {
  if (!error_.empty()) return Result::kBad;
  const std::size_t have = buffer_.size() - start_;
  if (have < 4) return Result::kNeedMore;
  const char* p = buffer_.data() + start_;
  const std::uint64_t body = Get(p, 4);
  // Fixed header offsets: kind 0, view 1, flags 5, width 9, height 13, window 17, text sizes 25
  // and 29, texts from 33. A body shorter than 33 bytes cannot hold them.
  if (body < kFixed || body > kMaxWebRecord) {
    error_ = "a record of " + std::to_string(body) + " bytes";
    return Result::kBad;
  }
  // No field is read until the whole record has arrived; `start_` stays put, so a later call
  // retries from the same place.
  if (have < 4 + body) return Result::kNeedMore;
  p += 4;
  const auto kind = static_cast<std::uint8_t>(p[0]);
  const std::uint64_t textSize = Get(p + 25, 4);
  const std::uint64_t text2Size = Get(p + 29, 4);
  if (!IsKnownWebKind(kind)) {
    error_ = "a record of unknown kind " + std::to_string(kind);
    return Result::kBad;
  }
  // Each size is below 2^32, so the sum cannot overflow. For example, a body of 40 leaves 7 text
  // bytes: sizes 5 and 2 pass, while 5 and 3 fail.
  if (textSize + text2Size != body - kFixed) {
    error_ = "texts that do not fill their record";
    return Result::kBad;
  }
  WebRecord r;
  r.kind = static_cast<WebKind>(kind);
  r.view = static_cast<std::uint32_t>(Get(p + 1, 4));
  r.flags = static_cast<std::uint32_t>(Get(p + 5, 4));
  // The unsigned-to-signed round trip restores negative sizes; for example, 0xFFFFFFFF decodes to
  // -1.
  r.width = static_cast<std::int32_t>(static_cast<std::uint32_t>(Get(p + 9, 4)));
  r.height = static_cast<std::int32_t>(static_cast<std::uint32_t>(Get(p + 13, 4)));
  r.window = Get(p + 17, 8);
  r.text.assign(p + kFixed, textSize);
  r.text2.assign(p + kFixed + textSize, text2Size);
  // `record` is written only on kRecord; on kNeedMore and kBad it keeps its previous contents.
  record = std::move(r);
  start_ += 4 + body;
  // drop what was read once it is most of the buffer
  if (start_ > 4096 && start_ * 2 > buffer_.size()) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return Result::kRecord;
}

namespace {

bool SameScheme(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view SchemeOf(std::string_view address) {
  const std::size_t colon = address.find(':');
  // A missing colon or a leading colon yields an empty scheme, which the callers treat as no
  // match.
  if (colon == std::string_view::npos || colon == 0) return {};
  return address.substr(0, colon);
}

}  // namespace

bool IsInterceptedScheme(std::string_view address, const std::vector<std::string>& schemes) {
  const std::string_view scheme = SchemeOf(address);
  if (scheme.empty()) return false;
  return std::any_of(schemes.begin(), schemes.end(), [&](const std::string& s) {
    // Empty entries and marked entries are skipped, so only plain entries such as "mailto" match
    // "MAILTO:x".
    return !s.empty() && s[0] != kWebFollowedLinkMark && SameScheme(s, scheme);
  });
}

bool IsInterceptedNavigation(std::string_view address, const std::vector<std::string>& schemes, std::uint32_t flags) {
  if (IsInterceptedScheme(address, schemes)) return true;
  // Both bits must be set. For example, flags of kWebLinkClick alone, or of a sub-frame link,
  // return false here.
  if ((flags & (kWebLinkClick | kWebMainFrame)) != (kWebLinkClick | kWebMainFrame)) return false;
  const std::string_view scheme = SchemeOf(address);
  if (scheme.empty()) return false;
  return std::any_of(schemes.begin(), schemes.end(), [&](const std::string& s) {
    // A lone "@" is ignored. The comparison uses the text after the mark, so "@news" matches
    // "news:x" only for main-frame link clicks.
    return s.size() > 1 && s[0] == kWebFollowedLinkMark && SameScheme(std::string_view(s).substr(1), scheme);
  });
}

std::vector<std::string> SplitSchemes(std::string_view joined) {
  std::vector<std::string> out;
  while (!joined.empty()) {
    const std::size_t end = joined.find('\n');
    std::string_view one = joined.substr(0, end);
    // Empty pieces are dropped; for example, "a\n\nb\n" yields {"a", "b"}.
    if (!one.empty()) out.emplace_back(one);
    if (end == std::string_view::npos) break;
    joined.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace platform
