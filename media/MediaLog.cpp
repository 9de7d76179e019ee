#include "media/MediaLog.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {
void Write(log4cplus::LogLevel level, const std::string& line) {
  const log4cplus::Logger& log = MediaLog();
  if (log.isEnabledFor(level)) log.forcedLog(level, line);
}

// The kind of the lines that did not find a place of their own.
const char kOtherKinds[] = "other";
}  // namespace

void media_log(const char* fmt, ...) {
  char line[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  LOG4CPLUS_WARN(MediaLog(), "media: " << line);
}

CRepeatedLog& CRepeatedLog::Instance() {
  static CRepeatedLog log;
  return log;
}

std::string CRepeatedLog::Summary(const Kind& k, uint64_t now) {
  return "repeated " + std::to_string(k.repeats) + " times in the last " +
         std::to_string((now - k.since + 500) / 1000) + " s, the last time: " + k.last;
}

void CRepeatedLog::Say(const void* stream, const void* kind, log4cplus::LogLevel level, const std::string& line) {
  std::vector<std::pair<log4cplus::LogLevel, std::string>> out;
  {
    std::lock_guard<std::mutex> l(lock_);
    const uint64_t now = clock_->now_ms();
    if (now >= nextDue_) {
      // Minutes that ended: their counts are said, and their kinds start
      // afresh.
      nextDue_ = UINT64_MAX;
      for (auto it = kinds_.begin(); it != kinds_.end();) {
        if (now - it->second.since >= kPeriodMs) {
          if (it->second.repeats) out.emplace_back(it->second.level, Summary(it->second, now));
          it = kinds_.erase(it);
        } else {
          nextDue_ = std::min(nextDue_, it->second.since + kPeriodMs);
          ++it;
        }
      }
    }
    Key key{stream, kind};
    auto it = kinds_.find(key);
    if (it == kinds_.end() && kinds_.size() >= kMaxKinds) it = kinds_.find(key = Key{nullptr, kOtherKinds});
    if (it == kinds_.end()) {
      Kind& k = kinds_[key];
      k.since = now;
      k.level = level;
      k.last = line;
      nextDue_ = std::min(nextDue_, now + kPeriodMs);
      out.emplace_back(level, line);
    } else {
      ++it->second.repeats;
      it->second.last = line;
    }
  }
  for (const auto& [l, text] : out) Write(l, text);
}

void CRepeatedLog::Forget(const void* stream) {
  std::vector<std::pair<log4cplus::LogLevel, std::string>> out;
  {
    std::lock_guard<std::mutex> l(lock_);
    const uint64_t now = clock_->now_ms();
    for (auto it = kinds_.lower_bound(Key{stream, nullptr}); it != kinds_.end() && it->first.first == stream;) {
      if (it->second.repeats) out.emplace_back(it->second.level, Summary(it->second, now));
      it = kinds_.erase(it);
    }
  }
  for (const auto& [l, text] : out) Write(l, text);
}

void CRepeatedLog::SetClock(const platform::Clock* clock) {
  std::lock_guard<std::mutex> l(lock_);
  clock_ = clock ? clock : &platform::system_clock();
  kinds_.clear();
  nextDue_ = UINT64_MAX;
}

namespace {

void AvToLog(void* avcl, int level, const char* fmt, va_list ap) {
  if (level > AV_LOG_WARNING) return;
  char line[512];
  int prefix = 1;
  av_log_format_line(avcl, level, fmt, ap, line, sizeof line, &prefix);
  std::string text(line);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  CRepeatedLog::Instance().Say(avcl, fmt, log4cplus::WARN_LOG_LEVEL, "libavcodec: " + text);
}

}  // namespace

void InstallCodecLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(AvToLog); });
}
