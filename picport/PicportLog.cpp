#include "picport/PicportLog.h"

#include <cstdarg>
#include <cstdio>

void picport_log(const char* fmt, ...)
{
  char line[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  std::fprintf(stderr, "picport: %s\n", line);
}
