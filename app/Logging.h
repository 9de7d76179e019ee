#pragma once
// The program's logger: "logger", writing the rolling file "log.log" (1 MB,
// 5 backups) with the pattern "%p %D: %m%n". Its threshold comes from the log
// switch of the program settings. Each library logs through a logger of its
// own below it (platform/log/ModuleLog.h); this library's is AppLog().
#include "platform/log/ModuleLog.h"

#include <iostream>
#include <sstream>
#include <string>

LUMORA_MODULE_LOG(AppLog, "app")

// The threshold for the settings' log switch: off silences everything, level
// 0 lets errors through, 1 warnings, 2 everything; any other level is off.
log4cplus::LogLevel LogLevelFromSwitch(bool turnOn, int level);

// Points the program's logger at "log.log" in `folder` (which ends with a
// separator) with the threshold of the switch; every library's logger follows
// it. Called again, it replaces the earlier file.
// False when the file cannot be written: the program then runs without a log.
bool InitLogging(const std::string& folder, bool turnOn, int level);

// InitLogging in the folder of written files with the switch of g_SoftConfig.
bool InitLogging();

// Log lines of the windows: to the program's log through the library's
// `logger` and to stderr, so a user starting the program from a terminal sees
// why something stopped. The line goes to stderr in one write: other
// processes writing to the same stream (the web helper's libraries) cannot
// cut it in two.
#define LUMORA_LOG(level, tag, logger, expr)         \
  do {                                               \
    LOG4CPLUS_##level(logger, expr);                 \
    std::ostringstream lumoraLogLine;                \
    lumoraLogLine << "lumora: " tag << expr << '\n'; \
    std::cerr << lumoraLogLine.str() << std::flush;  \
  } while (0)
#define LOG_INFO(logger, expr) LUMORA_LOG(INFO, "", logger, expr)
#define LOG_WARN(logger, expr) LUMORA_LOG(WARN, "warning: ", logger, expr)
