// Shows the chat panel on the display (X11 when DISPLAY is set): type in the
// input box, Enter sends, F2 puts a face. With a file name, sends two lines,
// saves a picture of the screen and quits instead.
#include <cstdio>

#include "platform/gui/GuiSystem.h"
#include "platform/widgets/CommonControls.h"
#include "tests/platform_gui/demo/RichDemo.h"

int main(int argc, char** argv) {
  platform::RegisterCommonControls();
  if (!platform::InitWindowSystem()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  const richdemo::Panel panel = richdemo::Create(60, 60);
  if (!panel.top) return 1;
  if (argc > 1) {
    for (const char16_t* line : {u"大家好，我是新同学", u"Page 12, please"}) {
      SendMessageW(panel.input, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(line));
      richdemo::Send(panel);
    }
    SendMessageW(panel.input, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"typing here "));
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    UpdateWindow(panel.top);
    return platform::SaveSnapshotPng(nullptr, argv[1]) ? 0 : 1;
  }
  platform::MessageLoop loop;
  return loop.Run();
}
