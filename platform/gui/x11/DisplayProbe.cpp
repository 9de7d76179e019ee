/*
 * Explains why an X display did not open by reading its name and trying its server's socket again,
 * as Xlib does. WhyDisplayDoesNotOpen first checks that the name has the form HOST:NUMBER. For a
 * remote host it tries TCP through ConnectTcp; for a local one it tries the abstract socket, then
 * the socket file, through ConnectLocal. When a connection is taken, the server itself refused,
 * and Authority names the credentials file in question. Each probe connection is closed at once
 * and nothing is sent over it.
 */
#include "platform/gui/x11/DisplayProbe.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// 0 when a connection to the Unix socket at `path` was taken (abstract:
// the name without a file), else the error.
int ConnectLocal(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte is kept for the abstract name's leading zero or the file name's terminator, so
  // sun_path never overflows.
  if (path.size() + 1 >= sizeof address.sun_path) return ENAMETOOLONG;
  std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
  // The length covers only the name bytes plus the abstract's leading zero, because an abstract
  // name is not zero-terminated and a trailing zero would name another socket.
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  // errno is read before close, which could overwrite it.
  const int error = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// 0 when the host took a TCP connection at `port` within two seconds.
int ConnectTcp(const std::string& host, int port, std::string& note) {
  addrinfo hints{};
  // No family is set, so IPv4 and IPv6 addresses are both tried, in getaddrinfo's order.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int r = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); r != 0) {
    note = std::string("the host's name does not resolve: ") + ::gai_strerror(r);
    // -1 keeps a name that does not resolve apart from the positive errno values of a failed
    // connection.
    return -1;
  }
  // ETIMEDOUT is the result if every socket call fails; the loop ends at the first address that
  // connects.
  int error = ETIMEDOUT;
  for (addrinfo* a = found; a && error != 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      error = 0;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      socklen_t size = sizeof error;
      // The nonblocking connect is waited on for at most 2000 ms. Once poll reports the socket
      // writable, SO_ERROR holds the outcome (0 on success); a poll that times out or fails counts
      // as ETIMEDOUT.
      error =
          ::poll(&p, 1, 2000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 ? error : ETIMEDOUT;
    } else {
      error = errno;
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return error;
}

// Credentials come from XAUTHORITY when it is set and non-empty, else from HOME/.Xauthority; the
// text also says whether that file exists.
std::string Authority() {
  const char* named = std::getenv("XAUTHORITY");
  std::string file = named && *named ? named : "";
  if (file.empty()) {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return "no authority file is named (neither XAUTHORITY nor HOME is set)";
    file = std::string(home) + "/.Xauthority";
  }
  struct stat st {};
  const bool there = ::stat(file.c_str(), &st) == 0;
  return std::string("the authority file ") + file + (there ? "" : " does not exist") +
         (named && *named ? " (XAUTHORITY)" : "");
}

}  // namespace

std::string WhyDisplayDoesNotOpen(const std::string& name, const std::string& socketFolder) {
  // For "host:12.0" the number is "12": it runs from after the last colon up to the next dot, or
  // to the end when find returns npos.
  const size_t colon = name.rfind(':');
  const std::string number =
      colon == std::string::npos ? "" : name.substr(colon + 1, name.find('.', colon) - colon - 1);
  if (name.empty()) return "no display is named (DISPLAY is empty)";
  // At most five digits are accepted, which keeps atoi below within int.
  if (colon == std::string::npos || number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
      number.size() > 5)
    return "\"" + name + "\" is not a display's name (it is written as :NUMBER or HOST:NUMBER)";
  const std::string host = name.substr(0, colon);
  // The host "unix" means the local socket, as an empty host does.
  const bool local = host.empty() || host == "unix";
  if (!local) {
    std::string note;
    // Display :3 on a remote host is port 6003.
    const int port = 6000 + std::atoi(number.c_str());
    const int error = ConnectTcp(host, port, note);
    if (error < 0) return "the display's host " + host + " is not found: " + note;
    if (error != 0)
      return "the X server of " + name + " takes no connection at " + host + ", port " + std::to_string(port) + " (" +
             std::strerror(error) + ")";
    // A TCP connection was taken, so the refusal is the server's own.
    return "the X server of " + name + " took the connection but refused this program (what it said is above); " +
           Authority();
  }
  const std::string path = socketFolder + "/X" + number;
  // Xlib tries the abstract socket first, then the file.
  if (ConnectLocal(path, true) != 0) {
    const int error = ConnectLocal(path, false);
    if (error != 0) {
      std::string why = "no X server takes connections at " + path + " (" + std::strerror(error) + ")";
      if (error == ENOENT) why += ": the server of " + name + " is not running, or has not started yet";
      if (error == ECONNREFUSED) why += ": its server has ended, or is not listening yet";
      if (error == EAGAIN) why += ": its server is too busy to take another connection now";
      return why;
    }
  }
  // One of the two sockets took the connection.
  return "the X server of " + name + " took the connection but refused this program (what it said is above); " +
         Authority();
}

}  // namespace platform
