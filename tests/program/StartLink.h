#pragma once
// The start link a web site hands the program: the parameter text
// enciphered with the program's key by openssl, as the web site makes it.
#include <cstdio>
#include <string>

#include "ProgramProcess.h"
#include "app/CSoftConfig.h"

// The start link that logs a user in with his web ticket and enters the
// classroom, so no typing is needed before the classroom. Its files are
// written into `dir`.
inline std::string UserLink(const fs::path& dir, int user, const std::string& ticket, int classroom, int roomPort) {
  std::string plain = "ctype=1&uid=" + std::to_string(user) + "&web_ticket=" + ticket +
                      "&rid=" + std::to_string(classroom) + "&rport=" + std::to_string(roomPort) +
                      "&rtype=1&rip=127.0.0.1";
  plain.resize((plain.size() + 15) / 16 * 16, '\0');
  WriteFile(dir / "param", plain);
  std::string key;
  for (unsigned char c : std::string(CSoftConfig::kDefaultStartParamKey)) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", c);
    key += hex;
  }
  Shell("openssl enc -aes-128-ecb -nopad -K " + key + " -in '" + (dir / "param").string() + "' -out '" +
        (dir / "param.bin").string() + "'");
  return "mirel://" + Shell("openssl base64 -A -in '" + (dir / "param.bin").string() + "'") + "/";
}
