/*
 * Checks the start-parameter reader end to end. A link is a lowercase scheme prefix, a Base64 body
 * of AES-128-ECB blocks (sometimes followed by zero bytes) and a final '/', and its deciphered
 * text holds ctype, user fields, rid, rport and rtype/rip pairs. Expected bodies are made by the
 * openssl command line tool, so the decoder is measured against a cipher it does not share. The
 * StartParam fixture counts refusal dialogs, so each case can say whether the user was told. Tests
 * climb from the single steps (decryption, kind, address list, user fields, scheme) to
 * DecodeStartParam, BuildShareUrl and HandleStartParam, which takes its key from g_SoftConfig.
 */
#include "app/StartParam.h"

#include "tests/support/TempDir.h"
#include "app/CSoftConfig.h"
#include "app/Logging.h"
#include "app/MessageBox.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

#include <cstdio>
#include <sys/wait.h>

namespace {

// Sixteen bytes, so its hex form gives openssl a 128-bit key; the same string goes to the code
// under test and becomes the settings key in HandleStartParamTest.
const std::string kKey = "wolfpeartrudgemx";

// Runs a shell command line of the test's own making; its standard output.
std::string RunCommand(const std::string& command) {
  std::string out;
  // popen runs the line through the shell; callers single-quote each file path so the shell passes
  // it as one word.
  FILE* pipe = popen(command.c_str(), "r");
  // If the shell cannot be started the caller gets an empty string, which then fails its own
  // comparison.
  if (!pipe) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  // pclose returns the wait status; a non-zero exit fails the current test, but whatever output
  // was read is still returned.
  int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // Two lowercase digits per byte, high nibble first: byte 0x3a becomes "3a".
  for (unsigned char c : bytes) hex += {digits[c >> 4], digits[c & 15]};
  return hex;
}

// The blocks of `plain` (zero-padded to whole blocks) enciphered by openssl,
// followed by `zeros` zero bytes, in Base64.
std::string OpensslBody(const std::string& plain, size_t zeros = 0) {
  TempDir dir;
  std::string padded = plain;
  // Rounds up to whole 16-byte blocks with NUL bytes, as -nopad needs: 17 bytes become 32, 16 stay
  // 16.
  padded.resize((plain.size() + 15) / 16 * 16, '\0');
  std::string in = dir.write("plain", padded).string();
  // With -nopad, openssl adds no padding block, so the ciphertext has exactly padded.size() bytes.
  std::string cipher = RunCommand("openssl enc -aes-128-ecb -nopad -K " + Hex(kKey) + " -in '" + in + "'");
  // The zeros are added after the ciphertext and before Base64, so the decoder sees them as raw
  // trailing zero bytes.
  cipher.append(zeros, '\0');
  std::string file = dir.write("cipher", cipher).string();
  // -A asks openssl for the Base64 on a single line.
  std::string b64 = RunCommand("openssl base64 -A -in '" + file + "'");
  return b64;
}

// Wraps a body in the lowercase scheme prefix and final '/' that CheckUrlScheme expects.
std::u16string Link(const std::string& body) { return u"mirel://" + platform::utf8_to_utf16(body) + u"/"; }

// Counts the refusals shown to the user.
class StartParam : public ::testing::Test {
 protected:
  void SetUp() override {
    // Any dialog other than the refusal text with type 0 fails the test; kIdOk is handed back as
    // the user's answer.
    SetMessageBoxHandler([this](const void*, const std::u16string& text, const std::u16string&, unsigned type) {
      EXPECT_EQ(text, kStartParamRefused);
      EXPECT_EQ(type, 0u);
      ++shown_;
      return kIdOk;
    });
  }
  // The handler captures this fixture, so it is cleared before the fixture is destroyed.
  void TearDown() override { SetMessageBoxHandler({}); }
  // Table tests reset it before each case, so the count belongs to one link.
  int shown_ = 0;
};

TEST_F(StartParam, DecryptRoundTripsEveryLengthInBothForms) {
  for (size_t length : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 48u, 100u}) {
    std::string plain;
    // The text holds no NUL byte, so once zero padding is removed the reported length must equal
    // length exactly.
    for (size_t i = 0; i < length; ++i) plain += static_cast<char>('a' + i % 26);
    // what openssl makes: whole blocks only
    std::string body = OpensslBody(plain);
    // DecryptStartParam rewrites body in place with the plain text and returns its length; ASSERT
    // stops the loop at the first length that fails.
    ASSERT_EQ(DecryptStartParam(body, kKey), static_cast<int>(length)) << length;
    EXPECT_EQ(body, plain) << length;
    // what the share link makes: the blocks, then zeros up to n + 17 bytes,
    // a whole zero block among them when the text fills its last block
    size_t blocks = (length + 15) / 16 * 16;
    body = OpensslBody(plain, length + 17 - blocks);
    ASSERT_EQ(DecryptStartParam(body, kKey), static_cast<int>(length)) << length;
    EXPECT_EQ(body, plain) << length;
  }
}

