// The list's in-place choice editor over the platform "COMBOBOX".
#include "listctrl/InputFilter.h"
#include "listctrl/ListEditor.h"
#include "platform/widgets/ComboBox.h"
#include "platform/widgets/Edit.h"
#include "platform/gfx/Gdi.h"
#include "platform/gfx/GdiExtra.h"
#include "platform/gui/SysMetrics.h"

namespace listctrl {
namespace {
constexpr char16_t kSelfProp[] = u"ListComboSelf";

std::u16string TextOf(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return text;
}
}  // namespace

CListCombo::~CListCombo() {
  *alive_ = false;
  Destroy();
}

void CListCombo::Destroy() {
  if (hwnd_ && IsWindow(hwnd_)) {
    ended_ = true;  // being torn down: nothing more to report
    DestroyWindow(hwnd_);
  }
  hwnd_ = edit_ = nullptr;
  if (font_) DeleteObject(font_);
  font_ = nullptr;
}

bool CListCombo::BeginEdit(HWND list, int row, int columnPos, const RECT& cell, int flags, const std::u16string& text,
                           bool themed, const std::vector<std::u16string>& choices) {
  Destroy();
  list_ = list;
  row_ = row;
  column_ = columnPos;
  flags_ = flags;
  themed_ = themed;
  exitKey_ = 0;
  ended_ = skipChar_ = hot_ = false;
  const bool editable = (flags & ITEM_FLAGS_EDITABLE_COMBO) != 0;
  DWORD style = WS_CHILD | WS_VSCROLL | CBS_AUTOHSCROLL | CBS_SORT | (editable ? CBS_DROPDOWN : CBS_DROPDOWNLIST);
  if (flags & ITEM_FLAGS_UPPERCASE) style |= CBS_UPPERCASE;
  const int height = cell.bottom - cell.top;
  hwnd_ = CreateWindowExW(0, kComboBoxClassName, u"", style, cell.left + (editable ? 1 : 3), cell.top,
                          cell.right - (cell.left + (editable ? 1 : 3)), height * 7, list, nullptr, nullptr, nullptr);
  if (!hwnd_) return false;
  SetPropW(hwnd_, kSelfProp, reinterpret_cast<HANDLE>(this));
  base_ =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CListCombo::Proc)));
  LOGFONTW lf = platform::MessageLogFont();
  font_ = CreateFontIndirectW(&lf);
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  COMBOBOXINFO info;
  if (GetComboBoxInfo(hwnd_, &info) && info.hwndItem != hwnd_) {
    edit_ = info.hwndItem;
    SetPropW(edit_, kSelfProp, reinterpret_cast<HANDLE>(this));
    editBase_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CListCombo::EditProc)));
  }
  for (const auto& c : choices) SendMessageW(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.c_str()));
  if (editable) {
    SetWindowTextW(hwnd_, text.c_str());
    SendMessageW(hwnd_, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
  } else {
    SendMessageW(hwnd_, CB_SETCURSEL,
                 static_cast<WPARAM>(SendMessageW(hwnd_, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                  reinterpret_cast<LPARAM>(text.c_str()))),
                 0);
  }
  SendMessageW(hwnd_, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), height - 6);
  if (GetComboBoxInfo(hwnd_, &info)) {
    itemRect_ = info.rcItem;
    buttonRect_ = info.rcButton;
    buttonRect_.top += 1;
    buttonRect_.bottom -= 1;
    OffsetRect(&buttonRect_, -2, 0);
  }
  ShowWindow(hwnd_, SW_SHOW);
  SetFocus(hwnd_);
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  return true;
}

LRESULT CListCombo::Proc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<CListCombo*>(GetPropW(hwnd, kSelfProp));
  if (!self || self->hwnd_ != hwnd) return DefWindowProcW(hwnd, m, w, l);
  return self->Handle(m, w, l);
}

LRESULT CListCombo::EditProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<CListCombo*>(GetPropW(hwnd, kSelfProp));
  if (!self || self->edit_ != hwnd) return DefWindowProcW(hwnd, m, w, l);
  return self->HandleEdit(m, w, l);
}

