/*
 * Checks how InitLogging sets up the program's log: the threshold chosen from the on switch and
 * the level, the layout of each line, the rolling of log.log and its backups, the copy of the
 * session's first lines at the head of each new file, and the separate stderr output. Most tests
 * call InitLogging with a temporary folder and then read log.log there line by line. The lines
 * come from AppLog, from a library logger made with LUMORA_MODULE_LOG, or from platform::log_line.
 * Each call to InitLogging sets the logging up again, so a test's settings hold only until the
 * next call.
 */
#include "app/Logging.h"

#include "tests/support/TempDir.h"
#include "app/CSoftConfig.h"
#include "platform/Log.h"
#include "platform/Thread.h"
#include "platform/appdata.h"

#include <gtest/gtest.h>
#include <log4cplus/appender.h>
#include <log4cplus/spi/loggingevent.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A library of its own, as each library of the program has.
LUMORA_MODULE_LOG(TestModuleLog, "test")

std::vector<std::string> Lines(const fs::path& file) {
  // Reads the whole file at once and splits it at newlines.
  std::istringstream in(TempDir::read(file));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Through a library's logger: its threshold is the program's.
void LogOneOfEach(const std::string& tag) {
  // Logs one message at each of the six levels, tagged so a test can tell its own calls apart.
  LOG4CPLUS_TRACE(AppLog(), "trace " << tag);
  LOG4CPLUS_DEBUG(AppLog(), "debug " << tag);
  LOG4CPLUS_INFO(AppLog(), "info " << tag);
  LOG4CPLUS_WARN(AppLog(), "warn " << tag);
  LOG4CPLUS_ERROR(AppLog(), "error " << tag);
  LOG4CPLUS_FATAL(AppLog(), "fatal " << tag);
}

TEST(Logging, SwitchTable) {
  struct Case {
    bool on;
    int level;
    log4cplus::LogLevel threshold;
  } cases[] = {
      {false, 0, 60000}, {false, 2, 60000}, {true, 0, 40000},  {true, 1, 30000},
      {true, 2, 0},      {true, 3, 60000},  {true, -1, 60000},
  };
  // With the switch off, the threshold is log4cplus's OFF (60000) whatever the level. With it on,
  // level 0 gives ERROR (40000), 1 gives WARN (30000), 2 lets every level through (0), and any
  // other level, such as 3 or -1, turns logging off.
  for (const Case& c : cases) EXPECT_EQ(LogLevelFromSwitch(c.on, c.level), c.threshold) << c.on << c.level;
}

TEST(Logging, ThresholdDecidesWhatReachesTheFile) {
  struct Case {
    bool on;
    int level;
    std::vector<std::string> kept;
  } cases[] = {
      {false, 2, {}},
      {true, 0, {"ERROR", "FATAL"}},
      {true, 1, {"WARN", "ERROR", "FATAL"}},
      {true, 2, {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"}},
      {true, 7, {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_TRUE(InitLogging(dir.str() + "/", c.on, c.level));
    // Level 7 gives an empty list, just as the switch being off does, matching the OFF threshold
    // in the table above.
    LogOneOfEach("x");
    std::vector<std::string> levels;
    // The level name is the text before the first space of each line.
    for (const std::string& line : Lines(dir.path() / "log.log")) levels.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(levels, c.kept) << c.on << " " << c.level;
  }
}

TEST(Logging, LinesFollowThePattern) {
  TempDir dir;
  ASSERT_TRUE(InitLogging(dir.str() + "/", true, 2));
  // The << chain shows that the macro's stream form reaches the file as one message.
  LOG4CPLUS_TRACE(AppLog(), "app start param="
                                << "xyz");
  // Sends a non-ASCII UTF-8 message through the library logger; below, only its first bytes are
  // matched, after the "test:" library name.
  LOG4CPLUS_ERROR(TestModuleLog(), "\xe5\x9c\xb0\xe5\x9d\x80\xe9\xaa\x8c\xe8\xaf\x81\xe5\xa4\xb1\xe8\xb4\xa5");
  // a thread of its own name, and one that gave none
  std::thread([] {
    platform::set_current_thread_name("convert");
    LOG4CPLUS_WARN(AppLog(), "named");
  }).join();
  // A thread that sets no name is shown by a numeric id, which must differ from the main thread's.
  std::thread([] { LOG4CPLUS_WARN(AppLog(), "unnamed"); }).join();
  std::vector<std::string> lines = Lines(dir.path() / "log.log");
  // Level 2 keeps all four lines, in the order they were logged, because each thread was joined
  // before the next line.
  ASSERT_EQ(lines.size(), 4u);
  // the time to the millisecond, the thread, the library
  const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}";
  const std::string main = "\\[" + std::to_string(platform::current_thread_id()) + "\\]";
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("TRACE " + stamp + " " + main + " app: app start param=xyz")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("ERROR " + stamp + " " + main + " test: \xe5\x9c\xb0.*")))
      << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("WARN " + stamp + " \\[convert\\] app: named"))) << lines[2];
  EXPECT_TRUE(std::regex_match(lines[3], std::regex("WARN " + stamp + " \\[[0-9]+\\] app: unnamed"))) << lines[3];
  EXPECT_EQ(lines[3].find(main), std::string::npos) << lines[3];
}

