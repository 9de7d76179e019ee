#pragma once
// The logged-in user's record as one line of text, every field named, so a
// test compares two records whole and a difference says which field it is.
#include <sstream>
#include <string>

#include "app/CUserInfo.h"
#include "platform/Text.h"

namespace test_support {

inline std::string UserFields(const CUserInfo& u) {
  std::ostringstream out;
  out << "user_id=" << u.user_id << " user_name=" << u.user_name
      << " login_account=" << platform::utf16_to_utf8(u.login_account) << " web_ticket=" << u.web_ticket
      << " password_digest=" << u.password_digest << " product_version=" << u.product_version
      << " machine_id=" << u.machine_id << " check_code=" << u.check_code << " login_ticket=" << u.login_ticket
      << " user_rolelist=" << u.user_rolelist << " session_key=" << u.session_key << " client_ip=" << u.client_ip
      << " avatar_url=" << u.avatar_url << " face_image_path=" << platform::utf16_to_utf8(u.face_image_path)
      << " money_balance=" << u.money_balance << " score_balance=" << u.score_balance;
  return out.str();
}

// A user as an accepted login leaves it: every field of its own, none the
// default, so a field that survives a change shows.
inline CUserInfo WholeUser(int user) {
  const std::string n = std::to_string(user);
  CUserInfo u;
  u.user_id = user;
  u.user_name = "user" + n;
  u.login_account = platform::utf8_to_utf16("user" + n);
  u.web_ticket = "web-ticket-" + n;
  u.password_digest = "digest-" + n;
  u.check_code = "check-" + n;
  u.login_ticket = "login-ticket-" + n;
  u.user_rolelist = "roles-" + n;
  u.session_key = "session-" + n;
  u.client_ip = "10.0.0." + n;
  u.avatar_url = "http://img.example.com/" + n + ".png";
  u.face_image_path = platform::utf8_to_utf16("/faces/" + n + ".png");
  u.money_balance = user * 10;
  u.score_balance = user * 100;
  return u;
}

}  // namespace test_support
