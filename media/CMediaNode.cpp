/*
 * Stores a sink's children in a fixed array that stays packed at the front, and pushes buffers
 * through them in the order they were added. Every member takes sinkLock_. Output holds the lock
 * while each child's Input runs.
 */
#include "media/CMediaNode.h"

#include <mutex>

// A child already present returns true without a second entry. Otherwise the child takes the first
// empty slot, which is the end of the packed list.
bool CMediaSink::AddSink(CMediaNode* child) {
  if (!child) return false;
  std::lock_guard<platform::CriticalSection> l(sinkLock_);
  for (CMediaNode*& s : sinks_) {
    if (s == child) return true;
    if (!s) {
      s = child;
      return true;
    }
  }
  return false;
}

void CMediaSink::RemoveSink(CMediaNode* child) {
  std::lock_guard<platform::CriticalSection> l(sinkLock_);
  for (int i = 0; i < kMaxSinks; ++i) {
    if (sinks_[size_t(i)] != child) continue;
    // Later children shift down one place, so order is kept and no gap is left before the last
    // child.
    for (int j = i; j + 1 < kMaxSinks; ++j) sinks_[size_t(j)] = sinks_[size_t(j + 1)];
    sinks_[kMaxSinks - 1] = nullptr;
    return;
  }
}

void CMediaSink::ClearSinks() {
  std::lock_guard<platform::CriticalSection> l(sinkLock_);
  sinks_.fill(nullptr);
}

int CMediaSink::SinkCount() {
  std::lock_guard<platform::CriticalSection> l(sinkLock_);
  int n = 0;
  while (n < kMaxSinks && sinks_[size_t(n)]) ++n;
  return n;
}

CMediaNode* CMediaSink::Sink(int i) {
  std::lock_guard<platform::CriticalSection> l(sinkLock_);
  return i >= 0 && i < kMaxSinks ? sinks_[size_t(i)] : nullptr;
}

int CMediaSink::Output(uint32_t id, const uint8_t* data, uint32_t length, uint32_t timestamp) {
  std::lock_guard<platform::CriticalSection> l(sinkLock_);
  for (CMediaNode* s : sinks_) {
    // The first null slot marks the end, because the slots stay packed.
    if (!s) break;
    s->Input(id, data, length, timestamp);
  }
  // Each child's result is ignored, so this always returns 0.
  return 0;
}