TEST(Logging, EveryLibrarysLinesReachWhoListensToTheProgramsLogger) {
  TempDir dir;
  ASSERT_TRUE(InitLogging(dir.str() + "/", true, 1));
  // looked up once, and a child of the program's logger
  EXPECT_EQ(&TestModuleLog(), &TestModuleLog());
  EXPECT_EQ(TestModuleLog().getName(), "logger.test");
  EXPECT_EQ(TestModuleLog().getParent().getName(), "logger");
  // A test appender that only keeps each message's text; log4cplus requires destructorImpl in the
  // destructor of a derived appender.
  struct Keep : log4cplus::Appender {
    ~Keep() override { destructorImpl(); }
    void close() override {}
    void append(const log4cplus::spi::InternalLoggingEvent& e) override { lines.push_back(e.getMessage()); }
    std::vector<std::string> lines;
  };
  auto* keep = new Keep;
  // The shared pointer owns keep, and the raw pointer stays usable for as long as kept holds it.
  const log4cplus::SharedAppenderPtr kept(keep);
  log4cplus::Logger program = log4cplus::Logger::getInstance("logger");
  // Attached only to the parent: the library's line reaches it because log4cplus passes events up
  // the logger hierarchy.
  program.addAppender(kept);
  LOG4CPLUS_WARN(TestModuleLog(), "same text");
  // Dropped even though Keep has no threshold of its own, so the level 1 threshold applies before
  // any appender sees the event.
  LOG4CPLUS_INFO(TestModuleLog(), "below the threshold");
  LOG4CPLUS_WARN(AppLog(), "same text");
  // Removed before the checks, so no later logging reaches an appender the test is about to drop.
  program.removeAppender(kept);
  EXPECT_EQ(keep->lines, (std::vector<std::string>{"same text", "same text"}));
  // the file names the library of each line
  const std::regex stamp("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} \\[[^\\]]+\\]");
  std::vector<std::string> lines = Lines(dir.path() / "log.log");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(std::regex_replace(lines[0], stamp, "T"), "WARN T test: same text");
  EXPECT_EQ(std::regex_replace(lines[1], stamp, "T"), "WARN T app: same text");
}

TEST(Logging, PlatformNotesReachTheLog) {
  TempDir dir;
  ASSERT_TRUE(InitLogging(dir.str() + "/", true, 1));
  // Platform notes at warning and error level reach log.log, while the info note falls below the
  // level 1 threshold.
  platform::log_line(platform::LogLevel::Warning, "bubblewrap cannot run here");
  platform::log_line(platform::LogLevel::Info, "below the threshold");
  platform::log_line(platform::LogLevel::Error, "file dialog failed");
  std::vector<std::string> lines = Lines(dir.path() / "log.log");
  // Resets the platform's sink after reading, so later platform notes do not go to this test's
  // logger.
  platform::set_log_sink({});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 5), "WARN ");
  EXPECT_NE(lines[0].find(": bubblewrap cannot run here"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].substr(0, 6), "ERROR ");
}

