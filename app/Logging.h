#pragma once
// The program's logger: "logger", writing the rolling file "log.log" (1 MB,
// 5 backups) with the pattern "%p %D: %m%n". Its threshold comes from the log
// switch of the program settings. Each library logs through a logger of its
// own below it (platform/log/ModuleLog.h); this library's is AppLog().
//
// Warnings and errors also go to stderr, whatever the switch says, so a user
// starting the program from a terminal sees why something stopped; every
// line does when asked (LUMORA_LOG_STDERR=all). Nothing else: from a desktop
// launcher stderr is the session's log, shared with every other program.
#include "platform/log/ModuleLog.h"

#include <string>

LUMORA_MODULE_LOG(AppLog, "app")

// The threshold for the settings' log switch: off silences everything, level
// 0 lets errors through, 1 warnings, 2 everything; any other level is off.
log4cplus::LogLevel LogLevelFromSwitch(bool turnOn, int level);

// What goes to stderr besides the file.
enum class StderrLog { Warnings, Everything };

// Everything when LUMORA_LOG_STDERR is "all" (or "1"), else warnings.
StderrLog StderrLogFromEnvironment();

// Points the program's logger at "log.log" in `folder` (which ends with a
// separator) with the threshold of the switch, and at stderr with the
// threshold `toStderr` names; every library's logger follows it. Called
// again, it replaces both.
// False when the file cannot be written: the program then runs without a
// log file, its warnings still on stderr.
bool InitLogging(const std::string& folder, bool turnOn, int level, StderrLog toStderr = StderrLog::Warnings);

// InitLogging in the folder of written files with the switch of g_SoftConfig
// and stderr as the environment asks.
bool InitLogging();
