// "SoftConfig.xml": defaults on first start, reading by section name, the
// keys, and the page addresses built from it.
#include "app/CSoftConfig.h"

#include <gtest/gtest.h>

#include <regex>

#include "tests/support/TempDir.h"
#include "app/CUserInfo.h"
#include "platform/Text.h"

namespace {

// Converts to UTF-8 for regex matching and failure messages.
std::string N(std::u16string_view s) { return platform::utf16_to_utf8(s); }

// The exact bytes a first start must write, CRLF line ends included.
const char kDefaults[] =
    "<config file_version=\"1.1.0.0\">\r\n"
    "<login_server ip=\"login.lumora.example\" port=\"5000\"/>\r\n"
    "<login_url register_page=\"http://www.lumora.example/index.php?r=Register/Register_1\" "
    "GetPassword_page=\"http://www.lumora.example/?r=login/GetPwd\"/>\r\n"
    "<lobby_url hall_page=\"http://www.lumora.example/index.php?r=lobby/Client\" "
    "login_page=\"http://www.lumora.example/index.php?r=transiens\" help_page=\"index.php?r=help\" "
    "account_page=\"index.php?r=ucenter/account/myaccount\" bbs_page=\"http://bbs.lumora.example\" "
    "web_home=\"http://www.lumora.example\"/>\r\n"
    "<room_url withdraw=\"index.php?r=ucenter/withdraw\" recharge=\"index.php?r=ucenter/recharge\" "
    "my_info=\"index.php?r=ucenter/account/index\" download_courseware=\"index.php?r=lobby/downLoad\" "
    "share_classroom=\"http://www.lumora.example/index.php?r=lobby/share\"/>\r\n"
    "<update URL=\"http://www.lumora.example/update\" file_name=\"JudgeUpdate.xml\"/>\r\n"
    "<log_switch turn_on=\"true\" level=\"2\"/>\r\n"
    "<isp_url URL=\"http://download.lumora.example/line.txt\"/>\r\n"
    "<keys start_param=\"wolfpeartrudgemx\" stored_password=\"Lm0r@W4termarK16\" watermark=\"Lm-Wmark-Key-128\"/>\r\n"
    "</config>\r\n";

TEST(SoftConfig, FirstStartWritesTheDefaultsAndReadsThemBack) {
  TempDir dir;
  CSoftConfig config;
  ASSERT_TRUE(config.Load(dir.path() / "SoftConfig.xml"));
  // With no file present, Load writes the defaults byte for byte and then reads them.
  EXPECT_EQ(TempDir::read(dir.path() / "SoftConfig.xml"), kDefaults);
  EXPECT_EQ(config.login_server_ip, u"login.lumora.example");
  EXPECT_EQ(config.login_server_port, 5000);
  EXPECT_EQ(config.update_file_name, u"JudgeUpdate.xml");
  EXPECT_TRUE(config.log_turn_on);
  EXPECT_EQ(config.log_level, 2);
  // Before any SetHallUrl call, the current hall address is the plain hall page.
  EXPECT_EQ(config.current_hall_url, config.hall_page);
  EXPECT_EQ(config.online_class, u"") << "not among the defaults";
  EXPECT_EQ(config.start_param_key, "wolfpeartrudgemx");
  EXPECT_EQ(config.password_key, CSoftConfig::kDefaultPasswordKey);
  EXPECT_EQ(config.watermark_key, "Lm-Wmark-Key-128");
  EXPECT_EQ(config.GetIspUrl(), u"http://download.lumora.example/line.txt");
  // 120 is the value used when the file has no documents section.
  EXPECT_EQ(config.office_seconds, 120);
  std::string lint = "xmllint --noout '" + (dir.path() / "SoftConfig.xml").string() + "'";
  EXPECT_EQ(std::system(lint.c_str()), 0);
}

TEST(SoftConfig, SectionsAreReadByName) {
  TempDir dir;
  // The sections appear in a different order than the defaults, showing they are found by name
  // rather than position.
  auto path = dir.write("SoftConfig.xml",
                        "<config>\r\n<isp_url URL=\"u\"/>\r\n<log_switch turn_on=\"True\" level=\"4\"/>\r\n"
                        "<room_url recharge=\"r\"/>\r\n<login_server ip=\"h\" port=\"x\"/>\r\n"
                        "<keys start_param=\"0123456789abcdef\" watermark=\"fedcba9876543210\"/>\r\n<documents "
                        "office_seconds=\"45\"/>\r\n"
                        "</config>\r\n");
  CSoftConfig config;
  ASSERT_TRUE(config.Load(path));
  EXPECT_EQ(config.isp_url, u"u");
  EXPECT_FALSE(config.log_turn_on) << "only exactly \"true\" turns logging on";
  EXPECT_EQ(config.log_level, 4);
  EXPECT_EQ(config.recharge, u"r");
  EXPECT_EQ(config.login_server_ip, u"h");
  // A port of "x" reads as 0.
  EXPECT_EQ(config.login_server_port, 0);
  EXPECT_EQ(config.hall_page, u"") << "no lobby_url: its pages stay empty";
  EXPECT_EQ(config.update_url, u"");
  EXPECT_EQ(config.start_param_key, "0123456789abcdef");
  EXPECT_EQ(config.password_key, CSoftConfig::kDefaultPasswordKey) << "a key the file lacks stays built in";
  EXPECT_EQ(config.watermark_key, "fedcba9876543210");
  EXPECT_EQ(config.office_seconds, 45);
}

TEST(SoftConfig, UnwritableFileLeavesTheFieldsEmpty) {
  TempDir dir;
  CSoftConfig config;
  // The folder does not exist, so the defaults cannot be written and Load fails.
  EXPECT_FALSE(config.Load(dir.path() / "missing-folder" / "SoftConfig.xml"));
  EXPECT_EQ(config.login_server_ip, u"");
  // Level 2 with logging off is what an unloaded config holds.
  EXPECT_EQ(config.log_level, 2);
  EXPECT_FALSE(config.log_turn_on);
}

TEST(SoftConfig, PageAddresses) {
  CSoftConfig config;
  config.hall_page = u"http://h/index.php?r=lobby/Client";
  config.login_page = u"http://h/index.php?r=transiens";
  config.share_classroom = u"http://h/share";
  config.download_courseware = u"http://h/course";

  config.SetHallUrl(0, false);
  // The random value changes on every call, so only its digits are matched. Without a user the
  // address gets refh=2; with user 17 it gets userid=17 and refh=1.
  EXPECT_TRUE(std::regex_match(N(config.current_hall_url),
                               std::regex(R"(http://h/index\.php\?r=lobby/Client&refh=2&random=\d+)")))
      << N(config.current_hall_url);
  config.SetHallUrl(17, true);
  EXPECT_TRUE(std::regex_match(N(config.current_hall_url),
                               std::regex(R"(http://h/index\.php\?r=lobby/Client&userid=17&refh=1&random=\d+)")))
      << N(config.current_hall_url);

  // the user the page is opened as, whoever logged in last
  CUserInfo user;
  user.user_id = 42;
  user.web_ticket = "T-1";
  CUserInfo other;
  other.user_id = 43;
  other.web_ticket = "T-2";
  // Logging in user 43 shows the address uses the user passed in (42) and that user's ticket, not
  // the logged-in one.
  CLoggedInUser::LogIn(other);
  EXPECT_EQ(config.BuildTicketUrl(user, u"index.php?r=help"),
            u"http://h/index.php?r=transiens&ticket_code=T-1&userid=42&url_go=index%2Ephp%3Fr%3Dhelp");
  // Logging out keeps the shared login state from reaching other tests.
  CLoggedInUser::LogOut();

  config.SetShareUrl(u"a b", u"mirel://x/");
  // Title and address are appended as they are; the space in the title stays unescaped.
  EXPECT_EQ(config.current_share_url, u"http://h/share&title=a b&url=mirel://x/");
  config.SetCourseUrl(3, -4);
  // A negative period id is written as it is, sign and all.
  EXPECT_EQ(config.current_course_url, u"http://h/course&courseId=3&periodId=-4");
}

}  // namespace
