/*
 * Holds the program's single user record in a file-local object: g_UserInfo hands out a read-only
 * reference to it, and CLoggedInUser's static functions are its only writers, each replacing or
 * clearing whole parts of it while carrying machine_id and product_version across.
 */
#include "app/CUserInfo.h"

#include "platform/Text.h"
#include "platform/appdata.h"

namespace {

std::u16string DefaultFace() {
  return platform::utf8_to_utf16(platform::resource_dir() + "skin/default/ClassRoom/default_usericon.png");
}

}  // namespace

CUserInfo::CUserInfo() : face_image_path(DefaultFace()) {}

namespace {

CUserInfo theUser;

CUserInfo& User() { return theUser; }

}  // namespace

const CUserInfo& g_UserInfo = theUser;

void CLoggedInUser::StartAs(std::string machineId, std::string productVersion) {
  User().machine_id = std::move(machineId);
  User().product_version = std::move(productVersion);
}

// `accepted` arrives by value, so it is completed in place and then moved over the current record
// in one assignment.
void CLoggedInUser::LogIn(CUserInfo accepted) {
  CUserInfo& user = User();
  accepted.machine_id = user.machine_id;
  accepted.product_version = user.product_version;
  if (accepted.face_image_path.empty()) accepted.face_image_path = DefaultFace();
  user = std::move(accepted);
}

bool CLoggedInUser::TakeLinkTicket(int32_t userId, std::string ticket) {
  CUserInfo& user = User();
  // Example: user 5 is logged in with a session key and a ticket for user 7 arrives, so user 5 is
  // logged out and true returned; a ticket for user 5 itself only replaces web_ticket and returns
  // false.
  const bool loggedOut = user.user_id != userId && !user.session_key.empty();
  if (user.user_id != userId) LogOut();
  user.user_id = userId;
  user.web_ticket = std::move(ticket);
  return loggedOut;
}

void CLoggedInUser::SessionLost() {
  CUserInfo& user = User();
  user.session_key.clear();
  user.login_ticket.clear();
  user.check_code.clear();
}

void CLoggedInUser::LogOut() {
  CUserInfo& user = User();
  // A default-constructed record already holds the default picture, so only the program's identity
  // needs moving across.
  CUserInfo nobody;
  nobody.machine_id = std::move(user.machine_id);
  nobody.product_version = std::move(user.product_version);
  user = std::move(nobody);
}
