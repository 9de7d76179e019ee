// The remembered password in the desktop's secret store: a real GNOME
// Keyring on a private session bus, read and written by secret-tool beside
// the program's own calls; a keyring whose prompt never ends, whose call
// ignores its cancel; and the settings files of older versions, whose
// enciphered password must not stay usable.
#include "app/RememberedPassword.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"
#include "app/CSoftConfig.h"
#include "app/CUserSettingManage.h"
#include "app/StoredPassword.h"
#include "platform/Text.h"
#include "platform/msg/WindowMessage.h"
#include "platform/secret/SecretStore.h"
#include "tests/support/PrivateKeyring.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kDigest = "5f4dcc3b5aa765d61d8327deb882cf99";

// GLib keeps its first session bus for the process: a case that needs
// another bus runs only in a process of its own (as CTest runs each suite).
bool g_busTaken = false;

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

// The answer of the job `give` starts, as the interface thread gets it; none
// after `seconds`.
template <class Give>
std::optional<KeyringAnswer> Await(Give give, int seconds = 30) {
  auto got = std::make_shared<std::optional<KeyringAnswer>>();
  give([got](const KeyringAnswer& a) { *got = a; });
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (!*got && Clock::now() < end) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return *got;
}

bool CanRemember() {
  const auto a = Await([](KeyringDone done) { CheckSecretStoreLater(std::move(done)); });
  return a && a->ok;
}
std::optional<KeyringAnswer> LookedUp(const std::u16string& account) {
  return Await([&](KeyringDone done) { LookUpDigestLater(account, std::move(done)); });
}
// The answer of a look-up whose keyring kept a password but stayed locked
// when asked to unlock.
void ExpectStayedLocked(const std::optional<KeyringAnswer>& a) {
  ASSERT_TRUE(a) << "no answer";
  EXPECT_FALSE(a->ok);
  EXPECT_TRUE(a->locked);
  EXPECT_FALSE(a->timedOut);
  EXPECT_EQ(a->digest, "");
}
std::string Remembered(const std::u16string& account) {
  const auto a = LookedUp(account);
  return a ? a->digest : "(no answer)";
}
bool Remember(const std::u16string& account, const std::string& digest) {
  const auto a = Await([&](KeyringDone done) { RememberDigestLater(account, digest, std::move(done)); });
  return a && a->ok;
}
// Forgetting answers nothing: the look-up after it, answered in turn, says
// it is done.
void Forget(const std::u16string& account) {
  ForgetDigestLater(account);
  Remembered(account);
}

// A suite on a private keyring of the kind `kKind`, the bus this process's
// GLib keeps: a suite after one that took another bus is skipped.
template <PrivateKeyring::Kind kKind>
class OnPrivateKeyring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (g_busTaken) return;
    // (the stand-ins of a locked keyring keep the digest for "hana")
    keyring_ = new PrivateKeyring(kKind, "hana", kDigest);
    keyring_->UseInThisProcess();
    g_busTaken = true;
  }
  static void TearDownTestSuite() {
    // the keyring goes first: a call left under way then sees its service
    // vanish, and the bus can go
    delete keyring_;
    keyring_ = nullptr;
  }
  void SetUp() override {
    if (!keyring_) GTEST_SKIP() << "this process is on another bus already";
  }
  static inline PrivateKeyring* keyring_ = nullptr;
};

class RememberedPassword : public OnPrivateKeyring<PrivateKeyring::kGnomeKeyring> {
 protected:
  void SetUp() override {
    OnPrivateKeyring::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(keyring_->Ready()) << "no private GNOME Keyring (dbus-daemon, gnome-keyring-daemon, secret-tool)";
    ASSERT_TRUE(keyring_->StartKeyring());
  }
};

