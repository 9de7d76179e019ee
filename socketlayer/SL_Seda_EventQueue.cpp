/*
 * Stores events in one buffer of equal slots: push copies an event into write_pos_, front lends
 * the consumer the slot at read_pos_, and pop then frees it, with count_ carrying each handover.
 */
#include "socketlayer/SL_Seda_EventQueue.h"

#include <cstring>
#include <mutex>
#include <new>

SL_Seda_EventQueue::~SL_Seda_EventQueue() = default;

int SL_Seda_EventQueue::init(int capacity, int slot_size) {
  // Clearing first means a failed init leaves a ring of capacity 0 that refuses every push.
  clear();
  if (capacity <= 0 || slot_size < SEDA_EVENT_HEAD_SIZE) {
    return -1;
  }
  const size_t align = alignof(SL_Seda_Event);
  // Example: slot_size 10 with alignment 4 gives a stride of 12, and capacity 4 then gives 48
  // bytes.
  size_t stride = (static_cast<size_t>(slot_size) + align - 1) / align * align;
  size_t bytes = stride * static_cast<size_t>(capacity);
  buffer_.reset(new (std::nothrow) unsigned char[bytes]);
  if (!buffer_) {
    return -1;
  }
  capacity_ = capacity;
  slot_size_ = slot_size;
  slot_stride_ = stride;
  buffer_bytes_ = bytes;
  return 0;
}

int SL_Seda_EventQueue::clear() {
  buffer_.reset();
  read_pos_ = write_pos_ = 0;
  capacity_ = slot_size_ = 0;
  slot_stride_ = buffer_bytes_ = 0;
  count_.store(0, std::memory_order_release);
  return 0;
}

size_t SL_Seda_EventQueue::advance(size_t pos) const {
  pos += slot_stride_;
  // bytes is a whole number of strides, so pos lands exactly on buffer_bytes_ and wraps, as in 36
  // to 48 to 0.
  return pos == buffer_bytes_ ? 0 : pos;
}

int SL_Seda_EventQueue::push(const SL_Seda_Event* event) {
  if (event == nullptr || event->length < 0 || event->length > slot_size_ - SEDA_EVENT_HEAD_SIZE) {
    return -1;
  }
  std::lock_guard<SL_Sync_SpinMutex> guard(lock_);
  if (count_.load(std::memory_order_relaxed) >= capacity_) {
    return -1;
  }
  std::memcpy(buffer_.get() + write_pos_, event, static_cast<size_t>(SEDA_EVENT_HEAD_SIZE + event->length));
  write_pos_ = advance(write_pos_);
  count_.fetch_add(1, std::memory_order_release);
  return 0;
}

int SL_Seda_EventQueue::front(SL_Seda_Event** event) {
  // No lock here: the acquire load pairs with push's release, so the slot bytes are visible, and
  // the pointer stays valid until pop.
  if (count_.load(std::memory_order_acquire) == 0) {
    return -1;
  }
  *event = reinterpret_cast<SL_Seda_Event*>(buffer_.get() + read_pos_);
  return 1;
}

int SL_Seda_EventQueue::pop() {
  std::lock_guard<SL_Sync_SpinMutex> guard(lock_);
  if (count_.load(std::memory_order_relaxed) == 0) {
    return -1;
  }
  read_pos_ = advance(read_pos_);
  count_.fetch_sub(1, std::memory_order_release);
  return 0;
}
