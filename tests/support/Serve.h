#pragma once
// The thread's loop served as the program's own loop serves it, for a test
// that waits for a box or dialog it opened: the program's boxes show and
// return at once, and their ends come later, from the loop.
#include <functional>

#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"

namespace test_support {

// Serves the loop until `done` (asked before each message); false when a
// WM_QUIT came first (it is posted again for the loop around).
inline bool ServeUntil(const std::function<bool()>& done) {
  MSG m;
  while (!done()) {
    if (GetMessageW(&m, nullptr, 0, 0) <= 0) {
      PostQuitMessage(static_cast<int>(m.wParam));
      return false;
    }
    if (platform::KeptWindowMessage(&m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return true;
}

}  // namespace test_support
