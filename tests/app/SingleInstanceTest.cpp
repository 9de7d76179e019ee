/*
 * Tests the single-instance handover. A later start sends its text and startup id as a
 * length-prefixed record over a Unix socket in a private runtime folder, and the running instance
 * delivers it. The codec tests round-trip records and reject malformed bytes. InstanceRuntimeDir
 * tests require a real 0700 folder. The InstanceProcesses fixture starts the driver program as
 * real processes through DriverRun and judges each outcome by the driver's log lines, such as
 * "instance", "main-window", "delivered ..." and "raised". Other tests speak to the socket
 * directly, to show that the instance acts only on records a start has confirmed and that it
 * survives bad input.
 */
#include "app/SingleInstance.h"

#include "DriverProcess.h"

#include <gtest/gtest.h>

#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

TEST(HandOverRecord, RoundTripsTextAndStartupId) {
  HandOverRecord in{"mirel://QUJD;x=\xE4\xB8\xAD/", "launcher-1_TIME12345"};
  std::string bytes = EncodeHandOverRecord(in);
  HandOverRecord out;
  // A complete record decodes to its full length, the number of bytes it consumed.
  EXPECT_EQ(DecodeHandOverRecord(bytes, out), long(bytes.size()));
  EXPECT_EQ(out, in);
  // Every shorter prefix asks for more bytes instead of failing or passing.
  for (size_t n = 0; n < bytes.size(); ++n) EXPECT_EQ(DecodeHandOverRecord(bytes.substr(0, n), out), 0) << n;
}

TEST(HandOverRecord, RefusesBytesThatCanNeverBeARecord) {
  std::string good = EncodeHandOverRecord({"link", "id"});
  // Each malformed case copies the good record and overwrites a single byte at the given offset.
  auto with = [&](size_t at, char c) {
    std::string b = good;
    b[at] = c;
    return b;
  };
  std::string oversize = good;
  oversize[0] = 0x01;
  oversize[1] = 0x00;
  // The first four bytes are the length, low byte first: 01 00 01 gives 0x010001, which is 65537.
  oversize[2] = 0x01;  // 65537 bytes
  std::string idWithNewline = EncodeHandOverRecord({"link", "a\nb"});
  // One character over kMaxStartupId is enough to be refused.
  std::string longId = EncodeHandOverRecord({"link", std::string(kMaxStartupId + 1, 'x')});
  std::string textTooLong = good;
  textTooLong[9] = 0x7F;  // text length beyond the body
  // The length is 4 and the four bytes that follow are only the magic, so the version and fields
  // that come after it are missing.
  std::string shortBody("\x04\0\0\0LMHO", 8);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"oversize", oversize},
      {"magic", with(4, 'X')},
      // a start of the version before confirms nothing: its record is not taken
      {"older version", with(8, 1)},
      {"newer version", with(8, 3)},
      {"text length", textTooLong},
      {"id control", idWithNewline},
      {"id too long", longId},
      {"short body", shortBody},
  };
  for (const auto& c : cases) {
    HandOverRecord out;
    std::string why;
    // Every case must give -1, not 0: no further bytes could turn it into a valid record. The
    // reason string must also be filled in.
    EXPECT_EQ(DecodeHandOverRecord(c.bytes, out, &why), -1) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
}

