#pragma once
// Links between the queue and the window table inside the message core.
#include "platform/msg/WinTypes.h"

namespace platform {

// Runs a message another thread sent, on the window's owner thread; 0 when
// the window is gone by then.
LRESULT DeliverSentMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Drops, without messages, the windows of a thread that has ended.
void RetireWindowsOfThread(DWORD threadId);

}  // namespace platform
