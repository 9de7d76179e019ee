// The list's in-place date editor over the platform date-time picker.
#include "listctrl/ListDrawing.h"
#include "listctrl/ListEditor.h"
#include "platform/widgets/DateTimePicker.h"
#include "platform/widgets/Edit.h"
#include "platform/gfx/Gdi.h"
#include "platform/gui/SysMetrics.h"

namespace listctrl {
namespace {

// Field-by-field copy between the list's date record and SYSTEMTIME, so FromSystem(ToSystem(t))
// gives back t.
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

bool CListDate::BeginEdit(HWND list, int row, int columnPos, const RECT& cell, int flags, const ListDateTime& value) {
  Start(list, row, columnPos, flags);
  DWORD style = WS_CHILD;
  // DTS_SHOWNONE adds the picker's check box for an empty value; DTS_UPDOWN replaces the drop-down
  // calendar with spin buttons for a time alone.
  if (flags & ITEM_FLAGS_SHOW_NONE) style |= DTS_SHOWNONE;
  if (flags & ITEM_FLAGS_TIME_ONLY) style |= DTS_UPDOWN;
  // Inset 3 pixels left and right and 2 top and bottom from the cell, so the frame DrawCell draws
  // round an edited cell stays visible.
  HWND hwnd = CreateWindowExW(0, DATETIMEPICK_CLASSW, u"", style, cell.left + 3, cell.top + 2,
                              (cell.right - 3) - (cell.left + 3), (cell.bottom - 2) - (cell.top + 2), list, nullptr,
                              nullptr, nullptr);
  if (!hwnd) return false;
  // Removing WS_EX_CLIENTEDGE leaves the picker without a sunken border inside the cell.
  SetWindowLongPtrW(hwnd, GWL_EXSTYLE, GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_CLIENTEDGE));
  Attach(hwnd);
  SendMessageW(hwnd_, DTM_SETMCFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  const std::u16string picture = drawing::DateCellPicture(flags);
  SendMessageW(hwnd_, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(picture.c_str()));
  SYSTEMTIME st = ToSystem(value);
  if (flags & ITEM_FLAGS_TIME_ONLY) {
    // A time alone keeps the day the picker starts on (today).
    SYSTEMTIME today;
    // Read before any value is set, so it is the picker's starting value. If the read fails, the
    // stored day is kept.
    if (SendMessageW(hwnd_, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&today)) == GDT_VALID) {
      st.wYear = today.wYear;
      st.wMonth = today.wMonth;
      st.wDay = today.wDay;
    }
  }
  // A year of 0 outside time-only mode, as ParseCellDate gives for empty text, shows the picker
  // with no value.
  if (!(flags & ITEM_FLAGS_TIME_ONLY) && st.wYear == 0)
    SendMessageW(hwnd_, DTM_SETSYSTEMTIME, GDT_NONE, 0);
  else
    SendMessageW(hwnd_, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
  ShowWindow(hwnd_, SW_SHOW);
  SetFocus(hwnd_);
  return true;
}

bool CListDate::DropDownOpen() { return SendMessageW(hwnd_, DTM_GETMONTHCAL, 0, 0) != 0; }

LRESULT CListDate::Handle(UINT m, WPARAM w, LPARAM l) {
  // The base handler runs first. Focus passing to the drop-down calendar, or staying on the
  // picker, keeps the edit open; any other loss of focus ends it.
  if (m == WM_KILLFOCUS) {
    const LRESULT result = CallBase(m, w, l);
    HWND to = reinterpret_cast<HWND>(w);
    HWND calendar = reinterpret_cast<HWND>(SendMessageW(hwnd_, DTM_GETMONTHCAL, 0, 0));
    if ((calendar && to == calendar) || GetFocus() == hwnd_) return result;
    End();
    return result;
  }
  return CallBase(m, w, l);
}

void CListDate::End() {
  if (!Ending()) return;
  // Closes a calendar still dropped down before the value is read and reported.
  SendMessageW(hwnd_, DTM_CLOSEMONTHCAL, 0, 0);
  SYSTEMTIME st;
  const bool valid = SendMessageW(hwnd_, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)) == GDT_VALID;
  // Without a valid value every field reports 0, and Report gets "0".
  if (!valid) st = SYSTEMTIME{};
  // The part the cell does not show is zeroed. This matches BeginEdit, where a time-only edit
  // takes its date part from the picker's start.
  if (flags_ & ITEM_FLAGS_DATE_ONLY) st.wHour = st.wMinute = st.wSecond = st.wMilliseconds = 0;
  if (flags_ & ITEM_FLAGS_TIME_ONLY) st.wYear = st.wMonth = st.wDay = st.wDayOfWeek = 0;
  const ListDateTime value = FromSystem(st);
  Report(valid ? u"1" : u"0", &value);
}

}  // namespace listctrl
