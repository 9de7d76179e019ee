#pragma once
// The socket layer's free functions over POSIX sockets. Every function
// returns a non-negative value (0, a byte count, the value asked for) on
// success and -1 on failure. Error codes are errno values: the would-block
// code is EAGAIN, "no buffer space" ENOBUFS. Functions with an `errorid`
// out-parameter store the error there on failure when it is not null; the
// others leave it in sl_socket_error().
//
// Every send passes MSG_NOSIGNAL (a vanished peer is EPIPE, not a signal) and
// every call interrupted by a signal is resumed.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cstdint>

#include "socketlayer/SL_System.h"

using SL_SOCKET = int;
inline constexpr SL_SOCKET SL_INVALID_SOCKET = -1;

int sl_socket_init(int major, int minor);
int sl_socket_fini();
int sl_socket_error();

SL_SOCKET sl_socket_open(int family, int type, int protocol);
int sl_socket_close(SL_SOCKET fd);
int sl_socket_shutdown(SL_SOCKET fd, int how);
int sl_socket_bind(SL_SOCKET fd, const sockaddr* addr, socklen_t addrlen);
int sl_socket_listen(SL_SOCKET fd, int backlog);
SL_SOCKET sl_socket_accept(SL_SOCKET fd, sockaddr* addr, socklen_t* addrlen);
int sl_socket_connect(SL_SOCKET fd, const sockaddr* addr, socklen_t addrlen);
// Without a time-out (null) a plain connect. With one, the socket is switched
// to non-blocking mode (and stays so) and the connect is bounded by it; a
// refused connect fails at once.
int sl_socket_connect_timeout(SL_SOCKET fd, const sockaddr* addr, socklen_t addrlen, const sl_timeval* timeout);
int sl_socket_set_block(SL_SOCKET fd, bool block);

int sl_socket_set_tcpnodelay(SL_SOCKET fd, int value);
int sl_socket_get_tcpnodelay(SL_SOCKET fd);
int sl_socket_set_keepalive(SL_SOCKET fd, int value);
int sl_socket_get_keepalive(SL_SOCKET fd);
// Keep-alive on, first probe after time_ms, then every interval_ms (whole
// seconds, at least 1).
int sl_socket_set_keepalive_vals(SL_SOCKET fd, uint32_t time_ms, uint32_t interval_ms);
int sl_socket_set_reuseaddr(SL_SOCKET fd, int value);
int sl_socket_get_reuseaddr(SL_SOCKET fd);
int sl_socket_set_broadcast(SL_SOCKET fd, int value);
int sl_socket_get_broadcast(SL_SOCKET fd);
int sl_socket_set_send_buffer_size(SL_SOCKET fd, int size);
int sl_socket_get_send_buffer_size(SL_SOCKET fd);
int sl_socket_set_recv_buffer_size(SL_SOCKET fd, int size);
int sl_socket_get_recv_buffer_size(SL_SOCKET fd);
int sl_socket_set_recv_timeout(SL_SOCKET fd, int timeout_ms);
int sl_socket_set_send_timeout(SL_SOCKET fd, int timeout_ms);
int sl_socket_set_linger(SL_SOCKET fd, int onoff, int linger_seconds);
// Non-zero turns lingering off; zero turns it on with the time-out in force.
int sl_socket_set_dontlinger(SL_SOCKET fd, int value);
int sl_socket_get_error(SL_SOCKET fd);

int sl_socket_recv(SL_SOCKET fd, char* buf, int len, int flags, int* errorid);
int sl_socket_recv(SL_SOCKET fd, iovec* bufs, int count, int flags, int* errorid);
int sl_socket_send(SL_SOCKET fd, const char* buf, int len, int flags, int* errorid);
int sl_socket_send(SL_SOCKET fd, const iovec* bufs, int count, int flags, int* errorid);
int sl_socket_recvfrom(SL_SOCKET fd, char* buf, int len, int flags, sockaddr* from, socklen_t* fromlen, int* errorid);
int sl_socket_sendto(SL_SOCKET fd, const char* buf, int len, int flags, const sockaddr* to, socklen_t tolen,
                     int* errorid);
// Repeat until len bytes have moved; stop at the first failure (error in
// errorid) or when a call moves nothing (the peer closed). Returns the bytes
// moved.
int sl_socket_recv_n(SL_SOCKET fd, char* buf, int len, int flags, int* errorid);
int sl_socket_send_n(SL_SOCKET fd, const char* buf, int len, int flags, int* errorid);

// Numeric address text (and the port in host order when `port` is not null)
// of the peer, the local end, or a given address.
int sl_socket_get_peer_ip(SL_SOCKET fd, uint16_t* port, char* host, int hostlen);
int sl_socket_get_local_ip(SL_SOCKET fd, uint16_t* port, char* host, int hostlen);
int sl_socket_get_ip(const sockaddr* addr, socklen_t addrlen, uint16_t* port, char* host, int hostlen);
// Fills a caller's address: IPv4 when addrlen is the size of an IPv4 address,
// else IPv6. A host that does not resolve is -1, never a wildcard address.
int sl_socket_resolve(const char* host, uint16_t port, sockaddr* addr, socklen_t addrlen);
// A dotted IPv4 text in network order, INADDR_NONE when it is not one.
uint32_t sl_socket_inet_addr(const char* text);
