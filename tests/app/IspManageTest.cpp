// The network line: names, the stored choice and the line-list detection
// against a loopback HTTP server.
#include "app/CIspManage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "LoopbackHttpServer.h"
#include "tests/support/TempDir.h"
#include "app/CSoftConfig.h"
#include "app/CUserSettingManage.h"

namespace {

class IspManageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops any instance left by an earlier test, so each test starts from a fresh singleton.
    CIspManage::DestroyInstance();
    isp_ = CIspManage::GetInstance();
    file_ = dir_.path() / "UserConfig.xml";
    isp_->SetFilePath(file_);
    // The file does not exist yet, so the line stays 0, which Names checks.
    isp_->Load();
  }
  void TearDown() override { CIspManage::DestroyInstance(); }

  // Loading the user settings writes UserConfig.xml, which SetCurIsp needs before it stores
  // anything.
  void CreateUserConfig() {
    CUserSettingManage users;
    ASSERT_TRUE(users.Load(file_));
  }
  // Rereads the file, so the result shows what was saved and not what is held in memory.
  int32_t Reloaded() {
    isp_->Load();
    return isp_->GetCurIsp();
  }

  TempDir dir_;
  std::filesystem::path file_;
  CIspManage* isp_ = nullptr;
};

TEST_F(IspManageTest, Names) {
  EXPECT_EQ(isp_->GetCurIsp(), 0);
  // -1 asks for the name of the current line; 6 is the last line with a name, and 7 gives an empty
  // string.
  EXPECT_EQ(isp_->GetIspName(-1), u"自动");
  EXPECT_EQ(isp_->GetIspName(2), u"联通");
  EXPECT_EQ(isp_->GetIspName(6), u"多线机房");
  EXPECT_EQ(isp_->GetIspName(7), u"");
}

TEST_F(IspManageTest, ChoiceIsStoredInSyssetting) {
  isp_->SetCurIsp(2);
  EXPECT_FALSE(std::filesystem::exists(file_)) << "without a loadable file nothing is written";
  CreateUserConfig();
  isp_->SetCurIsp(5);
  EXPECT_NE(TempDir::read(file_).find("<syssetting>\r\n<isp>5</isp>\r\n</syssetting>"), std::string::npos)
      << TempDir::read(file_);
  isp_->SetCurIsp(1);
  EXPECT_EQ(Reloaded(), 1);
  EXPECT_EQ(isp_->GetIspName(-1), u"电信");
}

// The login applies the line shown; the file is rewritten only when that
// changes what it keeps (a rewrite is a synced replace of the whole file).
TEST_F(IspManageTest, TheSameLineAgainLeavesTheFileAlone) {
  CreateUserConfig();
  // A file that is replaced whole gets a new inode, so an unchanged inode shows the file was not
  // rewritten; 0 stands for a file that cannot be stat'ed.
  auto inode = [&] {
    struct stat st {};
    return stat(file_.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  isp_->SetCurIsp(2);
  const auto kept = inode();
  ASSERT_NE(kept, 0u);
  isp_->SetCurIsp(2);
  EXPECT_EQ(inode(), kept) << "the same line replaced the file";
  isp_->SetCurIsp(1);
  EXPECT_NE(inode(), kept);
  EXPECT_EQ(Reloaded(), 1);
}

TEST(IspReply, LeadingNumberTable) {
  struct Case {
    const char* reply;
    int32_t line;
  } cases[] = {{"0", 1}, {"1", 2}, {" 1\r\n", 2}, {"7", 0}, {"10", 0}, {"abc", 1}, {"-0", 1}, {"1x", 2}};
  // Only the leading number counts, after any spaces: reply r gives line r + 1, so "1x" and "
  // 1\r\n" give 2, and "abc" gives 1, as "0" does. "7" and "10" give 0, which DetectLine takes as
  // keeping the stored line.
  for (const auto& c : cases) EXPECT_EQ(CIspManage::LineFromReply(c.reply), c.line) << c.reply;
}

TEST_F(IspManageTest, DetectionAppliesTheWholeReply) {
  CreateUserConfig();
  // The body "10" arrives as two one-byte chunks, then the zero-size chunk that ends it.
  std::string chunked =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n1\r\n1\r\n1\r\n0\r\n0\r\n\r\n";
  LoopbackHttpServer server({{"/one", LoopbackHttpServer::Answer(200, "OK", "1")},
                             {"/seven", LoopbackHttpServer::Answer(200, "OK", "7")},
                             {"/split", chunked}});
  auto txt = dir_.path() / "isp.txt";
  ASSERT_EQ(isp_->DetectLine(server.Url("/one"), txt), 0);
  EXPECT_EQ(Reloaded(), 2) << "reply 1 chooses line 2 and saves it";
  ASSERT_EQ(isp_->DetectLine(server.Url("/seven"), txt), 0);
  EXPECT_EQ(Reloaded(), 2) << "reply 7 leaves the line";
  isp_->SetCurIsp(1);
  ASSERT_EQ(isp_->DetectLine(server.Url("/split"), txt), 0);
  // The reply body is saved to the given file, and the line is chosen from that saved text.
  EXPECT_EQ(TempDir::read(txt), "10");
  EXPECT_EQ(Reloaded(), 1) << "\"10\" arriving as \"1\" and \"0\" is ten, not a 1 then a 0";
}

TEST_F(IspManageTest, FailedTransferIsAFailure) {
  CreateUserConfig();
  LoopbackHttpServer server({});
  auto txt = dir_.path() / "isp.txt";
  isp_->SetCurIsp(2);
  // DetectLine returns a negative value for a 404, an empty URL and a file that cannot be created;
  // after the 404 the stored line stays 2.
  EXPECT_LT(isp_->DetectLine(server.Url("/missing"), txt), 0) << "a 404 is no line list";
  EXPECT_EQ(Reloaded(), 2);
  EXPECT_LT(isp_->DetectLine("", txt), 0);
  EXPECT_LT(isp_->DetectLine(server.Url("/x"), dir_.path() / "no-folder" / "isp.txt"), 0);

  // The automatic detection falls back to line 1.
  std::u16string saved = g_SoftConfig.isp_url;
  // An empty URL makes the detection fail; the global is restored right after, so other tests see
  // their usual URL.
  g_SoftConfig.isp_url = u"";
  isp_->AutoDetectIsp();
  g_SoftConfig.isp_url = saved;
  EXPECT_EQ(Reloaded(), 1);
}

}  // namespace