TEST(InstanceRuntimeDir, CreatesAPrivateFolderAndRefusesOnesNotOurs) {
  TempDir tmp;
  std::string dir, why;
  ASSERT_TRUE(InstanceRuntimeDir(tmp.str().c_str(), dir, why)) << why;
  // The returned path ends with a slash, so callers can append file names directly.
  EXPECT_EQ(dir, tmp.str() + "/lumora/");
  struct stat st {};
  ASSERT_EQ(lstat((tmp.str() + "/lumora").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Once the folder is opened to group and others, the same call refuses it.
  chmod((tmp.str() + "/lumora").c_str(), 0755);
  EXPECT_FALSE(InstanceRuntimeDir(tmp.str().c_str(), dir, why));
  EXPECT_NE(why.find("open to other users"), std::string::npos) << why;

  TempDir other;
  std::filesystem::create_directory(other.path() / "elsewhere");
  // A symlink in the folder's place is refused even though its target is a real folder.
  std::filesystem::create_directory_symlink(other.path() / "elsewhere", other.path() / "lumora");
  EXPECT_FALSE(InstanceRuntimeDir(other.str().c_str(), dir, why));
  EXPECT_NE(why.find("not a folder"), std::string::npos) << why;
}

// Later starts against a running instance, as real processes.
class InstanceProcesses : public ::testing::Test {
 protected:
  void TearDown() override {
    // A test that failed before calling quit() would otherwise leave the instance running.
    if (instance_ > 0) {
      kill(instance_, SIGTERM);
      DriverRun::waitExit(instance_);
    }
  }
  // The log gathers lines from every start, so nth picks which "instance " line to wait for (2
  // after a killed first instance).
  void startInstance(const std::vector<std::string>& extra = {}, int nth = 1) {
    std::vector<std::string> args{"instance"};
    args.insert(args.end(), extra.begin(), extra.end());
    instance_ = run_.start(args);
    ASSERT_GT(instance_, 0);
    ASSERT_TRUE(run_.waitFor("instance ", nth)) << run_.text();
  }
  // A later start; returns its exit status.
  int handOver(const std::string& text, const std::vector<std::string>& env = {}) {
    std::vector<std::string> args{"instance"};
    // An empty text passes no argument at all, rather than an empty one.
    if (!text.empty()) args.push_back(text);
    return DriverRun::waitExit(run_.start(args, env));
  }
  void quit() {
    EXPECT_EQ(handOver("quit"), 0);
    EXPECT_EQ(DriverRun::waitExit(instance_), 0) << run_.text();
    // -1 tells TearDown that nothing is left to kill.
    instance_ = -1;
  }

  DriverRun run_;
  pid_t instance_ = -1;
};

TEST_F(InstanceProcesses, LaterStartsHandOverAndEnd) {
  const struct {
    const char* name;
    std::vector<std::string> instanceArgs;
    std::string text;
    std::string expected;  // the instance's log line for the delivery
    bool waitForMainFirst;
  } cases[] = {
      {"no argument raises only", {}, "", "delivered ||iconic=0", true},
      {"minimised instance restored", {"--iconic"}, "", "delivered ||iconic=1", true},
      {"link during the wait phase",
       {"--wait-for=wait-over"},
       "mirel://early/",
       "delivered mirel://early/||iconic=0",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_.lines();
    startInstance(c.instanceArgs);
    if (c.waitForMainFirst) {
      ASSERT_TRUE(run_.waitFor("main-window")) << run_.text();
    }
    EXPECT_EQ(handOver(c.text, {"DESKTOP_STARTUP_ID=x_TIME42"}), 0) << run_.text();
    if (!c.waitForMainFirst) {
      EXPECT_EQ(run_.count("main-window"), 0) << "handed over before the window existed";
      // the instance's wait and update phase ends now
      std::ofstream(run_.log(), std::ios::app) << "wait-over\n";
    }
    ASSERT_TRUE(run_.waitFor("delivered ")) << run_.text();
    std::vector<std::string> lines = run_.lines();
    bool found = false;
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind("delivered ", 0) == 0) {
        std::string expected = c.expected;
        expected.replace(expected.find("||"), 2, "|x_TIME42|");
        EXPECT_EQ(lines[i], expected);
        ASSERT_TRUE(run_.waitFor("raised"));
        for (const std::string& l : run_.lines())
          if (l.rfind("raised", 0) == 0) {
            // Even an instance started with --iconic must report raised iconic=0, meaning its
            // window is restored.
            EXPECT_EQ(l, "raised iconic=0");
          }
        found = true;
      }
    EXPECT_TRUE(found);
    // An empty text raises without a message; a refused link shows one.
    EXPECT_EQ(run_.count("message-box"), c.text.empty() ? 0 : 1) << run_.text();
    quit();
    // Deleting the log makes the next case's counts and waits start from nothing.
    std::filesystem::remove(run_.log());
  }
}

TEST_F(InstanceProcesses, SimultaneousAndSuccessiveStartsAreAllDeliveredInOrder) {
  startInstance();
  ASSERT_TRUE(run_.waitFor("main-window"));
  pid_t a = run_.start({"instance", "one"});
  pid_t b = run_.start({"instance", "two"});
  EXPECT_EQ(DriverRun::waitExit(a), 0);
  EXPECT_EQ(DriverRun::waitExit(b), 0);
  EXPECT_EQ(handOver("three"), 0);
  EXPECT_EQ(handOver("four"), 0);
  ASSERT_TRUE(run_.waitFor("delivered ", 4)) << run_.text();
  std::vector<std::string> delivered;
  for (const std::string& l : run_.lines())
    if (l.rfind("delivered ", 0) == 0) delivered.push_back(l.substr(10, l.find('|') - 10));
  ASSERT_EQ(delivered.size(), 4u);
  EXPECT_EQ(std::set<std::string>(delivered.begin(), delivered.begin() + 2), (std::set<std::string>{"one", "two"}));
  EXPECT_EQ(delivered[2], "three");
  EXPECT_EQ(delivered[3], "four");
  // Of the six starts, only the first became the instance.
  EXPECT_EQ(run_.count("instance "), 1);
  quit();
}

TEST_F(InstanceProcesses, AfterTheInstanceIsKilledTheNextStartBecomesTheInstance) {
  startInstance();
  ASSERT_TRUE(run_.waitFor("main-window"));
  // SIGKILL gives the instance no chance to clean up, yet the next start must still take over.
  kill(instance_, SIGKILL);
  DriverRun::waitExit(instance_);
  instance_ = -1;
  startInstance({}, 2);
  EXPECT_EQ(run_.count("instance "), 2);
  ASSERT_TRUE(run_.waitFor("main-window", 2));
  EXPECT_EQ(handOver("after"), 0);
  EXPECT_TRUE(run_.waitFor("delivered after|"));
  quit();
}

TEST_F(InstanceProcesses, LaterStartsAreTakenWhileAMessageBoxIsOpen) {
  // The variable names the log line the driver's message box waits for before closing. The box
  // therefore stays open until the second handover has been taken.
  instance_ = run_.start({"instance"}, {"LUMORA_TEST_BOX_WAITS_FOR=handed-over second"});
  ASSERT_TRUE(run_.waitFor("main-window")) << run_.text();
  EXPECT_EQ(handOver("mirel://refused/"), 0);
  ASSERT_TRUE(run_.waitFor("message-box")) << run_.text();
  EXPECT_EQ(handOver("second"), 0);
  ASSERT_TRUE(run_.waitFor("delivered second|")) << run_.text();
  std::vector<std::string> order;
  for (const std::string& l : run_.lines())
    if (l == "message-box" || l == "message-box-closed" || l == "handed-over second") order.push_back(l);
  // The second start was answered while the first link's box was open.
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
            (std::vector<std::string>{"message-box", "handed-over second", "message-box-closed"}));
  quit();
}

TEST_F(InstanceProcesses, ALockHeldByOneWhoNeverAnswersIsGivenUpOnWithAReason) {
  std::filesystem::create_directories(run_.runtime() + "/lumora");
  std::filesystem::permissions(run_.runtime() + "/lumora", std::filesystem::perms::owner_all);
  // The test holds the exclusive lock on instance.lock itself, so a start finds the lock taken but
  // no instance answering.
  int lock = open((run_.runtime() + "/lumora/instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  auto begin = std::chrono::steady_clock::now();
  int status = DriverRun::waitExit(run_.start({"instance", "lost?"}));
  auto took = std::chrono::steady_clock::now() - begin;
  close(lock);
  ASSERT_TRUE(WIFEXITED(status));
  // Exit status 2, a single "failed" line and no "instance " line: it gave up without becoming the
  // instance.
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(run_.count("failed"), 1) << run_.text();
  EXPECT_EQ(run_.count("instance "), 0);
  // It retried for its bounded time rather than giving up at once.
  EXPECT_GE(took, std::chrono::seconds(4));
}

// Returns a socket connected to path, or -1 when the connection is refused. snprintf cuts a path
// that is longer than sun_path.
int connectTo(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(InstanceProcesses, BadRecordsAreDroppedAndTheInstanceLivesOn) {
  startInstance();
  ASSERT_TRUE(run_.waitFor("main-window"));
  std::string sock = run_.runtime() + "/lumora/instance.sock";
  std::string good = EncodeHandOverRecord({"never", ""});
  std::string oversize = good;
  // Setting the top length byte makes the length at least 0x10000000, which is 268,435,456 bytes.
  oversize[3] = 0x10;
  // The cases are an oversized length, a record missing its last two bytes, and bytes with no
  // valid magic at all.
  const std::string sent[] = {oversize, good.substr(0, good.size() - 2), "GET / HTTP/1.0\r\n\r\n"};
  for (const std::string& bytes : sent) {
    int fd = connectTo(sock);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    // Closing the write side lets the instance see the end of a short record instead of waiting
    // for more bytes.
    shutdown(fd, SHUT_WR);
    char answer = 0;
    // The instance closes without confirming.
    EXPECT_EQ(read(fd, &answer, 1), 0);
    close(fd);
  }
  EXPECT_EQ(handOver("fine"), 0);
  ASSERT_TRUE(run_.waitFor("delivered fine|")) << run_.text();
  EXPECT_EQ(run_.count("delivered never"), 0);
  quit();
}

// A later start whose wait for the answer ran out goes on without the
// instance (it retries, or runs on its own with its link): the instance must
// not act on that link as well. It takes a record only once the start has
// confirmed it after the answer.
TEST_F(InstanceProcesses, ALinkItsStartGaveUpOnIsNotTaken) {
  startInstance();
  ASSERT_TRUE(run_.waitFor("main-window"));
  std::string sock = run_.runtime() + "/lumora/instance.sock";
  const struct {
    const char* name;
    const char* text;
    bool readsTheAnswer;
    std::string after;  // what the start sends after the answer, before it closes
  } cases[] = {
      {"gone before the answer", "never-answered", false, ""},
      {"gone after the answer", "never-confirmed", true, ""},
      {"something else than the confirmation", "wrongly-confirmed", true, "\1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string record = EncodeHandOverRecord({c.text, ""});
    int fd = connectTo(sock);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, record.data(), record.size()), ssize_t(record.size()));
    if (c.readsTheAnswer) {
      char answer = 0;
      ASSERT_EQ(read(fd, &answer, 1), 1);
      // The answer byte is 1. Sending 1 back after it (third case) is still not the confirmation
      // that makes the instance take the record.
      EXPECT_EQ(answer, 1);
      if (!c.after.empty()) ASSERT_EQ(write(fd, c.after.data(), c.after.size()), ssize_t(c.after.size()));
    }
    close(fd);
  }
  // the instance is still there for a start that confirms
  EXPECT_EQ(handOver("fine"), 0);
  ASSERT_TRUE(run_.waitFor("delivered fine|")) << run_.text();
  // None of the three texts may ever be delivered.
  for (const auto& c : cases) EXPECT_EQ(run_.count(std::string("delivered ") + c.text), 0) << c.name << run_.text();
  quit();
}

TEST_F(InstanceProcesses, AnotherUserCannotConnect) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  startInstance();
  ASSERT_TRUE(run_.waitFor("main-window"));
  std::string sock = run_.runtime() + "/lumora/instance.sock";
  std::string record = EncodeHandOverRecord({"stranger", ""});
  auto asNobody = [&] {
    pid_t pid = fork();
    if (pid == 0) {
      // The group is dropped first: once the user id is no longer root, setgid would no longer be
      // permitted.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(9);
      int fd = connectTo(sock);
      if (fd < 0) _exit(1);
      // The instance may close before the record is written: refused too.
      if (send(fd, record.data(), record.size(), MSG_NOSIGNAL) < 0) _exit(3);
      char answer = 0;
      // Exit codes: 9 means the switch of user failed, 1 means the connection was refused, 3 means
      // the send failed or no answer came, and 0 means the instance answered.
      _exit(read(fd, &answer, 1) == 1 ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // The private folder keeps the stranger out; with it opened by mistake
  // the instance still checks who is calling.
  EXPECT_EQ(asNobody(), 1);
  // Opening every folder on the way and the socket itself lets the stranger connect, and the
  // instance must still refuse by checking the peer (3).
  chmod(run_.dir().str().c_str(), 0755);
  chmod(run_.runtime().c_str(), 0755);
  chmod((run_.runtime() + "/lumora").c_str(), 0777);
  chmod(sock.c_str(), 0777);
  EXPECT_EQ(asNobody(), 3);
  // A 0777 folder would make the owner's own start refuse it as open to other users, as
  // InstanceRuntimeDir does above.
  chmod((run_.runtime() + "/lumora").c_str(), 0700);
  EXPECT_EQ(handOver("owner"), 0);
  ASSERT_TRUE(run_.waitFor("delivered owner|"));
  EXPECT_EQ(run_.count("delivered stranger"), 0);
  quit();
}

}  // namespace