TEST_F(StartParam, DecryptRefusals) {
  // Eight Base64 characters with "==" give fewer than 16 bytes. 44 'A' characters decode to 33
  // zero bytes, two whole zero blocks and one byte.
  struct Case {
    const char* what;
    std::string body;
    std::string key;
    int result;
  } cases[] = {
      {"empty", "", kKey, -1},
      {"ends inside a group",
       "QUJD"
       "QQ",
       kKey, -1},
      {"shorter than a block", "QUJDRA==", kKey, -1},
      {"only zero blocks", std::string(44, 'A'), kKey, -1},
      {"key of another length", OpensslBody("ctype=0&rid=1"), "short", -2},
      {"too long", std::string(kMaxStartParamBody + 4, 'A'), kKey, -1},
  };
  // -1 marks a body that cannot be used and -2 the key of another length; the body must come back
  // unchanged either way.
  for (const Case& c : cases) {
    // A copy, since the call may rewrite its argument.
    std::string body = c.body;
    EXPECT_EQ(DecryptStartParam(body, c.key), c.result) << c.what;
    EXPECT_EQ(body, c.body) << c.what;
  }
}

TEST_F(StartParam, KindTable) {
  struct Case {
    std::string text;
    int kind;
    std::string rest;
  } cases[] = {
      {"ctype=1&uid=5", 1, "uid=5"},
      {"ctype=0&rid=5", 0, "rid=5"},
      {"CTYPE=3&x", 3, "x"},
      {"ctype=12&rid=5", 12, "rid=5"},
      {"junk ctype=0&rid=5", 0, "rid=5"},
      {"ctype=1&", -1, "ctype=1&"},
      {"ctype=&rid=5", -1, "ctype=&rid=5"},
      {"ctype=99999999999&rid", -1, "ctype=99999999999&rid"},
      {"rid=5", -1, "rid=5"},
  };
  // "ctype=" is found in any case and after leading text, and its digits up to '&' are returned
  // with everything through the '&' removed. On -1 the text stays as given: nothing after '&', no
  // digits, or 11 digits, which is more than an int holds.
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(ParseStartParamType(text), c.kind) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

TEST_F(StartParam, AddressListTable) {
  using List = std::vector<std::pair<int, std::string>>;
  struct Case {
    std::string text;
    bool ok;
    List entries;
  } cases[] = {
      {"rtype=1&rip=10.0.0.5", true, {{1, "10.0.0.5"}}},
      {"rtype=1&rip=10.0.0.5&rtype=2&rip=10.0.0.6&rtype=3&rip=192.168.1.20",
       true,
       {{1, "10.0.0.5"}, {2, "10.0.0.6"}, {3, "192.168.1.20"}}},
      {"RTYPE=4&RIP=1.2.3.4", true, {{4, "1.2.3.4"}}},
      // the address separators were always any character
      {"rtype=1&rip=1-2-3-4", true, {{1, "1-2-3-4"}}},
      {"rtype=1&rip=10.0.0.5&", false, {}},  // a lone "&" after the last pair
      {"rtype=1&rip=10.0.0.5&junk&rtype=2&rip=1.2.3.4", false, {}},
      {"rtype=1&rip=10.0.0", false, {}},
      {"rtype=&rip=10.0.0.5", false, {}},
      {"", false, {}},
      {"rtype=1&rip=" + std::string(1100, '1') + ".2.3.4", false, {}},
  };
  for (const Case& c : cases) {
    // Seeded with one stale entry, so a refusal is seen to leave the list alone and a success to
    // replace it rather than append.
    std::vector<RoomServerAddress> list{{"stale", 1, 1}};
    // 7000 is the port every entry gets; the text names no port of its own.
    EXPECT_EQ(ParseRoomAddressList(7000, c.text, list), c.ok) << c.text;
    if (!c.ok) {
      ASSERT_EQ(list.size(), 1u) << "a refused list leaves what was there: " << c.text;
      continue;
    }
    ASSERT_EQ(list.size(), c.entries.size()) << c.text;
    // Entries must come back in the order of the text.
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].type, c.entries[i].first);
      EXPECT_EQ(list[i].ip, c.entries[i].second);
      EXPECT_EQ(list[i].port, 7000);
    }
  }
}

