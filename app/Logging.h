#pragma once
// The program's one logger: "logger", writing the rolling file "log.log"
// (1 MB, 5 backups) with the pattern "%p %D: %m%n". Its threshold comes from
// the log switch of the program settings.
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <string>

// Set by InitLogging; usable from any thread (the library locks).
extern log4cplus::Logger g_Logger;

// The threshold for the settings' log switch: off silences everything, level
// 0 lets errors through, 1 warnings, 2 everything; any other level is off.
log4cplus::LogLevel LogLevelFromSwitch(bool turnOn, int level);

// Points g_Logger at "log.log" in `folder` (which ends with a separator) with
// the threshold of the switch. Called again, it replaces the earlier file.
// False when the file cannot be written: the program then runs without a log.
bool InitLogging(const std::string& folder, bool turnOn, int level);

// InitLogging in the folder of written files with the switch of g_SoftConfig.
bool InitLogging();
