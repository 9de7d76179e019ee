#pragma once
// The user record of a login reply: Base64 text of an AES-enciphered Thrift
// record, from the login server.
#include <string>

namespace lum::login_server {
class ClientLoginResUserInfo;
}

// Deciphers and decodes a reply's user record; false when it does not decode
// (the login is then refused).
bool DecodeLoginUserInfo(lum::login_server::ClientLoginResUserInfo& record, const std::string& base64,
                         const std::string& keyMaterial);
// The lower-case hex MD5 of `text`.
std::string Md5HexLower(const std::string& text);
