#pragma once
// The logged-in user: read by the windows through g_UserInfo, changed only
// through CLoggedInUser's few transitions. A visit to a classroom copies it
// into its CRoomSession. Used on the user-interface thread only.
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

// The one owner of g_UserInfo. Each transition leaves a whole user: nothing
// of a user who went survives into the next one (a session key, a web
// ticket, balances, a picture), and only the program's own identity
// (machine_id, product_version) is kept through every change.
class CLoggedInUser {
 public:
  // At start: the program's identity, which every user's record carries.
  static void StartAs(std::string machineId, std::string productVersion);
  // A login the server accepted: `accepted` is the whole new user (its
  // program identity is the program's whatever it says; no picture of its
  // own is the default picture).
  static void LogIn(CUserInfo accepted);
  // A start link hands over user `userId`'s web ticket. Another user, logged
  // in or kept for a login again, goes wholly first; true when a logged-in
  // user went so.
  static bool TakeLinkTicket(int32_t userId, std::string ticket);
  // The service forgot the session: what it gave is worth nothing now; who
  // the user is stays, for a login again with the same account.
  static void SessionLost();
  // Logging out, switching the user: nobody is logged in, and nothing of
  // the user who went stays.
  static void LogOut();
};

// What the windows read. Written only through CLoggedInUser.
extern const CUserInfo& g_UserInfo;
