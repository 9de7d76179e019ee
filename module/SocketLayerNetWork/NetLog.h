#pragma once
// The program's one logger, reached by its name so this library does not
// depend on the shell that configures it.
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

namespace SocketLayerNetWork {

inline log4cplus::Logger NetLogger() { return log4cplus::Logger::getInstance("logger"); }

}  // namespace SocketLayerNetWork
