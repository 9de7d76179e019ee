#pragma once
// Keeps the program logger's messages, for tests that read what a part said.
#include <log4cplus/appender.h>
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
