#include "app/StartParam.h"

#include "app/CSoftConfig.h"
#include "app/Logging.h"
#include "app/MessageBox.h"
#include "app/TextHelpers.h"
#include "platform/Text.h"
#include "socketlayer/SL_Crypto_AES.h"
#include "socketlayer/SL_Crypto_Base64.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>
#include <regex>

namespace {

constexpr size_t kBlock = SL_Crypto_AES::kBlockSize;
// Handed to the cipher's set-up as its initialisation vector; ECB never uses it.
constexpr char kCipherIvArgument[] = "5274918306";

const auto kRegexFlags = std::regex::ECMAScript | std::regex::icase | std::regex::optimize;
// A field's run in the expressions below: at most one character more than a
// capture may hold, so that a field that long is still found and refused as
// too long. The matcher goes one call deeper for each character of a run,
// and an unbounded run of a few thousand digits in a link overran the stack
// of a sanitizer build.
const std::string kFieldRun = "{1," + std::to_string(kMaxStartParamCapture + 1) + "}";
const std::string kFieldTail = "{0," + std::to_string(kMaxStartParamCapture) + "}";

// The prefixes of the parameter's fields. Each field that ran "to the end of
// the text" is the text after the match, which is what the greedy any-character
// group of the original expressions captured.
const std::regex& KindExpression() {
  static const std::regex re("ctype=([0-9]" + kFieldRun + ")&[a-z0-9]", kRegexFlags);
  return re;
}
const std::regex& UserExpression() {
  // The service's tickets hold letters, digits, "-" and "_" (the URL-safe
  // Base64 alphabet); the ticket later rides in a web address's query, so
  // nothing that could end or steer a query, a path or a command option
  // (".", "/", "%", "+", "=", spaces, a leading "-") is taken.
  static const std::regex re("uid=([0-9]" + kFieldRun + ")&web_ticket=([a-z0-9][a-z0-9_-]" + kFieldTail +
                                 ")&rid=([0-9]" + kFieldRun + ")&rport=([0-9]" + kFieldRun + ")&",
                             kRegexFlags);
  return re;
}
const std::regex& GuestExpression() {
  static const std::regex re("rid=([0-9]" + kFieldRun + ")&rport=([0-9]" + kFieldRun + ")&", kRegexFlags);
  return re;
}
bool StartsWithNoCase(std::string_view s, size_t at, std::string_view word) {
  if (s.size() - std::min(at, s.size()) < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[at + i])) != word[i]) return false;
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One address pair with its closing "&" at the start of `s`:
//   rtype=([0-9]+)&rip=([0-9]+.[0-9]+.[0-9]+.[0-9]+)&
// with any character as ".", letters in any case, and the address a
// backtracking matcher picks (the longest first number that lets the rest
// match, then the longest second, then the longest third). Matched in linear
// time: as a regular expression a run of digits with no "&" behind it cost
// time cubic in its length, so a crafted link could hang the client.
struct PairMatch {
  std::string_view type;
  std::string_view ip;
  size_t length = 0;
};

bool MatchPair(std::string_view s, PairMatch& match) {
  if (!StartsWithNoCase(s, 0, "rtype=")) return false;
  size_t t = 6;
  while (t < s.size() && IsDigit(s[t])) ++t;
  if (t == 6 || !StartsWithNoCase(s, t, "&rip=")) return false;
  const size_t a = t + 5;
  const size_t n = s.size();
  // run[i]: digits from i on. can[k][i]: the numbers k..3 (k = 1..3, 0-based
  // 0..3) and the closing "&" can be matched from i. count[k]: prefix sums of
  // can[k], so "some i in a range" is one subtraction.
  std::vector<size_t> run(n + 2, 0);
  for (size_t i = n; i-- > a;) run[i] = IsDigit(s[i]) ? run[i + 1] + 1 : 0;
  std::vector<std::vector<char>> can(4, std::vector<char>(n + 2, 0));
  std::vector<std::vector<size_t>> count(4, std::vector<size_t>(n + 3, 0));
  auto fill_count = [&](int k) {
    for (size_t i = 0; i < n + 2; ++i) count[k][i + 1] = count[k][i] + static_cast<size_t>(can[k][i]);
  };
  // After number k has `len` digits from x, one separator, then number k + 1.
  auto any_next = [&](int k, size_t x) {
    const size_t lo = x + 2;
    const size_t hi = std::min(x + run[x] + 1, n + 1);
    return lo <= hi && count[k + 1][hi + 1] - count[k + 1][lo] > 0;
  };
  for (size_t i = a; i < n; ++i) can[3][i] = run[i] > 0 && i + run[i] < n && s[i + run[i]] == '&';
  fill_count(3);
  for (int k = 2; k >= 0; --k) {
    for (size_t i = a; i < n; ++i) can[k][i] = run[i] > 0 && any_next(k, i);
    fill_count(k);
  }
  if (!can[0][a]) return false;
  size_t x = a;
  for (int k = 0; k < 3; ++k) {
    size_t len = run[x];
    while (!can[k + 1][x + len + 1]) --len;  // can[k][x] holds: some len works
    x += len + 1;
  }
  const size_t end = x + run[x];
  match.type = s.substr(6, t - 6);
  match.ip = s.substr(a, end - a);
  match.length = end + 1;
  return true;
}

