// Why a display does not open, as the program says it: the name read, and
// the server's socket tried. Each step's failure is named with the system's
// reason; Xlib alone said only that the display could not be opened.
#include "platform/gui/x11/DisplayProbe.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

// A Unix socket at `path`, bound, and listening when asked.
int Socket(const std::string& path, bool listening) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  if (listening && ::listen(fd, 4) != 0) return -1;
  return fd;
}

// A TCP port of this machine that nothing listens at.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // (the system's own choice: its ephemeral ports lie far above 6000)
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

TEST(DisplayProbe, EachStepThatFailsIsNamedWithItsReason) {
  TempDir dir;
  const std::string folder = dir.str();
  const int refusing = Socket(folder + "/X7", false);  // a server that ended, its socket left
  ASSERT_GE(refusing, 0);
  const int taking = Socket(folder + "/X8", true);  // one that takes the connection
  ASSERT_GE(taking, 0);
  struct Case {
    std::string name;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"", {"no display is named"}},
      {"screen0", {"\"screen0\" is not a display's name"}},
      {":x1", {"is not a display's name"}},
      {":6", {"no X server takes connections at " + folder + "/X6", "No such file or directory", "not running"}},
      {"unix:7.0", {"no X server takes connections at " + folder + "/X7", "Connection refused"}},
      {":8", {"the X server of :8 took the connection but refused this program", "authority file"}},
      {"127.0.0.1:" + std::to_string(FreePort() - 6000), {"takes no connection at 127.0.0.1, port", "refused"}},
  };
  for (const Case& c : cases) {
    const std::string why = platform::WhyDisplayDoesNotOpen(c.name, folder);
    for (const std::string& part : c.said) EXPECT_NE(why.find(part), std::string::npos) << c.name << ": " << why;
  }
  ::close(refusing);
  ::close(taking);
}

}  // namespace
