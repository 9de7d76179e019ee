/*
 * Sends media messages to the media logger and folds repeated ones. CRepeatedLog keeps one Kind
 * per (stream, kind) key. Say writes a new key's first line at once and counts the lines after it,
 * and a thread started with the first key writes each count when that key's minute ends. Lines are
 * gathered under lock_ and written after it is released.
 */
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

#include "platform/Thread.h"

namespace {
void Write(log4cplus::LogLevel level, const std::string& line) {
  const log4cplus::Logger& log = MediaLog();
  // forcedLog does not check the level itself, so this check keeps lines at disabled levels out.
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

void CLateStretch::Note(uint64_t behindMs) {
  // Notes of 70, 120 and then 10 ms write one line saying 120 ms and reset the stretch; notes
  // under 60 ms with no stretch open write nothing.
  if (behindMs >= kSaidMs) {
    worst_ = std::max(worst_, behindMs);
  } else if (worst_) {
    LOG4CPLUS_INFO(MediaLog(), what_ << " was " << worst_ << " ms behind its time: the program did not run");
    worst_ = 0;
  }
}

CRepeatedLog& CRepeatedLog::Instance() {
  static CRepeatedLog log;
  return log;
}

CRepeatedLog::~CRepeatedLog() {
  {
    std::lock_guard<std::mutex> l(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

namespace {
// Milliseconds as seconds with one decimal.
std::string Seconds(uint64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", double(ms) / 1000.0);
  return text;
}
}  // namespace

std::string CRepeatedLog::Summary(const Kind& k, uint64_t now) {
  return "repeated " + std::to_string(k.repeats) + " times in " + Seconds(k.lastRepeat - k.firstRepeat) +
         " s, the last " + Seconds(now - k.lastRepeat) + " s ago: " + k.last;
}

void CRepeatedLog::Write(const Lines& lines) {
  for (const auto& [level, text] : lines) ::Write(level, text);
}

void CRepeatedLog::TakeDue(uint64_t now, Lines* out) {
  if (now < nextDue_) return;
  // Recomputed from the kinds that remain; UINT64_MAX means no minute is running, and Run then
  // waits without a timeout.
  nextDue_ = UINT64_MAX;
  for (auto it = kinds_.begin(); it != kinds_.end();) {
    // A kind whose minute has ended is removed whether or not it repeated, so its next line is
    // written at once and starts a new minute.
    if (now - it->second.since >= kPeriodMs) {
      if (it->second.repeats) out->emplace_back(it->second.level, Summary(it->second, now));
      it = kinds_.erase(it);
    } else {
      nextDue_ = std::min(nextDue_, it->second.since + kPeriodMs);
      ++it;
    }
  }
}

void CRepeatedLog::Run() {
  platform::set_current_thread_name("media-log");
  std::unique_lock<std::mutex> l(lock_);
  while (!stop_) {
    Lines out;
    TakeDue(clock_->now_ms(), &out);
    if (!out.empty()) {
      l.unlock();
      Write(out);
      l.lock();
      continue;
    }
    if (nextDue_ == UINT64_MAX) {
      wake_.wait(l);
    } else {
      const uint64_t now = clock_->now_ms();
      // The wait is capped at kLookMs so that a clock moved by a test is seen within a second;
      // with 45 s left, the thread waits 1 s and looks again.
      const uint64_t wait = nextDue_ > now ? std::min<uint64_t>(nextDue_ - now, kLookMs) : 0;
      wake_.wait_for(l, std::chrono::milliseconds(wait));
    }
  }
}

void CRepeatedLog::Say(const void* stream, const void* kind, log4cplus::LogLevel level, const std::string& line) {
  Lines out;
  {
    std::lock_guard<std::mutex> l(lock_);
    const uint64_t now = clock_->now_ms();
    TakeDue(now, &out);
    Key key{stream, kind};
    auto it = kinds_.find(key);
    // At kMaxKinds, a new key falls back to the shared (null, "other") entry; if that entry is
    // missing too, it is created, so the map can hold kMaxKinds + 1 entries.
    if (it == kinds_.end() && kinds_.size() >= kMaxKinds) it = kinds_.find(key = Key{nullptr, kOtherKinds});
    if (it == kinds_.end()) {
      Kind& k = kinds_[key];
      k.since = now;
      k.level = level;
      k.last = line;
      nextDue_ = std::min(nextDue_, now + kPeriodMs);
      out.emplace_back(level, line);
      if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
      wake_.notify_one();
    } else {
      Kind& k = it->second;
      if (k.repeats++ == 0) k.firstRepeat = now;
      k.lastRepeat = now;
      k.last = line;
    }
  }
  Write(out);
}

void CRepeatedLog::Forget(const void* stream) {
  Lines out;
  {
    std::lock_guard<std::mutex> l(lock_);
    const uint64_t now = clock_->now_ms();
    // Keys sort by stream first, so this stream's entries are adjacent; each one is removed, and
    // those with repeats are summarised.
    for (auto it = kinds_.lower_bound(Key{stream, nullptr}); it != kinds_.end() && it->first.first == stream;) {
      if (it->second.repeats) out.emplace_back(it->second.level, Summary(it->second, now));
      it = kinds_.erase(it);
    }
  }
  Write(out);
}

void CRepeatedLog::SetClock(const platform::Clock* clock) {
  {
    std::lock_guard<std::mutex> l(lock_);
    // A null clock restores the system clock; all counts are dropped unwritten, so a test starts
    // with no kinds.
    clock_ = clock ? clock : &platform::system_clock();
    kinds_.clear();
    nextDue_ = UINT64_MAX;
  }
  wake_.notify_all();
}

namespace {

void AvToLog(void* avcl, int level, const char* fmt, va_list ap) {
  // AV_LOG levels grow with verbosity, so only warnings and more severe messages pass.
  if (level > AV_LOG_WARNING) return;
  char line[512];
  int prefix = 1;
  av_log_format_line(avcl, level, fmt, ap, line, sizeof line, &prefix);
  std::string text(line);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // The context pointer is the stream and the format string is the kind, so a message repeated by
  // one codec context is counted as one kind.
  CRepeatedLog::Instance().Say(avcl, fmt, log4cplus::WARN_LOG_LEVEL, "libavcodec: " + text);
}

}  // namespace

void InstallCodecLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(AvToLog); });
}
