#pragma once
// The date-time picker class ("SysDateTimePick32"): a date and/or time shown
// in a picture such as "yyyy/M/d HH:mm:ss", edited field by field (Left and
// Right choose the field, Up and Down or digits change it), with an optional
// check box for "no value", a small up-down for time-only pickers, and
// otherwise a month calendar that drops down under the field. Like the
// combo's list the calendar never takes the focus; keys stay with the picker
// and the pointer reaches the calendar through the picker's capture.
//
// The user's date and time pictures come from LC_TIME (the locale's %x and
// %X formats), so the list paints dates as the picker shows them.
#include <string>

#include "platform/gui/SysMetrics.h"
#include "platform/gui/Window.h"

inline constexpr char16_t DATETIMEPICK_CLASSW[] = u"SysDateTimePick32";
inline constexpr char16_t MONTHCAL_CLASSW[] = u"SysMonthCal32";

struct SYSTEMTIME {
  WORD wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0, wHour = 0, wMinute = 0, wSecond = 0, wMilliseconds = 0;
};

// Styles.
constexpr DWORD DTS_UPDOWN = 0x0001;
constexpr DWORD DTS_SHOWNONE = 0x0002;
constexpr DWORD DTS_SHORTDATEFORMAT = 0x0000;
constexpr DWORD DTS_LONGDATEFORMAT = 0x0004;
constexpr DWORD DTS_TIMEFORMAT = 0x0009;

// Messages.
constexpr UINT DTM_GETSYSTEMTIME = 0x1001;
constexpr UINT DTM_SETSYSTEMTIME = 0x1002;
constexpr UINT DTM_GETMONTHCAL = 0x1008;
constexpr UINT DTM_SETMCFONT = 0x1009;
constexpr UINT DTM_GETMCFONT = 0x100A;
constexpr UINT DTM_CLOSEMONTHCAL = 0x100D;
constexpr UINT DTM_SETFORMATW = 0x1032;

constexpr LRESULT GDT_ERROR = -1;
constexpr LRESULT GDT_VALID = 0;
constexpr LRESULT GDT_NONE = 1;

// Notifications (WM_NOTIFY to the parent).
constexpr UINT DTN_CLOSEUP = static_cast<UINT>(-753);
constexpr UINT DTN_DROPDOWN = static_cast<UINT>(-754);
constexpr UINT DTN_DATETIMECHANGE = static_cast<UINT>(-759);

struct NMDATETIMECHANGE {
  NMHDR nmhdr{};
  DWORD dwFlags = 0;  // GDT_VALID or GDT_NONE
  SYSTEMTIME st{};
};

namespace platform {

void RegisterDateTimePickerClass();

// The user's short date and time pictures ("M/d/yyyy", "HH:mm:ss"...), from
// the LC_TIME the environment names (or `locale` when given).
struct DatePictures {
  std::u16string shortDate;
  std::u16string time;
};
DatePictures UserDatePictures(const char* locale = nullptr);
// A strftime format (the locale's D_FMT or T_FMT) as a picture; what has no
// picture field stays as quoted literal text.
std::u16string PictureFromStrftime(const std::string& format);
// `t` shown through `picture`: d dd ddd dddd, M MM MMM MMMM, y yy yyyy,
// h hh H HH, m mm, s ss, t tt, and 'quoted' text.
std::u16string FormatDatePicture(const std::u16string& picture, const SYSTEMTIME& t);
// Days in a month of a year (Gregorian); 0 for a month outside 1..12.
int DaysInMonth(int year, int month);
// The local date and time now (from the wall clock).
SYSTEMTIME LocalTimeNow();

}  // namespace platform