void Refuse(const char* why) { LOG4CPLUS_ERROR(AppLog(), "start parameter refused: " << why); }

// A captured field as an i32; false for one too long or too large.
bool ReadField(std::string_view field, int32_t& value) {
  if (field.size() > kMaxStartParamCapture) return false;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  return ec == std::errc() && end == field.data() + field.size();
}

bool ReadField(const std::ssub_match& group, int32_t& value) {
  return ReadField(std::string_view(&*group.first, static_cast<size_t>(group.length())), value);
}

bool ReadText(std::string_view field, std::string& text) {
  if (field.size() > kMaxStartParamCapture) return false;
  text = field;
  return true;
}

bool ReadText(const std::ssub_match& group, std::string& text) {
  return ReadText(std::string_view(&*group.first, static_cast<size_t>(group.length())), text);
}

bool IsZeroBlock(const unsigned char* block) {
  return std::all_of(block, block + kBlock, [](unsigned char b) { return b == 0; });
}

}  // namespace

bool CheckUrlScheme(std::u16string_view text, std::string& body) {
  if (text.empty()) return false;
  std::u16string_view link;
  if (text.front() == u'"') {
    // the opening quote, then the closing quote and the link's "/"
    if (text.size() < 3) {
      Refuse("a quoted text too short to hold a link");
      TellBox(kStartParamRefused);
      return false;
    }
    link = text.substr(1, text.size() - 3);
  } else {
    link = text.substr(0, text.size() - 1);
  }
  if (link.substr(0, 8) != u"mirel://") {
    Refuse("not a mirel:// link");
    TellBox(kStartParamRefused);
    return false;
  }
  body = platform::utf16_to_utf8(link.substr(8));
  return true;
}

int DecryptStartParam(std::string& text, std::string_view key) {
  if (key.size() != kBlock) return -2;
  if (text.size() > kMaxStartParamBody) return -1;
  SL_Crypto_Base64 base64;
  int room = base64.get_size(static_cast<int>(text.size()), 0);
  std::vector<unsigned char> cipher(static_cast<size_t>(room));
  int n = room;
  if (base64.decode(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()), cipher.data(),
                    &n) < 0)
    return -1;
  // Whole blocks only; the share link follows its blocks with zero bytes
  // (17 of them when the text fills its last block), and a block of zeros is
  // padding, not cipher text.
  size_t blocks = static_cast<size_t>(n) / kBlock;
  while (blocks > 0 && IsZeroBlock(cipher.data() + (blocks - 1) * kBlock)) --blocks;
  if (blocks == 0) return -1;

  SL_Crypto_AES aes;
  if (aes.set_key(reinterpret_cast<const unsigned char*>(key.data()),
                  reinterpret_cast<const unsigned char*>(kCipherIvArgument), 0,
                  static_cast<int>(sizeof kCipherIvArgument - 1), static_cast<int>(key.size())) != 0)
    return -2;
  std::string plain(blocks * kBlock, '\0');
  for (size_t b = 0; b < blocks; ++b)
    if (aes.decrypt_block(cipher.data() + b * kBlock, reinterpret_cast<unsigned char*>(&plain[b * kBlock])) < 0)
      return -1;
  plain.resize(std::min(plain.size(), plain.find('\0')));
  text = std::move(plain);
  return static_cast<int>(text.size());
}

int ParseStartParamType(std::string& text) {
  std::smatch m;
  if (!std::regex_search(text, m, KindExpression())) return -1;
  int32_t kind = 0;
  if (!ReadField(m[1], kind)) return -1;
  // the fields start after the "&" that ends the kind
  text.erase(0, static_cast<size_t>(m.position(0) + m.length(0) - 1));
  return kind;
}

bool ParseRoomAddressList(int32_t port, const std::string& text, std::vector<RoomServerAddress>& addresses) {
  // a port no connection can have: taken as it is it would reach another
  // port (its low 16 bits) than the one the link names
  if (port > kMaxRoomPort) {
    Refuse("room port out of range");
    return false;
  }
  std::string rest = text + "&";
  std::vector<RoomServerAddress> read;
  std::string_view left = rest;
  while (!left.empty()) {
    PairMatch m;
    // pairs follow one another: anything between them is not a list
    if (!MatchPair(left, m)) {
      Refuse("room address list unreadable");
      return false;
    }
    RoomServerAddress address;
    address.port = port;
    if (!ReadField(m.type, address.type) || !ReadText(m.ip, address.ip)) {
      Refuse("room address field too long or too large");
      return false;
    }
    read.push_back(std::move(address));
    left.remove_prefix(m.length);
  }
  addresses = std::move(read);
  return true;
}

