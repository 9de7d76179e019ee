#pragma once
// The login connection's handler: registers with the send thread when the
// connection opens and turns the login server's hello and login answers into
// window messages for the login window. A server that ends the connection or
// says what cannot be read is told to the login window at once
// (WM_LOGIN_LOST), once per connection. Receives on the runner thread.
#include "socketlayer/SL_ByteBuffer.h"
#include "socketlayer/SL_Crypto_SymmetricCipher.h"
#include "socketlayer/SL_Socket_Message_Handler.h"
#include "socketlayer/SL_Socket_SendControl_Handler.h"
#include "socketlayer/SL_Sync_SpinMutex.h"

namespace SocketLayerNetWork {

using NetSendControlHandler = SL_Socket_SendControl_Handler<SL_Socket_Message_Handler, SL_ByteBuffer, SL_Sync_SpinMutex,
                                                            SL_Crypto_SymmetricCipher, SL_Crypto_SymmetricCipher>;

class CLoginHandler : public NetSendControlHandler {
 public:
  int on_open() override;
  int on_close() override;
  int on_message(const char* msg, int len) override;

 private:
  // Tells the login window, unless this connection was told already.
  void TellLost(int why);
  bool told_ = false;
};

}  // namespace SocketLayerNetWork
