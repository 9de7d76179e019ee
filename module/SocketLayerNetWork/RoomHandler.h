#pragma once
// The classroom connection's handler: registers with the send thread when the
// connection opens, decodes every message the classroom server sends and
// hands it to the network manager's stage with the callback that posts it to
// the main window; a connection the server drops becomes one close event.
// Receives on the runner thread and never touches a window.
#include <cstdint>

#include "module/SocketLayerNetWork/LoginHandler.h"

namespace SocketLayerNetWork {

class CRoomHandler : public NetSendControlHandler {
 public:
  int on_open() override;
  int on_close() override;
  int on_message(const char* msg, int len) override;
};

}  // namespace SocketLayerNetWork
