/*
 * Null-checked lookups into the skin engine that go from the window manager to a window's skinned
 * window and then to a named control. The file also reads a WM_SKIN_NOTIFY, whose wParam is the
 * sending control and lParam an event record. Each step gives null, zero or empty text when its
 * input or the previous step is missing, so callers can chain the calls without checks of their
 * own.
 */
#include "dialogs/SkinHelpers.h"

#include "platform/gui/Window.h"
#include "uiengine/duDefs.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"

namespace dialogs {

duWindowManager* SkinManager() { return duWindowManager::Instance(); }

duWindow* SkinWindow(HWND hwnd) {
  duWindowManager* manager = SkinManager();
  return manager && hwnd ? manager->duGetWindow(hwnd) : nullptr;
}

duPlugin* SkinPlugin(HWND hwnd, const char16_t* name) {
  duWindow* window = SkinWindow(hwnd);
  return window && name ? window->GetPluginByName(name) : nullptr;
}

std::u16string SenderName(WPARAM wParam) {
  // wParam is taken as the control pointer itself, so a zero wParam gives empty text.
  auto* plugin = reinterpret_cast<duPlugin*>(wParam);
  const char16_t* name = plugin ? plugin->name() : nullptr;
  return name ? std::u16string(name) : std::u16string();
}

int EventCode(LPARAM lParam) {
  const auto* e = reinterpret_cast<const duEventInfo*>(lParam);
  return e ? e->code : 0;
}

LPARAM EventSecond(LPARAM lParam) {
  const auto* e = reinterpret_cast<const duEventInfo*>(lParam);
  return e ? e->second : 0;
}

std::u16string PluginText(duPlugin* plugin) {
  const char16_t* text = plugin ? plugin->text() : nullptr;
  return text ? std::u16string(text) : std::u16string();
}

void SetPluginText(HWND hwnd, duPlugin* plugin, const std::u16string& text) {
  if (!plugin) return;
  plugin->text(text.c_str());
  // Without a window handle the text is still set but no redraw is asked for.
  if (hwnd) plugin->Redraw(FALSE);
}

}  // namespace dialogs
