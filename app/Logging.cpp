#include "app/Logging.h"

#include "app/CSoftConfig.h"
#include "platform/Log.h"
#include "platform/Thread.h"
#include "platform/appdata.h"

#include <log4cplus/appender.h>
#include <log4cplus/fileappender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>
#include <log4cplus/spi/filter.h>
#include <log4cplus/spi/loggingevent.h>
#include <log4cplus/thread/threads.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace {

// What the platform layer has to say (a helper run without its sandbox, a
// dialog that fell back).
LUMORA_MODULE_LOG(PlatformLog, "platform")

constexpr long kMaxLogFileSize = 1048576;
constexpr int kLogBackups = 5;
// The start of the session (the program's version, its settings, the login
// and the way into the classroom) kept for the top of each new file.
constexpr size_t kKeptStartBytes = 64 * 1024;

// Each line of the file: its level, the time to the millisecond, the
// thread and the library that wrote it ("logger.net" is "net").
constexpr const char* kFilePattern = "%p %D{%Y-%m-%d %H:%M:%S.%q} [%t] %c{1}: %m%n";

// Lines carry the name their thread gave itself (what ps -L shows), or its
// kernel id when it gave none; log4cplus keeps a name of its own for each
// thread, set here as the thread's lines pass.
class ThreadNameFilter : public log4cplus::spi::Filter {
 public:
  log4cplus::spi::FilterResult decide(const log4cplus::spi::InternalLoggingEvent&) const override {
    const char* own = platform::current_thread_name();
    const std::string name = *own ? std::string(own) : std::to_string(platform::current_thread_id());
    if (log4cplus::thread::getCurrentThreadName() != name) log4cplus::thread::setCurrentThreadName(name);
    return log4cplus::spi::NEUTRAL;
  }
};

// The rolling log file, which writes the session's first lines again at the
// top of each file it starts: a flood that rotates every backup away (a
// class at the TRACE level) still leaves who logged in, how and when.
class SessionFileAppender : public log4cplus::RollingFileAppender {
 public:
  explicit SessionFileAppender(const std::string& path)
      : log4cplus::RollingFileAppender(path, kMaxLogFileSize, kLogBackups, true) {}
  ~SessionFileAppender() override { destructorImpl(); }

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override {
    if (start_.size() < kKeptStartBytes) {
      std::ostringstream line;
      layout->formatAndAppend(line, event);
      if (start_.size() + line.str().size() <= kKeptStartBytes)
        start_ += line.str();
      else
        start_.resize(kKeptStartBytes);  // full: nothing more is kept
    }
    log4cplus::RollingFileAppender::append(event);
  }
  void open(std::ios_base::openmode mode) override {
    log4cplus::RollingFileAppender::open(mode);
    // a new file after a rollover, not the file the program goes on with
    if (start_.empty() || (mode & std::ios_base::trunc) == 0 || !out.good()) return;
    out << "---- the start of this session, kept from the files rotated away ----\n"
        << start_.substr(0, start_.rfind('\n') + 1) << "---- the session goes on ----\n";
    out.flush();
  }

 private:
  std::string start_;  // under the appender's lock, as append and open are
};

// Each line in one write: the web helper and the libraries it loads share
// this stream, and a line written in pieces could be cut by theirs.
class StderrAppender : public log4cplus::Appender {
 public:
  StderrAppender() {
    setName("stderr");
    setLayout(std::make_unique<log4cplus::PatternLayout>("lumora %p: %m%n"));
  }
  ~StderrAppender() override { destructorImpl(); }
  void close() override {}

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override {
    std::ostringstream line;
    layout->formatAndAppend(line, event);
    const std::string text = line.str();
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // nobody reads stderr: the line goes
      done += static_cast<size_t>(n);
    }
  }
};

}  // namespace

log4cplus::LogLevel LogLevelFromSwitch(bool turnOn, int level) {
  if (!turnOn) return log4cplus::OFF_LOG_LEVEL;
  switch (level) {
    case 0:
      return log4cplus::ERROR_LOG_LEVEL;
    case 1:
      return log4cplus::WARN_LOG_LEVEL;
    case 2:
      return log4cplus::TRACE_LOG_LEVEL;
    default:
      return log4cplus::OFF_LOG_LEVEL;
  }
}

StderrLog StderrLogFromEnvironment() {
  const char* asked = std::getenv("LUMORA_LOG_STDERR");
  if (asked && (std::strcmp(asked, "all") == 0 || std::strcmp(asked, "1") == 0)) return StderrLog::Everything;
  return StderrLog::Warnings;
}

bool InitLogging(const std::string& folder, bool turnOn, int level, StderrLog toStderr) {
  // the library's own set-up, once per process, torn down at exit
  static log4cplus::Initializer initializer;

  const log4cplus::LogLevel fileLevel = LogLevelFromSwitch(turnOn, level);
  const log4cplus::LogLevel stderrLevel =
      toStderr == StderrLog::Everything ? log4cplus::TRACE_LOG_LEVEL : log4cplus::WARN_LOG_LEVEL;
  log4cplus::Logger logger = log4cplus::Logger::getInstance("logger");
  logger.removeAllAppenders();
  // the logger lets through what either appender keeps; each keeps its own
  logger.setLogLevel(std::min(fileLevel, stderrLevel));
  log4cplus::SharedAppenderPtr console(new StderrAppender);
  console->setThreshold(stderrLevel);
  logger.addAppender(console);
  // the platform layer's notes go into the same log from now on
  platform::set_log_sink([](platform::LogLevel level, const std::string& text) {
    switch (level) {
      case platform::LogLevel::Error:
        LOG4CPLUS_ERROR(PlatformLog(), text);
        break;
      case platform::LogLevel::Warning:
        LOG4CPLUS_WARN(PlatformLog(), text);
        break;
      case platform::LogLevel::Info:
        LOG4CPLUS_INFO(PlatformLog(), text);
        break;
    }
  });

  if (access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) {
    LOG4CPLUS_WARN(AppLog(), "cannot write the log in " << folder << "; running without a log file");
    return false;
  }
  log4cplus::SharedAppenderPtr file(new SessionFileAppender(folder + "log.log"));
  file->setName("log.log");
  file->setLayout(std::make_unique<log4cplus::PatternLayout>(kFilePattern));
  file->setThreshold(fileLevel);
  file->addFilter(log4cplus::spi::FilterPtr(new ThreadNameFilter));
  logger.addAppender(file);
  return true;
}

bool InitLogging() {
  return InitLogging(platform::data_dir(), g_SoftConfig.log_turn_on, g_SoftConfig.log_level,
                     StderrLogFromEnvironment());
}