// The address list as the regular expression read it, the reference for the
// matcher that replaced it (same choice of address, linear time).
bool RegexAddressList(const std::string& text, std::vector<std::pair<int, std::string>>& out) {
  // [\s\S] matches any one character, digits and '&' included, so a separator may be taken from
  // what looks like address digits, and backtracking decides where the four digit runs split.
  static const std::regex pair("rtype=([0-9]+)&rip=([0-9]+[\\s\\S][0-9]+[\\s\\S][0-9]+[\\s\\S][0-9]+)&",
                               std::regex::ECMAScript | std::regex::icase);
  std::string rest = text + "&";
  out.clear();
  while (!rest.empty()) {
    std::smatch m;
    // match_continuous anchors each search at the start of rest, so text between pairs refuses the
    // list instead of being skipped. A text that already ended in '&' leaves a lone '&' here and
    // fails.
    if (!std::regex_search(rest, m, pair, std::regex_constants::match_continuous)) return false;
    // At most nine digits keeps std::stoi below INT_MAX, so it cannot throw.
    if (m[1].length() > 9 || m[2].length() > static_cast<std::ptrdiff_t>(kMaxStartParamCapture)) return false;
    out.emplace_back(std::stoi(m[1].str()), m[2].str());
    rest.erase(0, static_cast<size_t>(m.length(0)));
  }
  return true;
}

TEST_F(StartParam, AddressListPicksWhatTheExpressionPicked) {
  // Short texts over the characters that matter, where separators may be
  // digits or "&" and several splits of the digits are possible.
  std::mt19937 rng(2026);
  // Digits, '&' and '.' are the characters whose placement changes how the digits can split into
  // four runs.
  const char alphabet[] = "0123&.";
  for (int round = 0; round < 4000; ++round) {
    // Every third round uses mixed-case keys and a two-digit type.
    std::string text = round % 3 == 0 ? "RType=12&rIP=" : "rtype=1&rip=";
    // One to 16 random characters follow the rip key.
    const int len = 1 + static_cast<int>(rng() % 16);
    for (int i = 0; i < len; ++i) text += alphabet[rng() % (sizeof alphabet - 1)];
    // Every fifth round appends a well-formed second pair, checking that the split chosen for the
    // first pair leaves the second readable.
    if (round % 5 == 0) text += "&rtype=2&rip=" + std::to_string(rng() % 1000) + ".1.2.3";
    std::vector<std::pair<int, std::string>> expected;
    const bool ok = RegexAddressList(text, expected);
    std::vector<RoomServerAddress> list;
    // ASSERT stops at the first disagreeing text, which is printed; ports are not compared, since
    // the reference has none.
    ASSERT_EQ(ParseRoomAddressList(7000, text, list), ok) << text;
    if (!ok) continue;
    ASSERT_EQ(list.size(), expected.size()) << text;
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].type, expected[i].first) << text;
      EXPECT_EQ(list[i].ip, expected[i].second) << text;
    }
  }
}

