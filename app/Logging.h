#pragma once
// The program's one logger: "logger", writing the rolling file "log.log"
// (1 MB, 5 backups) with the pattern "%p %D: %m%n". Its threshold comes from
// the log switch of the program settings.
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <iostream>
#include <sstream>
#include <string>

// Set by InitLogging; usable from any thread (the library locks).
extern log4cplus::Logger g_Logger;

// The logger of one module ("logger.<module>"): a child of the program's, so
// its lines go to the same file with the same threshold, and a test that
// listens to the program's logger hears them too.
inline log4cplus::Logger ModuleLogger(const char* module) {
  return log4cplus::Logger::getInstance(std::string("logger.") + module);
}

// The threshold for the settings' log switch: off silences everything, level
// 0 lets errors through, 1 warnings, 2 everything; any other level is off.
log4cplus::LogLevel LogLevelFromSwitch(bool turnOn, int level);

// Points g_Logger at "log.log" in `folder` (which ends with a separator) with
// the threshold of the switch. Called again, it replaces the earlier file.
// False when the file cannot be written: the program then runs without a log.
bool InitLogging(const std::string& folder, bool turnOn, int level);

// InitLogging in the folder of written files with the switch of g_SoftConfig.
bool InitLogging();

// Log lines of the windows: to the program's log and to stderr, so a user
// starting the program from a terminal sees why something stopped. The line
// goes to stderr in one write: other processes writing to the same stream
// (the web helper's libraries) cannot cut it in two.
#define LUMORA_LOG(level, tag, expr)                 \
  do {                                               \
    LOG4CPLUS_##level(g_Logger, expr);               \
    std::ostringstream lumoraLogLine;                \
    lumoraLogLine << "lumora: " tag << expr << '\n'; \
    std::cerr << lumoraLogLine.str() << std::flush;  \
  } while (0)
#define LOG_INFO(expr) LUMORA_LOG(INFO, "", expr)
#define LOG_WARN(expr) LUMORA_LOG(WARN, "warning: ", expr)