TEST_F(RememberedPassword, TheSecretIsFiledUnderTheAccountWhereTheDesktopsClientFindsIt) {
  EXPECT_TRUE(CanRemember());
  ASSERT_TRUE(Remember(u"alice", kDigest));
  EXPECT_EQ(keyring_->Lookup("alice"), kDigest);
  EXPECT_EQ(keyring_->Lookup("bob"), "") << "another account sees nothing of alice's";
  // a second login replaces it, and what another client filed is read
  ASSERT_TRUE(Remember(u"alice", "0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(keyring_->Lookup("alice"), "0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(keyring_->Store("bob", "fedcba9876543210fedcba9876543210"));
  EXPECT_EQ(Remembered(u"bob"), "fedcba9876543210fedcba9876543210");
  // only a digest is taken for one
  ASSERT_TRUE(keyring_->Store("carl", "not a digest"));
  EXPECT_EQ(Remembered(u"carl"), "");
  for (const char16_t* name : {u"alice", u"bob", u"carl"}) Forget(name);
  EXPECT_EQ(keyring_->Lookup("alice"), "");
  EXPECT_EQ(keyring_->Lookup("carl"), "");
  EXPECT_EQ(Remembered(u"alice"), "");
}

TEST_F(RememberedPassword, WithTheKeyringStoppedNothingIsRememberedAndItIsFoundAgainOnceStarted) {
  ASSERT_TRUE(Remember(u"dana", kDigest));
  keyring_->StopKeyring();
  std::string why;
  EXPECT_FALSE(platform::SecretStoreAvailable(&why));
  EXPECT_NE(why, "");
  EXPECT_FALSE(CanRemember());
  EXPECT_FALSE(Remember(u"dana", kDigest));
  EXPECT_EQ(Remembered(u"dana"), "");
  ASSERT_TRUE(keyring_->StartKeyring());
  EXPECT_TRUE(CanRemember()) << "the keyring started again is not found";
  EXPECT_EQ(Remembered(u"dana"), kDigest) << "the login keyring kept it";
  Forget(u"dana");
}

// The login keyring locked (as a desktop's automatic login leaves it): the
// look-up asks it to unlock, and when it stays locked (here no prompt can be
// shown) the answer says so, where it once said only that nothing was
// remembered. An account with nothing kept is no locked password.
TEST_F(RememberedPassword, ALockedKeyringAskedToUnlockThatStaysLockedIsToldAsLocked) {
  ASSERT_TRUE(Remember(u"gina", kDigest));
  ASSERT_TRUE(keyring_->Lock());
  ExpectStayedLocked(LookedUp(u"gina"));
  const auto none = LookedUp(u"ivan");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->locked);
  // the keyring started again is unlocked, as at a desktop's login
  keyring_->StopKeyring();
  ASSERT_TRUE(keyring_->StartKeyring());
  EXPECT_TRUE(CanRemember());
  EXPECT_EQ(Remembered(u"gina"), kDigest);
  Forget(u"gina");
}

// Older versions kept the digest in UserConfig.xml, enciphered with a key
// every copy of the program holds. It leaves the file at once either way:
// into the keyring where one runs, else dropped with the account's ticks
// when the keyring has said so.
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
    EXPECT_EQ(TempDir::read(file).find(old), std::string::npos) << c.what << ": still in the file after the start";
    // the keyring answers in turn: once this look-up is answered, so is the move
    Remembered(u"nobody");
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
    Forget(u"alice");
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
  EXPECT_FALSE(CanRemember());
  EXPECT_EQ(Remembered(u"erin"), "");
  EXPECT_FALSE(Remember(u"erin", kDigest));
  Forget(u"erin");
  EXPECT_FALSE(std::filesystem::exists(Launched())) << "a session bus was started to look for a keyring";
}

TEST_F(NoSessionBusNamed, ABusInTheRuntimeFolderIsStillAsked) {
  if (g_busTaken) GTEST_SKIP() << "this process is on another bus already";
  PrivateKeyring keyring;
  ASSERT_TRUE(keyring.Ready()) << "no private GNOME Keyring (dbus-daemon, gnome-keyring-daemon, secret-tool)";
  // the keyring's bus listens at <folder>/bus: that folder is the runtime one
  const std::string socket = keyring.Address().substr(std::string("unix:path=").size());
  setenv("XDG_RUNTIME_DIR", std::filesystem::path(socket).parent_path().c_str(), 1);
  EXPECT_TRUE(CanRemember());
  ASSERT_TRUE(Remember(u"fay", kDigest));
  EXPECT_EQ(keyring.Lookup("fay"), kDigest);
  Forget(u"fay");
  EXPECT_FALSE(std::filesystem::exists(Launched()));
}