bool CListCombo::ExitChar(char16_t ch) {
  if (ch != u'\t' && ch != u'\r' && ch != 0x1B) return false;
  if (skipChar_) {
    // The key closed the open list; it does not end the edit as well.
    skipChar_ = false;
    return true;
  }
  exitKey_ = ch == u'\t' ? VK_TAB : ch == u'\r' ? VK_RETURN : VK_ESCAPE;
  SetFocus(list_);  // the combo's loss of focus ends the edit
  return true;
}

LRESULT CListCombo::HandleEdit(UINT m, WPARAM w, LPARAM l) {
  const WNDPROC base = editBase_;
  HWND edit = edit_;
  switch (m) {
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
      skipChar_ = (w == VK_RETURN || w == VK_ESCAPE) && SendMessageW(hwnd_, CB_GETDROPPEDSTATE, 0, 0);
      break;
    case WM_CHAR: {
      const auto ch = static_cast<char16_t>(w);
      if (ExitChar(ch)) return 0;
      const std::u16string text = TextOf(edit_);
      DWORD start = 0, end = 0;
      CallWindowProcW(base, edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      const FilterResult r = FilterNumberKey(flags_, text, static_cast<int>(start), static_cast<int>(end), ch);
      if (!r.accepted) return 0;
      if (r.rewritten) {
        SetWindowTextW(edit, r.text.c_str());
        CallWindowProcW(base, edit, EM_SETSEL, static_cast<WPARAM>(r.selStart), r.selEnd);
        return 0;
      }
      break;
    }
    case WM_NCDESTROY:
      RemovePropW(edit, kSelfProp);
      edit_ = nullptr;
      return CallWindowProcW(base, edit, m, w, l);
    default:
      break;
  }
  return CallWindowProcW(base, edit, m, w, l);
}

LRESULT CListCombo::Handle(UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
      skipChar_ = (w == VK_RETURN || w == VK_ESCAPE) && SendMessageW(hwnd_, CB_GETDROPPEDSTATE, 0, 0);
      break;
    case WM_CHAR:
      if (ExitChar(static_cast<char16_t>(w))) return 0;
      break;
    case OCM_COMMAND:
      if (HIWORD(w) == CBN_KILLFOCUS) End();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_MOUSEMOVE:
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
    case WM_NCDESTROY: {
      RemovePropW(hwnd_, kSelfProp);
      WNDPROC base = base_;
      HWND h = hwnd_;
      hwnd_ = nullptr;
      return CallWindowProcW(base, h, m, w, l);
    }
    default:
      break;
  }
  return CallWindowProcW(base_, hwnd_, m, w, l);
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
    SetViewportOrgEx(mem, -origin.x, -origin.y, nullptr);
    SendMessageW(list_, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), 0);
    SetViewportOrgEx(mem, 0, 0, nullptr);
    const bool editable = edit_ != nullptr;
    if (!editable) {
      FillRect(mem, &itemRect_, GetSysColorBrush(COLOR_HIGHLIGHT));
      const LRESULT cur = SendMessageW(hwnd_, CB_GETCURSEL, 0, 0);
      if (cur >= 0) {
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
  if (ended_ || !hwnd_) return;
  ended_ = true;
  std::u16string text;
  if (edit_) {
    text = TextOf(hwnd_);
  } else {
    const LRESULT cur = SendMessageW(hwnd_, CB_GETCURSEL, 0, 0);
    if (cur >= 0) {
      text.resize(static_cast<std::size_t>(SendMessageW(hwnd_, CB_GETLBTEXTLEN, static_cast<WPARAM>(cur), 0)) + 1);
      text.resize(static_cast<std::size_t>(
          SendMessageW(hwnd_, CB_GETLBTEXT, static_cast<WPARAM>(cur), reinterpret_cast<LPARAM>(text.data()))));
    }
  }
  ListNotify n;
  n.hdr.hwndFrom = hwnd_;
  n.hdr.code = static_cast<UINT>(LISTN_ENDEDIT);
  n.row = row_;
  n.column = column_;
  n.exitKey = exitKey_;
  n.text = text.c_str();
  const std::weak_ptr<bool> alive = alive_;
  HWND self = hwnd_;
  SendMessageW(list_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n.hdr));
  if (!alive.expired() && hwnd_ == self && IsWindow(self)) ShowWindow(self, SW_HIDE);
}

}  // namespace listctrl