// Found by the start-parameter fuzz target: long runs of digits with no "&"
// behind them kept the expression busy for seconds per link. Refused now
// without the wait (CTest's time-out is the only clock here).
TEST_F(StartParam, LongDigitRunsInAnAddressAreRefusedAtOnce) {
  // Each address is tried as the only pair and after a valid pair, and both calls must refuse.
  for (const std::string& address : {std::string(6000, '2'), std::string(2000, '1') + "." + std::string(2000, '0'),
                                     "1000" + std::string(300, '0') + "2222k" + std::string(300, '0') + "x"}) {
    std::vector<RoomServerAddress> list;
    EXPECT_FALSE(ParseRoomAddressList(7000, "rtype=1&rip=" + address, list));
    EXPECT_FALSE(ParseRoomAddressList(7000, "rtype=1&rip=1.2.3.4&rtype=1&rip=" + address, list));
  }
}

// Whole links, made by openssl or by the share link, decoded back.
TEST_F(StartParam, LinkTable) {
  // 76 bytes of text, which openssl turns into 80 (five blocks); the share-link case below adds 76
  // + 17 - 80 = 13 zeros.
  const std::string user = "ctype=1&uid=1234&web_ticket=AbC123xyz&rid=42&rport=8000&rtype=1&rip=10.0.0.5";
  const std::string guest = "ctype=0&rid=42&rport=8000&rtype=1&rip=10.0.0.5&rtype=2&rip=10.0.0.6&rtype=3&rip=10.0.0.7";
  // The expected fields apply only to accepted links. The rid 4294967296 is 2^32, one past what 32
  // unsigned bits hold.
  struct Case {
    const char* what;
    std::u16string link;
    bool ok;
    bool hasUser;
    size_t addresses;
  } cases[] = {
      {"user, unquoted", Link(OpensslBody(user)), true, true, 1},
      {"user, quoted", u"\"" + Link(OpensslBody(user)) + u"\"", true, true, 1},
      {"user, share-link form", Link(OpensslBody(user, user.size() + 17 - 80)), true, true, 1},
      {"guest with three pairs", Link(OpensslBody(guest)), true, false, 3},
      {"kind 2 is a guest", Link(OpensslBody("ctype=2&rid=7&rport=1&rtype=1&rip=1.2.3.4")), true, false, 1},
      {"scheme in capitals", u"MIREL://" + platform::utf8_to_utf16(OpensslBody(user)) + u"/", false, false, 0},
      {"ticket with a path in it",
       Link(OpensslBody("ctype=1&uid=1&web_ticket=ab/../cd&rid=42&rport=8000&rtype=1&rip=10.0.0.5")), false, false, 0},
      {"trailing &", Link(OpensslBody("ctype=0&rid=42&rport=8000&rtype=1&rip=10.0.0.5&")), false, false, 0},
      {"user kind naming no user", Link(OpensslBody("ctype=1&rid=42&rport=8000&rtype=1&rip=10.0.0.5")), false, false,
       0},
      {"no kind", Link(OpensslBody("rid=42&rport=8000&rtype=1&rip=10.0.0.5")), false, false, 0},
      {"wrong key", Link("ZW5jaXBoZXJlZCB3aXRoIGFub3RoZXIga2V5IQ=="), false, false, 0},
      {"not Base64", Link("!!!!"), false, false, 0},
      {"classroom id too large", Link(OpensslBody("ctype=0&rid=4294967296&rport=8000&rtype=1&rip=10.0.0.5")), false,
       false, 0},
      // a port is 16 bits: 65536 + 8000 would reach port 8000, not the one named
      {"highest port", Link(OpensslBody("ctype=0&rid=42&rport=65535&rtype=1&rip=10.0.0.5")), true, false, 1},
      {"port above 65535", Link(OpensslBody("ctype=0&rid=42&rport=73536&rtype=1&rip=10.0.0.5")), false, false, 0},
      {"user kind, port above 65535",
       Link(OpensslBody("ctype=1&uid=1234&web_ticket=AbC123xyz&rid=42&rport=65536&rtype=1&rip=10.0.0.5")), false, false,
       0},
  };
  for (const Case& c : cases) {
    shown_ = 0;
    StartParamFields fields;
    // No accepted link carries -7, so a refused decode that left it shows no field was written.
    fields.classroomId = -7;
    EXPECT_EQ(DecodeStartParam(c.link, kKey, fields), c.ok) << c.what;
    // Each refused link shows the refusal dialog once; an accepted one shows none.
    EXPECT_EQ(shown_, c.ok ? 0 : 1) << c.what;
    if (!c.ok) {
      EXPECT_EQ(fields.classroomId, -7) << "nothing written: " << c.what;
      continue;
    }
    EXPECT_EQ(fields.hasUser, c.hasUser) << c.what;
    // Only the kind-2 case has a name beginning with 'k', and its rid is 7; every other accepted
    // link names 42.
    EXPECT_EQ(fields.classroomId, c.what[0] == 'k' ? 7 : 42) << c.what;
    EXPECT_EQ(fields.addresses.size(), c.addresses) << c.what;
    if (c.hasUser) {
      EXPECT_EQ(fields.userId, 1234);
      EXPECT_EQ(fields.webTicket, "AbC123xyz");
    }
  }
}