TEST(Logging, RollsAtOneMegabyteKeepingFiveBackups) {
  TempDir dir;
  ASSERT_TRUE(InitLogging(dir.str() + "/", true, 2));
  const std::string payload(1000, 'p');
  // about 7.5 MB of lines: enough for every backup to fill and the oldest to go
  for (int i = 0; i < 7500; ++i) LOG4CPLUS_ERROR(AppLog(), i << " " << payload);
  for (int i = 1; i <= 5; ++i) {
    fs::path backup = dir.path() / ("log.log." + std::to_string(i));
    ASSERT_TRUE(fs::exists(backup)) << backup;
    // A file may pass 1048576 bytes by at most one line of about 1 KB, hence the 1100 bytes of
    // slack; the lower bound shows each backup was filled before it rolled.
    EXPECT_LE(fs::file_size(backup), 1048576u + 1100u) << backup;
    EXPECT_GE(fs::file_size(backup), 1000000u) << backup;
  }
  // Only five backups are kept; the oldest is dropped, not renamed to log.log.6.
  EXPECT_FALSE(fs::exists(dir.path() / "log.log.6"));
  EXPECT_LE(fs::file_size(dir.path() / "log.log"), 1048576u + 1100u);
  // the newest line is in the live file, older ones in the backups in order
  std::vector<std::string> live = Lines(dir.path() / "log.log");
  ASSERT_FALSE(live.empty());
  // The last line logged, number 7499, is in log.log.
  EXPECT_NE(live.back().find(": 7499 "), std::string::npos);
}

