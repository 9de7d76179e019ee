#pragma once

#include "socketlayer/SL_Seda_Event.h"

class SL_Seda_IStage {
 public:
  virtual ~SL_Seda_IStage() = default;

  virtual int open(int thread_count, int queue_capacity, int event_size_max, int last) = 0;
  virtual int close() = 0;
  // The index of the thread that took a copy of the event, or -1.
  virtual int push_event(const SL_Seda_Event* event, int thread_index) = 0;
};
