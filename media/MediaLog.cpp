#include "media/MediaLog.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <cstdarg>
#include <cstdio>

void media_log(const char* fmt, ...) {
  char line[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  LOG4CPLUS_WARN(log4cplus::Logger::getInstance("logger"), "media: " << line);
}
