#include "app/StartParam.h"

#include "app/CSoftConfig.h"
#include "app/Logging.h"
#include "app/MessageBox.h"
#include "app/TextHelpers.h"
#include "platform/Text.h"
#include "socketlayer/SL_Crypto_AES.h"
#include "socketlayer/SL_Crypto_Base64.h"

#include <algorithm>
#include <charconv>
#include <regex>

namespace {

constexpr size_t kBlock = SL_Crypto_AES::kBlockSize;
// Handed to the cipher's set-up as its initialisation vector; ECB never uses it.
constexpr char kCipherIvArgument[] = "5274918306";

const auto kRegexFlags = std::regex::ECMAScript | std::regex::icase | std::regex::optimize;

// The prefixes of the parameter's fields. Each field that ran "to the end of
// the text" is the text after the match, which is what the greedy any-character
// group of the original expressions captured.
const std::regex& KindExpression()
{
    static const std::regex re("ctype=([0-9]+)&[a-z0-9]", kRegexFlags);
    return re;
}
const std::regex& UserExpression()
{
    static const std::regex re("uid=([0-9]+)&web_ticket=([a-z0-9]+)&rid=([0-9]+)&rport=([0-9]+)&", kRegexFlags);
    return re;
}
const std::regex& GuestExpression()
{
    static const std::regex re("rid=([0-9]+)&rport=([0-9]+)&", kRegexFlags);
    return re;
}
// One address pair with its closing "&"; the separators of the address are any
// character, as they always were.
const std::regex& PairExpression()
{
    static const std::regex re("rtype=([0-9]+)&rip=([0-9]+[\\s\\S][0-9]+[\\s\\S][0-9]+[\\s\\S][0-9]+)&", kRegexFlags);
    return re;
}

void Refuse(const char* why)
{
    LOG4CPLUS_ERROR(g_Logger, "start parameter refused: " << why);
}

// A captured field as an i32; false for one too long or too large.
bool ReadField(const std::ssub_match& group, int32_t& value)
{
    if (group.length() > static_cast<std::ptrdiff_t>(kMaxStartParamCapture)) return false;
    const char* first = &*group.first;
    auto [end, ec] = std::from_chars(first, first + group.length(), value);
    return ec == std::errc() && end == first + group.length();
}

bool ReadText(const std::ssub_match& group, std::string& text)
{
    if (group.length() > static_cast<std::ptrdiff_t>(kMaxStartParamCapture)) return false;
    text = group.str();
    return true;
}

bool IsZeroBlock(const unsigned char* block)
{
    return std::all_of(block, block + kBlock, [](unsigned char b) { return b == 0; });
}

}  // namespace

bool CheckUrlScheme(std::u16string_view text, std::string& body)
{
    if (text.empty()) return false;
    std::u16string_view link;
    if (text.front() == u'"') {
        // the opening quote, then the closing quote and the link's "/"
        if (text.size() < 3) {
            Refuse("a quoted text too short to hold a link");
            ShowMessageBox(kStartParamRefused);
            return false;
        }
        link = text.substr(1, text.size() - 3);
    } else {
        link = text.substr(0, text.size() - 1);
    }
    if (link.substr(0, 8) != u"mirel://") {
        Refuse("not a mirel:// link");
        ShowMessageBox(kStartParamRefused);
        return false;
    }
    body = platform::utf16_to_utf8(link.substr(8));
    return true;
}

int DecryptStartParam(std::string& text, std::string_view key)
{
    if (key.size() != kBlock) return -2;
    if (text.size() > kMaxStartParamBody) return -1;
    SL_Crypto_Base64 base64;
    int room = base64.get_size(static_cast<int>(text.size()), 0);
    std::vector<unsigned char> cipher(static_cast<size_t>(room));
    int n = room;
    if (base64.decode(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()),
                      cipher.data(), &n) < 0)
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

int ParseStartParamType(std::string& text)
{
    std::smatch m;
    if (!std::regex_search(text, m, KindExpression())) return -1;
    int32_t kind = 0;
    if (!ReadField(m[1], kind)) return -1;
    // the fields start after the "&" that ends the kind
    text.erase(0, static_cast<size_t>(m.position(0) + m.length(0) - 1));
    return kind;
}

bool ParseRoomAddressList(int32_t port, const std::string& text, std::vector<RoomServerAddress>& addresses)
{
    std::string rest = text + "&";
    std::vector<RoomServerAddress> read;
    while (!rest.empty()) {
        std::smatch m;
        // pairs follow one another: anything between them is not a list
        if (!std::regex_search(rest, m, PairExpression(), std::regex_constants::match_continuous)) {
            Refuse("room address list unreadable");
            return false;
        }
        RoomServerAddress address;
        address.port = port;
        if (!ReadField(m[1], address.type) || !ReadText(m[2], address.ip)) {
            Refuse("room address field too long or too large");
            return false;
        }
        read.push_back(std::move(address));
        rest.erase(0, static_cast<size_t>(m.length(0)));
    }
    addresses = std::move(read);
    return true;
}

bool ParseUserStartParam(const std::string& text, StartParamFields& fields)
{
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

bool ParseGuestStartParam(const std::string& text, StartParamFields& fields)
{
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

bool DecodeStartParam(std::u16string_view text, std::string_view key, StartParamFields& fields)
{
    std::string body;
    if (!CheckUrlScheme(text, body)) return false;
    bool ok = false;
    int plain = DecryptStartParam(body, key);
    if (plain < 0) {
        Refuse(plain == -2 ? "the start-parameter key is not 16 bytes" : "the body is not enciphered Base64");
    } else {
        int kind = ParseStartParamType(body);
        if (kind < 0) Refuse("no kind");
        else if (kind == 1) ok = ParseUserStartParam(body, fields);
        else ok = ParseGuestStartParam(body, fields);
    }
    if (!ok) ShowMessageBox(kStartParamRefused);
    return ok;
}

void ApplyStartParam(const StartParamFields& fields, CUserInfo& user, uint8_t& autoEnter)
{
    if (fields.hasUser) {
        user.user_id = fields.userId;
        user.web_ticket = fields.webTicket;
        user.started_with_web_ticket = true;
    }
    user.room_to_enter = fields.classroomId;
    user.room_servers = fields.addresses;
    user.room_server_index = 0;
    autoEnter = 1;
}

bool HandleStartParam(std::u16string_view text)
{
    // the link carries the web ticket (the cipher's key is no secret to a
    // reader of the log): only its masked form is logged
    if (g_Logger.isEnabledFor(log4cplus::TRACE_LOG_LEVEL))
        LOG4CPLUS_TRACE(g_Logger, "app start param=" << MaskSecret(platform::utf16_to_utf8(text)));
    StartParamFields fields;
    if (!DecodeStartParam(text, g_SoftConfig.start_param_key, fields)) return false;
    ApplyStartParam(fields, g_UserInfo, g_AutoEnterRoom);
    LOG4CPLUS_TRACE(g_Logger, "start parameter: classroom " << fields.classroomId << ", "
                                  << fields.addresses.size() << " room server(s)"
                                  << (fields.hasUser ? ", user " + std::to_string(fields.userId) +
                                                           ", web ticket " + MaskSecret(fields.webTicket)
                                                     : std::string(", guest")));
    return true;
}

std::u16string BuildShareUrl(int32_t classroomId, const std::vector<RoomServerAddress>& addresses,
                             std::string_view key)
{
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
