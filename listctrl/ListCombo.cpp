// The list's in-place choice editor over the platform "COMBOBOX".
#include "listctrl/InputFilter.h"
#include "listctrl/ListEditor.h"
#include "platform/widgets/ComboBox.h"
#include "platform/widgets/Edit.h"
#include "platform/gfx/Gdi.h"
#include "platform/gfx/GdiExtra.h"
#include "platform/gui/SysMetrics.h"

namespace listctrl {

// Creates the combo over the cell, fills it with the choices and gives it focus. An editable
// combo's inner edit is subclassed so that typed keys pass through FilterNumberKey. Returns false
// when the window cannot be made.
bool CListCombo::BeginEdit(HWND list, int row, int columnPos, const RECT& cell, int flags, const std::u16string& text,
                           bool themed, const std::vector<std::u16string>& choices) {
  Start(list, row, columnPos, flags);
  edit_ = nullptr;
  themed_ = themed;
  hot_ = false;
  const bool editable = (flags & ITEM_FLAGS_EDITABLE_COMBO) != 0;
  // EDITABLE_COMBO makes a drop-down with an edit field, otherwise a drop-down list. CBS_SORT
  // orders the choices whatever their order in `choices`.
  DWORD style = WS_CHILD | WS_VSCROLL | CBS_AUTOHSCROLL | CBS_SORT | (editable ? CBS_DROPDOWN : CBS_DROPDOWNLIST);
  if (flags & ITEM_FLAGS_UPPERCASE) style |= CBS_UPPERCASE;
  const int height = cell.bottom - cell.top;
  HWND hwnd =
      CreateWindowExW(0, kComboBoxClassName, u"", style, cell.left + (editable ? 1 : 3), cell.top,
                      cell.right - (cell.left + (editable ? 1 : 3)), height * 7, list, nullptr, nullptr, nullptr);
  if (!hwnd) return false;
  Attach(hwnd);
  COMBOBOXINFO info;
  // When hwndItem is the combo itself there is no separate edit, so edit_ stays null. Paint and
  // End read edit_ as whether the combo is editable.
  if (GetComboBoxInfo(hwnd_, &info) && info.hwndItem != hwnd_) {
    edit_ = info.hwndItem;
    editBase_ = Subclass(edit_, &CListCombo::EditProc);
  }
  for (const auto& c : choices) SendMessageW(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.c_str()));
  if (editable) {
    SetWindowTextW(hwnd_, text.c_str());
    SendMessageW(hwnd_, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
  } else {
    // CB_FINDSTRINGEXACT returns CB_ERR when no choice matches the text, and selecting that leaves
    // nothing selected.
    SendMessageW(hwnd_, CB_SETCURSEL,
                 static_cast<WPARAM>(SendMessageW(hwnd_, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                  reinterpret_cast<LPARAM>(text.c_str()))),
                 0);
  }
  // Index -1 sets the height of the selection field, so a 20-pixel cell gives 14.
  SendMessageW(hwnd_, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), height - 6);
  if (GetComboBoxInfo(hwnd_, &info)) {
    itemRect_ = info.rcItem;
    buttonRect_ = info.rcButton;
    // The button rectangle shrinks by a pixel at the top and bottom and moves 2 pixels left; Paint
    // draws the button there.
    buttonRect_.top += 1;
    buttonRect_.bottom -= 1;
    OffsetRect(&buttonRect_, -2, 0);
  }
  ShowWindow(hwnd_, SW_SHOW);
  SetFocus(hwnd_);
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  return true;
}

LRESULT CListCombo::EditProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  auto* self = static_cast<CListCombo*>(EditorOf(hwnd));
  // Only the current edit of a live editor reaches HandleEdit.
  if (!self || self->edit_ != hwnd) return DefWindowProcW(hwnd, m, w, l);
  return self->HandleEdit(m, w, l);
}

bool CListCombo::DropDownOpen() { return SendMessageW(hwnd_, CB_GETDROPPEDSTATE, 0, 0) != 0; }

