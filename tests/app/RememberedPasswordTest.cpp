// The remembered password in the desktop's secret store: a real GNOME
// Keyring on a private session bus, read and written by secret-tool beside
// the program's own calls, and the settings files of older versions, whose
// enciphered password must not stay usable.
#include "app/RememberedPassword.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"
#include "app/CSoftConfig.h"
#include "app/CUserSettingManage.h"
#include "app/StoredPassword.h"
#include "platform/Text.h"
#include "platform/secret/SecretStore.h"
#include "tests/support/PrivateKeyring.h"

namespace {

const std::string kDigest = "5f4dcc3b5aa765d61d8327deb882cf99";

// GLib keeps its first session bus for the process: a case that needs
// another bus runs only in a process of its own (as CTest runs each suite).
bool g_busTaken = false;

class RememberedPassword : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keyring_ = new PrivateKeyring;
    keyring_->UseInThisProcess();
    g_busTaken = true;
  }
  static void TearDownTestSuite() {
    delete keyring_;
    keyring_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(keyring_->Ready()) << "no private GNOME Keyring (dbus-daemon, gnome-keyring-daemon, secret-tool)";
    ASSERT_TRUE(keyring_->StartKeyring());
  }
  static PrivateKeyring* keyring_;
};
PrivateKeyring* RememberedPassword::keyring_ = nullptr;

