// The demo whiteboard for a look: draws with the tool of keys 0-7, saves with
// s, prints with p; every action is printed on stdout.
#include <cstdio>

#include "tests/documents/demo/BoardDemo.h"
#include "platform/widgets/CommonControls.h"

int main() {
  platform::RegisterCommonControls();
  if (!platform::InitWindowSystem()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  board_demo::Demo& d = board_demo::Create(60, 60, "/tmp");
  d.sender.echo = true;
  platform::MessageLoop loop;
  const int rc = loop.Run();
  board_demo::Destroy();
  return rc;
}
