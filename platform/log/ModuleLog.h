#pragma once
// One logger per library: "logger.<module>", a child of the program's logger
// "logger". Its lines go to the program's file with the program's threshold
// (a child's follows its parent's unless set), and an appender a test puts on
// "logger" hears them too. The file names the library of each line by the
// last part of its logger's name ("net").
//
// Each library says once, in one of its headers,
//   LUMORA_MODULE_LOG(NetLog, "net")
// and logs with LOG4CPLUS_WARN(NetLog(), ...).
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

namespace platform::log_detail {

// Until the program points its logger at the log file, that logger says
// nothing: a library may log from the program's first line on, and a test
// that never sets up logging stays quiet. A level or an appender set before
// the first library's lookup is kept.
inline log4cplus::Logger LookUp(const char* name) {
  static const bool quietUntilSetUp = [] {
    log4cplus::Logger program = log4cplus::Logger::getInstance("logger");
    if (program.getAllAppenders().empty() && program.getLogLevel() == log4cplus::NOT_SET_LOG_LEVEL)
      program.setLogLevel(log4cplus::OFF_LOG_LEVEL);
    return true;
  }();
  static_cast<void>(quietUntilSetUp);
  return log4cplus::Logger::getInstance(name);
}

}  // namespace platform::log_detail

// The logger is looked up once: each lookup takes the hierarchy's lock, and
// the network and media threads log often. It is never destroyed, so a thread
// still logging while the program exits finds it whole.
#define LUMORA_MODULE_LOG(Name, module)                                        \
  inline const log4cplus::Logger& Name() {                                     \
    static const log4cplus::Logger* const logger =                             \
        new log4cplus::Logger(platform::log_detail::LookUp("logger." module)); \
    return *logger;                                                            \
  }
