/*
 * Runs the client's network stage thread: a keep-alive timer, and the delivery of received
 * classroom messages to their callbacks under the main-window lock. A message travels as an event
 * whose record holds three pointers (handler, callback, message) at fixed offsets, written by
 * RoomMessageEvent and read back by handle_event. Ownership moves with the message: a callback
 * posts it to the main window or deletes it, and handle_event deletes it when there is no window
 * or callback. handle_open arms the timer and each firing re-arms it.
 */
#include "module/SocketLayerNetWork/SocketlayerClientSedaStageHandler.h"

#include <atomic>
#include <mutex>

#include "module/SocketLayerNetWork/NetLog.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "module/SocketLayerNetWork/SendRequest.h"
#include "platform/msg/WindowMessage.h"
#include "protocol/message_catalogue.h"
#include "socketlayer/SL_Seda_IStageThread.h"

// Window-side release of a posted message object whose pointer rides in wParam; the other two
// arguments are ignored.
void ReleaseMessageObject(UINT, WPARAM wParam, LPARAM) { delete reinterpret_cast<SL_Rpc_MessageBase*>(wParam); }

namespace SocketLayerNetWork {

namespace {

// Three pointer-wide slots side by side in the event record: with 8-byte pointers, offsets 0, 8
// and 16.
constexpr int kHandlerOffset = 0;
constexpr int kCallbackOffset = static_cast<int>(sizeof(void*));
constexpr int kMessageOffset = 2 * static_cast<int>(sizeof(void*));

// The error_code of a reply whose body has one (sign-extended), else 0.
int ErrorCodeOf(SL_Rpc_MessageBase* message) {
  int code = 0;
  if (message == nullptr) return code;
  // Dispatches on the id to the concrete message class; the requires-expression is checked at
  // compile time, so a class lacking body.error_code gets an empty lambda body and code stays 0.
  lum::visit_message_class(message->msg_id(), [&](auto type) {
    using M = typename decltype(type)::type;
    if constexpr (requires(M m) { m.body.error_code; }) code = static_cast<M*>(message)->body.error_code;
  });
  return code;
}

}  // namespace

// Stores the three pointers without taking the message over; the event must reach handle_event,
// which reads them at the same offsets and settles who deletes the message.
RoomMessageEvent::RoomMessageEvent(CRoomHandler* handler, RoomMessageCallback callback, SL_Rpc_MessageBase* message) {
  record.head.type = SEDA_EVENT_RPC_MESSAGE;
  record.head.length = SEDA_EVENT_RPC_MESSAGE_LENGTH;
  sl_seda_event_put(&record.head, kHandlerOffset, handler);
  sl_seda_event_put(&record.head, kCallbackOffset, callback);
  sl_seda_event_put(&record.head, kMessageOffset, message);
}

int CSocketlayerClientSedaStageHandler::handle_open() {
  const SL_Seda_LRUTimerQueueConfig keepAlive{
      static_cast<int32_t>(CNetworkManager::GetInstance()->KeepAliveIntervalMs()), 10};
  stage_thread()->open_lru_timer_queues(&keepAlive, 1);
  // Arms timer 0 once; OnKeepAliveTimer re-arms it after each firing.
  stage_thread()->set_lru_timer(0, 0, 0);
  return 0;
}

int CSocketlayerClientSedaStageHandler::handle_close() { return 0; }

void CSocketlayerClientSedaStageHandler::OnKeepAliveTimer() {
  CNetworkManager* manager = CNetworkManager::GetInstance();
  const int32_t classroom = manager->ClassroomId();
  // Stamped before sending: the answer can arrive (and be measured against
  // the stamp on the receiving thread) before this thread runs on.
  manager->StampKeepAliveTime();
  // A classroom id of 0 means none: the stamp and re-arm still happen, but no misses are counted
  // and no keep-alive is sent.
  if (classroom != 0) {
    if (const int misses = manager->CountKeepAliveMisses(); misses > 0) OnKeepAliveMissed(misses);
    manager->KeepAliveSending(manager->KeepAliveTick());
    SendKeepAliveReq(classroom, manager->UserId(), 0);
  }
  // Timers are one-shot: this restart makes the keep-alive periodic.
  stage_thread()->set_lru_timer(0, 0, 0);
}

void CSocketlayerClientSedaStageHandler::OnKeepAliveMissed(int misses) {
  CNetworkManager* manager = CNetworkManager::GetInstance();
  // The lock keeps the window handle from changing between this check and the post; with no
  // window, nothing is posted at all.
  std::lock_guard<platform::CriticalSection> guard(manager->MainWindowLock());
  if (manager->MainWindowLocked() == nullptr) return;
  PostToMainWindow(WM_ROOM_KEEPALIVE_MISSED, static_cast<WPARAM>(misses), nullptr);
  // Once: the classroom window closes on it and the classroom id goes to 0.
  if (misses != CNetworkManager::kKeepAliveMisses) return;
  LOG4CPLUS_WARN(NetLog(),
                 "no answer to " << misses << " keep-alives in a row: the classroom connection is taken as lost");
  PostRoomClosed(nullptr, this, nullptr);
}

int CSocketlayerClientSedaStageHandler::handle_event(SL_Seda_Event* event) {
  switch (event->type) {
    case SEDA_EVENT_IDLE:
      return 0;
    case SEDA_EVENT_TIMER:
      if (sl_seda_timer_event_index(event) == 0) OnKeepAliveTimer();
      return 0;
    case SEDA_EVENT_RPC_MESSAGE: {
      auto* handler = sl_seda_event_get<CRoomHandler*>(event, kHandlerOffset);
      auto callback = sl_seda_event_get<RoomMessageCallback>(event, kCallbackOffset);
      auto* message = sl_seda_event_get<SL_Rpc_MessageBase*>(event, kMessageOffset);
      CNetworkManager* manager = CNetworkManager::GetInstance();
      std::lock_guard<platform::CriticalSection> guard(manager->MainWindowLock());
      // The callback takes the message over; otherwise it is deleted here, so a message that
      // reaches no window is not leaked.
      if (manager->MainWindowLocked() != nullptr && callback != nullptr) {
        callback(handler, this, message);
      } else {
        delete message;
      }
      return 0;
    }
    case SEDA_EVENT_DRAIN:
      // Slot 0 of a drain event points at a flag its waiter reads; the release store makes the
      // work of earlier events on this thread visible to a waiter that reads true with acquire.
      sl_seda_event_get<std::atomic<bool>*>(event, 0)->store(true, std::memory_order_release);
      return 0;
    default:
      LOG4CPLUS_WARN(NetLog(), " event type:" << static_cast<uint32_t>(event->type) << "  thread index:"
                                              << static_cast<uint32_t>(stage_thread()->get_thread_index()));
      return 0;
  }
}

int PostToMainWindow(UINT windowMessage, WPARAM wParam, SL_Rpc_MessageBase* message, LPARAM lParam) {
  // Called under the main-window lock by handle_event.
  HWND hwnd = CNetworkManager::GetInstance()->MainWindowLocked();
  if (message == nullptr) {
    PostMessageW(hwnd, windowMessage, wParam, lParam);
  } else if (!platform::PostOwnedMessage(hwnd, windowMessage, wParam, 0)) {
    delete message;
  }
  return 0;
}

int PostRoomClosed(CRoomHandler*, CSocketlayerClientSedaStageHandler*, SL_Rpc_MessageBase* message) {
  delete message;  // the close event carries none
  return PostToMainWindow(WM_ROOM_DISCONNECTED, 0, nullptr);
}

int PostHelloNotify(CRoomHandler*, CSocketlayerClientSedaStageHandler*, SL_Rpc_MessageBase* message) {
  const int code = ErrorCodeOf(message);
  // Only code 200 passes the hello on to the window; any other code, including 0 from a null
  // message or one without error_code, is reported as a net result instead.
  if (code == 200) return PostToMainWindow(WM_ROOM_HELLO, reinterpret_cast<WPARAM>(message), message);
  delete message;
  // Widening through LPARAM keeps the sign: code -1 arrives in wParam with all bits set.
  return PostToMainWindow(WM_NET_RESULT, static_cast<WPARAM>(static_cast<LPARAM>(code)), nullptr);
}

int PostCommonErrorRes(CRoomHandler*, CSocketlayerClientSedaStageHandler*, SL_Rpc_MessageBase* message) {
  const int code = ErrorCodeOf(message);
  // which answer it was: a window may wait for the answer to a request of its own
  const LPARAM answer = message != nullptr ? message->msg_id() : 0;
  delete message;
  return PostToMainWindow(WM_NET_RESULT, static_cast<WPARAM>(static_cast<LPARAM>(code)), nullptr, answer);
}

// The window owns these objects like every other; the main window takes no
// action on them beyond deleting them.
int PostSubscribeMediaReq(CRoomHandler*, CSocketlayerClientSedaStageHandler*, SL_Rpc_MessageBase* message) {
  return PostToMainWindow(WM_ROOM_SUBSCRIBE_MEDIA_REQ, reinterpret_cast<WPARAM>(message), message);
}

int PostSubscribeMediaRes(CRoomHandler*, CSocketlayerClientSedaStageHandler*, SL_Rpc_MessageBase* message) {
  return PostToMainWindow(WM_ROOM_SUBSCRIBE_MEDIA_RES, reinterpret_cast<WPARAM>(message), message);
}

}  // namespace SocketLayerNetWork