// Tickets as the service issues them are taken whole; anything that could
// end or steer the web address, path or command the ticket later meets is not.
TEST_F(StartParam, TicketTable) {
  struct Case {
    const char* ticket;
    bool ok;
  } cases[] = {
      {"AbC123xyz", true},
      {"wt-teacher1-7d2f", true},
      {"wt-student1-91ac", true},
      {"Zm9v_YmFy-", true},
      {"7", true},
      {"", false},
      {"-rf", false},
      {"_x", false},
      {"ab/../cd", false},
      {"..", false},
      {"a.b", false},
      {"a%2Fb", false},
      {"a+b", false},
      {"a=b", false},
      {"a b", false},
      {"a;id", false},
      {"a$(id)", false},
      {"a`id`", false},
      {"a?x", false},
      {"a#x", false},
      {"a\\b", false},
      {"a'b", false},
      {"a\"b", false},
      {"a~b", false},
      {"caf\xc3\xa9", false},
  };
  // ParseUserStartParam gets the text after ctype is removed. Accepted tickets here use only
  // letters, digits, '-' and '_' and start with neither '-' nor '_'. Each refused one is empty,
  // starts with one of those two, or holds another character or a non-ASCII byte.
  for (const Case& c : cases) {
    shown_ = 0;
    StartParamFields fields;
    const std::string text = std::string("uid=9&web_ticket=") + c.ticket + "&rid=42&rport=8000&rtype=1&rip=10.0.0.5";
    EXPECT_EQ(ParseUserStartParam(text, fields), c.ok) << c.ticket;
    // A refused ticket leaves webTicket empty, so none of it is kept.
    EXPECT_EQ(fields.webTicket, c.ok ? std::string(c.ticket) : std::string()) << c.ticket;
    if (c.ok) {
      EXPECT_EQ(fields.classroomId, 42) << c.ticket;
    }
  }
}

