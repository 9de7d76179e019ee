#pragma once
// Drawing helpers shared by the list's painting and its input handling:
// filled and outlined shapes, the check-box and sort-arrow glyphs, and how
// cell texts read as numbers and dates.
#include <string>

#include "platform/gfx/Gdi.h"

namespace listctrl::drawing {

void Fill(HDC dc, const RECT& r, COLORREF c);
void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF c);
// A rounded rectangle outlined in `pen` and filled with `fill`.
void Rounded(HDC dc, const RECT& r, int corner, COLORREF pen, COLORREF fill, bool filled = true);
// The check-box glyphs: 0 an empty box, 1 a blue tick (two-state), 2 a green
// tick (three-state "1"), 3 a red cross (three-state "-1").
void DrawCheck(HDC dc, int x, int y, int kind);
// The sort arrow: a grey triangle pointing down after an ascending sort.
void DrawSortArrow(HDC dc, int x, int y, bool ascending);
// A date cell as shown: the user's short date and time formats (LC_TIME),
// or either part alone; no date part for year 0. The cell's editor shows the
// same picture.
std::u16string FormatDateCell(const std::u16string& text, int flags);
std::u16string DateCellPicture(int flags);
UINT AlignFormat(int flags);
double ReadNumber(const std::u16string& text);

}  // namespace listctrl::drawing
