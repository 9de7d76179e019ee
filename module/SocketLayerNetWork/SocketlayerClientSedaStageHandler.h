#pragma once
// What the network manager's stage thread runs: the keep-alive timer, sending
// the keep-alive while the user is in a classroom, and the callbacks that post
// received room messages to the main window under the main-window lock.
//
// Threads: everything here runs on the stage thread.
#include <cstdint>
#include <memory>

#include "platform/msg/WinTypes.h"
#include "protocol/SL_Rpc_Message.h"
#include "socketlayer/SL_Seda_Event.h"
#include "socketlayer/SL_Seda_IStageHandler.h"

namespace SocketLayerNetWork {

class CRoomHandler;
class CSocketlayerClientSedaStageHandler;

// Posts one received room message; always 0.
using RoomMessageCallback = int (*)(CRoomHandler* handler, CSocketlayerClientSedaStageHandler* stage,
                                    SL_Rpc_MessageBase* message);

// Our own event type: handled after everything pushed before it, it sets the
// flag its data points to (shutdown waits for it).
inline constexpr int32_t SEDA_EVENT_DRAIN = 11;

// The received-message event: handler, callback and message object (null for
// the close event).
struct RoomMessageEvent {
  SL_Seda_EventRecord<SEDA_EVENT_RPC_MESSAGE_LENGTH> record;
  RoomMessageEvent(CRoomHandler* handler, RoomMessageCallback callback, SL_Rpc_MessageBase* message);
  const SL_Seda_Event* event() const { return &record.head; }
};

class CSocketlayerClientSedaStageHandler : public SL_Seda_StageHandler {
 public:
  int handle_open() override;
  int handle_close() override;
  int handle_event(SL_Seda_Event* event) override;

 private:
  void OnKeepAliveTimer();
  // Tells the main window of each unanswered keep-alive (the meter falls)
  // and, at the last one allowed, that the connection is lost, as a closed
  // one is.
  void OnKeepAliveMissed(int misses);
};

// The callbacks of the received messages. Every other id posts its one window
// message with the object (PostRoomObject<WM>).
int PostRoomClosed(CRoomHandler*, CSocketlayerClientSedaStageHandler*, SL_Rpc_MessageBase* message);
int PostHelloNotify(CRoomHandler*, CSocketlayerClientSedaStageHandler*, SL_Rpc_MessageBase* message);
// Replies whose body is CommonErrorRes and that have no window message of
// their own: WM_NET_RESULT with the code, whatever it is, and the reply's id
// as lParam; the object is freed.
int PostCommonErrorRes(CRoomHandler*, CSocketlayerClientSedaStageHandler*, SL_Rpc_MessageBase* message);
int PostSubscribeMediaReq(CRoomHandler*, CSocketlayerClientSedaStageHandler*, SL_Rpc_MessageBase* message);
int PostSubscribeMediaRes(CRoomHandler*, CSocketlayerClientSedaStageHandler*, SL_Rpc_MessageBase* message);

// Posts `message` to the main window as wParam, as an object the window owns
// (null: a plain post, with `lParam`); a failed post frees it.
int PostToMainWindow(UINT windowMessage, WPARAM wParam, SL_Rpc_MessageBase* message, LPARAM lParam = 0);

template <UINT WM>
int PostRoomObject(CRoomHandler*, CSocketlayerClientSedaStageHandler*, SL_Rpc_MessageBase* message) {
  return PostToMainWindow(WM, reinterpret_cast<WPARAM>(message), message);
}

}  // namespace SocketLayerNetWork
