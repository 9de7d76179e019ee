/*
 * Tests for the program-information queries: module folder, product version, machine id and
 * whether a process is running. The machine-id and process tables build fake trees in a TempDir
 * and pass their root to GetMachineIdFrom and IsProcessRunningIn. The other cases query the real
 * program, machine and /proc. The adapter tree holds one folder per adapter with an "address"
 * file, plus a "device" subfolder for devices. The fake proc tree holds numbered folders with an
 * exe link, cmdline and comm, and sometimes stat.
 */
#include "app/ProgramInfo.h"

#include "tests/support/TempDir.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(ProgramInfo, ModuleDirIsTheTestProgramsFolder) {
  std::string dir = platform::utf16_to_utf8(GetModuleDir());
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  // The path of /proc/self/exe is the test binary. Appending "" gives the trailing separator that
  // the returned folder ends with.
  EXPECT_EQ(fs::path(dir), fs::read_symlink("/proc/self/exe").parent_path() / "");
  EXPECT_EQ(GetResourceModuleDir(), GetModuleDir());
}

TEST(ProgramInfo, ProductVersionIsFourDottedNumbers) {
  std::string version = platform::utf16_to_utf8(GetProductVersion());
  EXPECT_TRUE(std::regex_match(version, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+"))) << version;
}

TEST(MachineId, AdapterTable) {
  struct Adapter {
    std::string name, address;
    bool device;
  };
  struct Case {
    const char* what;
    std::vector<Adapter> adapters;
    std::u16string id;
  } cases[] = {
      {"no adapter at all", {}, u""},
      {"loopback only", {{"lo", "00:00:00:00:00:00", false}}, u""},
      {"one adapter", {{"lo", "00:00:00:00:00:00", false}, {"eth0", "52:54:00:0A:b4:06", true}}, u"5254000ab406"},
      {"zero address skipped",
       {{"eth0", "00:00:00:00:00:00", true}, {"eth1", "02:00:00:00:00:01", true}},
       u"020000000001"},
      {"device before virtual",
       {{"br0", "aa:aa:aa:aa:aa:aa", false}, {"wlp2s0", "10:20:30:40:50:60", true}},
       u"102030405060"},
      {"virtual when nothing else", {{"tun0", "de:ad:be:ef:00:01", false}}, u"deadbeef0001"},
      {"infiniband form skipped", {{"ib0", "80:00:02:08:fe:80:00:00:00:00", true}}, u""},
  };
  // The id is the chosen address with its colons dropped and its letters lowercased, e.g.
  // 52:54:00:0A:b4:06 becomes 5254000ab406.
  for (const Case& c : cases) {
    TempDir net;
    for (const Adapter& a : c.adapters) {
      net.write(a.name + "/address", a.address + "\n");
      // In these cases the "device" subfolder is what marks an adapter as a device, and a device
      // is chosen before an adapter without one.
      if (a.device) fs::create_directory(net.path() / a.name / "device");
    }
    EXPECT_EQ(GetMachineIdFrom(net.str()), c.id) << c.what;
  }
  EXPECT_EQ(GetMachineIdFrom("/nonexistent/net"), u"");
}

TEST(MachineId, RealMachineGivesTwelveHexDigitsOrNothing) {
  std::string id = platform::utf16_to_utf8(GetMachineId());
  // A real machine may have no adapter that qualifies, so an empty id is also accepted.
  EXPECT_TRUE(id.empty() || std::regex_match(id, std::regex("[0-9a-f]{12}"))) << id;
}

TEST(ProcessRunning, FakeProcTable) {
  TempDir proc;
  fs::create_directories(proc.path() / "17");
  fs::create_symlink("/opt/x/Update.EXE", proc.path() / "17" / "exe");
  // The explicit length keeps the embedded NULs: 17 characters of path, a NUL, "-a" and a NUL make
  // 21.
  proc.write("17/cmdline", std::string("/opt/x/Update.EXE\0-a\0", 21));
  proc.write("23/comm", "dmprpt.exe\n");  // exe and cmdline unreadable
  fs::create_directories(proc.path() / "31");
  fs::create_symlink("/usr/bin/python3.11", proc.path() / "31" / "exe");
  // "./launcher.exe" is 14 characters, plus its NUL, which makes 15.
  proc.write("31/cmdline", std::string("./launcher.exe\0", 15));
  proc.write("self/comm", "other\n");
  fs::create_directories(proc.path() / "44");
  fs::create_symlink("/tmp/gone.exe (deleted)", proc.path() / "44" / "exe");
  proc.write("52/comm", "zombie.exe\n");  // ended, not yet reaped
  proc.write("52/stat", "52 (zombie.exe) Z 1 52 52 0 -1");
  proc.write("61/comm", "averyverylongna\n");  // the kernel cut the name

  // In this table, matching ignores case. A name may come from the exe link's basename, from the
  // first cmdline argument or from comm, and a " (deleted)" suffix is ignored. A cut 15-character
  // comm matches a longer name that starts with it. The "self" entry and a zombie in state Z never
  // count.
  struct Case {
    std::u16string name;
    bool running;
  } cases[] = {
      {u"update.exe", true},
      {u"UPDATE.exe", true},
      {u"dmprpt.exe", true},
      {u"launcher.exe", true},
      {u"python3.11", true},
      {u"gone.exe", true},
      {u"other", false},
      {u"update", false},
      {u"", false},
      {u"zombie.exe", false},
      {u"AVeryVeryLongName.exe", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsProcessRunningIn(proc.str(), c.name), c.running) << platform::utf16_to_utf8(c.name);
}

TEST(ProcessRunning, SeesARealProcessByItsExecutableName) {
  // A name no other process has: the updater's own name is also run by
  // other tests (and other checkouts) on the same machine at the same time.
  const std::string name = "Upd" + std::to_string(getpid()) + ".Exe";
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  TempDir dir;
  fs::path exe = dir.path() / name;
  // A copy of sleep under the unique name makes the child's exe link and argv[0] carry that name.
  fs::copy_file("/bin/sleep", exe);
  // The name must not be found before the child exists, which here is checked in lower case.
  EXPECT_FALSE(IsProcessRunning(platform::utf8_to_utf16(lower)));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // sleep 30 keeps the child alive during the polling. If exec fails, _exit ends the child
    // without running the parent's exit handlers.
    execl(exe.c_str(), name.c_str(), "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // the child shows in /proc once its exec has happened
  bool seen = false;
  // Polls at most 2000 times, 10 ms apart (about 20 s), using the upper-cased name.
  for (int i = 0; i < 2000 && !seen; ++i) {
    seen = IsProcessRunning(platform::utf8_to_utf16(upper));
    if (!seen) usleep(10000);
  }
  // The child is killed and reaped before the check, so it is never left running or unreaped
  // whatever the result.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(seen);
}

}  // namespace
