#pragma once
// The program's one logger, reached by its name so this library does not
// depend on the shell that configures it.
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

namespace SocketLayerNetWork {

// Looked up once: each lookup takes the hierarchy's lock, and every request
// sent and message received logs. The handle is never destroyed, so a network
// thread still logging while the program exits finds it whole.
inline const log4cplus::Logger& NetLogger() {
  static const log4cplus::Logger* const logger = new log4cplus::Logger(log4cplus::Logger::getInstance("logger"));
  return *logger;
}

}  // namespace SocketLayerNetWork
