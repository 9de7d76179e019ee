#pragma once
// The popup that shows the whole text of a truncated cell over the cell
// (class "TitleTip"). While shown it holds the capture; the pointer leaving
// it hides it, and a click is handed to the list by a posted message, so
// nothing the list does with the click runs inside the tip's own frames.
// The tip covers the row, so it carries the row's tooltip itself.
#include <string>

#include "platform/gfx/Gdi.h"
#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"

namespace listctrl {

class CTitleTip {
 public:
  ~CTitleTip();
  bool Create(HWND list);
  void Destroy();
  // Shows `text` over `screen` (the cell's text rectangle) when it does not
  // fit there; false (and nothing shown) when it fits. `tooltip` is the
  // row's tooltip text (none when empty).
  bool Show(const RECT& screen, const std::u16string& text, const std::u16string& tooltip = {});
  void Hide();
  HWND Window() const { return hwnd_; }
  HWND TooltipWindow() const { return tooltip_; }
  bool Visible() const;

 private:
  static LRESULT Proc(HWND hwnd, UINT m, WPARAM w, LPARAM l);
  LRESULT Handle(UINT m, WPARAM w, LPARAM l);
  void Paint();
  void SetTooltip(const std::u16string& text);
  void PassClickOn(UINT m, WPARAM w, LPARAM l);

  HWND hwnd_ = nullptr;
  HWND list_ = nullptr;
  HWND tooltip_ = nullptr;
  HFONT font_ = nullptr;
  std::u16string text_;
};

}  // namespace listctrl
