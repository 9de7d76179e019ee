// "UserConfig.xml": the default file, remembered accounts and their order,
// the stored password, and saves that are atomic and private.
#include "app/CUserSettingManage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/TempDir.h"
#include "platform/Text.h"

namespace {

// Turns UTF-16 results into UTF-8 so the expectations can be written as plain strings.
std::string N(std::u16string_view s) { return platform::utf16_to_utf8(s); }

class UserSettingTest : public ::testing::Test {
 protected:
  std::filesystem::path File() const { return dir_.path() / "UserConfig.xml"; }
  std::string Text() const { return TempDir::read(File()); }
  // Only the permission bits are kept. If stat fails, st stays zeroed and the mode reads as 0,
  // which fails every 0600 check.
  unsigned Mode() const {
    struct stat st {};
    stat(File().c_str(), &st);
    return st.st_mode & 0777;
  }
  // The stored password is "STORED-" plus the name, so each account's password can be told apart.
  // The ASSERT returns only from this helper, and the test goes on.
  void Save(const char16_t* name, bool remember = true, bool autoLogin = false) {
    UserLoginRecord r{name, u"STORED-" + std::u16string(name), remember, autoLogin};
    ASSERT_TRUE(settings_.SaveUser(r));
  }
  // Key -1 holds the default user, so one map comparison checks both the default and each
  // account's index.
  std::map<int, std::string> Order() {
    std::map<int, std::u16string> users;
    std::u16string last;
    settings_.GetDefaultUser(users, last);
    std::map<int, std::string> out;
    for (auto& [i, n] : users) out[i] = N(n);
    out[-1] = N(last);
    return out;
  }

