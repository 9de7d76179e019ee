// Logging in against the development login server: by password, by web
// ticket and as a guest, each with its check code checked by the server, and
// a wrong password reported as its code.
#include "NetTestSupport.h"

using namespace nettest;
using HelloMsg = lum::MsgHelloNotify;
using LoginRes = lum::MsgClientLoginRes;
using GuestRes = lum::MsgClientTempUserLoginRes;

namespace {

class LoginTest : public ::testing::Test {
 protected:
  // Fails fast when the development server did not report both of its ports. FreeRecords also
  // drops messages left by earlier tests, so each WaitFor that starts at record 0 only finds this
  // test's messages.
  void SetUp() override {
    ASSERT_TRUE(Proc().server.Ok());
    FreeRecords();
  }
  void TearDown() override {
    // Closes the connection before Settle. Settle unsets the windows so late answers are not
    // posted, then dispatches and frees whatever is already queued.
    CNetworkManager::GetInstance()->GetLoginClient()->close_connection();
    Settle();
  }
  // Opens the login connection and returns the hello's server random.
  int64_t Hello() {
    auto* client = CNetworkManager::GetInstance()->GetLoginClient();
    // Closing first means the hello awaited below belongs to a new connection. When no hello
    // arrives within 20 s, 0 is returned and the test's own assertions fail later.
    client->close_connection();
    EXPECT_EQ(client->open("127.0.0.1", Proc().server.LoginPort()), 0);
    const int i = WaitFor(Proc().login, WM_LOGIN_HELLO);
    if (i < 0) return 0;
    return ObjectAt<HelloMsg>(i)->body.server_random;
  }
};

TEST_F(LoginTest, PasswordLoginGivesTheEncipheredUserRecord) {
  const int64_t server_random = Hello();
  // Confirms that the full 64-bit random given to the server at startup arrived unchanged in the
  // hello.
  ASSERT_EQ(server_random, kServerRandom);
  // The lowercase hex MD5 of the password is sent as the credential. It is also the 32-byte AES
  // key that DecodeUserInfo uses for the returned record.
  const std::string digest = Md5Hex("secret1");
  SendClientPasswordLoginReq(server_random, "teacher1", digest, "1, 0, 0, 0", "00-11-22-33-44-55");
  const int i = WaitFor(Proc().login, WM_LOGIN_RES);
  ASSERT_GE(i, 0);
  const auto& res = ObjectAt<LoginRes>(i)->body;
  EXPECT_EQ(res.error_code, 200);
  const auto info = DecodeUserInfo(res.user_info, digest);
  EXPECT_EQ(info.user_id, 1001);
  EXPECT_EQ(info.user_name, "王老师");
  EXPECT_EQ(info.session_key.size(), 32u);
  EXPECT_EQ(info.money_balance, 100000);
  EXPECT_EQ(res.web_ticket, "wt-teacher1-7d2f");
}

TEST_F(LoginTest, WebTicketLoginKeysTheRecordWithTheTicketDigest) {
  const int64_t server_random = Hello();
  SendClientWebTicketLoginReq(server_random, 2001, "wt-student1-91ac");
  const int i = WaitFor(Proc().login, WM_LOGIN_RES);
  ASSERT_GE(i, 0);
  const auto& res = ObjectAt<LoginRes>(i)->body;
  ASSERT_EQ(res.error_code, 200);
  // Here the key is the raw 16-byte MD5 of the ticket rather than its hex text. DecodeUserInfo
  // zero-fills the remaining 16 of its 32 key bytes.
  unsigned char key[16];
  SL_Crypto_MD5 md5;
  const std::string ticket = "wt-student1-91ac";
  md5.digest(reinterpret_cast<const unsigned char*>(ticket.data()), static_cast<int>(ticket.size()), key);
  const auto info = DecodeUserInfo(res.user_info, std::string(reinterpret_cast<char*>(key), 16));
  EXPECT_EQ(info.user_id, 2001);
  EXPECT_EQ(info.user_name, "李同学");
}

TEST_F(LoginTest, GuestLoginArrivesAsTheTemporaryUserAnswer) {
  const int64_t server_random = Hello();
  SendClientTempUserLoginReq(server_random, "1, 0, 0, 0", "mac");
  const int i = WaitFor(Proc().login, WM_TEMP_USER_LOGIN_RES);
  ASSERT_GE(i, 0);
  const auto& res = ObjectAt<GuestRes>(i)->body;
  ASSERT_EQ(res.error_code, 200);
  const auto info = DecodeUserInfo(res.user_info, "7c4f2b9d1a8e36f05b2d9c7e4a1f8b63");
  EXPECT_GT(info.user_id, 900000);
  EXPECT_EQ(info.session_key.size(), 32u);
}

TEST_F(LoginTest, WrongPasswordPostsItsCodeAndNoObject) {
  const int64_t server_random = Hello();
  SendClientPasswordLoginReq(server_random, "teacher1", Md5Hex("wrong"));
  const int i = WaitFor(Proc().login, WM_LOGIN_FAILED);
  ASSERT_GE(i, 0);
  // A failure posts its code in wParam instead of a message object. FreeRecords skips
  // WM_LOGIN_FAILED on the login window, so this number is never deleted as a pointer.
  const int code = static_cast<int>(static_cast<LPARAM>(Record()[static_cast<size_t>(i)].wParam));
  EXPECT_EQ(code, 403);
  EXPECT_EQ(CNetworkManager::GetInstance()->GetErrorText(code), u"密码错误");
}

}  // namespace
