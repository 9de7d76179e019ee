#include "listctrl/ListEditor.h"

#include "listctrl/InputFilter.h"
#include "platform/widgets/Edit.h"
#include "platform/gfx/Gdi.h"
#include "platform/gui/SysMetrics.h"

namespace listctrl {
namespace {
constexpr char16_t kSelfProp[] = u"ListEditSelf";
}

CListEdit::~CListEdit() {
  *alive_ = false;
  Destroy();
}

void CListEdit::Destroy() {
  if (hwnd_ && IsWindow(hwnd_)) {
    ended_ = true;  // being torn down: nothing more to report
    DestroyWindow(hwnd_);
  }
  hwnd_ = nullptr;
  if (font_) DeleteObject(font_);
  font_ = nullptr;
}

bool CListEdit::BeginEdit(HWND list, int row, int columnPos, const RECT& cell, int flags, const std::u16string& text) {
  Destroy();
  list_ = list;
  row_ = row;
  column_ = columnPos;
  flags_ = flags;
  exitKey_ = 0;
  ended_ = false;
  DWORD style = WS_CHILD | ES_AUTOHSCROLL;
  if (flags & (ITEM_FLAGS_NUMBER | ITEM_FLAGS_FLOAT)) style |= ES_RIGHT;
  if (flags & ITEM_FLAGS_UPPERCASE) style |= ES_UPPERCASE;
  hwnd_ = CreateWindowExW(0, platform::kEditClassName, u"", style, cell.left + 2, cell.top + 3,
                          (cell.right - 3) - (cell.left + 2), (cell.bottom - 2) - (cell.top + 3), list, nullptr,
                          nullptr, nullptr);
  if (!hwnd_) return false;
  SetPropW(hwnd_, kSelfProp, reinterpret_cast<HANDLE>(this));
  base_ =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CListEdit::Proc)));
  LOGFONTW lf = platform::MessageLogFont();
  font_ = CreateFontIndirectW(&lf);
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  SendMessageW(hwnd_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(5, 5));
  SetWindowTextW(hwnd_, text.c_str());
  ShowWindow(hwnd_, SW_SHOW);
  SendMessageW(hwnd_, EM_SETSEL, 0, -1);
  SendMessageW(hwnd_, EM_SCROLLCARET, 0, 0);
  SetFocus(hwnd_);
  return true;
}

LRESULT CListEdit::Proc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<CListEdit*>(GetPropW(hwnd, kSelfProp));
  if (!self || self->hwnd_ != hwnd) return DefWindowProcW(hwnd, m, w, l);
  return self->Handle(m, w, l);
}

LRESULT CListEdit::Handle(UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS;
    case WM_CHAR: {
      const auto ch = static_cast<char16_t>(w);
      if (ch == u'\t' || ch == u'\r' || ch == 0x1B) {
        exitKey_ = ch == u'\t' ? VK_TAB : ch == u'\r' ? VK_RETURN : VK_ESCAPE;
        SetFocus(list_);  // the loss of focus ends the edit
        return 0;
      }
      const int length = GetWindowTextLengthW(hwnd_);
      std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
      GetWindowTextW(hwnd_, text.data(), length + 1);
      text.resize(static_cast<std::size_t>(length));
      DWORD start = 0, end = 0;
      CallWindowProcW(base_, hwnd_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      const FilterResult r = FilterNumberKey(flags_, text, static_cast<int>(start), static_cast<int>(end), ch);
      if (!r.accepted) return 0;
      if (r.rewritten) {
        SetWindowTextW(hwnd_, r.text.c_str());
        CallWindowProcW(base_, hwnd_, EM_SETSEL, static_cast<WPARAM>(r.selStart), r.selEnd);
        return 0;
      }
      break;
    }
    case WM_KILLFOCUS: {
      const LRESULT result = CallWindowProcW(base_, hwnd_, m, w, l);
      End();
      return result;
    }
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

void CListEdit::End() {
  if (ended_ || !hwnd_) return;
  ended_ = true;
  const int length = GetWindowTextLengthW(hwnd_);
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  GetWindowTextW(hwnd_, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  ListNotify n;
  n.hdr.hwndFrom = hwnd_;
  n.hdr.idFrom = 0;
  n.hdr.code = static_cast<UINT>(LISTN_ENDEDIT);
  n.row = row_;
  n.column = column_;  // a position; the list turns it into the cell's index
  n.exitKey = exitKey_;
  n.text = text.c_str();
  // The list (or its parent) may close everything while handling this.
  const std::weak_ptr<bool> alive = alive_;
  HWND self = hwnd_;
  SendMessageW(list_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n.hdr));
  if (!alive.expired() && hwnd_ == self && IsWindow(self)) ShowWindow(self, SW_HIDE);
}

}  // namespace listctrl
