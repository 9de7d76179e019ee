#include "module/SocketLayerNetWork/LoginHandler.h"

#include <memory>
#include <mutex>

#include "module/SocketLayerNetWork/NetworkManager.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "platform/msg/WindowMessage.h"
#include "protocol/message_catalogue.h"

namespace SocketLayerNetWork {

namespace {

// Decodes a login answer and posts it; a refusal travels as its code alone.
template <class M>
void PostLoginReply(HWND hwnd, UINT reply, const char* msg, int len, const SL_Rpc_MessageHead& head) {
  auto message = std::make_unique<M>();
  if (!message->parse(msg, len)) return;
  message->head = head;
  const int code = message->body.error_code;  // sign-extended from 16 bits
  if (code != 200) {
    PostMessageW(hwnd, WM_LOGIN_FAILED, static_cast<WPARAM>(static_cast<LPARAM>(code)), 0);
    return;
  }
  SL_Rpc_MessageBase* object = message.release();
  if (!platform::PostOwnedMessage(hwnd, reply, reinterpret_cast<WPARAM>(object), 0)) delete object;
}

}  // namespace

int CLoginHandler::on_open() {
  clear_send_queues();
  set_write_through(true);  // every request goes at priority 2
  CNetworkManager::GetInstance()->SendManager().add_handler(this, this);
  return 0;
}

int CLoginHandler::on_message(const char* msg, int len) {
  SL_Rpc_MessageHead head;
  if (!SL_Rpc_MessageHead::from_frame(msg, len, &head)) return 0;
  CNetworkManager* manager = CNetworkManager::GetInstance();
  std::lock_guard<platform::CriticalSection> guard(manager->LoginWindowLock());
  HWND hwnd = manager->LoginWindowLocked();
  if (hwnd == nullptr) return 0;
  switch (head.msg_id) {
    case lum::MsgHelloNotify::kMsgId:
      PostLoginReply<lum::MsgHelloNotify>(hwnd, WM_LOGIN_HELLO, msg, len, head);
      break;
    case lum::MsgClientLoginRes::kMsgId:
      PostLoginReply<lum::MsgClientLoginRes>(hwnd, WM_LOGIN_RES, msg, len, head);
      break;
    case lum::MsgClientTempUserLoginRes::kMsgId:
      PostLoginReply<lum::MsgClientTempUserLoginRes>(hwnd, WM_TEMP_USER_LOGIN_RES, msg, len, head);
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace SocketLayerNetWork
