#pragma once
// The choices the classroom window's panels ask of the user through skinned
// pop-ups: a drop-down list under a control and a popup menu; with the
// helpers their rows and the guests' refusal need. User-interface thread.
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/Window.h"
#include "platform/widgets/Dialogs.h"

class CRoomSession;
class duPlugin;

// The control's rectangle on the screen.
RECT ControlScreenRect(HWND window, duPlugin* control);

// The skinned drop-down list of `items` under `control`, as wide as the
// control and `height` high; the chosen index, or -1 when the list closed
// without a choice. The list writes the chosen text into the control.
int ChooseFromList(HWND window, duPlugin* control, const std::vector<std::u16string>& items, int height = 140);

// The skinned popup menu `skinWindow` at `x`, `y`: the chosen item's name,
// or empty.
std::u16string ChooseMenuItem(HWND window, int x, int y, const char16_t* skinWindow);

// The colour dialog over `owner`, opening on `colour`, with the program's
// 16 custom colours (kept for the run): it shows and returns, and `chosen`
// gets the colour the user chose, or none, later, from the loop. It goes
// with what it returns, answering nothing.
std::unique_ptr<platform::OpenDialogRun> OpenColourChoice(HWND owner, COLORREF colour,
                                                          std::function<void(std::optional<COLORREF>)> chosen);

// The decimal texts of `values`, as list rows.
std::vector<std::u16string> NumberTexts(std::initializer_list<int> values);
// The leading decimal digits of `text` (0 when none), stopped past 100000.
int ParseLeadingNumber(const std::u16string& text);

// Tells a guest over `owner` that the feature needs an account; true when
// the user is one.
bool TellGuestNeedsAccount(const CRoomSession& session, HWND owner);