  TempDir dir_;
  CUserSettingManage settings_;
};

TEST_F(UserSettingTest, FirstStartCreatesThePrivateDefaultFile) {
  // Loading a missing file creates it and returns true; the temp paths default to folders under
  // the file's own directory.
  ASSERT_TRUE(settings_.Load(File()));
  std::string base = dir_.str() + "/temp/";
  EXPECT_EQ(Text(), "<config version=\"1.1.0.0\">\r\n<login_info/>\r\n<temp_path document=\"" + base +
                        "document/\" image_transfer=\"" + base + "network/\"/>\r\n</config>\r\n");
  EXPECT_EQ(Mode(), 0600u);
  std::u16string document, network;
  settings_.GetTempPaths(document, network);
  EXPECT_EQ(N(document), base + "document/");
  EXPECT_EQ(N(network), base + "network/");
}

TEST_F(UserSettingTest, FirstLoginAddsTheAccountWithEveryAttribute) {
  ASSERT_TRUE(settings_.Load(File()));
  Save(u"alice", true, true);
  // A new account gets every attribute, with show_prompt true, chat_hotkey 0 and index 0, and it
  // becomes default_user.
  EXPECT_NE(Text().find("<login_info default_user=\"alice\">\r\n<user name=\"alice\" password=\"STORED-alice\" "
                        "remember_password=\"true\" auto_login=\"true\" show_prompt=\"true\" "
                        "chat_hotkey=\"0\" index=\"0\"/>\r\n</login_info>"),
            std::string::npos)
      << Text();
  std::u16string stored;
  bool remember = false, autoLogin = false;
  ASSERT_TRUE(settings_.GetLoginInfo(u"alice", stored, remember, autoLogin));
  EXPECT_EQ(stored, u"STORED-alice");
  EXPECT_TRUE(remember && autoLogin);
  EXPECT_TRUE(settings_.GetShowPrompt(u"alice"));
  // GetChatHotkey is true only for 1, so the stored 0 reads as false.
  EXPECT_FALSE(settings_.GetChatHotkey(u"alice"));
  EXPECT_FALSE(settings_.GetLoginInfo(u"Alice", stored, remember, autoLogin)) << "names match exactly";
  EXPECT_EQ(Mode(), 0600u);
}

// The file keeps nothing about a password: the length older versions kept
// beside it (as many stars were shown) goes as soon as the file is read,
// with the rest of each account as it was.
TEST_F(UserSettingTest, APasswordLengthKeptByAnOlderVersionIsDroppedWhenRead) {
  dir_.write("UserConfig.xml",
             "<config version=\"1.1.0.0\">\r\n<login_info default_user=\"alice\">\r\n"
             "<user name=\"alice\" password=\"\" password_len=\"11\" remember_password=\"true\" "
             "auto_login=\"false\" index=\"0\"/>\r\n<user name=\"bob\" password_len=\"4\" index=\"1\"/>\r\n"
             "</login_info>\r\n<temp_path document=\"/d/\" image_transfer=\"/n/\"/>\r\n</config>\r\n");
  ASSERT_TRUE(settings_.Load(File()));
  // Reading alone rewrites the file: each password_len goes, while every other attribute keeps its
  // place and quotes, including bob's lack of a password.
  EXPECT_EQ(Text(),
            "<config version=\"1.1.0.0\">\r\n<login_info default_user=\"alice\">\r\n"
            "<user name=\"alice\" password=\"\" remember_password=\"true\" auto_login=\"false\" index=\"0\"/>\r\n"
            "<user name=\"bob\" index=\"1\"/>\r\n</login_info>\r\n<temp_path document=\"/d/\" image_transfer=\"/n/\"/>"
            "\r\n</config>\r\n");
  EXPECT_EQ(Mode(), 0600u);
  // A later save writes none back either.
  Save(u"alice");
  EXPECT_EQ(Text().find("password_len"), std::string::npos) << Text();
}

// What the login dialog does: save the account, then move the others back.
TEST_F(UserSettingTest, AccountsKeepTheOrderOfLastUse) {
  ASSERT_TRUE(settings_.Load(File()));
  // Each account is saved and then shifted with 0, so the last one saved ends up first: after d,
  // c, b and a the order is a0 b1 c2 d3.
  for (const char16_t* name : {u"d", u"c", u"b", u"a"}) {
    Save(name);
    ASSERT_TRUE(settings_.ShiftUserIndex(name, 0));
  }
  EXPECT_EQ(Order(), (std::map<int, std::string>{{-1, "a"}, {0, "a"}, {1, "b"}, {2, "c"}, {3, "d"}}));
  Save(u"c");
  // The shift uses c's former index 2: a (0) and b (1), which lie below it, each move back one, d
  // at 3 stays, and c becomes 0.
  ASSERT_TRUE(settings_.ShiftUserIndex(u"c", 2));
  EXPECT_EQ(Order(), (std::map<int, std::string>{{-1, "c"}, {0, "c"}, {1, "a"}, {2, "b"}, {3, "d"}}));
  Save(u"c");
  // The shift uses 0: every other account moves back one (a to 2, b to 3, d to 4), which leaves
  // index 1 unused.
  ASSERT_TRUE(settings_.ShiftUserIndex(u"c", 0));
  EXPECT_EQ(Order(), (std::map<int, std::string>{{-1, "c"}, {0, "c"}, {2, "a"}, {3, "b"}, {4, "d"}}))
      << "already first: every other index still moves";
}

// A login saves the account and moves the others back in one replace of
// the file (each replace is a synced write on the way into the classroom),
// with the same result as the two steps.
TEST_F(UserSettingTest, ALoginReplacesTheFileOnceWithBothChanges) {
  ASSERT_TRUE(settings_.Load(File()));
  for (const char16_t* name : {u"c", u"b", u"a"}) {
    Save(name);
    ASSERT_TRUE(settings_.ShiftUserIndex(name, 0));
  }
  // The watch on the folder is non-blocking, so the read loop below ends when the queued events
  // run out instead of waiting.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir_.str().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  // b's former index is 1: a at 0 moves back to 1, c at 2 stays, and b becomes 0, the same result
  // the two-step test would give.
  ASSERT_TRUE(settings_.SaveLogin({u"b", u"", false, false}, 1));
  int replaced = 0;
  alignas(inotify_event) char buffer[4096];
  // Each record is an inotify_event header followed by e->len bytes of name. Only moves onto
  // UserConfig.xml, the last step of a replace by rename, are counted.
  for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
    for (char* p = buffer; p < buffer + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      replaced += (e->mask & IN_MOVED_TO) && e->len && std::string(e->name) == "UserConfig.xml";
      p += sizeof(inotify_event) + e->len;
    }
  close(watch);
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(Order(), (std::map<int, std::string>{{-1, "b"}, {0, "b"}, {1, "a"}, {2, "c"}}));
  // A second object reads the file from disk, so the check covers what was written, not what
  // settings_ holds in memory.
  CUserSettingManage reread;
  ASSERT_TRUE(reread.Load(File()));
  std::u16string stored;
  // Both flags start true, so the false results prove they were read from the file.
  bool remember = true, autoLogin = true;
  ASSERT_TRUE(reread.GetLoginInfo(u"b", stored, remember, autoLogin));
  EXPECT_FALSE(remember || autoLogin);
  EXPECT_EQ(Mode(), 0600u);
}

TEST_F(UserSettingTest, RememberPasswordOff) {
  ASSERT_TRUE(settings_.Load(File()));
  Save(u"bob", false);
  // The text starts non-empty so the empty result proves it was cleared: with remember off, the
  // STORED-bob passed to Save is not kept.
  std::u16string stored = u"x";
  bool remember = true, autoLogin = true;
  ASSERT_TRUE(settings_.GetLoginInfo(u"bob", stored, remember, autoLogin));
  EXPECT_EQ(stored, u"");
  EXPECT_FALSE(remember);

  Save(u"bob", true);
  // Turning remember off later also drops the stored password.
  ASSERT_TRUE(settings_.SetRememberPassword(u"bob", false));
  ASSERT_TRUE(settings_.GetLoginInfo(u"bob", stored, remember, autoLogin));
  EXPECT_EQ(stored, u"");
  EXPECT_FALSE(remember);
}

TEST_F(UserSettingTest, SettersWorkFromTheFileAndRefuseUnknownUsers) {
  ASSERT_TRUE(settings_.Load(File()));
  Save(u"eve");
  ASSERT_TRUE(settings_.SetChatHotkey(u"eve", 1));
  EXPECT_TRUE(settings_.GetChatHotkey(u"eve"));
  // Any value other than 1 reads back false.
  ASSERT_TRUE(settings_.SetChatHotkey(u"eve", 2));
  EXPECT_FALSE(settings_.GetChatHotkey(u"eve")) << "only 1 means Ctrl+Enter";
  ASSERT_TRUE(settings_.SetShowPrompt(u"eve", false));
  EXPECT_FALSE(settings_.GetShowPrompt(u"eve"));
  ASSERT_TRUE(settings_.SetAutoLogin(u"eve", true));

  // Another writer changed the file: the setters start from it.
  CUserSettingManage other;
  ASSERT_TRUE(other.Load(File()));
  ASSERT_TRUE(other.SetShowPrompt(u"eve", true));
  // settings_ last read the file before other's change. show_prompt staying true shows that this
  // setter reloads the file before writing rather than saving its old copy.
  ASSERT_TRUE(settings_.SetAutoLogin(u"eve", false));
  EXPECT_TRUE(settings_.GetShowPrompt(u"eve"));

  // Unknown names fail, and the file stays byte for byte as it was.
  std::string before = Text();
  EXPECT_FALSE(settings_.SetAutoLogin(u"nobody", true));
  EXPECT_FALSE(settings_.SetChatHotkey(u"nobody", 1));
  EXPECT_FALSE(settings_.GetShowPrompt(u"nobody"));
  EXPECT_EQ(Text(), before);
}

// A save never rewrites the file in place: a reader of the old file keeps a
// complete old file, and no temporary file is left.
TEST_F(UserSettingTest, SavesReplaceTheFileWhole) {
  ASSERT_TRUE(settings_.Load(File()));
  Save(u"first");
  // A descriptor is opened on the old file, and its mode is loosened, before the next save.
  int fd = open(File().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string old = Text();
  chmod(File().c_str(), 0644);
  Save(u"second");
  EXPECT_EQ(Mode(), 0600u) << "tightened again on save";
  char buf[4096];
  // The old descriptor still reads the complete old text, so the save put a new file in place
  // instead of rewriting this one. n is clamped so that a failed read gives an empty string.
  ssize_t n = pread(fd, buf, sizeof buf, 0);
  close(fd);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), old);
  EXPECT_NE(Text(), old);
  int entries = 0;
  // There is only one regular file in the folder, so no temporary file is left behind.
  for (auto& e : std::filesystem::directory_iterator(dir_.path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
}

TEST_F(UserSettingTest, DamagedFileIsStillNavigated) {
  dir_.write("UserConfig.xml", "<config><login_info default_user=\"z\"><user name=\"z\" index=\"0\"></config>");
  // With temp_path absent, Load reports failure, yet the unended login_info and user elements are
  // still read and give z as the default user.
  EXPECT_FALSE(settings_.Load(File())) << "no temp_path";
  EXPECT_EQ(Order()[-1], "z");
}

}  // namespace
