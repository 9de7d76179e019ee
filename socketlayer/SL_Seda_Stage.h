#pragma once

#include "socketlayer/SL_Seda_IStage.h"
#include "socketlayer/SL_Seda_StageThread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class Clock;
}

// A pool of event threads, each with its own handler of type H. Events pushed
// to one thread are handled in push order; events of different threads are
// not ordered against each other.
//
// Threads: open/close/set_clock belong to the owner; push_event is for any
// thread while the stage is open; next_index_ is an atomic counter.
template <class H>
class SL_Seda_Stage : public SL_Seda_IStage {
 public:
  SL_Seda_Stage() = default;
  ~SL_Seda_Stage() override { close(); }
  SL_Seda_Stage(const SL_Seda_Stage&) = delete;
  SL_Seda_Stage& operator=(const SL_Seda_Stage&) = delete;

  // The clock of threads opened afterwards (null: the stage clock sl_timer_ms).
  void set_clock(const platform::Clock* clock) { clock_ = clock; }

  // The name of the threads opened afterwards, numbered when there are
  // several (their owner's, for ps -L).
  void set_thread_name(std::string name) { thread_name_ = std::move(name); }

  // Each thread gets a ring of queue_capacity slots of event_size_max bytes.
  int open(int thread_count, int queue_capacity, int event_size_max, int last) override {
    last_ = last;
    if (thread_count < 1) {
      thread_count = 1;
    }
    threads_.reserve(threads_.size() + static_cast<size_t>(thread_count));
    for (int i = 0; i < thread_count; ++i) {
      auto thread = std::make_unique<SL_Seda_StageThread<H>>(this, i, queue_capacity, event_size_max, clock_);
      thread->set_thread_name(thread_count > 1 ? thread_name_ + "-" + std::to_string(i) : thread_name_);
      thread->start();
      threads_.push_back(std::move(thread));
    }
    return 0;
  }

  // Stops, waits for and destroys every thread in order.
  int close() override {
    for (auto& thread : threads_) {
      thread->stop();
      thread->join();
      thread.reset();
    }
    threads_.clear();
    return 0;
  }

  // A thread_index outside the threads (-1 for "any") is chosen in turn.
  int push_event(const SL_Seda_Event* event, int thread_index) override {
    if (threads_.empty()) {
      return -1;
    }
    int index = 0;
    if (threads_.size() >= 2) {
      index = thread_index;
      if (index < 0 || static_cast<size_t>(index) >= threads_.size()) {
        index = next_thread_index();
      }
    }
    return threads_[static_cast<size_t>(index)]->push_event(event) == 0 ? index : -1;
  }

  virtual int next_thread_index() {
    uint32_t n = next_index_.fetch_add(1, std::memory_order_relaxed);
    return static_cast<int>(n % static_cast<uint32_t>(threads_.size()));
  }

  int thread_count() const { return static_cast<int>(threads_.size()); }
  SL_Seda_StageThread<H>* thread(int index) { return threads_[static_cast<size_t>(index)].get(); }
  int last() const { return last_; }

 private:
  std::vector<std::unique_ptr<SL_Seda_StageThread<H>>> threads_;
  int last_ = 1;
  std::atomic<uint32_t> next_index_{0};
  const platform::Clock* clock_ = nullptr;
  std::string thread_name_ = "sl-stage";
};
