#pragma once
// An interface object that records the image events it hears (on any of the
// library's threads) and lets a test wait, with a bound, for one of them.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "picport/CIMImageTransferInterface.h"

struct ImageEvent {
  std::string key;
  std::string name;
  int code;
  int percent;
  std::thread::id thread;
};

class RecordingObserver : public CIMImageTransferInterface {
 public:
  int handle_event(const char* key, const char* image_name, int event, int percent) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({key, image_name, event, percent, std::this_thread::get_id()});
    cv_.notify_all();
    return 0;
  }

  // Waits until an event of `code` for `name` arrived; false after `limit`.
  bool wait_for(const std::string& name, int code, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return has_locked(name, code); });
  }

  // Waits until `code` arrived for one of `names`; returns that name, or ""
  // after the limit.
  std::string wait_for_first(const std::vector<std::string>& names, int code,
                             std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::string found;
    cv_.wait_for(lock, limit, [&] {
      for (const std::string& n : names) {
        if (has_locked(n, code)) {
          found = n;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // Waits until one of the codes arrived for `name`; returns it, or 0.
  int wait_for_any(const std::string& name, std::vector<int> codes,
                   std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex_);
    int found = 0;
    cv_.wait_for(lock, limit, [&] {
      for (int c : codes) {
        if (has_locked(name, c)) {
          found = c;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  std::vector<ImageEvent> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  // The codes heard for one image, in order.
  std::vector<std::pair<int, int>> codes_for(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<int, int>> out;
    for (const ImageEvent& e : events_) {
      if (e.name == name) {
        out.emplace_back(e.code, e.percent);
      }
    }
    return out;
  }

  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
  }

 private:
  bool has_locked(const std::string& name, int code) const {
    for (const ImageEvent& e : events_) {
      if (e.name == name && e.code == code) {
        return true;
      }
    }
    return false;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<ImageEvent> events_;
};
