/*
 * Tests the update path. Version strings are split into four integers and compared, and an update
 * description fetched from a local HTTP server decides whether an update is needed. The updater's
 * command line is built, and the updater in the program folder is launched or replaced. The launch
 * test writes a shell script named update.exe that records its arguments and waits for a release
 * file, so the test can read what was passed and try a second start while the first still runs.
 */
#include "app/UpdateCheck.h"

#include "LoopbackHttpServer.h"
#include "tests/support/TempDir.h"
#include "app/CUrlGetfile.h"
#include "app/MessageBox.h"
#include "app/ProgramInfo.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(SplitVersion, Table) {
  struct Case {
    std::u16string text;
    int parts[4];
  } cases[] = {
      {u"2.5.0.3", {2, 5, 0, 3}},
      {u"3", {3, 0, 0, 0}},
      {u"2.5", {2, 5, 0, 0}},
      {u"1.2.3.4.5.6", {1, 2, 3, 4}},  // past the fourth piece: ignored
      {u"1..3", {1, 0, 3, 0}},
      {u" 7.x8.9y. 10", {7, 0, 9, 10}},  // each piece read like _wtoi
      {u"-1.+2", {-1, 2, 0, 0}},
      {u"99999999999.1", {INT_MAX, 1, 0, 0}},
      {u"-99999999999", {INT_MIN, 0, 0, 0}},
      {u".", {0, 0, 0, 0}},
  };
  // Each case starts from zeros, so pieces the text lacks read as 0.
  for (const Case& c : cases) {
    int parts[4] = {0, 0, 0, 0};
    SplitVersion(c.text, parts);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(parts[i], c.parts[i]) << platform::utf16_to_utf8(c.text) << " " << i;
  }
  int untouched[4] = {9, 9, 9, 9};
  SplitVersion(u"", untouched);
  // Empty text writes nothing: the 9 stays.
  EXPECT_EQ(untouched[0], 9);
  SplitVersion(u"1.2", nullptr);  // nothing to fill, nothing happens
}

