#pragma once
// The logged-in user: filled by the login (and, once the user agreed to it,
// by the user a start link names), read by the windows. A visit to a
// classroom copies it into its CRoomSession. A plain record used on the
// user-interface thread only.
#include <cstdint>
#include <string>
#include <vector>

// One classroom server of a start parameter.
struct RoomServerAddress {
  std::string ip;  // dotted text
  int32_t port = 0;
  int32_t type = 0;
};

class CUserInfo {
 public:
  CUserInfo();

  int32_t user_id = 0;
  std::string user_name;  // UTF-8: the service's name for the user, often a display name
  // The account typed at the login, lower-cased: the key of every per-user
  // record of the settings file, and the account a login again uses. Empty
  // after a guest or web-ticket login, which type no account and so have no
  // record.
  std::u16string login_account;
  std::string web_ticket;       // UTF-8
  std::string password_digest;  // 32 lower-case hexadecimal digits
  std::string product_version;
  std::string machine_id;
  std::string check_code;
  std::string login_ticket;
  std::string user_rolelist;
  std::string session_key;  // empty while nobody is logged in
  std::string client_ip;
  std::string avatar_url;
  std::u16string face_image_path;
  int64_t money_balance = 0;
  int64_t score_balance = 0;
};

extern CUserInfo g_UserInfo;