LRESULT CListCombo::HandleEdit(UINT m, WPARAM w, LPARAM l) {
  const WNDPROC base = editBase_;
  HWND edit = edit_;
  switch (m) {
    case WM_GETDLGCODE:
      // Every key reaches this procedure instead of going to dialog navigation.
      return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
      KeyDown(w);
      break;
    case WM_CHAR: {
      const auto ch = static_cast<char16_t>(w);
      if (ExitChar(ch)) return 0;
      const std::u16string text = TextOf(edit_);
      DWORD start = 0, end = 0;
      CallWindowProcW(base, edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      const FilterResult r = FilterNumberKey(flags_, text, static_cast<int>(start), static_cast<int>(end), ch);
      if (!r.accepted) return 0;
      // A sign toggle replaces the text and selection here instead of letting the edit insert the
      // key.
      if (r.rewritten) {
        SetWindowTextW(edit, r.text.c_str());
        CallWindowProcW(base, edit, EM_SETSEL, static_cast<WPARAM>(r.selStart), r.selEnd);
        return 0;
      }
      break;
    }
    case WM_NCDESTROY:
      // base and edit were copied first because edit_ is cleared here, before the last message
      // goes to the saved procedure.
      Unhook(edit);
      edit_ = nullptr;
      return CallWindowProcW(base, edit, m, w, l);
    default:
      break;
  }
  return CallWindowProcW(base, edit, m, w, l);
}

LRESULT CListCombo::Handle(UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case OCM_COMMAND:
      if (HIWORD(w) == CBN_KILLFOCUS) End();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_MOUSEMOVE:
      // The first move asks for WM_MOUSELEAVE and repaints the button as hot. hot_ stops later
      // moves from asking again until the mouse leaves.
      if (!hot_) {
        hot_ = true;
        TRACKMOUSEEVENT t;
        t.cbSize = sizeof t;
        t.dwFlags = TME_LEAVE;
        t.hwndTrack = hwnd_;
        TrackMouseEvent(&t);
        InvalidateRect(hwnd_, &buttonRect_, FALSE);
      }
      break;
    case WM_MOUSELEAVE:
      hot_ = false;
      InvalidateRect(hwnd_, &buttonRect_, FALSE);
      break;
    default:
      break;
  }
  return CallBase(m, w, l);
}

// The cell under the combo shows through: the list paints itself into the
// combo's buffer first, then the chosen item and the drop button go on top.
void CListCombo::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT client;
  GetClientRect(hwnd_, &client);
  const int w = client.right, h = client.bottom;
  if (w > 0 && h > 0) {
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bmp = CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ old = SelectObject(mem, bmp);
    RECT mine;
    GetWindowRect(hwnd_, &mine);
    POINT origin{mine.left, mine.top};
    ScreenToClient(list_, &origin);
    // The viewport is moved by the combo's position in the list, so the cell under the combo lands
    // at (0, 0). A combo at list point (50, 30) draws with origin (-50, -30).
    SetViewportOrgEx(mem, -origin.x, -origin.y, nullptr);
    SendMessageW(list_, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), 0);
    SetViewportOrgEx(mem, 0, 0, nullptr);
    const bool editable = edit_ != nullptr;
    if (!editable) {
      // A list-only combo paints its selected item itself: highlight fill and highlight text,
      // placed one pixel in.
      FillRect(mem, &itemRect_, GetSysColorBrush(COLOR_HIGHLIGHT));
      const LRESULT cur = SendMessageW(hwnd_, CB_GETCURSEL, 0, 0);
      if (cur >= 0) {
        // The buffer holds the text and its terminator, and the string is then cut to the length
        // CB_GETLBTEXT returns.
        std::u16string text(
            static_cast<std::size_t>(SendMessageW(hwnd_, CB_GETLBTEXTLEN, static_cast<WPARAM>(cur), 0)) + 1, u'\0');
        text.resize(static_cast<std::size_t>(
            SendMessageW(hwnd_, CB_GETLBTEXT, static_cast<WPARAM>(cur), reinterpret_cast<LPARAM>(text.data()))));
        RECT r = itemRect_;
        OffsetRect(&r, 1, 1);
        HGDIOBJ oldFont = SelectObject(mem, font_);
        SetBkMode(mem, TRANSPARENT);
        SetTextColor(mem, GetSysColor(COLOR_HIGHLIGHTTEXT));
        DrawTextW(mem, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        SelectObject(mem, oldFont);
      }
    }
    POINT cursor;
    GetCursorPos(&cursor);
    ScreenToClient(hwnd_, &cursor);
    const RECT& area = editable ? buttonRect_ : client;
    // The button shows pressed only while hot, with the left button down and the cursor over the
    // button (editable) or anywhere in the combo (list-only).
    const bool pressed = hot_ && PtInRect(&area, cursor) && GetKeyState(VK_LBUTTON) < 0;
    // The themed button takes the plain look here.
    RECT button = buttonRect_;
    DrawFrameControl(mem, &button, DFC_SCROLL, DFCS_SCROLLDOWN | (pressed ? DFCS_FLAT | DFCS_PUSHED : 0));
    HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
    FrameRect(mem, &client, frame);
    DeleteObject(frame);
    BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
  }
  EndPaint(hwnd_, &ps);
}

void CListCombo::End() {
  // Nothing is reported when Ending() returns false.
  if (!Ending()) return;
  std::u16string text;
  if (edit_) {
    // An editable combo reports its text. A list-only one reports the selected choice, or an empty
    // string when nothing is selected.
    text = TextOf(hwnd_);
  } else {
    const LRESULT cur = SendMessageW(hwnd_, CB_GETCURSEL, 0, 0);
    if (cur >= 0) {
      text.resize(static_cast<std::size_t>(SendMessageW(hwnd_, CB_GETLBTEXTLEN, static_cast<WPARAM>(cur), 0)) + 1);
      text.resize(static_cast<std::size_t>(
          SendMessageW(hwnd_, CB_GETLBTEXT, static_cast<WPARAM>(cur), reinterpret_cast<LPARAM>(text.data()))));
    }
  }
  Report(text);
}

}  // namespace listctrl
