#include "app/Logging.h"

#include "app/CSoftConfig.h"
#include "platform/Log.h"
#include "platform/appdata.h"

#include <log4cplus/fileappender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// What the platform layer has to say (a helper run without its sandbox, a
// dialog that fell back).
LUMORA_MODULE_LOG(PlatformLog, "platform")

constexpr long kMaxLogFileSize = 1048576;
constexpr int kLogBackups = 5;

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

bool InitLogging(const std::string& folder, bool turnOn, int level) {
  // the library's own set-up, once per process, torn down at exit
  static log4cplus::Initializer initializer;

  log4cplus::Logger logger = log4cplus::Logger::getInstance("logger");
  logger.removeAllAppenders();
  logger.setLogLevel(LogLevelFromSwitch(turnOn, level));

  std::string path = folder + "log.log";
  if (access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) {
    std::fprintf(stderr, "lumora: cannot write the log in %s; running without a log\n", folder.c_str());
    return false;
  }
  log4cplus::SharedAppenderPtr appender(new log4cplus::RollingFileAppender(path, kMaxLogFileSize, kLogBackups, true));
  appender->setName("log.log");
  appender->setLayout(std::make_unique<log4cplus::PatternLayout>("%p %D: %m%n"));
  logger.addAppender(appender);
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
  return true;
}

bool InitLogging() { return InitLogging(platform::data_dir(), g_SoftConfig.log_turn_on, g_SoftConfig.log_level); }