TEST_F(StartParam, SchemeTable) {
  struct Case {
    std::u16string text;
    bool ok;
    std::string body;
    int shown;
  } cases[] = {
      {u"mirel://QUJD/", true, "QUJD", 0},
      {u"\"mirel://QUJD/\"", true, "QUJD", 0},
      {u"mirel:///", true, "", 0},
      {u"", false, "", 0},
      {u"\"", false, "", 1},
      {u"\"\"", false, "", 1},
      {u"\"x\"", false, "", 1},
      {u"x", false, "", 1},
      {u"Mirel://QUJD/", false, "", 1},
      {u"http://QUJD/", false, "", 1},
      {u"mirel://\u6559/", true, "\xe6\x95\x99", 0},
  };
  // CheckUrlScheme removes one pair of surrounding quotes, requires the lowercase scheme, and
  // returns the text between "://" and the final '/' as UTF-8. Empty input is refused without a
  // dialog; each other refusal shows one.
  for (const Case& c : cases) {
    shown_ = 0;
    std::string body;
    EXPECT_EQ(CheckUrlScheme(c.text, body), c.ok) << platform::utf16_to_utf8(c.text);
    EXPECT_EQ(body, c.body) << platform::utf16_to_utf8(c.text);
    EXPECT_EQ(shown_, c.shown) << platform::utf16_to_utf8(c.text);
  }
}

TEST_F(StartParam, ShareLinkHasItsDocumentedShapeAndOpensslReadsIt) {
  std::u16string link = BuildShareUrl(42, {{"10.0.0.5", 8000, 1}}, kKey);
  ASSERT_EQ(link.substr(0, 8), u"mirel://");
  ASSERT_EQ(link.back(), u'/');
  // Drops the 8-character prefix and the final '/', leaving the Base64 body.
  std::string body = platform::utf16_to_utf8(link.substr(8, link.size() - 9));
  EXPECT_EQ(body.size(), 84u);  // 46 text bytes: 3 blocks and 15 zeros, 63 bytes

  TempDir dir;
  std::string b64 = dir.write("link.b64", body).string();
  std::string raw = RunCommand("openssl base64 -d -A -in '" + b64 + "'");
  // 63 raw bytes are the 46-byte text's 48 cipher bytes plus 15 zeros, text length + 17, the same
  // shape as the second form in the round-trip test.
  ASSERT_EQ(raw.size(), 63u);
  EXPECT_EQ(raw.substr(48), std::string(15, '\0'));
  std::string cipher = dir.write("cipher", raw.substr(0, 48)).string();
  std::string plain = RunCommand("openssl enc -d -aes-128-ecb -nopad -K " + Hex(kKey) + " -in '" + cipher + "'");
  // Deciphering the three blocks gives the text followed by the 2 zeros that filled its last
  // block.
  EXPECT_EQ(plain, std::string("ctype=0&rid=42&rport=8000&rtype=1&rip=10.0.0.5") + std::string(2, '\0'));
}

TEST_F(StartParam, ShareLinkRoundTripsThroughTheDecoder) {
  // The third text is 46 + 2 = 48 bytes and the fourth 64, so each zero tail holds a whole zero
  // block.
  const std::vector<std::vector<RoomServerAddress>> lists = {
      {{"10.0.0.5", 8000, 1}},
      {{"10.0.0.5", 8000, 1}, {"10.0.0.6", 9999, 2}, {"172.16.0.1", 1, 3}},
      // texts that fill their last block exactly (48 and 64 bytes)
      {{"10.0.0.155", 8000, 1}},
      {{"1.2.3.4", 80, 1}, {"5.6.7.89", 80, 2}},
  };
  for (const auto& list : lists) {
    for (bool quoted : {false, true}) {
      // Only the first address's port goes into the link, as rport.
      std::u16string link = BuildShareUrl(42, list, kKey);
      if (quoted) link = u"\"" + link + u"\"";
      StartParamFields fields;
      ASSERT_TRUE(DecodeStartParam(link, kKey, fields)) << platform::utf16_to_utf8(link);
      EXPECT_FALSE(fields.hasUser);
      EXPECT_EQ(fields.classroomId, 42);
      ASSERT_EQ(fields.addresses.size(), list.size());
      for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(fields.addresses[i].ip, list[i].ip);
        EXPECT_EQ(fields.addresses[i].type, list[i].type);
        EXPECT_EQ(fields.addresses[i].port, list[0].port);  // one port for all
      }
    }
  }
  // No case above may raise the refusal dialog.
  EXPECT_EQ(shown_, 0);
  // An empty address list and a key of another length both give an empty link.
  EXPECT_EQ(BuildShareUrl(42, {}, kKey), u"");
  EXPECT_EQ(BuildShareUrl(42, {{"10.0.0.5", 8000, 1}}, "short"), u"");
}

}  // namespace

