#include "app/skin/ToolTips.h"

#include "app/skin/SkinDialog.h"
#include "platform/widgets/Tooltip.h"
#include "platform/gui/Window.h"
#include "uiengine/duDefs.h"
#include "uiengine/duPlugin.h"

void ShowToolTip(HWND tooltip, HWND owner, const std::u16string& text) {
  if (!tooltip || !IsWindow(tooltip) || !owner) return;
  TOOLINFOW tool{};
  tool.hwnd = owner;
  tool.uId = reinterpret_cast<UINT_PTR>(owner);
  std::u16string tip = text;
  tool.lpszText = tip.data();
  SendMessageW(tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

bool SkinToolTipEvent(HWND tooltip, HWND owner, WPARAM wParam, LPARAM lParam) {
  const int code = NotifyCode(lParam);
  if (code == DU_EVENT_MOUSELDOWN || code == DU_EVENT_MOUSERDOWN) {
    // A press may open a list or a menu under the control, which the tip
    // would cover; the press itself goes on to the control.
    ShowToolTip(tooltip, owner, std::u16string());
    return false;
  }
  if (code != DU_EVENT_MOUSEHOVER && code != DU_EVENT_MOUSELEAVE) return false;
  auto* control = reinterpret_cast<duPlugin*>(wParam);
  const bool hover = code == DU_EVENT_MOUSEHOVER && control && control->tooltip();
  ShowToolTip(tooltip, owner, hover ? std::u16string(control->tooltip()) : std::u16string());
  return true;
}
