/*
 * Event queue interface: push copies an event in, front exposes the oldest, and pop drops it.
 */
#pragma once

#include "socketlayer/SL_Seda_Event.h"

class SL_Seda_IEventQueue {
 public:
  virtual ~SL_Seda_IEventQueue() = default;

  virtual int init(int capacity, int slot_size) = 0;
  virtual int clear() = 0;
  virtual int push(const SL_Seda_Event* event) = 0;
  virtual int pop() = 0;
  virtual int front(SL_Seda_Event** event) = 0;
  virtual int size() = 0;
};