namespace {

TEST_F(StartParam, LongestParametersAreReadOrRefusedCleanly) {
  // a field longer than a field may be
  std::string digits = "ctype=0&rid=" + std::string(5000, '7') + "&rport=1&rtype=1&rip=1.2.3.4";
  StartParamFields fields;
  EXPECT_FALSE(DecodeStartParam(Link(OpensslBody(digits)), kKey, fields));

  // as many pairs as the longest body holds
  std::string many = "ctype=0&rid=1&rport=1";
  size_t pairs = 0;
  // Starts at 21 bytes and adds 20 per pair while the next pair keeps the text under 6000. That
  // gives 298 pairs and 5981 bytes, 5984 after padding, and 7980 Base64 characters.
  while (many.size() + 20 < 6000) {
    many += "&rtype=1&rip=1.2.3.4";
    ++pairs;
  }
  ASSERT_LE(OpensslBody(many).size(), kMaxStartParamBody);
  ASSERT_TRUE(DecodeStartParam(Link(OpensslBody(many)), kKey, fields));
  // Every pair must be read.
  EXPECT_EQ(fields.addresses.size(), pairs);

  // and a body past the limit is refused before it is deciphered
  std::string longer = many + std::string(1000, 'x');
  // 1000 more bytes make 6981, padded to 6992, which is 9324 Base64 characters; the GT check
  // confirms it is past the limit before the refusal is asserted.
  EXPECT_GT(OpensslBody(longer).size(), kMaxStartParamBody);
  EXPECT_FALSE(DecodeStartParam(Link(OpensslBody(longer)), kKey, fields));
}

}  // namespace