// A locked keyring that keeps the account's password, asked to unlock at the
// look-up: its prompt dismissed, the answer says it stayed locked; unlocked
// at its prompt, the password comes.
class KeyringLockedAtItsPrompt : public OnPrivateKeyring<PrivateKeyring::kLockedRefuses> {};
class KeyringUnlockedAtItsPrompt : public OnPrivateKeyring<PrivateKeyring::kLockedUnlocks> {};

TEST_F(KeyringLockedAtItsPrompt, TheLookUpSaysItStayedLocked) {
  ASSERT_TRUE(keyring_->Ready()) << "no stand-in keyring (dbus-daemon, lumora_stuck_keyring)";
  ExpectStayedLocked(LookedUp(u"hana"));
}

TEST_F(KeyringUnlockedAtItsPrompt, TheLookUpGivesThePassword) {
  ASSERT_TRUE(keyring_->Ready()) << "no stand-in keyring (dbus-daemon, lumora_stuck_keyring)";
  const auto found = LookedUp(u"hana");
  ASSERT_TRUE(found) << "no answer";
  EXPECT_TRUE(found->ok);
  EXPECT_FALSE(found->locked);
  EXPECT_EQ(found->digest, kDigest);
}

// A keyring whose daemon died at its unlock prompt: keeping a password never
// returns, not even when cancelled. The user is told within the bound, the
// questions after it are answered at once, and the end of the program does
// not wait for the call, which is still under way.
class KeyringCallThatNeverReturns : public OnPrivateKeyring<PrivateKeyring::kPromptNeverEnds> {
 protected:
  static constexpr int kWaitMs = 3000;
  static void SetUpTestSuite() {
    if (!g_busTaken) setenv("LUMORA_KEYRING_WAIT_MS", std::to_string(kWaitMs).c_str(), 1);
    OnPrivateKeyring::SetUpTestSuite();
  }
  void SetUp() override {
    OnPrivateKeyring::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(keyring_->Ready()) << "no stand-in keyring (dbus-daemon, lumora_stuck_keyring)";
  }
  // Threads of this process named `name` (what ps -L shows).
  static int Threads(const std::string& name) {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream in(task.path() / "comm");
      std::string comm;
      std::getline(in, comm);
      n += comm == name;
    }
    return n;
  }
};

TEST_F(KeyringCallThatNeverReturns, IsToldWithinTheBoundAndNothingWaitsForIt) {
  EXPECT_TRUE(CanRemember()) << "the stand-in answers look-ups";
  const auto given = Clock::now();
  const auto kept = Await([](KeyringDone done) { RememberDigestLater(u"alice", kDigest, std::move(done)); });
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - given).count();
  ASSERT_TRUE(kept) << "no answer after 30 s";
  EXPECT_FALSE(kept->ok);
  EXPECT_TRUE(kept->timedOut);
  EXPECT_GE(took, kWaitMs - 100);
  EXPECT_LT(took, kWaitMs + 5000) << "told long after the bound";
  // the call ignored its cancel: it is still in the keyring's library
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(Threads("keyring-call"), 1) << "the stand-in's prompt did not hold the call";

  // later questions are not put beside it, and are answered at once
  for (int round = 0; round < 2; ++round) {
    const auto asked = Clock::now();
    const auto found = LookedUp(u"alice");
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->ok);
    EXPECT_TRUE(found->timedOut);
    EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(kWaitMs)) << "waited for the call given up";
  }

  // the end of the program does not wait for it
  const auto stopping = Clock::now();
  StopKeyringJobs();
  EXPECT_LT(Clock::now() - stopping, std::chrono::seconds(2));
  EXPECT_EQ(Threads("keyring"), 0);
  EXPECT_EQ(Threads("keyring-call"), 1);
}

}  // namespace
