#pragma once
// The drop marker of a column drag: a small red popup shaped as two arrow
// heads, one pointing down onto the header from above and one pointing up
// from below, placed on the edge where the column would land.
#include "platform/gui/Window.h"

namespace listctrl {

constexpr const char16_t* kDropArrowsClassName = u"DropArrows";

class CDropArrows {
 public:
  ~CDropArrows();
  // A marker for a header `headerHeight` pixels high (made again at every
  // settings load of the list); false when the window cannot be made.
  bool Create(HWND owner, int headerHeight);
  void Destroy();
  // Puts the marker's arrow tips on `screen` (left edge 7 pixels left of it,
  // centred on it vertically) and shows it without activation.
  void Show(POINT screen);
  void Hide();
  HWND Window() const { return hwnd_; }
  bool Shown() const;

 private:
  HWND hwnd_ = nullptr;
  HBRUSH brush_ = nullptr;
  int height_ = 0;
};

}  // namespace listctrl
