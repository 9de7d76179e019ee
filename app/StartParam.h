#pragma once
// The start parameter: a "mirel://" link whose body is the Base64 text of an
// AES-enciphered parameter text naming the user's web ticket and the
// classroom to enter (or only the classroom, for a guest). The share link
// writes the same form.
#include "app/CUserInfo.h"  // RoomServerAddress

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What one start parameter names.
struct StartParamFields {
  bool hasUser = false;  // user kind: user id and web ticket are set
  int32_t userId = 0;
  std::string webTicket;
  int32_t classroomId = 0;
  std::vector<RoomServerAddress> addresses;
};

// The message shown for every refused start parameter.
inline constexpr char16_t kStartParamRefused[] = u"地址验证失败";

// Longest Base64 body accepted; a real parameter is a few hundred bytes.
inline constexpr size_t kMaxStartParamBody = 8192;
// Highest port a classroom server of a link may have.
inline constexpr int32_t kMaxRoomPort = 65535;
// Longest text one field of the parameter may hold.
inline constexpr size_t kMaxStartParamCapture = 1023;

// True and the UTF-8 body when `text` (quoted or not, with its closing "/")
// carries the scheme "mirel://". An empty text is refused silently; any other
// refusal shows the message.
bool CheckUrlScheme(std::u16string_view text, std::string& body);

// Replaces a Base64 body by its deciphered plain text. Returns the plain text's
// length, or -1 when the body is not Base64 or holds no enciphered block, -2
// when the key is not 16 bytes; the text is unchanged then.
int DecryptStartParam(std::string& text, std::string_view key);

// The kind N of "ctype=N&..." and the text after its "&", or -1 when the
// text names no kind (the text is unchanged then).
int ParseStartParamType(std::string& text);

// Parsers of the text after the kind. Each fills `fields` only on success
// and logs why it failed otherwise.
bool ParseUserStartParam(const std::string& text, StartParamFields& fields);
bool ParseGuestStartParam(const std::string& text, StartParamFields& fields);
// "rtype=T&rip=A" pairs joined by "&", each entry with `port`.
bool ParseRoomAddressList(int32_t port, const std::string& text, std::vector<RoomServerAddress>& addresses);

// The whole decoder: scheme, Base64, cipher, kind, fields. True and the fields
// when every step passed.
bool DecodeStartParam(std::u16string_view text, std::string_view key, StartParamFields& fields);

// Decodes a start parameter with the key of the program settings: true and
// its fields when every step passed. A refused parameter has shown its
// message once (a refusal after the scheme check). Nothing is written
// anywhere: a link is entered only once the user agrees to leave the
// classroom he is in, so its fields go to the main window's pending entry.
bool HandleStartParam(std::u16string_view text, StartParamFields& fields);

// The share link of a classroom: "mirel://" + Base64 of the enciphered text
// "ctype=0&rid=R&rport=P" + "&rtype=T&rip=A" per address + "/". Empty without
// an address or with a key that is not 16 bytes.
std::u16string BuildShareUrl(int32_t classroomId, const std::vector<RoomServerAddress>& addresses,
                             std::string_view key);
