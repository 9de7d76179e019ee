#pragma once
// Records and constants of the owner-drawn list: columns in display order,
// rows of cells addressed by column index, and the notification record the
// list sends its parent.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/Gdi.h"
#include "platform/gui/SysMetrics.h"
#include "platform/msg/WinTypes.h"

namespace listctrl {

enum ItemFormat : int {
  ITEM_FORMAT_NONE = 0,
  ITEM_FORMAT_EDIT = 1,
  ITEM_FORMAT_DATETIME = 2,
  ITEM_FORMAT_COMBO = 3,
  ITEM_FORMAT_CHECKBOX = 4,
  ITEM_FORMAT_CHECKBOX_3STATE = 5,
  ITEM_FORMAT_HYPERLINK = 6,
  ITEM_FORMAT_PROGRESS = 7,
  ITEM_FORMAT_ROWEND = 8,
};

enum ItemFlags : int {
  ITEM_FLAGS_LEFT = 0x1,
  ITEM_FLAGS_RIGHT = 0x2,
  ITEM_FLAGS_CENTRE = 0x4,
  ITEM_FLAGS_READONLY = 0x8,
  ITEM_FLAGS_UPPERCASE = 0x10,
  ITEM_FLAGS_NUMBER = 0x20,
  ITEM_FLAGS_FLOAT = 0x40,
  ITEM_FLAGS_NEGATIVE = 0x80,
  ITEM_FLAGS_OPERATORS = 0x100,
  ITEM_FLAGS_EDITABLE_COMBO = 0x200,
  ITEM_FLAGS_DATE_ONLY = 0x400,
  ITEM_FLAGS_TIME_ONLY = 0x800,
  ITEM_FLAGS_SHOW_NONE = 0x1000,
  ITEM_FLAGS_PLAIN_PROGRESS = 0x2000,
};

// Notification codes sent to the parent in WM_NOTIFY.
constexpr int LISTN_SELECTED = -1501;
constexpr int LISTN_LCLICK = -1502;
constexpr int LISTN_RCLICK = -1503;
constexpr int LISTN_DBLCLICK = -1504;
constexpr int LISTN_ENDEDIT = -1505;
constexpr int LISTN_MODIFIED = -1506;
constexpr int LISTN_HYPERLINK = -1507;

struct ListDateTime {
  WORD year = 0, month = 0, dayOfWeek = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
};

struct ListNotify {
  NMHDR hdr{};
  int row = -1;
  int column = 0;  // a column index; a column position in LISTN_ENDEDIT from an editor
  WORD exitKey = 0;
  const char16_t* text = nullptr;
  const ListDateTime* dateTime = nullptr;
};

struct ListColumnInfo {
  std::u16string title;
  int width = 0;  // 0 hides the column
  int fixed = 0;
  int type = ITEM_FORMAT_NONE;
  int flags = 0;
  int image = -1;
  int index = 0;  // addresses the cells; never changes when the column moves
  std::vector<std::u16string> choices;
};

struct ListCellInfo {
  std::u16string text;
  int image = -1;
  int type = 0;                         // 0: the column's
  int flags = 0;                        // 0: the column's
  std::vector<std::u16string> choices;  // empty: the column's
  HFONT font = nullptr;
  COLORREF background = 0;
  COLORREF textColour = 0;
};

struct ListRowInfo {
  std::vector<ListCellInfo> cells;  // by column index
  std::u16string key;               // the row's tooltip text
  std::uint32_t data = 0;
};

// Makes contradictory alignment, date and number bits consistent; applied
// to every column added and every row inserted.
int NormaliseFlags(int flags);

// The stored form of a date cell, "YYYYMMDDhhmmss"; reading takes what
// digits there are (missing parts read as 0) and refuses an empty text.
std::u16string FormatCellDate(const ListDateTime& t);
bool ParseCellDate(const std::u16string& text, ListDateTime* out);

}  // namespace listctrl
