#pragma once
// Where a pop-up (a menu, a drop-down list, the emoticon picker) opens: all
// of it on the screen it opens on, whatever its size and wherever its caller
// asked for it.
#include "platform/msg/WinTypes.h"

namespace dialogs {

// The top-left corner of a pop-up of `size` asked for at `at` (screen
// coordinates): `at` when the pop-up fits there, else moved left and up just
// enough to fit. A pop-up that hangs under a control (`anchor`, screen
// coordinates) and has no room below it opens above the control instead.
// A pop-up larger than the screen keeps its top-left corner on it.
POINT PlacePopupOnScreen(POINT at, SIZE size, const RECT* anchor = nullptr);

}  // namespace dialogs
