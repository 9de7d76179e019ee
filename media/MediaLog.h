#pragma once
// Why the media channel refused input or gave up: one line at WARN level to
// the media logger, like the rest of this library.
#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/log/ModuleLog.h"

LUMORA_MODULE_LOG(MediaLog, "media")

void media_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Lines that can come once a frame: a decoder's complaints about what a peer
// sent, frames that do not decode. Of each kind from each stream the first
// line is written at once and starts the kind's minute; its repeats are
// counted and written as one line when the minute ends, with the time they
// spanned and how long ago the last one came, and when the stream goes. A
// peer sending nothing but damage costs the log a few lines a minute, never
// its history; a burst is written within a minute of it, dated by itself.
class CRepeatedLog {
 public:
  static constexpr uint64_t kPeriodMs = 60000;
  static constexpr size_t kMaxKinds = 256;  // more go into one shared count
  // The log's thread looks at the clock at least this often while a minute
  // runs, so a clock moved by a test is followed too.
  static constexpr uint32_t kLookMs = 1000;

  static CRepeatedLog& Instance();
  ~CRepeatedLog();

  // `stream` tells the streams apart (a decoder), `kind` the kinds of line
  // (a constant: a format string, a literal); either may be null.
  void Say(const void* stream, const void* kind, log4cplus::LogLevel level, const std::string& line);
  // The stream is gone: the counts of its kinds are written now.
  void Forget(const void* stream);
  // Tests drive the minute; the clock must outlive its use.
  void SetClock(const platform::Clock* clock);

 private:
  struct Kind {
    uint64_t since = 0;    // the first line: the start of its minute
    uint64_t repeats = 0;  // lines not written since
    uint64_t firstRepeat = 0, lastRepeat = 0;
    std::string last;
    log4cplus::LogLevel level = log4cplus::WARN_LOG_LEVEL;
  };
  using Key = std::pair<const void*, const void*>;
  using Lines = std::vector<std::pair<log4cplus::LogLevel, std::string>>;
  static std::string Summary(const Kind& k, uint64_t now);
  // Under lock_: the counts of the minutes ended by `now`, their kinds
  // started afresh.
  void TakeDue(uint64_t now, Lines* out);
  static void Write(const Lines& lines);
  // The log's thread: writes each count when its minute ends.
  void Run();

  std::mutex lock_;
  std::condition_variable wake_;
  std::map<Key, Kind> kinds_;                                 // under lock_
  uint64_t nextDue_ = UINT64_MAX;                             // under lock_
  const platform::Clock* clock_ = &platform::system_clock();  // under lock_
  bool stop_ = false;                                         // under lock_
  std::thread thread_;                                        // started with the first kind
};

// A thread that carries sound says when it ran late, as the mixer does: a
// stretch in which it was kSaidMs or more behind its time is one line once
// it has caught up, with the worst of it. A hole that a busy machine made
// by not running the program is then told from one its receiving made.
// Belongs to one thread.
class CLateStretch {
 public:
  static constexpr uint64_t kSaidMs = 60;  // the mixer's figure
  // `what` names the sound where it waited ("sound from the network").
  explicit CLateStretch(const char* what) : what_(what) {}
  // How far behind its time the thread was at this moment (0: on time).
  void Note(uint64_t behindMs);

 private:
  const char* const what_;
  uint64_t worst_ = 0;  // of the stretch behind its time now
};

// libavcodec's and libavformat's messages go to the program's log through
// CRepeatedLog (one stream per codec context, one kind per message), not to
// the standard error. Once per process; later calls do nothing.
void InstallCodecLog();
