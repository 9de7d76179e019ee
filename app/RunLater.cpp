/*
 * Hands callables from any thread to the loop of a chosen thread: each is boxed in a Posted, its
 * address posted in a private message to that thread's message-only window, then unboxed, run and
 * freed by the window procedure.
 */
#include "app/RunLater.h"

#include <memory>

#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"

namespace {

constexpr UINT kRunLaterMessage = 0xBF11;
constexpr char16_t kRunLaterClass[] = u"LumoraRunLater";

struct Posted {
  std::function<void()> call;
};

LRESULT RunLaterProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kRunLaterMessage) return DefWindowProcW(hwnd, message, wParam, lParam);
  // Takes ownership back from the message, so the box is freed once the call returns.
  std::unique_ptr<Posted> posted(reinterpret_cast<Posted*>(lParam));
  if (posted->call) posted->call();
  return 0;
}

// Frees a box without running it; registered for this message so a posting the loop never delivers
// is still freed.
void Release(UINT, WPARAM, LPARAM lParam) { delete reinterpret_cast<Posted*>(lParam); }

}  // namespace

// One per thread that hands work over, made there on its first call.
HWND LaterWindow() {
  thread_local HWND window = nullptr;
  if (window && IsWindow(window)) return window;
  WNDCLASSEXW wc{};
  wc.lpfnWndProc = &RunLaterProc;
  wc.lpszClassName = kRunLaterClass;
  platform::RegisterClassOnce(wc);
  platform::RegisterPostedMessageRelease(kRunLaterMessage, kRunLaterMessage, &Release);
  window = CreateWindowExW(0, kRunLaterClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  return window;
}

bool RunOn(HWND window, std::function<void()> call) {
  auto* posted = new Posted{std::move(call)};
  // A failed post never reached the queue, so the box is freed here.
  if (platform::PostOwnedMessage(window, kRunLaterMessage, 0, reinterpret_cast<LPARAM>(posted))) return true;
  delete posted;
  return false;
}

void RunLater(std::function<void()> call) { RunOn(LaterWindow(), std::move(call)); }
