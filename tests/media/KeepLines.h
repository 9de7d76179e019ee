#pragma once
// Keeps the program logger's messages, for tests that read what a part said.
#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <mutex>
#include <string>
#include <vector>

class KeepLines : public log4cplus::Appender {
 public:
  ~KeepLines() override { destructorImpl(); }
  void close() override {}
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Every message, one a line.
  std::string All() {
    std::string all;
    for (const std::string& line : Lines()) all += line + "\n";
    return all;
  }

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(event.getMessage());
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Every line the program logger is given from now on, at every level; the
// logger owns it (a test removes the logger's appenders when done).
inline KeepLines* KeepProgramLog() {
  log4cplus::Logger logger = log4cplus::Logger::getInstance("logger");
  logger.removeAllAppenders();
  logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
  auto* keep = new KeepLines;
  logger.addAppender(log4cplus::SharedAppenderPtr(keep));
  return keep;
}
