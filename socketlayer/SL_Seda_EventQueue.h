#pragma once

#include "socketlayer/SL_Seda_IEventQueue.h"
#include "socketlayer/SL_Sync_SpinMutex.h"

#include <atomic>
#include <cstddef>
#include <memory>

// A ring of fixed-size event slots, filled by any number of producers and
// drained in place by one consumer.
//
// Threads: producers touch write_pos_ and the slots behind it under lock_; the
// consumer alone reads front() and moves read_pos_; count_ is the hand-over
// (written under lock_, read by front() without it). init/clear belong to the
// owner while no other thread uses the ring.
class SL_Seda_EventQueue : public SL_Seda_IEventQueue {
 public:
  SL_Seda_EventQueue() = default;
  ~SL_Seda_EventQueue() override;
  SL_Seda_EventQueue(const SL_Seda_EventQueue&) = delete;
  SL_Seda_EventQueue& operator=(const SL_Seda_EventQueue&) = delete;

  // -1 when the slots cannot be allocated or the sizes make no ring; the
  // ring then has capacity 0 and refuses every event.
  int init(int capacity, int slot_size) override;
  // Discards every event without delivering it.
  int clear() override;
  // -1 when the ring is full or the event does not fit a slot.
  int push(const SL_Seda_Event* event) override;
  int pop() override;
  // 1 with a pointer into the oldest slot, -1 when empty.
  int front(SL_Seda_Event** event) override;
  int size() override { return count_.load(std::memory_order_acquire); }

  int capacity() const { return capacity_; }
  int slot_size() const { return slot_size_; }
  size_t read_pos() const { return read_pos_; }
  size_t write_pos() const { return write_pos_; }

 private:
  size_t advance(size_t pos) const;

  std::unique_ptr<unsigned char[]> buffer_;
  size_t read_pos_ = 0;
  size_t write_pos_ = 0;
  int capacity_ = 0;
  int slot_size_ = 0;       // largest event the ring takes
  size_t slot_stride_ = 0;  // slot_size_ rounded up so every slot's head is aligned
  size_t buffer_bytes_ = 0;
  std::atomic<int> count_{0};
  SL_Sync_SpinMutex lock_;
};
