#pragma once
// What the transfer queue needs of a connection to an image server: reach an
// address (closing a connection to another one first) and write whole
// buffers. The real link runs over the networking library's TCP client; tests
// put a recorder in its place.
#include <cstdint>
#include <string>

class CImageTransferLink {
 public:
  virtual ~CImageTransferLink() = default;
  // 0 when connected to address:port afterwards, negative otherwise. Called
  // without the job lock: it may wait up to the connect time-out.
  virtual int connect_to(const std::string& address, uint16_t port) = 0;
  // 0 when every byte was written to the current connection, negative otherwise.
  virtual int send_all(const char* data, int len) = 0;
  // Ends the current connection on purpose (no loss is reported for it).
  virtual void close() = 0;
  // While set, a connect or send in progress gives up at once (shutdown).
  virtual void interrupt(bool on) = 0;
};
