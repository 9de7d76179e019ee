/*
 * Tests the helpers that pass addresses to the desktop opener, start programs in the background,
 * and manage a login autostart entry. The FakeXdgOpen fixture puts a temporary folder holding an
 * executable script named xdg-open at the front of PATH. When OpenUrl runs it, the script records
 * its argument vector in a file, which WaitForArguments polls for and deletes. The AutoStart
 * fixture points XDG_CONFIG_HOME at a temporary home so entries land under its autostart folder.
 * Each fixture restores its environment variable in TearDown. The Spawn tests pin down the return
 * codes of spawn_detached and spawn_watched, and check that a watched program reports how it ended
 * through its callback.
 */
#include "app/ShellHelpers.h"

#include "tests/support/TempDir.h"
#include "platform/Spawn.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Puts a stand-in "xdg-open" first on PATH that writes each argument it gets on
// its own line into a file, so a test sees exactly the argument vector.
class FakeXdgOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    // The script writes to a .tmp file and then renames it, so the .args file appears only when
    // complete and WaitForArguments never reads half an argument list.
    fs::path script = bin_.write("xdg-open",
                                 "#!/bin/sh\n"
                                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                                 "mv \"$0.args.tmp\" \"$0.args\"\n");
    // Without the execute bit the script could not be run, so no launch would ever be recorded.
    fs::permissions(script, fs::perms::owner_all);
    record_ = script.string() + ".args";
    // Prepending the folder puts the script ahead of any real xdg-open on the search path.
    setenv("PATH", (bin_.str() + ":" + savedPath_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", savedPath_.c_str(), 1); }

  // The arguments of the last run, once it has finished writing them.
  std::string WaitForArguments() {
    // Polls up to 1000 times at 5 ms, about 5 seconds. It then returns a marker that cannot equal
    // an address, so a launch that never happens fails the comparison instead of hanging the test.
    for (int i = 0; i < 1000; ++i) {
      if (fs::exists(record_)) {
        std::string args = TempDir::read(record_);
        // Removing the record makes the next wait see only the next launch, not this one again.
        fs::remove(record_);
        return args;
      }
      usleep(5000);
    }
    return "<xdg-open never ran>";
  }

  TempDir bin_;
  std::string record_;
  std::string savedPath_;
};

TEST_F(FakeXdgOpen, WebAddressesAreHandedOverAsOneArgument) {
  // The addresses cover a query containing &, shell metacharacters and quotes, and non-ASCII UTF-8
  // bytes.
  const std::string urls[] = {
      "http://127.0.0.1/page?a=1&b=2",
      "HTTPS://example.invalid/x;$(touch /tmp/never)`id` 'q'",
      "https://example.invalid/\xe6\x95\x99\xe5\xae\xa4",
  };
  for (const std::string& url : urls) {
    ASSERT_EQ(OpenUrl(platform::utf8_to_utf16(url), 1, true), kOpenUrlStarted) << url;
    // The record holding exactly the address and one newline proves the address arrived as a
    // single, unaltered argument.
    EXPECT_EQ(WaitForArguments(), url + "\n");
  }
}

TEST_F(FakeXdgOpen, OnlyExistingLocalFilesOpenAsFileAddresses) {
  TempDir docs;
  fs::path page = docs.write("my page.html", "<p>x</p>");
  std::string spaced = "file://" + page.string();
  std::string escaped = "file://" + (docs.path() / "my%20page.html").string();

  EXPECT_EQ(OpenUrl(platform::utf8_to_utf16(spaced)), kOpenUrlStarted);
  EXPECT_EQ(WaitForArguments(), spaced + "\n");
  EXPECT_EQ(OpenUrl(platform::utf8_to_utf16(escaped)), kOpenUrlStarted);
  // The %20 address is accepted although no file is literally named with %20. The existence check
  // therefore decodes the escape, while the argument passed on stays escaped.
  EXPECT_EQ(WaitForArguments(), escaped + "\n");

  struct Case {
    std::string url;
    int result;
  } refused[] = {
      {"file://" + (docs.path() / "missing.html").string(), kOpenUrlFileNotFound},
      {"file://" + docs.str(), kOpenUrlFileNotFound},  // a folder is not a file
      {"file://otherhost/etc/passwd", kOpenUrlRefused},
      {"file://" + docs.str() + "/bad%2", kOpenUrlRefused},
      {"file://" + docs.str() + "/nul%00x", kOpenUrlRefused},
      {"/etc/passwd", kOpenUrlRefused},
      {"javascript:alert(1)", kOpenUrlRefused},
      {"mirel://abc/", kOpenUrlRefused},
      {"-e http://x", kOpenUrlRefused},
      {"ftp://example.invalid/", kOpenUrlRefused},
      {"", kOpenUrlEmpty},
  };
  for (const Case& c : refused) EXPECT_EQ(OpenUrl(platform::utf8_to_utf16(c.url)), c.result) << c.url;
  EXPECT_FALSE(fs::exists(record_));
}

TEST(OpenUrl, WithoutXdgOpenReportsNoHandler) {
  const char* path = std::getenv("PATH");
  std::string saved = path ? path : "";
  TempDir empty;
  // With PATH set to an empty folder, no xdg-open can be found. PATH is restored before the check,
  // so later tests see the original search path.
  setenv("PATH", empty.str().c_str(), 1);
  int result = OpenUrl(u"https://example.invalid/");
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(result, kOpenUrlNoHandler);
}

TEST(Spawn, ReportsWhatHappened) {
  int err = 0;
  // An empty argument vector, and a bare name that cannot be found with true passed, both give -1.
  EXPECT_EQ(platform::spawn_detached({}, false), -1);
  EXPECT_EQ(platform::spawn_detached({"no-such-program-here"}, true), -1);
  // A missing absolute path gives -3, and the errno (ENOENT) comes back through the optional out
  // parameter.
  EXPECT_EQ(platform::spawn_detached({"/nonexistent/prog"}, false, &err), -3);
  EXPECT_EQ(err, ENOENT);

  TempDir dir;
  fs::path done = dir.path() / "done";
  // 0 means the program started. Because it runs detached, the test then polls for the file touch
  // creates.
  ASSERT_EQ(platform::spawn_detached({"/usr/bin/touch", done.string()}, false), 0);
  for (int i = 0; i < 1000 && !fs::exists(done); ++i) usleep(5000);
  EXPECT_TRUE(fs::exists(done));
}

// A watched program's end is told with its status, however it ended; one
// that cannot run is told at once, as for spawn_detached.
TEST(Spawn, AWatchedProgramTellsHowItEnded) {
  int err = 0;
  EXPECT_EQ(platform::spawn_watched({"no-such-program-here"}, true, nullptr), -1);
  EXPECT_EQ(platform::spawn_watched({"/nonexistent/prog"}, false, nullptr, &err), -3);
  EXPECT_EQ(err, ENOENT);
  struct Case {
    const char* script;
    int status;
  };
  // kill -9 $$ ends the shell by signal, and the status is expected to be 128 + 9 = 137, the way a
  // shell reports a death by signal.
  for (const Case& c : {Case{"exit 0", 0}, Case{"exit 3", 3}, Case{"kill -9 $$", 128 + 9}}) {
    std::promise<int> ended;
    ASSERT_EQ(
        platform::spawn_watched({"/bin/sh", "-c", c.script}, false, [&ended](int status) { ended.set_value(status); }),
        0);
    EXPECT_EQ(ended.get_future().get(), c.status) << c.script;
  }
}

class AutoStart : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Whether the variable existed is kept apart from its value, so TearDown can unset it rather
    // than leave it set to an empty string.
    hadConfig_ = config != nullptr;
    if (config) savedConfig_ = config;
    setenv("XDG_CONFIG_HOME", home_.str().c_str(), 1);
  }
  void TearDown() override {
    if (hadConfig_)
      setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  TempDir home_;
  std::string savedConfig_;
  bool hadConfig_ = false;
};