namespace {

// The whole handler with the key of the settings: it reads a link and
// writes nothing, the user record least of all; what a link names is entered
// only once the user agrees.
class HandleStartParamTest : public StartParam {
 protected:
  // Runs the StartParam set-up first so the dialog counter is in place, then logs in user 2001 and
  // installs kKey as the settings key.
  void SetUp() override {
    StartParam::SetUp();
    CUserInfo user;
    user.user_id = 2001;
    user.web_ticket = "TheLoginsOwn";
    CLoggedInUser::LogIn(user);
    g_SoftConfig.start_param_key = kKey;
  }
  // The user record is as the login left it.
  static void ExpectLoginKept() {
    // A link's uid and ticket go only into the fields passed in, never into g_UserInfo.
    EXPECT_EQ(g_UserInfo.user_id, 2001);
    EXPECT_EQ(g_UserInfo.web_ticket, "TheLoginsOwn");
  }
};

TEST_F(HandleStartParamTest, ALinkIsReadIntoItsFieldsAndTheLoginIsKept) {
  const std::string user =
      "ctype=1&uid=1234&web_ticket=AbC123xyz&rid=42&rport=8000&rtype=1&rip=10.0.0.5&rtype=2&rip=10.0.0.6";
  StartParamFields fields;
  // HandleStartParam takes no key argument; it reads the one in g_SoftConfig.
  ASSERT_TRUE(HandleStartParam(Link(OpensslBody(user)), fields));
  EXPECT_TRUE(fields.hasUser);
  EXPECT_EQ(fields.userId, 1234);
  EXPECT_EQ(fields.webTicket, "AbC123xyz");
  EXPECT_EQ(fields.classroomId, 42);
  ASSERT_EQ(fields.addresses.size(), 2u);
  EXPECT_EQ(fields.addresses[1].ip, "10.0.0.6");
  // rport 8000 applies to every pair, while each keeps its own type.
  EXPECT_EQ(fields.addresses[1].port, 8000);
  EXPECT_EQ(fields.addresses[1].type, 2);
  ExpectLoginKept();

  StartParamFields guest;
  // A quoted share link: the quotes are removed before the scheme is checked.
  ASSERT_TRUE(HandleStartParam(u"\"" + BuildShareUrl(77, {{"10.1.1.1", 9000, 3}}, kKey) + u"\"", guest));
  EXPECT_FALSE(guest.hasUser) << "a guest link names no user";
  EXPECT_EQ(guest.classroomId, 77);
  ASSERT_EQ(guest.addresses.size(), 1u);
  EXPECT_EQ(guest.addresses[0].ip, "10.1.1.1");
  ExpectLoginKept();
  EXPECT_EQ(shown_, 0);
}

TEST_F(HandleStartParamTest, ARefusedParameterSaysSoOnceAndGivesNothing) {
  // Bad Base64, a trailing '&', no ctype, a capitalised scheme, and a link made with another
  // 16-byte key.
  const std::u16string refused[] = {
      u"mirel://!!!!/",
      Link(OpensslBody("ctype=0&rid=99&rport=8000&rtype=1&rip=10.0.0.5&")),
      Link(OpensslBody("rid=99&rport=8000&rtype=1&rip=10.0.0.5")),
      u"MIREL://abc/",
      BuildShareUrl(99, {{"10.0.0.9", 8000, 1}}, "another16bytekey"),
  };
  for (const std::u16string& link : refused) {
    shown_ = 0;
    StartParamFields fields;
    // Preset so that a refusal which wrote the field would show.
    fields.classroomId = 42;
    EXPECT_FALSE(HandleStartParam(link, fields));
    EXPECT_EQ(shown_, 1);
    EXPECT_EQ(fields.classroomId, 42) << "nothing half-read";
    EXPECT_TRUE(fields.addresses.empty());
    ExpectLoginKept();
  }
  shown_ = 0;
  StartParamFields fields;
  // Empty text is refused without a dialog, as in SchemeTable.
  EXPECT_FALSE(HandleStartParam(u"", fields));
  EXPECT_EQ(shown_, 0);
}

TEST_F(HandleStartParamTest, KeyComesFromTheSettings) {
  const std::string key = "0123456789abcdef";
  // Replaces the key SetUp installed; the call must use whatever the settings hold at that moment.
  g_SoftConfig.start_param_key = key;
  StartParamFields fields;
  EXPECT_TRUE(HandleStartParam(BuildShareUrl(5, {{"10.0.0.5", 8000, 1}}, key), fields));
  EXPECT_EQ(fields.classroomId, 5);
  // A link made with the previous key is refused, and classroomId keeps the 5 of the call before.
  EXPECT_FALSE(HandleStartParam(BuildShareUrl(6, {{"10.0.0.5", 8000, 1}}, kKey), fields));
  EXPECT_EQ(fields.classroomId, 5);
  // The built-in default key is the one the other tests use.
  EXPECT_EQ(std::string(CSoftConfig::kDefaultStartParamKey), kKey);
}

TEST_F(HandleStartParamTest, TicketNeverReachesTheLogInTheClear) {
  TempDir dir;
  ASSERT_TRUE(InitLogging(dir.str() + "/", true, 2));
  const std::string ticket = "SecretTicket0123456789";
  std::u16string link =
      Link(OpensslBody("ctype=1&uid=9&web_ticket=" + ticket + "&rid=42&rport=8000&rtype=1&rip=10.0.0.5"));
  StartParamFields fields;
  ASSERT_TRUE(HandleStartParam(link, fields));
  std::string log = TempDir::read(dir.path() / "log.log");
  EXPECT_NE(log.find("app start param="), std::string::npos) << log;
  // Only the masked form may appear: three characters, *** and the length 22.
  EXPECT_NE(log.find("web ticket Sec***(22)"), std::string::npos) << log;
  EXPECT_EQ(log.find(ticket), std::string::npos) << log;
  // Twenty body characters right after the 8-character prefix must not appear either, so the link
  // is not written in full.
  EXPECT_EQ(log.find(platform::utf16_to_utf8(link).substr(8, 20)), std::string::npos) << log;
  InitLogging(dir.str() + "/", false, 0);
}

}  // namespace
