#pragma once
// Why the media channel refused input or gave up: one line at WARN level to
// the media logger, like the rest of this library.
#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/Clock.h"
#include "platform/log/ModuleLog.h"

LUMORA_MODULE_LOG(MediaLog, "media")

void media_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Lines that can come once a frame: a decoder's complaints about what a peer
// sent, frames that do not decode. Of each kind from each stream the first
// line is written at once; its repeats are counted and written as one line
// with their count once a minute (when the next line of any kind comes), and
// when the stream goes. A peer sending nothing but damage costs the log a
// few lines a minute, never its history.
class CRepeatedLog {
 public:
  static constexpr uint64_t kPeriodMs = 60000;
  static constexpr size_t kMaxKinds = 256;  // more go into one shared count

  static CRepeatedLog& Instance();

  // `stream` tells the streams apart (a decoder), `kind` the kinds of line
  // (a constant: a format string, a literal); either may be null.
  void Say(const void* stream, const void* kind, log4cplus::LogLevel level, const std::string& line);
  // The stream is gone: the counts of its kinds are written now.
  void Forget(const void* stream);
  // Tests drive the minute; the clock must outlive its use.
  void SetClock(const platform::Clock* clock);

 private:
  struct Kind {
    uint64_t since = 0;    // the start of its minute
    uint64_t repeats = 0;  // lines not written since
    std::string last;
    log4cplus::LogLevel level = log4cplus::WARN_LOG_LEVEL;
  };
  using Key = std::pair<const void*, const void*>;
  static std::string Summary(const Kind& k, uint64_t now);

  std::mutex lock_;
  std::map<Key, Kind> kinds_;  // under lock_
  uint64_t nextDue_ = UINT64_MAX;
  const platform::Clock* clock_ = &platform::system_clock();
};

// libavcodec's and libavformat's messages go to the program's log through
// CRepeatedLog (one stream per codec context, one kind per message), not to
// the standard error. Once per process; later calls do nothing.
void InstallCodecLog();
