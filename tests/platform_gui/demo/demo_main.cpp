// Shows the demo window on the display (X11 when DISPLAY is set); with a
// file name, saves a picture of the screen and quits instead.
#include <cstdio>

#include "platform/gui/GuiSystem.h"
#include "platform/widgets/CommonControls.h"
#include "tests/platform_gui/demo/DemoWindow.h"

int main(int argc, char** argv) {
  platform::RegisterCommonControls();
  if (!platform::InitWindowSystem()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  demo::Create(60, 60);
  if (argc > 1) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    return platform::SaveSnapshotPng(nullptr, argv[1]) ? 0 : 1;
  }
  platform::MessageLoop loop;
  return loop.Run();
}
