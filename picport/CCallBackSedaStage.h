#pragma once
// The handler of the library's event stage: applies the server's answers and
// packets pushed by the connection handler, and runs the request time-out
// check every 300 ms.
//
// Threads: everything runs on the one stage thread.
#include "socketlayer/SL_Seda_IStageHandler.h"

class CImageTransferHandle;
class CCallBackSedaStage;

// Data of a received-message event: who received it, what to do, and the
// message (a heap copy that the callback frees).
using ImageStageCallback = void (*)(CImageTransferHandle* handle, CCallBackSedaStage* stage, void* message);

class CCallBackSedaStage : public SL_Seda_StageHandler {
 public:
  static constexpr int kTimerIntervalMs = 300;

  int handle_open() override;
  int handle_event(SL_Seda_Event* event) override;

 private:
  void arm_timer();
};
