#pragma once
// Runs the views' message loop until `done`, for at most `seconds` (a timer
// on `timerWindow` wakes the loop to look again).
#include <chrono>
#include <functional>

#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"

namespace web_test {

inline bool PumpUntil(HWND timerWindow, const std::function<bool()>& done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  SetTimer(timerWindow, 99, 20, nullptr);
  MSG m;
  bool ok = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end || GetMessageW(&m, nullptr, 0, 0) <= 0) {
      ok = false;
      break;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  KillTimer(timerWindow, 99);
  return ok;
}

}  // namespace web_test
