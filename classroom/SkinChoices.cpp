#include "classroom/SkinChoices.h"

#include "classroom/CRoomSession.h"
#include "classroom/CClassroomState.h"
#include "classroom/ClassDialogs.h"
#include "classroom/ClassroomLog.h"
#include "platform/Text.h"
#include "platform/widgets/Dialogs.h"
#include "app/Logging.h"
#include "app/skin/SkinGlobals.h"
#include "uiengine/duAttribute.h"
#include "uiengine/duPlugin.h"

// The control's rectangle on the screen.
RECT ControlScreenRect(HWND window, duPlugin* control) {
  RECT r{};
  if (!control) return r;
  control->GetRect(&r);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ClientToScreen(window, &a);
  ClientToScreen(window, &b);
  return {a.x, a.y, b.x, b.y};
}

// The skinned drop-down list of `items` under `control`, as wide as the
// control and `height` high; the chosen index, or -1 when the list closed
// without a choice. The list writes the chosen text into the control.
int ChooseFromList(HWND window, duPlugin* control, const std::vector<std::u16string>& items, int height) {
  if (!control || items.empty() || !g_pSkinManager || !GetClassDialogs().dropDown) return -1;
  // the control keeps showing its text while the list is open; the row the
  // list reports tells a choice from a closing without one
  const std::u16string before = control->text() ? control->text() : u"";
  int row = -1;
  const int shown = GetClassDialogs().dropDown(window, control, items, before, height, &row);
  if (shown != 0 || row < 0 || static_cast<size_t>(row) >= items.size()) {
    control->text(before.c_str());
    return -1;
  }
  // the row itself, not its text: two items may read the same (participants
  // of one name); in the log as the user chose it (a list scrolled by the
  // wheel chooses the entry under the pointer, which the log tells)
  const std::u16string& chosen = items[static_cast<size_t>(row)];
  control->text(chosen.c_str());
  LOG4CPLUS_INFO(ClassroomLog(), "drop-down " << platform::utf16_to_utf8(NameView(control->name())) << ": "
                                              << platform::utf16_to_utf8(chosen));
  return row;
}

// The skinned popup menu `skinWindow` at `x`, `y`: the chosen item's name,
// or empty.
std::u16string ChooseMenuItem(HWND window, int x, int y, const char16_t* skinWindow) {
  return GetClassDialogs().menu ? GetClassDialogs().menu(window, x, y, skinWindow) : std::u16string();
}

std::unique_ptr<platform::OpenDialogRun> OpenColourChoice(HWND owner, COLORREF colour,
                                                          std::function<void(std::optional<COLORREF>)> chosen) {
  static COLORREF custom[16] = {};
  return platform::OpenColorDialog(owner, colour, custom, [chosen = std::move(chosen)](bool picked, COLORREF c) {
    chosen(picked ? std::optional<COLORREF>(c) : std::nullopt);
  });
}

std::vector<std::u16string> NumberTexts(std::initializer_list<int> values) {
  std::vector<std::u16string> out;
  for (int v : values) out.push_back(platform::utf8_to_utf16(std::to_string(v)));
  return out;
}

int ParseLeadingNumber(const std::u16string& text) {
  int n = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') break;
    n = n * 10 + (c - u'0');
    if (n > 100000) break;
  }
  return n;
}

// Tells a guest that the feature needs an account; true when the user is one.
bool TellGuestNeedsAccount(const CRoomSession& session, HWND owner) {
  if (!session.IsGuest()) return false;
  GetClassDialogs().guestNotice(owner);
  return true;
}