TEST_F(RememberedPassword, TheSecretIsFiledUnderTheAccountWhereTheDesktopsClientFindsIt) {
  EXPECT_TRUE(CanRememberPasswords());
  ASSERT_TRUE(RememberDigest(u"alice", kDigest));
  EXPECT_EQ(keyring_->Lookup("alice"), kDigest);
  EXPECT_EQ(keyring_->Lookup("bob"), "") << "another account sees nothing of alice's";
  // a second login replaces it, and what another client filed is read
  ASSERT_TRUE(RememberDigest(u"alice", "0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(keyring_->Lookup("alice"), "0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(keyring_->Store("bob", "fedcba9876543210fedcba9876543210"));
  EXPECT_EQ(RememberedDigest(u"bob"), "fedcba9876543210fedcba9876543210");
  // only a digest is taken for one
  ASSERT_TRUE(keyring_->Store("carl", "not a digest"));
  EXPECT_EQ(RememberedDigest(u"carl"), "");
  for (const char16_t* name : {u"alice", u"bob", u"carl"}) ForgetDigest(name);
  EXPECT_EQ(keyring_->Lookup("alice"), "");
  EXPECT_EQ(keyring_->Lookup("carl"), "");
  EXPECT_EQ(RememberedDigest(u"alice"), "");
}

TEST_F(RememberedPassword, WithTheKeyringStoppedNothingIsRememberedAndItIsFoundAgainOnceStarted) {
  ASSERT_TRUE(RememberDigest(u"dana", kDigest));
  keyring_->StopKeyring();
  std::string why;
  EXPECT_FALSE(platform::SecretStoreAvailable(&why));
  EXPECT_NE(why, "");
  EXPECT_FALSE(CanRememberPasswords());
  EXPECT_FALSE(RememberDigest(u"dana", kDigest));
  EXPECT_EQ(RememberedDigest(u"dana"), "");
  ASSERT_TRUE(keyring_->StartKeyring());
  EXPECT_TRUE(CanRememberPasswords()) << "the keyring started again is not found";
  EXPECT_EQ(RememberedDigest(u"dana"), kDigest) << "the login keyring kept it";
  ForgetDigest(u"dana");
}

// Older versions kept the digest in UserConfig.xml, enciphered with a key
// every copy of the program holds. It leaves the file either way: into the
// keyring where one runs, else dropped with the account's ticks.
TEST_F(RememberedPassword, APasswordOfAnOlderSettingsFileLeavesTheFile) {
  struct Case {
    const char* what;
    bool keyring;
    const char* aliceInKeyring;
    const char* aliceTicks;  // remember, automatic login
  };
  const Case cases[] = {
      {"a keyring runs: moved into it", true, "5f4dcc3b5aa765d61d8327deb882cf99", "true true"},
      {"no keyring: dropped", false, "", "false false"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string old = platform::utf16_to_utf8(
        EncryptStoredPassword(u"5f4dcc3b5aa765d61d8327deb882cf99", CSoftConfig::kDefaultPasswordKey));
    ASSERT_EQ(old.size(), 66u);
    const auto file =
        dir.write("UserConfig.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config version=\"1.1.0.0\">\n"
                  "<login_info default_user=\"alice\">\n"
                  "<user name=\"alice\" password=\"" +
                      old +
                      "\" password_len=\"8\" remember_password=\"true\" auto_login=\"true\" index=\"0\"/>\n"
                      "<user name=\"bob\" password=\"00112233\" password_len=\"3\" remember_password=\"true\" "
                      "auto_login=\"false\" index=\"1\"/>\n"
                      "<user name=\"carl\" password=\"\" password_len=\"0\" remember_password=\"false\" "
                      "auto_login=\"false\" index=\"2\"/>\n"
                      "</login_info>\n<temp_path document=\"/tmp/d/\" image_transfer=\"/tmp/n/\"/>\n</config>\n");
    if (!c.keyring) keyring_->StopKeyring();
    CUserSettingManage settings;
    ASSERT_TRUE(settings.Load(file));
    MoveStoredPasswordsToSecretStore(settings, CSoftConfig::kDefaultPasswordKey);
    const std::string text = TempDir::read(file);
    EXPECT_EQ(text.find(old), std::string::npos) << c.what << "\n" << text;
    EXPECT_EQ(text.find("00112233"), std::string::npos) << c.what;
    EXPECT_EQ(text.find(kDigest), std::string::npos) << c.what;
    EXPECT_EQ(text.find("password_len"), std::string::npos) << c.what << ": nothing of the password stays";
    auto ticks = [&](const char16_t* name) {
      std::u16string stored;
      bool remember = false, autoLogin = false;
      CUserSettingManage reread;
      reread.Load(file);
      EXPECT_TRUE(reread.GetLoginInfo(name, stored, remember, autoLogin));
      EXPECT_EQ(stored, u"") << c.what;
      return std::string(remember ? "true" : "false") + (autoLogin ? " true" : " false");
    };
    EXPECT_EQ(ticks(u"alice"), c.aliceTicks) << c.what;
    EXPECT_EQ(ticks(u"bob"), "false false") << c.what << ": a value that does not decipher is dropped";
    EXPECT_EQ(ticks(u"carl"), "false false") << c.what;
    ASSERT_TRUE(keyring_->StartKeyring());
    EXPECT_EQ(keyring_->Lookup("alice"), c.aliceInKeyring) << c.what;
    EXPECT_EQ(keyring_->Lookup("bob"), "") << c.what;
    ForgetDigest(u"alice");
  }
}

// A start outside a desktop session names no session bus. GLib would then
// start one of its own (dbus-launch) at every call, a new bus without any
// keyring; the program takes it as "no keyring" at once instead. A bus at
// the runtime folder, where GLib looks when the variable is not set, is
// still asked.
class NoSessionBusNamed : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "PATH", "DISPLAY"})
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", (dir_.path() / "run").c_str(), 1);
    setenv("DISPLAY", ":99", 1);  // GLib starts a bus only for a display
    std::filesystem::create_directories(dir_.path() / "run");
    // a bus starter that tells it was run
    const auto launcher = dir_.write("bin/dbus-launch", "#!/bin/sh\ntouch \"" + Launched().string() + "\"\nexit 1\n");
    chmod(launcher.c_str(), 0755);
    const char* path = std::getenv("PATH");
    setenv("PATH", ((dir_.path() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  }
  void TearDown() override {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("DISPLAY");
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  std::filesystem::path Launched() const { return dir_.path() / "launched"; }

  TempDir dir_{"lumora-nobus"};
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(NoSessionBusNamed, NoKeyringAtOnceAndNoBusIsStarted) {
  std::string why;
  EXPECT_FALSE(platform::SecretStoreAvailable(&why));
  EXPECT_NE(why.find("no session bus"), std::string::npos) << why;
  EXPECT_FALSE(CanRememberPasswords());
  EXPECT_EQ(RememberedDigest(u"erin"), "");
  EXPECT_FALSE(RememberDigest(u"erin", kDigest));
  ForgetDigest(u"erin");
  EXPECT_FALSE(std::filesystem::exists(Launched())) << "a session bus was started to look for a keyring";
}

TEST_F(NoSessionBusNamed, ABusInTheRuntimeFolderIsStillAsked) {
  if (g_busTaken) GTEST_SKIP() << "this process is on another bus already";
  PrivateKeyring keyring;
  ASSERT_TRUE(keyring.Ready()) << "no private GNOME Keyring (dbus-daemon, gnome-keyring-daemon, secret-tool)";
  // the keyring's bus listens at <folder>/bus: that folder is the runtime one
  const std::string socket = keyring.Address().substr(std::string("unix:path=").size());
  setenv("XDG_RUNTIME_DIR", std::filesystem::path(socket).parent_path().c_str(), 1);
  EXPECT_TRUE(CanRememberPasswords());
  ASSERT_TRUE(RememberDigest(u"fay", kDigest));
  EXPECT_EQ(keyring.Lookup("fay"), kDigest);
  ForgetDigest(u"fay");
  EXPECT_FALSE(std::filesystem::exists(Launched()));
}

}  // namespace
