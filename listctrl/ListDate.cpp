// The list's in-place date editor over the platform date-time picker.
#include "listctrl/ListDrawing.h"
#include "listctrl/ListEditor.h"
#include "platform/widgets/DateTimePicker.h"
#include "platform/widgets/Edit.h"
#include "platform/gfx/Gdi.h"
#include "platform/gui/SysMetrics.h"

namespace listctrl {
namespace {
constexpr char16_t kSelfProp[] = u"ListDateSelf";

SYSTEMTIME ToSystem(const ListDateTime& t) {
  SYSTEMTIME s;
  s.wYear = t.year;
  s.wMonth = t.month;
  s.wDayOfWeek = t.dayOfWeek;
  s.wDay = t.day;
  s.wHour = t.hour;
  s.wMinute = t.minute;
  s.wSecond = t.second;
  s.wMilliseconds = t.milliseconds;
  return s;
}

ListDateTime FromSystem(const SYSTEMTIME& s) {
  ListDateTime t;
  t.year = s.wYear;
  t.month = s.wMonth;
  t.dayOfWeek = s.wDayOfWeek;
  t.day = s.wDay;
  t.hour = s.wHour;
  t.minute = s.wMinute;
  t.second = s.wSecond;
  t.milliseconds = s.wMilliseconds;
  return t;
}
}  // namespace

CListDate::~CListDate() {
  *alive_ = false;
  Destroy();
}

void CListDate::Destroy() {
  if (hwnd_ && IsWindow(hwnd_)) {
    ended_ = true;
    DestroyWindow(hwnd_);
  }
  hwnd_ = nullptr;
  if (font_) DeleteObject(font_);
  font_ = nullptr;
}

bool CListDate::BeginEdit(HWND list, int row, int columnPos, const RECT& cell, int flags, const ListDateTime& value) {
  Destroy();
  list_ = list;
  row_ = row;
  column_ = columnPos;
  flags_ = flags;
  exitKey_ = 0;
  ended_ = skipChar_ = false;
  DWORD style = WS_CHILD;
  if (flags & ITEM_FLAGS_SHOW_NONE) style |= DTS_SHOWNONE;
  if (flags & ITEM_FLAGS_TIME_ONLY) style |= DTS_UPDOWN;
  hwnd_ = CreateWindowExW(0, DATETIMEPICK_CLASSW, u"", style, cell.left + 3, cell.top + 2,
                          (cell.right - 3) - (cell.left + 3), (cell.bottom - 2) - (cell.top + 2), list, nullptr,
                          nullptr, nullptr);
  if (!hwnd_) return false;
  SetWindowLongPtrW(hwnd_, GWL_EXSTYLE,
                    GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_CLIENTEDGE));
  SetPropW(hwnd_, kSelfProp, reinterpret_cast<HANDLE>(this));
  base_ =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CListDate::Proc)));
  LOGFONTW lf = platform::MessageLogFont();
  font_ = CreateFontIndirectW(&lf);
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  SendMessageW(hwnd_, DTM_SETMCFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  const std::u16string picture = drawing::DateCellPicture(flags);
  SendMessageW(hwnd_, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(picture.c_str()));
  SYSTEMTIME st = ToSystem(value);
  if (flags & ITEM_FLAGS_TIME_ONLY) {
    // A time alone keeps the day the picker starts on (today).
    SYSTEMTIME today;
    if (SendMessageW(hwnd_, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&today)) == GDT_VALID) {
      st.wYear = today.wYear;
      st.wMonth = today.wMonth;
      st.wDay = today.wDay;
    }
  }
  if (!(flags & ITEM_FLAGS_TIME_ONLY) && st.wYear == 0)
    SendMessageW(hwnd_, DTM_SETSYSTEMTIME, GDT_NONE, 0);
  else
    SendMessageW(hwnd_, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
  ShowWindow(hwnd_, SW_SHOW);
  SetFocus(hwnd_);
  return true;
}

LRESULT CListDate::Proc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<CListDate*>(GetPropW(hwnd, kSelfProp));
  if (!self || self->hwnd_ != hwnd) return DefWindowProcW(hwnd, m, w, l);
  return self->Handle(m, w, l);
}

LRESULT CListDate::Handle(UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
      skipChar_ = (w == VK_RETURN || w == VK_ESCAPE) && SendMessageW(hwnd_, DTM_GETMONTHCAL, 0, 0);
      break;
    case WM_CHAR: {
      const auto ch = static_cast<char16_t>(w);
      if (ch == u'\t' || ch == u'\r' || ch == 0x1B) {
        if (skipChar_) {
          skipChar_ = false;  // the key closed the calendar
          return 0;
        }
        exitKey_ = ch == u'\t' ? VK_TAB : ch == u'\r' ? VK_RETURN : VK_ESCAPE;
        SetFocus(list_);
        return 0;
      }
      break;
    }
    case WM_KILLFOCUS: {
      const LRESULT result = CallWindowProcW(base_, hwnd_, m, w, l);
      HWND to = reinterpret_cast<HWND>(w);
      HWND calendar = reinterpret_cast<HWND>(SendMessageW(hwnd_, DTM_GETMONTHCAL, 0, 0));
      if ((calendar && to == calendar) || GetFocus() == hwnd_) return result;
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

void CListDate::End() {
  if (ended_ || !hwnd_) return;
  ended_ = true;
  SendMessageW(hwnd_, DTM_CLOSEMONTHCAL, 0, 0);
  SYSTEMTIME st;
  const bool valid = SendMessageW(hwnd_, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)) == GDT_VALID;
  if (!valid) st = SYSTEMTIME{};
  if (flags_ & ITEM_FLAGS_DATE_ONLY) st.wHour = st.wMinute = st.wSecond = st.wMilliseconds = 0;
  if (flags_ & ITEM_FLAGS_TIME_ONLY) st.wYear = st.wMonth = st.wDay = st.wDayOfWeek = 0;
  const ListDateTime value = FromSystem(st);
  ListNotify n;
  n.hdr.hwndFrom = hwnd_;
  n.hdr.code = static_cast<UINT>(LISTN_ENDEDIT);
  n.row = row_;
  n.column = column_;
  n.exitKey = exitKey_;
  n.text = valid ? u"1" : u"0";
  n.dateTime = &value;
  const std::weak_ptr<bool> alive = alive_;
  HWND self = hwnd_;
  SendMessageW(list_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n.hdr));
  if (!alive.expired() && hwnd_ == self && IsWindow(self)) ShowWindow(self, SW_HIDE);
}

}  // namespace listctrl
