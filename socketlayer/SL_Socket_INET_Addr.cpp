/*
 * Holds one IPv4 or IPv6 socket address in a union and fills it from a host and port, from a raw
 * sockaddr, or from a connected socket's peer. ipv6_ chooses which union member the port and size
 * come from.
 */
#include "socketlayer/SL_Socket_INET_Addr.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstdio>
#include <cstring>

void SL_Socket_INET_Addr::reset() {
  std::memset(&addr_, 0, sizeof addr_);
  addr_.sa.sa_family = ipv6_ != 0 ? AF_INET6 : AF_INET;
}

int SL_Socket_INET_Addr::set(const char* host, uint16_t port, bool ipv6) {
  ipv6_ = ipv6 ? 1 : 0;
  reset();
  if (ipv6_ != 0)
    addr_.v6.sin6_port = htons(port);
  else
    addr_.v4.sin_port = htons(port);

  // Eight bytes hold any 16-bit port in decimal, for example 65535 plus the terminator.
  char service[8];
  std::snprintf(service, sizeof service, "%d", static_cast<int>(port));
  addrinfo hints{};
  // With AI_PASSIVE, a null host resolves to the wildcard address used for binding.
  hints.ai_flags = AI_PASSIVE;
  hints.ai_family = ipv6_ != 0 ? AF_INET6 : AF_INET;
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(host, service, &hints, &list);
  if (rc != 0 || list == nullptr) {
    if (list != nullptr) ::freeaddrinfo(list);
    return -1;
  }
  const size_t len = list->ai_addrlen < sizeof addr_ ? list->ai_addrlen : sizeof addr_;
  std::memcpy(&addr_, list->ai_addr, len);
  ::freeaddrinfo(list);
  // The port is set again because the copy overwrote the whole structure.
  if (ipv6_ != 0)
    addr_.v6.sin6_port = htons(port);
  else
    addr_.v4.sin_port = htons(port);
  return 0;
}

int SL_Socket_INET_Addr::set(const sockaddr* addr, socklen_t addrlen) {
  if (addr == nullptr) return -1;
  // Any family other than AF_INET is treated as IPv6.
  ipv6_ = addr->sa_family == AF_INET ? 0 : 1;
  reset();
  std::memcpy(&addr_, addr, addrlen < sizeof addr_ ? addrlen : sizeof addr_);
  return 0;
}

int SL_Socket_INET_Addr::set_from_peer(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  const int rc = ::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  // On failure the stored address is left unchanged.
  if (rc != 0) return rc;
  set(reinterpret_cast<sockaddr*>(&ss), len);
  return rc;
}

int SL_Socket_INET_Addr::set_from_peer(int fd, bool ipv6) {
  ipv6_ = ipv6 ? 1 : 0;
  reset();
  socklen_t len = get_addr_size();
  return ::getpeername(fd, &addr_.sa, &len);
}

uint16_t SL_Socket_INET_Addr::get_port() const { return ntohs(ipv6_ != 0 ? addr_.v6.sin6_port : addr_.v4.sin_port); }

int SL_Socket_INET_Addr::get_ip(char* host, int hostlen) const {
  if (host == nullptr || hostlen <= 0) return EAI_FAIL;
  return ::getnameinfo(&addr_.sa, get_addr_size(), host, static_cast<socklen_t>(hostlen), nullptr, 0, NI_NUMERICHOST);
}
