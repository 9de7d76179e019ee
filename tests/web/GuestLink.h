#pragma once
// Guest links as the service's lobby writes them, made with the openssl
// command line (not our cipher code): "mireltry://", then the Base64 text of
// the guest parameter enciphered block by block with AES-128, zero-padded.
#include <cstdio>
#include <sstream>
#include <string>

#include "tests/support/TempDir.h"

namespace web_test {

inline std::string HexOf(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// The Base64 body (no scheme, no "/"); empty when openssl failed.
inline std::string EncipherGuestText(std::string text, const std::string& key = "wolfpeartrudgemx") {
  text.append((16 - text.size() % 16) % 16, '\0');
  const TempDir folder("lumora-guest");
  const std::string in = folder.write("plain", text).string();
  const std::string command = "openssl enc -aes-128-ecb -nopad -K " + HexOf(key) + " -in " + in + " | base64 -w0";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// The first classroom id from `from` whose link's Base64 holds "+", "/" and
// "=", so a test sees those characters arrive unchanged. Two addresses make
// the text four blocks long, which Base64 pads with "=".
inline int RoomWithAwkwardLink(int from, int port, std::string* body) {
  for (int room = from; room < from + 400; ++room) {
    *body = EncipherGuestText("rid=" + std::to_string(room) + "&rport=" + std::to_string(port) +
                              "&rtype=1&rip=127.0.0.1&rtype=2&rip=127.0.0.1");
    if (body->find('+') != std::string::npos && body->find('/') != std::string::npos &&
        body->find('=') != std::string::npos)
      return room;
  }
  return -1;
}

}  // namespace web_test
