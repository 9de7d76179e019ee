// The logged-in user changes only by whole transitions: each leaves one
// user's record, with nothing of the user before it but the program's own
// identity.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/CUserInfo.h"
#include "tests/support/UserRecord.h"

namespace {

using test_support::UserFields;
using test_support::WholeUser;

// Nobody logged in, on the program started as machine "m-1", version "v-1".
CUserInfo Nobody() {
  CUserInfo u;
  u.machine_id = "m-1";
  u.product_version = "v-1";
  return u;
}

class LoggedInUser : public ::testing::Test {
 protected:
  // Order matters: logging out first clears any previous user, StartAs sets the program identity
  // that every record keeps, and then user 2001 logs in as each case's starting point.
  void SetUp() override {
    CLoggedInUser::LogOut();
    CLoggedInUser::StartAs("m-1", "v-1");
    CLoggedInUser::LogIn(WholeUser(2001));
  }
  // g_UserInfo is process-wide, so the blank identity is restored for the tests that run later.
  void TearDown() override {
    CLoggedInUser::LogOut();
    CLoggedInUser::StartAs("", "");
  }
};

TEST_F(LoggedInUser, EachTransitionLeavesAWholeRecord) {
  struct Case {
    const char* what;
    std::function<void()> transition;
    std::function<CUserInfo()> after;
  };
  // Each after() builds the full expected record from Nobody or WholeUser, so any field left over
  // from user 2001 shows up as a mismatch.
  const Case cases[] = {
      {"logged out", [] { CLoggedInUser::LogOut(); }, Nobody},
      {"another user logs in (a guest: no ticket, no picture, no balances)",
       [] {
         CUserInfo guest;
         guest.user_id = 9001;
         guest.user_name = "guest";
         guest.password_digest = "guest-digest";
         guest.session_key = "guest-session";
         guest.face_image_path.clear();
         CLoggedInUser::LogIn(guest);
       },
       [] {
         CUserInfo u = Nobody();
         u.user_id = 9001;
         u.user_name = "guest";
         u.password_digest = "guest-digest";
         u.session_key = "guest-session";
         return u;
       }},
      {"an accepted login does not change the program's identity",
       [] {
         CUserInfo other = WholeUser(2002);
         other.machine_id = "elsewhere";
         other.product_version = "0";
         CLoggedInUser::LogIn(other);
       },
       [] {
         // LogIn ignores the incoming machine_id and product_version: the expected record holds
         // 2002's fields with the identity set by StartAs.
         CUserInfo u = WholeUser(2002);
         u.machine_id = "m-1";
         u.product_version = "v-1";
         return u;
       }},
      {"another user's link logs the present one out", [] { EXPECT_TRUE(CLoggedInUser::TakeLinkTicket(2003, "t-3")); },
       [] {
         // TakeLinkTicket returned true here, where user 2001's live session was ended; the record
         // keeps only the new user id and the ticket.
         CUserInfo u = Nobody();
         u.user_id = 2003;
         u.web_ticket = "t-3";
         return u;
       }},
      {"the user's own link brings a new ticket", [] { EXPECT_FALSE(CLoggedInUser::TakeLinkTicket(2001, "t-1")); },
       [] {
         // The user's own link returns false and only adds the ticket to the full record.
         CUserInfo u = WholeUser(2001);
         u.machine_id = "m-1";
         u.product_version = "v-1";
         u.web_ticket = "t-1";
         return u;
       }},
      {"another user's link after the session was lost leaves no account for a login again",
       [] {
         // After SessionLost the same link returns false, yet it leaves the same record as in the
         // case above.
         CLoggedInUser::SessionLost();
         EXPECT_FALSE(CLoggedInUser::TakeLinkTicket(2003, "t-3"));
       },
       [] {
         CUserInfo u = Nobody();
         u.user_id = 2003;
         u.web_ticket = "t-3";
         return u;
       }},
      {"a lost session keeps who the user is, for a login again", [] { CLoggedInUser::SessionLost(); },
       [] {
         // SessionLost clears only the session key, the login ticket and the check code.
         CUserInfo u = WholeUser(2001);
         u.machine_id = "m-1";
         u.product_version = "v-1";
         u.session_key.clear();
         u.login_ticket.clear();
         u.check_code.clear();
         return u;
       }},
  };
  for (const Case& c : cases) {
    // The fixture runs SetUp once per test, so it is called again here to start every case with
    // user 2001 logged in.
    SetUp();
    c.transition();
    EXPECT_EQ(UserFields(g_UserInfo), UserFields(c.after())) << c.what;
  }
}

// A link handed over while nobody is logged in names its user for the
// ticket's login.
TEST_F(LoggedInUser, ALinkWhileNobodyIsLoggedInNamesItsUser) {
  CLoggedInUser::LogOut();
  // With nobody logged in, the link also returns false.
  EXPECT_FALSE(CLoggedInUser::TakeLinkTicket(2003, "t-3"));
  CUserInfo expected = Nobody();
  expected.user_id = 2003;
  expected.web_ticket = "t-3";
  EXPECT_EQ(UserFields(g_UserInfo), UserFields(expected));
}

}  // namespace
