/*
 * Tests the crash support in four parts. They check how crash-report parameters are joined into
 * one escaped ';'-separated argument, and which crash-notice command lines are accepted. They
 * check that installing the handlers removes kernel core dumps and that reasserting puts back
 * handlers a library replaced. Finally, they crash a copy of the driver program in several ways.
 * Each crash must leave one report, call the reporter script with the joined parameters, and start
 * a notice process that relaunches the program with the room link.
 */
#include "app/CCrashReportParam.h"
#include "app/CrashHandler.h"
#include "platform/Text.h"

#include "DriverProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <regex>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Keeps empty fields, and the last field is always pushed. So "a;;b" gives 3 parts and "" gives
// one empty part, which is why the field counts below include empty fields.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

TEST(CrashReportParam, JoinKeepsThirteenFieldsWhateverTheTextsHold) {
  CCrashReportParam p;
  // The defaults hold 13 fields plus "end", giving 14 parts, with field 1 empty.
  EXPECT_EQ(p.Join(),
            u"999;;999;999;-100;999;999;999;crash.dmp;-888;0;http://127.0.0.1/httppost/file2.php;"
            u"http://127.0.0.1/httppost/test.php;end");
  p.SetUserId(u"12;34");
  p.SetRoomId(u"50%");
  p.SetRoomId(u"");  // an empty text keeps the old one
  p.SetAppName(u"课堂");
  // The ';' in the user id and the '%' in the room id come out percent-escaped, so they cannot
  // split a field. Text(5) still returns the raw text.
  std::vector<std::string> fields = split(platform::utf16_to_utf8(p.Join()), ';');
  ASSERT_EQ(fields.size(), 14u);
  EXPECT_EQ(fields[1], "课堂");
  EXPECT_EQ(fields[5], "12%3B34");
  EXPECT_EQ(fields[7], "50%25");
  EXPECT_EQ(fields[13], "end");
  EXPECT_EQ(p.Text(5), u"12;34");
}

TEST(CrashNoticeArgs, AcceptsOnlyTheNoticeForm) {
  CrashNoticeArgs a;
  EXPECT_TRUE(ParseCrashNoticeArgs({"--crash-notice", "--crashed-pid=1234", "mirel://x/"}, a));
  EXPECT_EQ(a.crashedPid, 1234);
  EXPECT_EQ(a.link, "mirel://x/");
  // The same `a` is reused, so the empty link also shows that parsing resets a link left by an
  // earlier call.
  EXPECT_TRUE(ParseCrashNoticeArgs({"--crash-notice", "--crashed-pid=77"}, a));
  EXPECT_EQ(a.link, "");
  for (auto bad : std::vector<std::vector<std::string>>{{"--crash-notice"},
                                                        {"--crash-notice", "--crashed-pid=1"},
                                                        {"--crash-notice", "--crashed-pid=-5"},
                                                        {"--crash-notice", "--crashed-pid=12x"},
                                                        {"other", "--crashed-pid=12"}})
    EXPECT_FALSE(ParseCrashNoticeArgs(bad, a)) << bad.back();
}

// Replaces the terminate handler the way a library might, so the reassert count below can see the
// change.
void otherTerminate() { std::abort(); }

// Reassert returns how many handlers it had to restore: 0 when all are in place, 2 after one
// signal action and the terminate handler were replaced, and 0 again after that.
TEST(CrashHandlers, AreReassertedAfterALibraryReplacesThem) {
  TempDir tmp;
  CrashHandlerOptions options{tmp.str() + "/crash", "/nonexistent/lumora", "", "1.0"};
  std::string why;
  ASSERT_TRUE(InstallCrashHandlers(options, why)) << why;
  // no kernel core, for good: the limit is 0 and cannot be raised again,
  // and the process is not dumpable
  struct rlimit core {};
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
  EXPECT_EQ(core.rlim_cur, 0u);
  EXPECT_EQ(core.rlim_max, 0u);
  EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
  struct stat st {};
  ASSERT_EQ(stat((tmp.str() + "/crash").c_str(), &st), 0);
  // The crash folder is created readable by the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(ReassertCrashHandlers(), 0);
  // What a library might do while it initialises.
  struct sigaction previous {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGFPE, &ignore, &previous);
  std::set_terminate(otherTerminate);
  EXPECT_EQ(ReassertCrashHandlers(), 2);
  EXPECT_EQ(ReassertCrashHandlers(), 0);
  struct sigaction now {};
  sigaction(SIGFPE, nullptr, &now);
  // `previous` holds the crash handler that the SIG_IGN call replaced, so equality means the
  // original handler is back. SA_ONSTACK lets it run on an alternate stack, which the recursion
  // crash needs.
  EXPECT_EQ(now.sa_sigaction, previous.sa_sigaction);
  EXPECT_TRUE(now.sa_flags & SA_ONSTACK);
}

