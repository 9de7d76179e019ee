/*
 * Binds a handler to one connection. Of the two ways to end it, close_socket frees the descriptor
 * at most once, and shutdown_socket stops traffic but keeps the descriptor.
 */
#include "socketlayer/SL_Socket_Handler.h"

int SL_Socket_Handler::handle_open(SL_SOCKET fd, SL_Socket_Source* source, SL_Socket_Runner* runner) {
  socket_.store(fd, std::memory_order_release);
  source_ = source;
  runner_ = runner;
  // Bumped after the new fields are stored, so a reader that sees the new generation also sees
  // them.
  generation_.fetch_add(1, std::memory_order_acq_rel);
  sl_socket_set_block(fd, false);
  return 0;
}

void SL_Socket_Handler::close_socket() {
  // The exchange hands the descriptor to exactly one caller, so racing closes close it only once.
  const SL_SOCKET fd = socket_.exchange(SL_INVALID_SOCKET, std::memory_order_acq_rel);
  if (fd != SL_INVALID_SOCKET) sl_socket_close(fd);
}

void SL_Socket_Handler::shutdown_socket() {
  const SL_SOCKET fd = socket_.load(std::memory_order_acquire);
  if (fd != SL_INVALID_SOCKET) sl_socket_shutdown(fd, SHUT_RDWR);
}

int SL_Socket_Handler::direct_send(const char* buf, int len, int flags, int* errorid) {
  return sl_socket_send(get_socket(), buf, len, flags, errorid);
}

int SL_Socket_Handler::direct_recv(char* buf, int len, int flags, int* errorid) {
  return sl_socket_recv(get_socket(), buf, len, flags, errorid);
}
