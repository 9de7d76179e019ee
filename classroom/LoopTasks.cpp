/*
 * Defers callbacks on the user-interface thread through a hidden message-only window: RunFromLoop
 * queues a task and posts one message for it, and the window procedure runs the oldest task for
 * each message. Queue and window are statics made on first use, the window remade when gone.
 */
#include "classroom/LoopTasks.h"

#include <deque>
#include <utility>

#include "classroom/ClassroomLog.h"
#include "platform/msg/WindowMessage.h"

namespace {

constexpr UINT kRunTask = WM_APP + 0x2A1;
constexpr char16_t kClassName[] = u"LumoraLoopTasks";

std::deque<std::function<void()>>& Tasks() {
  static std::deque<std::function<void()>> tasks;
  return tasks;
}

LRESULT TaskProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kRunTask) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (Tasks().empty()) return 0;
  // Moved out and popped before running, so a task that queues another appends behind it without
  // disturbing this one.
  std::function<void()> task = std::move(Tasks().front());
  Tasks().pop_front();
  if (task) task();
  return 0;
}

HWND TaskWindow() {
  static HWND window = nullptr;
  if (window && IsWindow(window)) return window;
  WNDCLASSEXW wc{};
  wc.lpfnWndProc = TaskProc;
  wc.lpszClassName = kClassName;
  if (!platform::RegisterClassOnce(wc)) return nullptr;
  window = CreateWindowExW(0, kClassName, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  // what was handed to a window that went (the window system made anew)
  // had its messages go with it
  Tasks().clear();
  return window;
}

}  // namespace

bool RunFromLoop(std::function<void()> task) {
  const HWND window = TaskWindow();
  if (!window) {
    LOG4CPLUS_WARN(ClassroomLog(), "no window for the loop's tasks: a task is dropped");
    return false;
  }
  Tasks().push_back(std::move(task));
  if (PostMessageW(window, kRunTask, 0, 0)) return true;
  // The post failed, so no message will come for this task: popping it keeps one task per pending
  // message.
  Tasks().pop_back();
  return false;
}
