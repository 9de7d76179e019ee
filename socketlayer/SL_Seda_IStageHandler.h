#pragma once

#include "socketlayer/SL_Seda_Event.h"

class SL_Seda_IStageThread;

// What a stage thread runs: opened when the thread starts, given every event,
// expired timer and idle signal, closed when the thread ends.
class SL_Seda_IStageHandler {
 public:
  virtual ~SL_Seda_IStageHandler() = default;

  virtual int handle_open() = 0;
  virtual int handle_close() = 0;
  // The event lives only for the call: never keep the pointer.
  virtual int handle_event(SL_Seda_Event* event) = 0;
  virtual void set_stage_thread(SL_Seda_IStageThread* thread) = 0;
};

// Base of application handlers. Each stage thread default-constructs its own
// handler, which reaches the thread's timers and settings through stage_thread().
class SL_Seda_StageHandler : public SL_Seda_IStageHandler {
 public:
  int handle_open() override { return 0; }
  int handle_close() override { return 0; }
  int handle_event(SL_Seda_Event*) override { return 0; }
  void set_stage_thread(SL_Seda_IStageThread* thread) override { stage_thread_ = thread; }

  SL_Seda_IStageThread* stage_thread() const { return stage_thread_; }

 protected:
  SL_Seda_IStageThread* stage_thread_ = nullptr;
};
