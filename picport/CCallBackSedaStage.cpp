/*
 * Runs the image library's event stage. Each timer event runs the queue's request time-out check
 * and re-arms the timer. Each received-message event calls the callback that push_message packed
 * into it, together with the handle and the message.
 */
#include "picport/CCallBackSedaStage.h"

#include "picport/CImageTransferManager.h"
#include "socketlayer/SL_Seda_IStageThread.h"

int CCallBackSedaStage::handle_open() {
  // Two records: the expired one is handed back only after its event.
  stage_thread()->open_timer_queue(2);
  arm_timer();
  return 0;
}

void CCallBackSedaStage::arm_timer() { stage_thread()->set_timer(kTimerIntervalMs, 0, 0); }

int CCallBackSedaStage::handle_event(SL_Seda_Event* event) {
  switch (event->type) {
    case SEDA_EVENT_TIMER:
      CImageTransferManager::instance().queue().check_timeouts();
      arm_timer();
      break;
    case SEDA_EVENT_RPC_MESSAGE: {
      // An event too short to hold the three pointer slots is skipped without calling anything.
      if (event->length < SEDA_EVENT_RPC_MESSAGE_LENGTH) {
        break;
      }
      auto* handle = sl_seda_event_get<CImageTransferHandle*>(event, 0);
      auto callback = sl_seda_event_get<ImageStageCallback>(event, sizeof(void*));
      void* message = sl_seda_event_get<void*>(event, 2 * sizeof(void*));
      callback(handle, this, message);
      break;
    }
    default:
      break;
  }
  return 0;
}
