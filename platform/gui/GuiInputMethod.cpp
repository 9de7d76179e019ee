// The input method's side of the window layer: whether it is on (a password
// edit turns it off), where its candidate window goes, and committed text
// arriving as WM_CHAR messages.
#include <atomic>

#include "platform/gui/InputMethod.h"
#include "platform/gui/GuiSystem.h"

namespace platform {
namespace {
std::atomic<bool> g_enabled{true};
}

void SetInputMethodEnabled(bool enabled) {
  if (g_enabled.exchange(enabled) == enabled) return;
  if (GuiSystem* s = GuiSystem::IfRunning()) s->Backend().InputMethodChanged(enabled);
}

bool InputMethodEnabled() { return g_enabled.load(); }

void SetInputSpot(HWND hwnd, POINT screen) {
  GuiSystem* s = GuiSystem::IfRunning();
  HWND top = GetAncestor(hwnd, GA_ROOT);
  if (s && top) s->Backend().InputSpotMoved(top, screen);
}

void InjectCommittedText(const std::u16string& text) {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s) return;
  HWND target;
  {
    std::lock_guard lock(s->mutex);
    target = s->focus ? s->focus : s->active;
  }
  // Each UTF-16 unit is one message, so a surrogate pair comes as two.
  for (char16_t unit : text) PostInput(target, WM_CHAR, unit, 1);
}

}  // namespace platform
