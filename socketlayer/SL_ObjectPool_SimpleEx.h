#pragma once
// A pool of handler objects made up front in batches and handed out last-in
// first-out. Objects live as long as the pool; clear() destroys them all, so
// the owner calls it only when no object is in use.
//
// Threads: every operation takes the spin lock; alloc_object runs on
// connecting threads, free_object on send threads and the runner thread.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "socketlayer/SL_Sync_SpinMutex.h"

template <typename T, typename Lock = SL_Sync_SpinMutex>
class SL_ObjectPool_SimpleEx {
 public:
  SL_ObjectPool_SimpleEx() = default;
  SL_ObjectPool_SimpleEx(const SL_ObjectPool_SimpleEx&) = delete;
  SL_ObjectPool_SimpleEx& operator=(const SL_ObjectPool_SimpleEx&) = delete;
  virtual ~SL_ObjectPool_SimpleEx() { clear(); }

  // Counts are batches: init(10, 10, 10) makes 100 objects at once.
  int init(uint32_t max_batches, uint32_t initial_batches, uint32_t batch_size) {
    clear();
    std::lock_guard<Lock> guard(lock_);
    max_batches_ = max_batches;
    batch_size_ = batch_size;
    const uint32_t n = std::min(initial_batches, max_batches);
    for (uint32_t i = 0; i < n; ++i) {
      if (!add_batch()) break;
    }
    return 0;
  }

  T* alloc_object() {
    std::lock_guard<Lock> guard(lock_);
    if (free_list_.empty()) {
      if (batch_count_ >= max_batches_ || !add_batch() || free_list_.empty()) return nullptr;
    }
    T* obj = free_list_.back();
    free_list_.pop_back();
    return obj;
  }

  // An object already in the free list is not added twice: a second hand-back
  // would give one object to two connections.
  void free_object(T* obj) {
    if (obj == nullptr) return;
    std::lock_guard<Lock> guard(lock_);
    if (std::find(free_list_.begin(), free_list_.end(), obj) != free_list_.end()) return;
    free_list_.push_back(obj);
  }

  int clear() {
    std::lock_guard<Lock> guard(lock_);
    free_list_.clear();
    batches_.clear();
    batch_count_ = 0;
    return 0;
  }

  size_t free_count() {
    std::lock_guard<Lock> guard(lock_);
    return free_list_.size();
  }
  size_t object_count() {
    std::lock_guard<Lock> guard(lock_);
    return static_cast<size_t>(batch_count_) * batch_size_;
  }

 private:
  bool add_batch() {
    if (batch_size_ == 0) return false;
    std::unique_ptr<T[]> batch(new (std::nothrow) T[batch_size_]);
    if (!batch) return false;
    for (uint32_t i = 0; i < batch_size_; ++i) free_list_.push_back(&batch[i]);
    batches_.push_back(std::move(batch));
    ++batch_count_;
    return true;
  }

  uint32_t max_batches_ = 10000;
  uint32_t batch_size_ = 10;
  uint32_t batch_count_ = 0;
  Lock lock_;
  std::vector<T*> free_list_;  // the back is handed out first
  std::vector<std::unique_ptr<T[]>> batches_;
};