bool ParseUserStartParam(const std::string& text, StartParamFields& fields) {
  std::smatch m;
  if (!std::regex_search(text, m, UserExpression()) || m.suffix().length() == 0) {
    Refuse("no user, web ticket and classroom");
    return false;
  }
  StartParamFields parsed;
  parsed.hasUser = true;
  int32_t port = 0;
  if (!ReadField(m[1], parsed.userId) || !ReadText(m[2], parsed.webTicket) || !ReadField(m[3], parsed.classroomId) ||
      !ReadField(m[4], port)) {
    Refuse("user field too long or too large");
    return false;
  }
  if (!ParseRoomAddressList(port, m.suffix().str(), parsed.addresses)) return false;
  fields = std::move(parsed);
  return true;
}

bool ParseGuestStartParam(const std::string& text, StartParamFields& fields) {
  std::smatch m;
  if (!std::regex_search(text, m, GuestExpression()) || m.suffix().length() == 0) {
    Refuse("no classroom");
    return false;
  }
  StartParamFields parsed;
  int32_t port = 0;
  if (!ReadField(m[1], parsed.classroomId) || !ReadField(m[2], port)) {
    Refuse("classroom field too long or too large");
    return false;
  }
  if (!ParseRoomAddressList(port, m.suffix().str(), parsed.addresses)) return false;
  fields = std::move(parsed);
  return true;
}

bool DecodeStartParam(std::u16string_view text, std::string_view key, StartParamFields& fields) {
  std::string body;
  if (!CheckUrlScheme(text, body)) return false;
  bool ok = false;
  int plain = DecryptStartParam(body, key);
  if (plain < 0) {
    Refuse(plain == -2 ? "the start-parameter key is not 16 bytes" : "the body is not enciphered Base64");
  } else {
    int kind = ParseStartParamType(body);
    if (kind < 0)
      Refuse("no kind");
    else if (kind == 1)
      ok = ParseUserStartParam(body, fields);
    else
      ok = ParseGuestStartParam(body, fields);
  }
  if (!ok) TellBox(kStartParamRefused);
  return ok;
}

bool HandleStartParam(std::u16string_view text, StartParamFields& fields) {
  // the link carries the web ticket (the cipher's key is no secret to a
  // reader of the log): only its masked form is logged
  if (AppLog().isEnabledFor(log4cplus::TRACE_LOG_LEVEL))
    LOG4CPLUS_TRACE(AppLog(), "app start param=" << MaskSecret(platform::utf16_to_utf8(text)));
  if (!DecodeStartParam(text, g_SoftConfig.start_param_key, fields)) return false;
  LOG4CPLUS_TRACE(AppLog(), "start parameter: classroom "
                                << fields.classroomId << ", " << fields.addresses.size() << " room server(s)"
                                << (fields.hasUser ? ", user " + std::to_string(fields.userId) + ", web ticket " +
                                                         MaskSecret(fields.webTicket)
                                                   : std::string(", guest")));
  return true;
}

std::u16string BuildShareUrl(int32_t classroomId, const std::vector<RoomServerAddress>& addresses,
                             std::string_view key) {
  if (addresses.empty() || key.size() != kBlock) return {};
  std::string text = "ctype=0&rid=" + std::to_string(classroomId) + "&rport=" + std::to_string(addresses[0].port);
  for (const RoomServerAddress& a : addresses) text += "&rtype=" + std::to_string(a.type) + "&rip=" + a.ip;

  SL_Crypto_AES aes;
  if (aes.set_key(reinterpret_cast<const unsigned char*>(key.data()),
                  reinterpret_cast<const unsigned char*>(kCipherIvArgument), 0,
                  static_cast<int>(sizeof kCipherIvArgument - 1), static_cast<int>(key.size())) != 0)
    return {};
  // the enciphered blocks, then zero bytes: n + 17 bytes go into the link
  const size_t n = text.size();
  std::vector<unsigned char> out(n + 18, 0);
  for (size_t at = 0; at < n; at += kBlock) {
    unsigned char block[kBlock] = {};
    std::copy_n(text.data() + at, std::min(kBlock, n - at), block);
    if (aes.encrypt_block(block, out.data() + at) < 0) return {};
  }
  SL_Crypto_Base64 base64;
  const int encodeLength = static_cast<int>(n + 17);
  std::vector<unsigned char> encoded(static_cast<size_t>(base64.get_size(encodeLength, SL_Crypto_BaseN::kEncode)));
  int written = static_cast<int>(encoded.size());
  if (base64.encode(out.data(), encodeLength, encoded.data(), &written) < 0) return {};
  std::u16string link = u"mirel://";
  link.append(encoded.begin(), encoded.begin() + written);
  return link + u"/";
}