TEST(IsUpdateNeeded, DecisionTable) {
  struct Case {
    std::u16string remote, local;
    bool needed;
  } cases[] = {
      {u"2.5.0.3", u"2.5.0.2", true},  {u"2.5.0.2", u"2.5.0.2", false},
      {u"2.4.9.9", u"2.5.0.2", false}, {u"3", u"2.5.0.2", true},
      {u"2.5", u"2.5.0.2", false},     {u"2.5.0.2.9", u"2.5.0.2", false},  // a fifth piece does not count
      {u"2.5.1", u"2.5.0.9", true},    {u"10.0.0.0", u"9.9.9.9", true},
      {u"", u"2.5.0.2", false},        {u"garbage", u"2.5.0.2", false},
      {u"0.0.0.1", u"", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsUpdateNeeded(c.remote, c.local), c.needed)
        << platform::utf16_to_utf8(c.remote) << " vs " << platform::utf16_to_utf8(c.local);
}

// The description is fetched from a local server the way the wait dialog does,
// then read and compared.
TEST(CheckUpdate, DescriptionFromTheServerDecides) {
  auto description = [](const std::string& body) { return LoopbackHttpServer::Answer(200, "OK", body); };
  // Each path answers 200 with its body, and /missing is absent. The /utf16 body is built with an
  // explicit length of 64 because its NUL bytes would otherwise end the string.
  LoopbackHttpServer server({
      {"/newer", description("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<JudgeUpdate last_version=\"2.5.0.3\"/>")},
      {"/same", description("<JudgeUpdate last_version=\"2.5.0.2\"></JudgeUpdate>")},
      {"/older", description("<JudgeUpdate last_version=\"2.4.9.9\"/>")},
      {"/major", description("<JudgeUpdate last_version=\"3\"/>")},
      {"/short", description("<JudgeUpdate last_version=\"2.5\"/>")},
      {"/five", description("<JudgeUpdate last_version=\"2.5.0.2.7\"/>")},
      {"/other-element", description("<Update last_version=\"9.9.9.9\"/>")},
      {"/no-attribute", description("<JudgeUpdate version=\"9.9.9.9\"/>")},
      {"/broken", description("<JudgeUpdate last_version=\"9.9.9.9\"")},
      {"/utf16", description(std::string("\xff\xfe<\0J\0u\0d\0g\0e\0U\0p\0d\0a\0t\0e\0 \0l\0a\0s\0t\0_\0v\0e\0r\0s\0"
                                         "i\0o\0n\0=\0\"\0\x39\0\"\0/\0>\0",
                                         64))},
  });
  struct Case {
    std::string path;
    bool needed;
  } cases[] = {
      {"/newer", true},   {"/same", false}, {"/older", false},         {"/major", true},
      {"/short", false},  {"/five", false}, {"/other-element", false}, {"/no-attribute", false},
      {"/broken", false}, {"/utf16", true}, {"/missing", false},
  };
  TempDir dir;
  CUrlGetfile getter;
  for (const Case& c : cases) {
    std::string file = (dir.path() / "JudgeUpdate.xml").string();
    // Every case downloads to the same file, and Download's result is not checked, so CheckUpdate
    // alone decides each case.
    getter.Download(server.Url(c.path).c_str(), file.c_str(), 0, false);
    // True only for a complete JudgeUpdate element whose last_version is newer than 2.5.0.2.
    EXPECT_EQ(CheckUpdate(file, u"2.5.0.2"), c.needed) << c.path;
  }
  // A file that does not exist gives false.
  EXPECT_FALSE(CheckUpdate((dir.path() / "absent.xml").string(), u"2.5.0.2"));
}

TEST(UpdaterParameters, OrderAndForm) {
  // Five arguments in order, each prefixed with '*' and separated by single spaces, followed by a
  // fixed *1.
  EXPECT_EQ(UpdaterParameters("2.5.0.2", "/opt/lumora/", "http://127.0.0.1/u", "Lumora", "/opt/lumora/lumora"),
            "*2.5.0.2 */opt/lumora/ *http://127.0.0.1/u *Lumora */opt/lumora/lumora *1");
}

TEST(LaunchUpdater, StartsOnlyTheProgramFoldersUpdater) {
  TempDir folder;
  std::string dir = folder.str() + "/";
  // -2 when the folder has no update.exe.
  EXPECT_EQ(LaunchUpdaterFrom(dir, "http://127.0.0.1/u"), -2);

  // a link named like the updater is not the updater
  fs::create_symlink("/usr/bin/touch", folder.path() / "update.exe");
  // -2 also when update.exe is a symbolic link, even to a real program.
  EXPECT_EQ(LaunchUpdaterFrom(dir, "http://127.0.0.1/u"), -2);
  fs::remove(folder.path() / "update.exe");

  // The updater's name is one for the whole machine: another run of this
  // suite may have its stand-in running right now; wait until it has ended.
  for (int i = 0; i < 4000 && IsProcessRunning(u"update.exe"); ++i) usleep(5000);

  // the stand-in updater records its arguments, then runs until released
  fs::path updater =
      folder.write("update.exe",
                   "#!/bin/sh\n"
                   "n=$#; for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n"
                   "echo \"count=$n\" >> \"$0.tmp\"; mv \"$0.tmp\" \"$0.args\"\n"
                   "i=0; while [ ! -e \"$0.release\" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n");
  // The script writes one argument per line and the count to a .tmp file, then renames it to
  // .args, so the test never reads half a record. It then waits up to 200 × 0.05 s = 10 s for
  // .release. Owner read, write and execute let it be started.
  fs::permissions(updater, fs::perms::owner_all);
  // The space in the URL tests quoting: the recorded count=1 shows all parameters arrive as one
  // argument.
  ASSERT_EQ(LaunchUpdaterFrom(dir, "http://127.0.0.1/update list"), 0);
  fs::path record = updater.string() + ".args";
  // Polls up to 1000 × 5 ms = 5 s for the record.
  for (int i = 0; i < 1000 && !fs::exists(record); ++i) usleep(5000);
  // The program path passed on is this test binary's own, read from /proc/self/exe.
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(TempDir::read(record), "*" + platform::utf16_to_utf8(GetProductVersion()) + " *" + dir +
                                       " *http://127.0.0.1/update list *Lumora *" + exe + " *1\ncount=1\n");

  // while it runs a second start is refused with the message
  std::u16string shown;
  SetMessageBoxHandler([&shown](const void*, const std::u16string& text, const std::u16string&, unsigned) {
    shown = text;
    return kIdOk;
  });
  // -1 while an update.exe runs, with a dialog; the handler only records its text.
  EXPECT_EQ(LaunchUpdaterFrom(dir, "http://127.0.0.1/u"), -1);
  SetMessageBoxHandler({});
  EXPECT_EQ(shown, u"升级程序已开启,请升级完成后再启动程序!");

  // Creating the release file ends the script's wait loop.
  folder.write("update.exe.release", "");
  for (int i = 0; i < 1000 && IsProcessRunning(u"update.exe"); ++i) usleep(5000);
  ASSERT_FALSE(IsProcessRunning(u"update.exe"));

  // Without execute permission the launch gives -3.
  fs::permissions(updater, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(LaunchUpdaterFrom(dir, "http://127.0.0.1/u"), -3);
}

TEST(ReplacePendingUpdater, Table) {
  TempDir folder;
  std::string dir = folder.str() + "/";
  // 1 when there is no update_new.exe to move.
  EXPECT_EQ(ReplacePendingUpdater(dir), 1);

  folder.write("update.exe", "old");
  folder.write("update_new.exe", "new");
  // 0 after update_new.exe replaces update.exe, which then holds the new contents.
  EXPECT_EQ(ReplacePendingUpdater(dir), 0);
  EXPECT_EQ(TempDir::read(folder.path() / "update.exe"), "new");
  EXPECT_FALSE(fs::exists(folder.path() / "update_new.exe"));

  // a link could point the next start at any program: refused, left alone
  fs::path elsewhere = folder.write("elsewhere/tool", "evil");
  fs::create_symlink(elsewhere, folder.path() / "update_new.exe");
  // -1 for a link, with update.exe and the link both left as they were.
  EXPECT_EQ(ReplacePendingUpdater(dir), -1);
  EXPECT_EQ(TempDir::read(folder.path() / "update.exe"), "new");
  EXPECT_TRUE(fs::is_symlink(folder.path() / "update_new.exe"));
  fs::remove(folder.path() / "update_new.exe");

  fs::create_directory(folder.path() / "update_new.exe");
  // -1 for a directory with the pending file's name.
  EXPECT_EQ(ReplacePendingUpdater(dir), -1);
}

TEST(ReplacePendingUpdater, RefusesAFileOfAnotherOwner) {
  // Giving a file to another uid needs root; otherwise the test is skipped.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  TempDir folder;
  fs::path pending = folder.write("update_new.exe", "someone else's");
  ASSERT_EQ(chown(pending.c_str(), 65534, 65534), 0);
  // -1 when the pending file belongs to another owner, and the file stays in place.
  EXPECT_EQ(ReplacePendingUpdater(folder.str() + "/"), -1);
  EXPECT_TRUE(fs::exists(pending));
}

}  // namespace