// A flood at the TRACE level rotates every backup away; each new file starts
// with the session's first lines (the start and the login) again, marked as
// such, so who logged in and how is never lost.
TEST(Logging, AFloodKeepsTheStartOfTheSession) {
  TempDir dir;
  ASSERT_TRUE(InitLogging(dir.str() + "/", true, 2));
  // These three lines open the session, and every new file must repeat them after its marker line.
  LOG4CPLUS_TRACE(AppLog(), "app start param=mirel://xyz");
  LOG4CPLUS_TRACE(AppLog(), "Send MsgClientLoginReq");
  LOG4CPLUS_INFO(AppLog(), "logged in as user 2001");
  const std::string payload(1000, 'p');
  for (int i = 0; i < 7500; ++i) LOG4CPLUS_TRACE(AppLog(), "receive msg:MsgHandupNotify " << i << " " << payload);
  // The flood has rolled through every backup.
  ASSERT_TRUE(fs::exists(dir.path() / "log.log.5"));
  for (const char* file : {"log.log", "log.log.1", "log.log.5"}) {
    SCOPED_TRACE(file);
    const std::vector<std::string> lines = Lines(dir.path() / file);
    ASSERT_GE(lines.size(), 6u);
    // The first line of each file is a marker starting with "----", followed by the three session
    // lines in their original order.
    EXPECT_EQ(lines[0].substr(0, 4), "----");
    EXPECT_NE(lines[1].find("app: app start param=mirel://xyz"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("app: Send MsgClientLoginReq"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("app: logged in as user 2001"), std::string::npos) << lines[3];
    // then as much of the flood as the kept start left room for, and no more
    const size_t mark =
        std::find_if(lines.begin() + 1, lines.end(), [](const std::string& l) { return l.substr(0, 4) == "----"; }) -
        lines.begin();
    // mark is the index of the next marker line, or the line count if there is none. Flood lines
    // are about 1 KB each, so a kept start of at most 64 kB puts that marker within about 64
    // lines, and 70 leaves slack.
    EXPECT_LE(mark, 70u) << "the kept start is at most 64 kB";
    EXPECT_LE(fs::file_size(dir.path() / file), 1048576u + 1100u);
  }
}

TEST(Logging, ProgramSettingsChooseTheThreshold) {
  // the log goes where the program writes its files
  g_SoftConfig.log_turn_on = true;
  g_SoftConfig.log_level = 1;
  // With no arguments, InitLogging takes the switch and the level from g_SoftConfig and writes
  // log.log in platform::data_dir().
  ASSERT_TRUE(InitLogging());
  log4cplus::Logger program = log4cplus::Logger::getInstance("logger");
  ASSERT_TRUE(program.getAppender("log.log"));
  // Level 1 gives WARN on the appender named log.log, the file's own appender.
  EXPECT_EQ(program.getAppender("log.log")->getThreshold(), log4cplus::WARN_LOG_LEVEL);
  EXPECT_TRUE(fs::exists(platform::data_dir() + "log.log"));
  g_SoftConfig.log_turn_on = false;
  ASSERT_TRUE(InitLogging());
  ASSERT_TRUE(program.getAppender("log.log"));
  // Switched off, the same appender stays attached but lets nothing through.
  EXPECT_EQ(program.getAppender("log.log")->getThreshold(), log4cplus::OFF_LOG_LEVEL);
}

// stderr is the session's log when started from a desktop launcher: only
// warnings and worse go there, whatever the file's switch, unless asked.
TEST(Logging, StderrGetsWarningsWhateverTheSwitchAndEverythingWhenAsked) {
  struct Case {
    bool on;
    int level;
    // toStderr picks what the stderr copy shows, apart from the file's switch and level.
    StderrLog toStderr;
    std::string expected;
  } cases[] = {
      {false, 2, StderrLog::Warnings, "lumora WARN: warn s\nlumora ERROR: error s\nlumora FATAL: fatal s\n"},
      {true, 2, StderrLog::Warnings, "lumora WARN: warn s\nlumora ERROR: error s\nlumora FATAL: fatal s\n"},
      {true, 0, StderrLog::Warnings, "lumora WARN: warn s\nlumora ERROR: error s\nlumora FATAL: fatal s\n"},
      {false, 0, StderrLog::Everything,
       "lumora TRACE: trace s\nlumora DEBUG: debug s\nlumora INFO: info s\nlumora WARN: warn s\n"
       "lumora ERROR: error s\nlumora FATAL: fatal s\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_TRUE(InitLogging(dir.str() + "/", c.on, c.level, c.toStderr));
    testing::internal::CaptureStderr();
    LogOneOfEach("s");
    // stderr lines read "lumora LEVEL: message". With Warnings, only WARN, ERROR and FATAL appear,
    // even with the file off or at level 0.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected) << c.on << " " << c.level;
    // the file keeps its own threshold
    const size_t fileLines = Lines(dir.path() / "log.log").size();
    // With the switch off the file gets no lines; level 0 keeps ERROR and FATAL, and level 2 keeps
    // all six.
    EXPECT_EQ(fileLines, !c.on ? 0u : c.level == 0 ? 2u : 6u) << c.on << " " << c.level;
  }
}

TEST(Logging, StderrAsksByTheEnvironment) {
  struct Case {
    const char* value;
    StderrLog expected;
  } cases[] = {
      {nullptr, StderrLog::Warnings}, {"", StderrLog::Warnings},      {"0", StderrLog::Warnings},
      {"1", StderrLog::Everything},   {"all", StderrLog::Everything}, {"ALL!", StderrLog::Warnings},
  };
  const char* before = std::getenv("LUMORA_LOG_STDERR");
  // The caller's value is copied and put back after the table, so the test leaves the environment
  // as it found it.
  const std::string kept = before ? before : "";
  for (const Case& c : cases) {
    if (c.value)
      setenv("LUMORA_LOG_STDERR", c.value, 1);
    else
      unsetenv("LUMORA_LOG_STDERR");
    // Unset, empty and "0" mean Warnings; "1" and "all" mean Everything; any other text, such as
    // "ALL!", falls back to Warnings.
    EXPECT_EQ(StderrLogFromEnvironment(), c.expected) << (c.value ? c.value : "(unset)");
  }
  if (before)
    setenv("LUMORA_LOG_STDERR", kept.c_str(), 1);
  else
    unsetenv("LUMORA_LOG_STDERR");
}

// Without a file the user still learns why, and what goes wrong later.
TEST(Logging, UnwritableFolderMeansNoFileButWarningsStillOnStderr) {
  testing::internal::CaptureStderr();
  // The folder does not exist, so InitLogging returns false and writes no file.
  EXPECT_FALSE(InitLogging("/nonexistent/folder/", true, 2));
  // With no file the INFO line is dropped, while the ERROR line still reaches stderr, after the
  // warning that names the folder.
  LOG4CPLUS_INFO(AppLog(), "goes nowhere");
  LOG4CPLUS_ERROR(AppLog(), "told");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "lumora WARN: cannot write the log in /nonexistent/folder/; running without a log file\n"
            "lumora ERROR: told\n");
}

}  // namespace
