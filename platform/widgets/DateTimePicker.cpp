// The "SysDateTimePick32" class, its month calendar popup ("SysMonthCal32")
// and the user's date pictures from LC_TIME.
#include "platform/widgets/DateTimePicker.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/Text.h"
#include "platform/widgets/Edit.h"
#include "platform/gfx/Gdi.h"
#include "platform/gfx/GdiExtra.h"
#include "platform/msg/WindowMessage.h"

namespace platform {
namespace {

// The kinds of field a picture splits into. Weekday never comes from a letter of its own: it comes
// from three or more 'd's. Literal holds fixed text.
enum class Kind { Literal, Year, Month, Day, Weekday, Hour12, Hour24, Minute, Second, AmPm };

// One run of a picture. For a letter field, count is how many times the letter repeats (so "MMM"
// is Month with count 3), and it picks the width or the name form. For Literal, text holds the
// characters and count stays 0.
struct Field {
  Kind kind = Kind::Literal;
  int count = 0;
  std::u16string text;  // literal text
};

// Splits a picture left to right. Text between single quotes is literal, and '' inside quotes
// gives one quote. Neighbouring literal characters merge into one Literal field. Example: "d MMM
// yyyy" gives Day(1), " ", Month(3), " ", Year(4). An unclosed quote takes the rest of the string
// as literal.
std::vector<Field> ParsePicture(const std::u16string& p) {
  std::vector<Field> out;
  auto literal = [&out](char16_t c) {
    if (out.empty() || out.back().kind != Kind::Literal) out.push_back(Field{});
    out.back().text.push_back(c);
  };
  for (std::size_t i = 0; i < p.size();) {
    const char16_t c = p[i];
    if (c == u'\'') {
      ++i;
      for (; i < p.size(); ++i) {
        if (p[i] == u'\'') {
          // Inside quotes, a doubled quote stands for one quote. The second quote is skipped so
          // the text stays quoted.
          if (i + 1 < p.size() && p[i + 1] == u'\'') {
            literal(u'\'');
            ++i;
            continue;
          }
          break;
        }
        literal(p[i]);
      }
      // Steps past the closing quote, or past the end when there is none.
      ++i;
      continue;
    }
    Kind k = Kind::Literal;
    switch (c) {
      case u'y':
        k = Kind::Year;
        break;
      case u'M':
        k = Kind::Month;
        break;
      case u'd':
        k = Kind::Day;
        break;
      case u'h':
        k = Kind::Hour12;
        break;
      case u'H':
        k = Kind::Hour24;
        break;
      case u'm':
        k = Kind::Minute;
        break;
      case u's':
        k = Kind::Second;
        break;
      case u't':
        k = Kind::AmPm;
        break;
      default:
        break;
    }
    if (k == Kind::Literal) {
      literal(c);
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < p.size() && p[j] == c) ++j;
    Field f;
    f.kind = k;
    f.count = static_cast<int>(j - i);
    // Three or more 'd's name the weekday instead of the day number: "ddd" is abbreviated and
    // "dddd" is the full name.
    if (k == Kind::Day && f.count >= 3) f.kind = Kind::Weekday;
    out.push_back(f);
    i = j;
  }
  return out;
}

// Made once, on first use, from the environment's LC_TIME (the empty name). If that fails it falls
// back to "C". It is kept for the life of the program and is null only if both calls fail, so
// callers test it.
locale_t UserTimeLocale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    return l ? l : newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return loc;
}

// Looks up a locale string, such as a month name, in the user time locale and converts it from
// UTF-8. It gives empty when the locale or the result is null.
std::u16string Langinfo(nl_item item) {
  locale_t loc = UserTimeLocale();
  const char* s = loc ? nl_langinfo_l(item, loc) : "";
  return utf8_to_utf16(s ? s : "");
}

// Zero-pads v to at least width digits: Number(7, 2) is "07" and Number(24, 1) is "24". Width 1
// adds no padding.
std::u16string Number(int v, int width) {
  char b[16];
  std::snprintf(b, sizeof b, "%0*d", width, v);
  return utf8_to_utf16(b);
}

// Renders one field of t. Counts of one or two give numbers padded to the count; Year then keeps
// the last two digits, so 2024 with "yy" is "24". Three or more 'y's give four digits. Day and
// time counts above two are clamped to two. Hour12 maps hours 0 and 12 to 12, so hour 15 gives "3"
// or "03".
std::u16string FieldText(const Field& f, const SYSTEMTIME& t) {
  switch (f.kind) {
    case Kind::Literal:
      return f.text;
    case Kind::Year:
      if (f.count <= 2) return Number(t.wYear % 100, f.count);
      return Number(t.wYear, 4);
    case Kind::Month:
      if (f.count <= 2) return Number(t.wMonth, f.count);
      if (t.wMonth < 1 || t.wMonth > 12) return u"";
      // "MMM" adds the month offset to ABMON_1, and "MMMM" adds it to MON_1. March with "MMM" uses
      // ABMON_1 + 2. The range check above keeps the offset between 0 and 11.
      return Langinfo(static_cast<nl_item>((f.count == 3 ? ABMON_1 : MON_1) + t.wMonth - 1));
    case Kind::Day:
      return Number(t.wDay, std::min(f.count, 2));
    case Kind::Weekday:
      // wDayOfWeek counts 0 as Sunday, like DAY_1 and ABDAY_1. The % 7 keeps the offset in range
      // even for a stray value.
      return Langinfo(static_cast<nl_item>((f.count == 3 ? ABDAY_1 : DAY_1) + t.wDayOfWeek % 7));
    case Kind::Hour12:
      return Number(t.wHour % 12 == 0 ? 12 : t.wHour % 12, std::min(f.count, 2));
    case Kind::Hour24:
      return Number(t.wHour, std::min(f.count, 2));
    case Kind::Minute:
      return Number(t.wMinute, std::min(f.count, 2));
    case Kind::Second:
      return Number(t.wSecond, std::min(f.count, 2));
    case Kind::AmPm: {
      // An empty locale string falls back to "AM"/"PM". A single 't' keeps only the first
      // character, such as "P".
      std::u16string s = Langinfo(t.wHour < 12 ? AM_STR : PM_STR);
      if (s.empty()) s = t.wHour < 12 ? u"AM" : u"PM";
      return f.count == 1 ? s.substr(0, 1) : s;
    }
  }
  return u"";
}

// Gives 0 for Sunday through 6 for Saturday for a Gregorian date. Months outside 1..12 give 0.
// January and February count as months of the previous year, so the leap day falls at that year's
// end. DayOfWeek(2023, 1, 1) is 0.
int DayOfWeek(int y, int m, int d) {
  // Sakamoto's method: 0 is Sunday.
  static const int k[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (m < 1 || m > 12) return 0;
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + k[m - 1] + d) % 7;
}

// Only these fields can hold the caret and be changed by keys. Literals are fixed, and the weekday
// follows from the date.
bool Editable(Kind k) { return k != Kind::Literal && k != Kind::Weekday; }

// ---- the picker -----------------------------------------------------------

constexpr UINT VK_F4 = VK_F1 + 3;
// Calendar geometry in pixels. OpenCalendar sizes the popup from these values, and PaintCalendar
// and CalendarPress must use the same numbers for drawing and hit tests to agree.
constexpr int kCellW = 26, kCellH = 18, kTitleH = 24, kWeekH = 18;
constexpr COLORREF kAccent = RGB(47, 128, 209);

// Per-window state. st is the value and valid says whether there is one. fieldRects is refilled by
// each WM_PAINT, and OnPress hit-tests against it. typed and typedDigits collect digits for the
// chosen field. cal is the open calendar popup; pending is the day marked in it, and
// calYear/calMonth is the month it shows.
struct Picker {
  HWND hwnd = nullptr;
  DWORD style = 0;
  SYSTEMTIME st{};
  bool valid = true;  // unchecked "no value" when false
  std::u16string picture;
  std::vector<Field> fields;
  std::vector<RECT> fieldRects;  // as painted
  int field = -1;                // the chosen field (index in fields)
  int typed = 0, typedDigits = 0;
  HFONT font = nullptr, calFont = nullptr;
  bool focused = false;
  HWND cal = nullptr;
  SYSTEMTIME pending{};  // the day chosen in the open calendar
  int calYear = 0, calMonth = 0;
  // Cleared at WM_NCDESTROY. A caller that sent a notification checks it to learn whether the
  // parent destroyed the window meanwhile.
  bool alive = true;
};

// Filled at WM_NCCREATE and erased at WM_NCDESTROY. Handlers hold their own shared_ptr, so a
// Picker outlives its map entry while a handler is still running.
std::unordered_map<HWND, std::shared_ptr<Picker>> g_pickers;

std::shared_ptr<Picker> Find(HWND hwnd) {
  auto it = g_pickers.find(hwnd);
  return it == g_pickers.end() ? nullptr : it->second;
}

// A null font means none was set, so the stock GUI font is used.
HFONT FontOf(HFONT f) { return f ? f : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// Clamps the month to 1..12 and the day to that month's length, then recomputes the weekday. 31
// April becomes 30 April. Year and time of day are left as they are.
void Normalise(SYSTEMTIME& t) {
  t.wMonth = static_cast<WORD>(std::clamp<int>(t.wMonth, 1, 12));
  t.wDay = static_cast<WORD>(std::clamp<int>(t.wDay, 1, DaysInMonth(t.wYear, t.wMonth)));
  t.wDayOfWeek = static_cast<WORD>(DayOfWeek(t.wYear, t.wMonth, t.wDay));
}

// Accepts years 1601..30827 with a real day of the month and an in-range time. The weekday is not
// checked, because the setter recomputes it.
bool IsValidTime(const SYSTEMTIME& t) {
  return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
         t.wDay <= DaysInMonth(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 &&
         t.wMilliseconds < 1000;
}

// Reparses the picture and puts the caret on its first editable field. If there is none the caret
// is -1, and Step and TypeDigit then do nothing. Half-typed digits are dropped.
void SetPicture(Picker& p, const std::u16string& picture) {
  p.picture = picture;
  p.fields = ParsePicture(picture);
  p.field = -1;
  for (std::size_t i = 0; i < p.fields.size(); ++i)
    if (Editable(p.fields[i].kind)) {
      p.field = static_cast<int>(i);
      break;
    }
  p.typed = p.typedDigits = 0;
  InvalidateRect(p.hwnd, nullptr, FALSE);
}

// The style must hold every bit of DTS_TIMEFORMAT to get the locale's time picture; otherwise the
// short date picture is used.
std::u16string DefaultPicture(DWORD style) {
  const DatePictures d = UserDatePictures();
  return (style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT ? d.time : d.shortDate;
}

// Sends WM_NOTIFY to the parent synchronously. DTN_DATETIMECHANGE also carries the value and
// GDT_VALID or GDT_NONE. A false result means the parent's handler destroyed the picker, and the
// caller must stop at once. Without a live parent nothing is sent.
bool Notify(const std::shared_ptr<Picker>& p, UINT code) {
  HWND parent = GetParent(p->hwnd);
  if (!parent || !IsWindow(parent)) return p->alive;
  if (code == DTN_DATETIMECHANGE) {
    NMDATETIMECHANGE n;
    n.nmhdr.hwndFrom = p->hwnd;
    n.nmhdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(p->hwnd));
    n.nmhdr.code = code;
    n.dwFlags = p->valid ? static_cast<DWORD>(GDT_VALID) : static_cast<DWORD>(GDT_NONE);
    n.st = p->st;
    SendMessageW(parent, WM_NOTIFY, n.nmhdr.idFrom, reinterpret_cast<LPARAM>(&n.nmhdr));
  } else {
    NMHDR h;
    h.hwndFrom = p->hwnd;
    h.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(p->hwnd));
    h.code = code;
    SendMessageW(parent, WM_NOTIFY, h.idFrom, reinterpret_cast<LPARAM>(&h));
  }
  return p->alive;
}

// Used after each edit by the user. It repaints, then notifies last, so nothing touches the picker
// after the parent's handler has run.
void Changed(const std::shared_ptr<Picker>& p) {
  InvalidateRect(p->hwnd, nullptr, FALSE);
  Notify(p, DTN_DATETIMECHANGE);
}

RECT ClientOf(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return r;
}

// A 13-pixel check box, centred vertically near the left edge. It is painted and hit-tested only
// with DTS_SHOWNONE.
RECT CheckRect(const Picker& p) {
  const RECT r = ClientOf(p.hwnd);
  const int mid = (r.top + r.bottom) / 2;
  return RECT{r.left + 3, mid - 6, r.left + 16, mid + 7};
}

// The drop or up-down button along the right edge, as wide as a vertical scroll bar. On a narrow
// control it stays at least one pixel inside the left edge.
RECT ButtonRect(const Picker& p) {
  const RECT r = ClientOf(p.hwnd);
  const int w = GetSystemMetrics(SM_CXVSCROLL);
  return RECT{std::max<LONG>(r.left + 1, r.right - 1 - w), r.top + 1, r.right - 1, r.bottom - 1};
}

// Adds delta to the field's value. Year clamps to 1601..9999; the other fields wrap, so month 12 +
// 1 is 1 and minute 3 - 5 is 58. Both hour kinds step the 24-hour value, so Hour12 crosses noon.
// AmPm flips 12 hours. Normalise then clamps the day, so stepping the month from 31 January lands
// on 28 or 29 February.
void Step(Picker& p, int fieldIndex, int delta) {
  if (fieldIndex < 0) return;
  SYSTEMTIME& t = p.st;
  // The inner modulo is lifted to be non-negative so a negative v still wraps. wrap(-2, 1, 12) is
  // 1 + ((-3 % 12) + 12) % 12 = 10.
  auto wrap = [](int v, int lo, int hi) { return lo + ((v - lo) % (hi - lo + 1) + (hi - lo + 1)) % (hi - lo + 1); };
  switch (p.fields[static_cast<std::size_t>(fieldIndex)].kind) {
    case Kind::Year:
      t.wYear = static_cast<WORD>(std::clamp(t.wYear + delta, 1601, 9999));
      break;
    case Kind::Month:
      t.wMonth = static_cast<WORD>(wrap(t.wMonth + delta, 1, 12));
      break;
    case Kind::Day:
      t.wDay = static_cast<WORD>(wrap(t.wDay + delta, 1, DaysInMonth(t.wYear, t.wMonth)));
      break;
    case Kind::Hour12:
    case Kind::Hour24:
      t.wHour = static_cast<WORD>(wrap(t.wHour + delta, 0, 23));
      break;
    case Kind::Minute:
      t.wMinute = static_cast<WORD>(wrap(t.wMinute + delta, 0, 59));
      break;
    case Kind::Second:
      t.wSecond = static_cast<WORD>(wrap(t.wSecond + delta, 0, 59));
      break;
    case Kind::AmPm:
      t.wHour = static_cast<WORD>((t.wHour + 12) % 24);
      break;
    default:
      return;
  }
  Normalise(t);
}

// Moves the caret to the nearest editable field in the given direction (1 or -1). At either end it
// stays put. Typed digits are always dropped.
void MoveField(Picker& p, int direction) {
  p.typed = p.typedDigits = 0;
  for (int i = p.field + direction; i >= 0 && i < static_cast<int>(p.fields.size()); i += direction)
    if (Editable(p.fields[static_cast<std::size_t>(i)].kind)) {
      p.field = i;
      break;
    }
  InvalidateRect(p.hwnd, nullptr, FALSE);
}

// A digit typed into the chosen field: two digits (four for a year) fill it,
// and so does a digit after which no valid value could follow.
void TypeDigit(const std::shared_ptr<Picker>& pp, int digit) {
  Picker& p = *pp;
  if (p.field < 0) return;
  const Kind k = p.fields[static_cast<std::size_t>(p.field)].kind;
  if (k == Kind::AmPm) return;
  // Digits build a number: "1" then "2" in a month field gives 12.
  p.typed = p.typed * 10 + digit;
  ++p.typedDigits;
  SYSTEMTIME& t = p.st;
  // The field's bounds. Minute and second keep the default 0..59.
  int lo = 0, hi = 59;
  switch (k) {
    case Kind::Year:
      lo = 1601, hi = 9999;
      break;
    case Kind::Month:
      lo = 1, hi = 12;
      break;
    case Kind::Day:
      lo = 1, hi = DaysInMonth(t.wYear, t.wMonth);
      break;
    case Kind::Hour12:
      lo = 1, hi = 12;
      break;
    case Kind::Hour24:
      hi = 23;
      break;
    default:
      break;
  }
  const bool shortYear = k == Kind::Year && p.fields[static_cast<std::size_t>(p.field)].count <= 2;
  const int digits = k == Kind::Year && !shortYear ? 4 : 2;
  if (shortYear && p.typedDigits == 2) {
    // Two digits of a short year: 00-49 in this century, 50-99 in the last.
    p.typed += p.typed < 50 ? 2000 : 1900;
  }
  // A second digit that makes no value starts the field over with itself.
  if (k != Kind::Year && p.typedDigits > 1 && (p.typed < lo || p.typed > hi)) {
    p.typed = digit;
    p.typedDigits = 1;
  }
  bool set = false;
  // A year is stored only when all its digits are in; other fields take each in-range value at
  // once. So "1" sets January and a following "2" makes it December.
  if (p.typed >= lo && p.typed <= hi && (k != Kind::Year || p.typedDigits == digits)) {
    const auto v = static_cast<WORD>(p.typed);
    switch (k) {
      case Kind::Year:
        t.wYear = v;
        break;
      case Kind::Month:
        t.wMonth = v;
        break;
      case Kind::Day:
        t.wDay = v;
        break;
      case Kind::Hour12:
        // Hour12 keeps the half of the day. Typing 3 while the hour is 15 keeps 15, and typing 12
        // in the morning gives hour 0.
        t.wHour = static_cast<WORD>(v % 12 + (t.wHour >= 12 ? 12 : 0));
        break;
      case Kind::Hour24:
        t.wHour = v;
        break;
      case Kind::Minute:
        t.wMinute = v;
        break;
      case Kind::Second:
        t.wSecond = v;
        break;
      default:
        break;
    }
    Normalise(t);
    set = true;
  }
  // The field is full after its digit count, or when any further digit would pass the top. Month
  // "2" gives 20 > 12, so the caret moves on after one digit. "1" waits, because 10 to 12 are
  // still possible.
  const bool full = p.typedDigits >= digits || (k != Kind::Year && p.typed * 10 > hi);
  // MoveField also clears typed, so the next digit starts the next field afresh.
  if (full) MoveField(p, 1);
  if (set)
    Changed(pp);
  else
    InvalidateRect(p.hwnd, nullptr, FALSE);
}

// ---- the calendar ---------------------------------------------------------

SYSTEMTIME FirstCell(int year, int month) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDay = 1;
  // FirstCell returns the Sunday that opens the six-week grid. If the first falls on a Wednesday
  // (3), d is -2; after the previous month's length of 31 is added that is day 29, three days
  // back. wDayOfWeek stays 0, which is Sunday.
  const int back = DayOfWeek(year, month, 1);
  // Step back to the Sunday on or before the first.
  int y = year, m = month, d = 1 - back;
  if (d < 1) {
    if (--m < 1) {
      m = 12;
      --y;
    }
    d += DaysInMonth(y, m);
  }
  t.wYear = static_cast<WORD>(y);
  t.wMonth = static_cast<WORD>(m);
  t.wDay = static_cast<WORD>(d);
  return t;
}

// Borrows or carries whole months until the day fits, so any count works. 30 January + 3 gives d =
// 33 and becomes 2 February. The year is clamped to 1601..9999 afterwards.
SYSTEMTIME AddDays(SYSTEMTIME t, int days) {
  int y = t.wYear, m = t.wMonth, d = t.wDay + days;
  while (d < 1) {
    if (--m < 1) {
      m = 12;
      --y;
    }
    d += DaysInMonth(y, m);
  }
  while (d > DaysInMonth(y, m)) {
    d -= DaysInMonth(y, m);
    if (++m > 12) {
      m = 1;
      ++y;
    }
  }
  t.wYear = static_cast<WORD>(std::clamp(y, 1601, 9999));
  t.wMonth = static_cast<WORD>(m);
  t.wDay = static_cast<WORD>(d);
  Normalise(t);
  return t;
}

// Counts months from year zero so that / and % do the carry. November 2023 + 3 gives 24289, which
// is 2024 and month 1 + 1 = February. Normalise then clamps day 31 to 29.
SYSTEMTIME AddMonths(SYSTEMTIME t, int months) {
  int index = t.wYear * 12 + (t.wMonth - 1) + months;
  t.wYear = static_cast<WORD>(std::clamp(index / 12, 1601, 9999));
  t.wMonth = static_cast<WORD>(index % 12 + 1);
  Normalise(t);
  return t;
}

// The grid follows the pending day. A repaint happens only while the popup exists.
void ShowMonthOf(Picker& p, const SYSTEMTIME& t) {
  p.calYear = t.wYear;
  p.calMonth = t.wMonth;
  if (p.cal) InvalidateRect(p.cal, nullptr, FALSE);
}

// Finds its picker through the handle stored in GWLP_USERDATA by OpenCalendar. Without one only
// the background and frame are drawn. The grid starts at FirstCell; days of other months are grey,
// the pending day is filled with the accent and today is framed.
void PaintCalendar(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  auto p = Find(reinterpret_cast<HWND>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
  RECT r = ClientOf(hwnd);
  FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
  if (p) {
    HBRUSH accent = CreateSolidBrush(kAccent);
    RECT title{1, 1, r.right - 1, kTitleH};
    FillRect(dc, &title, accent);
    // DTM_SETMCFONT's font comes first, then the picker's font, then the stock font.
    HGDIOBJ old = SelectObject(dc, FontOf(p->calFont ? p->calFont : p->font));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    SYSTEMTIME first{};
    first.wYear = static_cast<WORD>(p->calYear);
    first.wMonth = static_cast<WORD>(p->calMonth);
    first.wDay = 1;
    // A fixed numeric caption needs no locale month names.
    const std::u16string caption = FormatDatePicture(u"yyyy-MM", first);
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &title, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    // Previous and next month arrows.
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    HPEN none = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HGDIOBJ ob = SelectObject(dc, white), op = SelectObject(dc, none);
    const int mid = kTitleH / 2;
    // These triangles sit inside the 24-pixel strips at each end that CalendarPress treats as
    // previous and next month.
    POINT left[3] = {{9, mid}, {15, mid - 5}, {15, mid + 5}};
    POINT right[3] = {{r.right - 10, mid}, {r.right - 16, mid - 5}, {r.right - 16, mid + 5}};
    Polygon(dc, left, 3);
    Polygon(dc, right, 3);
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DeleteObject(white);
    DeleteObject(none);
    // Weekday initials, Sunday first.
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    SYSTEMTIME day = FirstCell(2023, 1);  // 1 January 2023 is a Sunday
    day.wDay = 1;
    for (int c = 0; c < 7; ++c) {
      day.wDayOfWeek = static_cast<WORD>(c);
      // The locale's abbreviated weekday, cut to two characters.
      std::u16string name = FormatDatePicture(u"ddd", day).substr(0, 2);
      RECT cell{2 + c * kCellW, kTitleH, 2 + (c + 1) * kCellW, kTitleH + kWeekH};
      DrawTextW(dc, name.c_str(), static_cast<int>(name.size()), &cell, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
    const SYSTEMTIME today = LocalTimeNow();
    SYSTEMTIME t = FirstCell(p->calYear, p->calMonth);
    // 42 cells cover any month: a 31-day month that starts on a Saturday needs 6 + 31 = 37.
    for (int i = 0; i < 42; ++i, t = AddDays(t, 1)) {
      const int row = i / 7, col = i % 7;
      RECT cell{2 + col * kCellW, kTitleH + kWeekH + row * kCellH, 2 + (col + 1) * kCellW,
                kTitleH + kWeekH + (row + 1) * kCellH};
      // Only the date is compared; pending's time of day plays no part.
      const bool chosen = t.wYear == p->pending.wYear && t.wMonth == p->pending.wMonth && t.wDay == p->pending.wDay;
      if (chosen) FillRect(dc, &cell, accent);
      if (t.wYear == today.wYear && t.wMonth == today.wMonth && t.wDay == today.wDay) FrameRect(dc, &cell, accent);
      SetTextColor(dc, chosen                    ? RGB(255, 255, 255)
                       : t.wMonth == p->calMonth ? GetSysColor(COLOR_WINDOWTEXT)
                                                 : GetSysColor(COLOR_GRAYTEXT));
      const std::u16string n = Number(t.wDay, 1);
      DrawTextW(dc, n.c_str(), static_cast<int>(n.size()), &cell, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
    // The font is put back before the accent brush is deleted.
    SelectObject(dc, old);
    DeleteObject(accent);
  }
  FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
  EndPaint(hwnd, &ps);
}

// Does nothing when already open, with DTS_UPDOWN, or while hidden. DTN_DROPDOWN goes out first
// and stops here if the parent destroyed the picker. pending starts at the value, or at today when
// there is none. The popup never takes activation. The picker takes the capture, so presses
// anywhere reach OnPress; keys reach CalendarKey because focus stays on the picker.
void OpenCalendar(const std::shared_ptr<Picker>& pp) {
  Picker& p = *pp;
  if (p.cal || (p.style & DTS_UPDOWN) || !IsWindowVisible(p.hwnd)) return;
  if (!Notify(pp, DTN_DROPDOWN)) return;
  p.pending = p.valid ? p.st : LocalTimeNow();
  Normalise(p.pending);
  ShowMonthOf(p, p.pending);
  RECT wr;
  GetWindowRect(p.hwnd, &wr);
  // 7 * 26 + 4 = 186 wide and 24 + 18 + 6 * 18 + 3 = 153 high.
  const int w = 7 * kCellW + 4, h = kTitleH + kWeekH + 6 * kCellH + 3;
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  int y = wr.bottom;
  // The popup opens below the control. It moves above only when it would pass the work area's
  // bottom and fits above.
  if (y + h > work.bottom && wr.top - h >= work.top) y = wr.top - h;
  const int x = std::max<int>(work.left, std::min<int>(wr.left, work.right - w));
  p.cal = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, MONTHCAL_CLASSW, u"", WS_POPUP, x, y, w,
                          h, GetAncestor(p.hwnd, GA_ROOT), nullptr, nullptr, nullptr);
  if (!p.cal) return;
  // The picker's handle is stored, not its state, so a calendar that outlives the picker finds
  // nothing in g_pickers.
  SetWindowLongPtrW(p.cal, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(p.hwnd));
  SetWindowPos(p.cal, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  SetCapture(p.hwnd);
  InvalidateRect(p.hwnd, nullptr, FALSE);
}

// p.cal is cleared before DestroyWindow and ReleaseCapture. The WM_CAPTURECHANGED or WM_KILLFOCUS
// those can send then find it closed and do not close it twice. On accept only the date is copied,
// so the time of day survives. DTN_DATETIMECHANGE is sent only when the date or the value's
// presence changed, then DTN_CLOSEUP; each send stops here if the picker died.
void CloseCalendar(const std::shared_ptr<Picker>& pp, bool accept) {
  Picker& p = *pp;
  if (!p.cal) return;
  HWND cal = p.cal;
  p.cal = nullptr;
  DestroyWindow(cal);
  // Releases the capture only while the picker still holds it.
  if (GetCapture() == p.hwnd) ReleaseCapture();
  InvalidateRect(p.hwnd, nullptr, FALSE);
  const bool changed = accept && (!p.valid || p.st.wYear != p.pending.wYear || p.st.wMonth != p.pending.wMonth ||
                                  p.st.wDay != p.pending.wDay);
  if (accept) {
    p.st.wYear = p.pending.wYear;
    p.st.wMonth = p.pending.wMonth;
    p.st.wDay = p.pending.wDay;
    Normalise(p.st);
    p.valid = true;
  }
  if (changed && !Notify(pp, DTN_DATETIMECHANGE)) return;
  if (!Notify(pp, DTN_CLOSEUP)) return;
  if (p.focused && GetFocus() != p.hwnd) SetFocus(p.hwnd);
}

// A press while the calendar is open, in screen coordinates.
void CalendarPress(const std::shared_ptr<Picker>& pp, POINT screen) {
  Picker& p = *pp;
  RECT wr;
  GetWindowRect(p.cal, &wr);
  // A press outside the popup cancels it.
  if (!PtInRect(&wr, screen)) {
    CloseCalendar(pp, false);
    return;
  }
  const int x = screen.x - wr.left, y = screen.y - wr.top;
  const int w = wr.right - wr.left;
  // In the title band, the 24-pixel strips at each end move pending back or ahead one month. A
  // press in between only repaints.
  if (y < kTitleH) {
    if (x < 24)
      p.pending = AddMonths(p.pending, -1);
    else if (x >= w - 24)
      p.pending = AddMonths(p.pending, 1);
    ShowMonthOf(p, p.pending);
    return;
  }
  if (y < kTitleH + kWeekH) return;
  // For example y = 60 and x = 60 give row (60 - 42) / 18 = 1 and col 58 / 26 = 2, so the offset
  // from FirstCell is 9. A grey day from a neighbouring month is accepted like any other.
  const int row = (y - kTitleH - kWeekH) / kCellH, col = (x - 2) / kCellW;
  if (row < 0 || row >= 6 || col < 0 || col >= 7) return;
  p.pending = AddDays(FirstCell(p.calYear, p.calMonth), row * 7 + col);
  CloseCalendar(pp, true);
}

// Arrows move pending by a day or a week, Page Up and Page Down by a month. Enter and F4 accept,
// Escape cancels, and other keys are ignored. ShowMonthOf moves the grid when pending crosses a
// month.
void CalendarKey(const std::shared_ptr<Picker>& pp, UINT vk) {
  Picker& p = *pp;
  switch (vk) {
    case VK_LEFT:
      p.pending = AddDays(p.pending, -1);
      break;
    case VK_RIGHT:
      p.pending = AddDays(p.pending, 1);
      break;
    case VK_UP:
      p.pending = AddDays(p.pending, -7);
      break;
    case VK_DOWN:
      p.pending = AddDays(p.pending, 7);
      break;
    case VK_PRIOR:
      p.pending = AddMonths(p.pending, -1);
      break;
    case VK_NEXT:
      p.pending = AddMonths(p.pending, 1);
      break;
    case VK_RETURN:
    case VK_F4:
      CloseCalendar(pp, true);
      return;
    case VK_ESCAPE:
      CloseCalendar(pp, false);
      return;
    default:
      return;
  }
  ShowMonthOf(p, p.pending);
}

// While the calendar is open every key goes to it, and Alt+Up or Alt+Down accepts. Otherwise F4 or
// Alt+Down opens it, and Space toggles whether there is a value (only with DTS_SHOWNONE). With no
// value the remaining keys do nothing.
void OnKey(const std::shared_ptr<Picker>& pp, UINT vk, bool alt) {
  Picker& p = *pp;
  if (p.cal) {
    if (alt && (vk == VK_UP || vk == VK_DOWN))
      CloseCalendar(pp, true);
    else
      CalendarKey(pp, vk);
    return;
  }
  if (vk == VK_F4 || (alt && vk == VK_DOWN)) {
    OpenCalendar(pp);
    return;
  }
  if (vk == VK_SPACE && (p.style & DTS_SHOWNONE)) {
    p.valid = !p.valid;
    Changed(pp);
    return;
  }
  if (!p.valid) return;
  switch (vk) {
    case VK_LEFT:
      MoveField(p, -1);
      break;
    case VK_RIGHT:
      MoveField(p, 1);
      break;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
      p.typed = p.typedDigits = 0;
      // Up and Down step by 1, Page Up and Page Down by 5. Any half-typed number is dropped first.
      Step(p, p.field, vk == VK_UP ? 1 : vk == VK_DOWN ? -1 : vk == VK_PRIOR ? 5 : -5);
      Changed(pp);
      break;
    default:
      break;
  }
}

// Fields are laid out left to right from the left edge, or after the check box, each as wide as
// its text. Their rects are recorded for OnPress. The clip keeps text off the button. The chosen
// field is highlighted only while focused, with a value and with the calendar closed.
void PaintPicker(const std::shared_ptr<Picker>& pp) {
  Picker& p = *pp;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(p.hwnd, &ps);
  RECT r = ClientOf(p.hwnd);
  FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
  int x = r.left + 3;
  if (p.style & DTS_SHOWNONE) {
    RECT box = CheckRect(p);
    DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (p.valid ? DFCS_CHECKED : 0) | DFCS_FLAT);
    x = box.right + 4;
  }
  const RECT button = ButtonRect(p);
  HGDIOBJ old = SelectObject(dc, FontOf(p.font));
  SetBkMode(dc, TRANSPARENT);
  p.fieldRects.assign(p.fields.size(), RECT{});
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, r.left, r.top, button.left - 1, r.bottom);
  for (std::size_t i = 0; i < p.fields.size(); ++i) {
    const std::u16string s = FieldText(p.fields[i], p.st);
    SIZE size{};
    GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size);
    RECT f{x, r.top + 1, x + size.cx, r.bottom - 1};
    p.fieldRects[i] = f;
    const bool chosen = p.focused && p.valid && !p.cal && static_cast<int>(i) == p.field;
    if (chosen) FillRect(dc, &f, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(!p.valid ? COLOR_GRAYTEXT : chosen ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &f, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP);
    x = f.right;
  }
  RestoreDC(dc, saved);
  SelectObject(dc, old);
  if (p.style & DTS_UPDOWN) {
    const int mid = (button.top + button.bottom) / 2;
    RECT up{button.left, button.top, button.right, mid}, down{button.left, mid, button.right, button.bottom};
    DrawFrameControl(dc, &up, DFC_SCROLL, DFCS_SCROLLUP);
    DrawFrameControl(dc, &down, DFC_SCROLL, DFCS_SCROLLDOWN);
  } else {
    RECT b = button;
    DrawFrameControl(dc, &b, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (p.cal ? DFCS_PUSHED | DFCS_FLAT : 0));
  }
  FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));  // the same soft frame as the combo's
  EndPaint(p.hwnd, &ps);
}

// While the calendar is open the picker holds the capture, so a press is moved to screen
// coordinates and treated as a calendar press. Otherwise focus comes first. SetFocus can run
// handlers that destroy the window, hence the alive check.
void OnPress(const std::shared_ptr<Picker>& pp, POINT client) {
  Picker& p = *pp;
  if (p.cal) {
    POINT s = client;
    ClientToScreen(p.hwnd, &s);
    CalendarPress(pp, s);
    return;
  }
  if (GetFocus() != p.hwnd) SetFocus(p.hwnd);
  if (!p.alive) return;
  const RECT button = ButtonRect(p);
  if (PtInRect(&button, client)) {
    if (p.style & DTS_UPDOWN) {
      if (!p.valid) return;
      // The upper half of the up-down button steps +1 and the lower half -1.
      Step(p, p.field, client.y < (button.top + button.bottom) / 2 ? 1 : -1);
      Changed(pp);
    } else {
      OpenCalendar(pp);
    }
    return;
  }
  const RECT box = CheckRect(p);
  if ((p.style & DTS_SHOWNONE) && PtInRect(&box, client)) {
    p.valid = !p.valid;
    Changed(pp);
    return;
  }
  // Only x is tested, against the rects from the last paint. A press between fields or past the
  // last one leaves the caret where it is.
  for (std::size_t i = 0; i < p.fieldRects.size(); ++i)
    if (Editable(p.fields[i].kind) && client.x >= p.fieldRects[i].left && client.x < p.fieldRects[i].right) {
      p.field = static_cast<int>(i);
      p.typed = p.typedDigits = 0;
      InvalidateRect(p.hwnd, nullptr, FALSE);
    }
}

// State is created at WM_NCCREATE, before WM_CREATE parses the picture, and starts at the local
// time with zero milliseconds. Messages with no state go to the default procedure.
LRESULT PickerProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NCCREATE) {
    auto p = std::make_shared<Picker>();
    p->hwnd = hwnd;
    p->style = static_cast<DWORD>(reinterpret_cast<const CREATESTRUCTW*>(l)->style);
    p->st = LocalTimeNow();
    p->st.wMilliseconds = 0;
    g_pickers[hwnd] = p;
    return DefWindowProcW(hwnd, m, w, l);
  }
  auto pp = Find(hwnd);
  if (!pp) return DefWindowProcW(hwnd, m, w, l);
  Picker& p = *pp;
  switch (m) {
    case WM_CREATE:
      SetPicture(p, DefaultPicture(p.style));
      return 0;
    case WM_NCDESTROY:
      // alive is cleared first, so handlers still holding the shared_ptr see the destruction. Then
      // the popup is destroyed and the entry erased.
      p.alive = false;
      if (p.cal) DestroyWindow(p.cal);
      p.cal = nullptr;
      g_pickers.erase(hwnd);
      return DefWindowProcW(hwnd, m, w, l);
    case WM_PAINT:
      PaintPicker(pp);
      return 0;
    case WM_ERASEBKGND:
      // WM_PAINT fills the whole client area itself.
      return 1;
    case WM_SETFONT:
      p.font = reinterpret_cast<HFONT>(w);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(p.font);
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
      p.focused = true;
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_KILLFOCUS:
      p.focused = false;
      p.typed = p.typedDigits = 0;
      if (p.cal) CloseCalendar(pp, false);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_CAPTURECHANGED:
      // Losing the capture to another window cancels the calendar. A capture change to the picker
      // itself is ignored.
      if (p.cal && reinterpret_cast<HWND>(l) != hwnd) CloseCalendar(pp, false);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      OnKey(pp, static_cast<UINT>(w), m == WM_SYSKEYDOWN);
      return 0;
    case WM_CHAR:
      // Digits count only while there is a value and the calendar is closed; other characters are
      // dropped.
      if (!p.cal && p.valid && w >= u'0' && w <= u'9') TypeDigit(pp, static_cast<int>(w - u'0'));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // Coordinates are read as signed shorts, so a captured press left of or above the client
      // area stays negative.
      OnPress(pp, POINT{static_cast<short>(LOWORD(static_cast<DWORD>(l))),
                        static_cast<short>(HIWORD(static_cast<DWORD>(l)))});
      return 0;
    case DTM_GETSYSTEMTIME: {
      auto* out = reinterpret_cast<SYSTEMTIME*>(l);
      // A null buffer gives GDT_ERROR. With no value the buffer is left untouched.
      if (!out) return GDT_ERROR;
      if (!p.valid) return GDT_NONE;
      *out = p.st;
      return GDT_VALID;
    }
    case DTM_SETSYSTEMTIME:
      // GDT_NONE is accepted only with DTS_SHOWNONE. Any other time must pass IsValidTime, and its
      // weekday is recomputed. No notification goes out for a value set this way.
      if (static_cast<LRESULT>(w) == GDT_NONE) {
        if (!(p.style & DTS_SHOWNONE)) return FALSE;
        p.valid = false;
      } else {
        const auto* in = reinterpret_cast<const SYSTEMTIME*>(l);
        if (!in || !IsValidTime(*in)) return FALSE;
        p.st = *in;
        p.st.wDayOfWeek = static_cast<WORD>(DayOfWeek(p.st.wYear, p.st.wMonth, p.st.wDay));
        p.valid = true;
      }
      InvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    case DTM_SETFORMATW:
      // A null format restores the style's default picture.
      SetPicture(p, l ? std::u16string(reinterpret_cast<LPCWSTR>(l)) : DefaultPicture(p.style));
      return TRUE;
    case DTM_GETMONTHCAL:
      // Null while the calendar is closed.
      return reinterpret_cast<LRESULT>(p.cal);
    case DTM_SETMCFONT:
      p.calFont = reinterpret_cast<HFONT>(w);
      if (p.cal) InvalidateRect(p.cal, nullptr, FALSE);
      return 0;
    case DTM_GETMCFONT:
      return reinterpret_cast<LRESULT>(p.calFont);
    case DTM_CLOSEMONTHCAL:
      CloseCalendar(pp, false);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

// Never takes activation. Presses normally reach the picker through its capture instead of coming
// here.
LRESULT CalendarProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_PAINT:
      PaintCalendar(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_LBUTTONDOWN: {
      // Only reached when the picker lost the capture.
      auto pp = Find(reinterpret_cast<HWND>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
      // Ignores a calendar whose picker is gone or has since opened another one.
      if (!pp || pp->cal != hwnd) return 0;
      POINT s{static_cast<short>(LOWORD(static_cast<DWORD>(l))), static_cast<short>(HIWORD(static_cast<DWORD>(l)))};
      ClientToScreen(hwnd, &s);
      CalendarPress(pp, s);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

}  // namespace

int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return days[month - 1] + (month == 2 && leap ? 1 : 0);
}

SYSTEMTIME LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  SYSTEMTIME t;
  t.wYear = static_cast<WORD>(tm.tm_year + 1900);
  t.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  t.wDay = static_cast<WORD>(tm.tm_mday);
  t.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  t.wHour = static_cast<WORD>(tm.tm_hour);
  t.wMinute = static_cast<WORD>(tm.tm_min);
  // tm_sec can be 60 for a leap second, which SYSTEMTIME's range does not allow.
  t.wSecond = static_cast<WORD>(std::min(tm.tm_sec, 59));
  return t;
}

// Turns a strftime format into a picture. Plain text collects in literal and is flushed before
// each field. Text holding letters, quotes or non-ASCII is quoted, with quotes doubled, so
// ParsePicture does not read it as fields. "%d.%m.%Y" gives "dd.MM.yyyy", and "%H h %M" gives "HH'
// h 'mm".
std::u16string PictureFromStrftime(const std::string& format) {
  std::u16string out;
  std::string literal;
  auto flush = [&] {
    if (literal.empty()) return;
    std::u16string text = utf8_to_utf16(literal);
    literal.clear();
    // Separators that are no picture letters stay bare; anything else quoted.
    bool bare = true;
    for (char16_t c : text)
      if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'\'' || c > 0x7F) bare = false;
    if (bare) {
      out += text;
      return;
    }
    out += u'\'';
    for (char16_t c : text) {
      if (c == u'\'') out += u'\'';
      out += c;
    }
    out += u'\'';
  };
  auto field = [&](const char16_t* picture) {
    flush();
    out += picture;
  };
  for (std::size_t i = 0; i < format.size(); ++i) {
    // A '%' at the very end is kept as text.
    if (format[i] != '%' || i + 1 >= format.size()) {
      literal.push_back(format[i]);
      continue;
    }
    ++i;
    // Padding flags and the E/O modifiers change nothing we show.
    while (i < format.size() && (format[i] == 'E' || format[i] == 'O' || format[i] == '-' || format[i] == '_' ||
                                 format[i] == '0' || format[i] == '^' || format[i] == '#'))
      ++i;
    // A format that ends in flags drops them.
    if (i >= format.size()) break;
    switch (format[i]) {
      case 'Y':
        field(u"yyyy");
        break;
      case 'y':
        field(u"yy");
        break;
      case 'm':
        field(u"MM");
        break;
      case 'd':
        field(u"dd");
        break;
      case 'e':
        field(u"d");
        break;
      case 'b':
      case 'h':
        field(u"MMM");
        break;
      case 'B':
        field(u"MMMM");
        break;
      case 'a':
        field(u"ddd");
        break;
      case 'A':
        field(u"dddd");
        break;
      case 'H':
        field(u"HH");
        break;
      case 'k':
        field(u"H");
        break;
      case 'I':
        field(u"hh");
        break;
      case 'l':
        field(u"h");
        break;
      case 'M':
        field(u"mm");
        break;
      case 'S':
        field(u"ss");
        break;
      case 'p':
      case 'P':
        field(u"tt");
        break;
      case 'D':
        field(u"MM/dd/yy");
        break;
      case 'F':
        field(u"yyyy-MM-dd");
        break;
      case 'T':
        field(u"HH:mm:ss");
        break;
      case 'R':
        field(u"HH:mm");
        break;
      case 'r':
        field(u"hh:mm:ss tt");
        break;
      case 'n':
      case 't':
        literal.push_back(' ');
        break;
      case '%':
        literal.push_back('%');
        break;
      // Conversions with no picture letter, such as the time zone, produce nothing.
      default:
        break;  // nothing a picker shows
    }
  }
  flush();
  return out;
}

// A null locale means the environment's and is computed once. A named locale that cannot be made
// falls back to the user locale. Only the locale made here is freed; the fallback is shared. Empty
// results get built-in pictures.
DatePictures UserDatePictures(const char* locale) {
  if (!locale) {
    // The environment's LC_TIME does not change while the program runs.
    static const DatePictures user = UserDatePictures("");
    return user;
  }
  locale_t loc = nullptr;
  loc = newlocale(LC_TIME_MASK, locale, static_cast<locale_t>(nullptr));
  const locale_t use = loc ? loc : UserTimeLocale();
  DatePictures d;
  if (use) {
    d.shortDate = PictureFromStrftime(nl_langinfo_l(D_FMT, use));
    d.time = PictureFromStrftime(nl_langinfo_l(T_FMT, use));
  }
  if (loc) freelocale(loc);
  if (d.shortDate.empty()) d.shortDate = u"yyyy/M/d";
  if (d.time.empty()) d.time = u"H:mm:ss";
  return d;
}

std::u16string FormatDatePicture(const std::u16string& picture, const SYSTEMTIME& t) {
  std::u16string out;
  // The picture is parsed again on each call.
  for (const Field& f : ParsePicture(picture)) out += FieldText(f, t);
  return out;
}

void RegisterDateTimePickerClass() {
  WNDCLASSEXW wc;
  // CS_DBLCLKS makes a fast second click arrive as WM_LBUTTONDBLCLK, which PickerProc handles like
  // a press.
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = PickerProc;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = DATETIMEPICK_CLASSW;
  RegisterClassOnce(wc);
  WNDCLASSEXW cc;
  cc.lpfnWndProc = CalendarProc;
  cc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cc.lpszClassName = MONTHCAL_CLASSW;
  RegisterClassOnce(cc);
}

}  // namespace platform