// A copy of the driver in its own folder, so the report lands in its
// crash folder and a stand-in reporter sits beside it.
class CrashingChild : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = folder_.str() + "/lumora";
    std::filesystem::copy_file(LUMORA_INSTANCE_DRIVER, program_);
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
    std::string reporter = folder_.str() + "/dmprpt";
    // The script records its argument count and its first argument on separate lines, which the
    // test reads back as lines[0] and lines[1].
    std::ofstream(reporter) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" << folder_.str() << "/reporter.args\"\n";
    std::filesystem::permissions(reporter, std::filesystem::perms::owner_all);
    run_ = std::make_unique<DriverRun>(program_);
  }
  TempDir folder_;
  std::string program_;
  std::unique_ptr<DriverRun> run_;
};

TEST_F(CrashingChild, LeavesAReportStartsTheReporterAndTheNoticeAndDiesOfItsSignal) {
  // Each kind pairs the signal that must end the child with the exception code that the report and
  // the reporter's field 4 must carry.
  const struct {
    const char* kind;
    int signal;
    int32_t code;
  } cases[] = {
      {"null-ui", SIGSEGV, -1073741819},
      {"null-worker", SIGSEGV, -1073741819},
      {"recursion", SIGSEGV, static_cast<int32_t>(0xC00000FDu)},
      {"exception", SIGABRT, static_cast<int32_t>(0xE06D7363u)},
      {"divzero", SIGFPE, static_cast<int32_t>(0xC0000094u)},
  };
  // Set only by the null-ui case and checked once after all cases.
  bool resolved = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Clears the previous case's report, reporter output and log, so each case sees only its own.
    std::filesystem::remove_all(folder_.path() / "crash");
    std::filesystem::remove(folder_.path() / "reporter.args");
    std::filesystem::remove(run_->log());
    const std::string link = std::string("mirel://room-") + c.kind + "/";
    pid_t pid = run_->start({"crash", c.kind, link});
    int status = DriverRun::waitExit(pid);
    // Dying of the signal, rather than exiting, shows that the handler re-raised it after writing
    // the report.
    ASSERT_TRUE(WIFSIGNALED(status)) << status << "\n" << run_->text();
    EXPECT_EQ(WTERMSIG(status), c.signal);

    // The report: named by the program, the local time and the version.
    std::vector<std::filesystem::path> reports;
    for (auto& e : std::filesystem::directory_iterator(folder_.path() / "crash")) reports.push_back(e.path());
    ASSERT_EQ(reports.size(), 1u);
    std::string name = reports[0].filename().string();
    // The name is the program name, the date and time as digit groups, then the version's digits
    // and dots.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(lumora-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d[0-9.]+\.crash)"))) << name;
    std::string report = TempDir::read(reports[0]);
    EXPECT_NE(report.find("signal: " + std::to_string(c.signal)), std::string::npos);
    EXPECT_NE(report.find("exception code: " + std::to_string(c.code) + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("build id: "), std::string::npos);
    EXPECT_NE(report.find("r-xp"), std::string::npos) << "memory map missing";
    EXPECT_EQ(report.find("build id: unknown"), std::string::npos);

    // The reporter: one argument of 13 fields and "end".
    std::string args;
    // The reporter runs after the crash without the test waiting on it, so the test polls for up
    // to 2000 × 10 ms = 20 s.
    for (int i = 0; i < 2000 && args.empty(); ++i) {
      args = TempDir::read(folder_.path() / "reporter.args");
      if (args.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> lines = split(args, '\n');
    ASSERT_GE(lines.size(), 2u) << args;
    // "1" means the joined parameters arrive as exactly one argument.
    EXPECT_EQ(lines[0], "1");
    std::vector<std::string> fields = split(lines[1], ';');
    ASSERT_EQ(fields.size(), 14u) << lines[1];
    EXPECT_EQ(fields[1], "Lumora");
    EXPECT_EQ(fields[4], std::to_string(c.code));
    EXPECT_EQ(fields[8], name);
    EXPECT_EQ(fields[13], "end");

    // The notice waits for the crashed process and restarts with the link.
    ASSERT_TRUE(run_->waitFor("started ")) << run_->text();
    // Each count must be 1, which shows the notice ran once for this crashed pid and relaunched
    // the program once with the link.
    EXPECT_EQ(run_->count("notice pid=" + std::to_string(pid) + " link=" + link), 1) << run_->text();
    EXPECT_EQ(run_->count("started " + link), 1) << run_->text();

    // A frame of the backtrace names our crashing function.
    if (std::string(c.kind) == "null-ui") {
      std::smatch m;
      std::string rest = report;
      while (std::regex_search(rest, m, std::regex(R"(lumora\+(0x[0-9a-f]+))"))) {
        unsigned long off = std::stoul(m[1].str(), nullptr, 16);
        char cmd[2048];
        // Subtracts 1 because a return address points just past the call, and the byte before it
        // still lies in the calling function.
        std::snprintf(cmd, sizeof cmd, "addr2line -f -C -e '%s' 0x%lx", program_.c_str(), off - 1);
        FILE* f = popen(cmd, "r");
        char buf[512] = {};
        size_t n = fread(buf, 1, sizeof buf - 1, f);
        pclose(f);
        if (std::string(buf, n).find("nullWrite") != std::string::npos) resolved = true;
        rest = m.suffix();
      }
    }
  }
  // At least one frame of the null-ui report must resolve to the function that wrote through null.
  EXPECT_TRUE(resolved) << "no backtrace frame resolved to the crashing function";
}

}  // namespace