TEST_F(AutoStart, EnableWritesAnEntryAndDisableRemovesIt) {
  fs::path entry = home_.path() / "autostart" / "TavoClient.desktop";
  // The entry path is <config home>/autostart/<name>.desktop.
  EXPECT_EQ(AutoStartEntryPath(u"TavoClient"), entry.string());

  ASSERT_TRUE(SetAutoStart(true, u"TavoClient"));
  std::string text = TempDir::read(entry);
  // The running test binary's own path is what the Exec line must name, passed through
  // DesktopExecLine.
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  EXPECT_NE(text.find("Exec=" + DesktopExecLine(exe) + "\n"), std::string::npos) << text;
  // the start-up list shows the program, under the value name's file
  EXPECT_NE(text.find("\nName=Lumora\n"), std::string::npos) << text;
  // The value name selects the file name only; it must not appear anywhere in the entry's text.
  EXPECT_EQ(text.find("TavoClient"), std::string::npos) << text;
  // Validation runs only where desktop-file-validate is installed.
  if (std::system("command -v desktop-file-validate >/dev/null") == 0)
    EXPECT_EQ(std::system(("desktop-file-validate '" + entry.string() + "'").c_str()), 0) << text;

  // enabling twice leaves one entry, disabling twice is harmless
  EXPECT_TRUE(SetAutoStart(true, u"TavoClient"));
  // Enabling a second time still leaves one file, which this single disable removes completely.
  EXPECT_TRUE(SetAutoStart(false, u"TavoClient"));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(SetAutoStart(false, u"TavoClient"));
}

TEST_F(AutoStart, NamesThatAreNoFileNameAreRefused) {
  // These are names that are empty, are . or .., or contain a slash; none of them is a plain file
  // name inside the autostart folder.
  for (std::u16string name : {u"", u".", u"..", u"../evil", u"a/b"}) {
    EXPECT_EQ(AutoStartEntryPath(name), "");
    EXPECT_FALSE(SetAutoStart(true, name));
  }
  // Even the autostart folder must not have been created for a refused name.
  EXPECT_TRUE(fs::is_empty(home_.path()));
}

TEST(DesktopExecLine, QuotesAndEscapesEveryPath) {
  struct Case {
    std::string program, line;
  } cases[] = {
      {"/opt/lumora/lumora", "\"/opt/lumora/lumora\""},
      {"/home/a b/lumora", "\"/home/a b/lumora\""},
      {"/x/\"q\"/p", "\"/x/\\\\\"q\\\\\"/p\""},
      {"/x/$HOME/`id`", "\"/x/\\\\$HOME/\\\\`id\\\\`\""},
      {"/x\\y", "\"/x\\\\\\\\y\""},
      {"/x/100%/p", "\"/x/100%%/p\""},
  };
  for (const Case& c : cases) EXPECT_EQ(DesktopExecLine(c.program), c.line) << c.program;
}

}  // namespace
