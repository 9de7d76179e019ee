#pragma once
// An IPv4 or IPv6 socket address made from a host name and a port. A host
// that does not resolve is a failure: the address is then left without a host
// (family and port only) and must not be connected to.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

class SL_Socket_INET_Addr {
 public:
  SL_Socket_INET_Addr() { reset(); }
  explicit SL_Socket_INET_Addr(bool ipv6) : ipv6_(ipv6 ? 1 : 0) { reset(); }
  virtual ~SL_Socket_INET_Addr() = default;

  void reset();
  // 0, or -1 when the host does not resolve. A null host is the wildcard.
  int set(const char* host, uint16_t port, bool ipv6 = false);
  int set(const sockaddr* addr, socklen_t addrlen);
  int set_from_peer(int fd);
  int set_from_peer(int fd, bool ipv6);

  const sockaddr* get_addr() const { return &addr_.sa; }
  sockaddr* get_addr() { return &addr_.sa; }
  socklen_t get_addr_size() const { return ipv6_ != 0 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in); }
  uint16_t get_port() const;
  // Numeric address text; 0, or the resolver's error code.
  int get_ip(char* host, int hostlen) const;
  bool is_ipv4() const { return ipv6_ == 0; }
  bool is_ipv6() const { return ipv6_ == 1; }

 private:
  int32_t ipv6_ = 0;
  union {
    sockaddr sa;
    sockaddr_in v4;
    sockaddr_in6 v6;
  } addr_;
};
