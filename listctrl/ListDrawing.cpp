// The list's painting: a memory DC per paint with background, rows, rubber
// band and header drawn in that order; rows and columns outside the clip box
// are skipped.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "listctrl/ListDrawing.h"
#include "listctrl/ListImpl.h"
#include "platform/widgets/DateTimePicker.h"
#include "platform/gui/SysMetrics.h"

namespace listctrl {
namespace drawing {

// The DC's own pen and brush take each colour: the list draws hundreds of
// small shapes a paint, and a pen or brush made and deleted for each costs
// more than the shape.
void Fill(HDC dc, const RECT& r, COLORREF c) {
  SetDCBrushColor(dc, c);
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF c) {
  SetDCPenColor(dc, c);
  // The previous pen is put back, so the caller's DC state is unchanged.
  HGDIOBJ old = SelectObject(dc, GetStockObject(DC_PEN));
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  SelectObject(dc, old);
}

void Rounded(HDC dc, const RECT& r, int corner, COLORREF pen, COLORREF fill, bool filled) {
  SetDCPenColor(dc, pen);
  if (filled) SetDCBrushColor(dc, fill);
  HGDIOBJ op = SelectObject(dc, GetStockObject(DC_PEN));
  // NULL_BRUSH, used when not filled, draws only the outline and leaves what is under it.
  HGDIOBJ ob = SelectObject(dc, GetStockObject(filled ? DC_BRUSH : NULL_BRUSH));
  RoundRect(dc, r.left, r.top, r.right, r.bottom, corner, corner);
  SelectObject(dc, op);
  SelectObject(dc, ob);
}

// Draws a 13-pixel box at (x+1, y+1) within a 16-pixel square. kind 0 leaves it empty, 1 and 2
// draw a tick and 3 a cross, each in its own colour.
void DrawCheck(HDC dc, int x, int y, int kind) {
  RECT box{x + 1, y + 1, x + 14, y + 14};
  Fill(dc, box, RGB(255, 255, 255));
  Rounded(dc, box, 2, RGB(120, 130, 150), RGB(255, 255, 255), false);
  if (kind == 0) return;
  const COLORREF c = kind == 1 ? RGB(30, 90, 200) : kind == 2 ? RGB(30, 160, 50) : RGB(210, 30, 30);
  // Each stroke is drawn twice, one pixel apart, for a two-pixel line.
  for (int d = 0; d < 2; ++d) {
    if (kind == 3) {
      Line(dc, x + 4 + d, y + 4, x + 11 + d, y + 11, c);
      Line(dc, x + 10 + d, y + 4, x + 3 + d, y + 11, c);
    } else {
      Line(dc, x + 4, y + 7 + d, x + 6, y + 9 + d, c);
      Line(dc, x + 6, y + 9 + d, x + 11, y + 4 + d, c);
    }
  }
}

// ascending draws a triangle pointing down, its tip 4 pixels below the base at y. The pen and
// brush are made and deleted here on each call.
void DrawSortArrow(HDC dc, int x, int y, bool ascending) {
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
  HBRUSH brush = CreateSolidBrush(RGB(128, 128, 128));
  HGDIOBJ op = SelectObject(dc, pen), ob = SelectObject(dc, brush);
  POINT down[3] = {{x, y}, {x + 8, y}, {x + 4, y + 4}};
  POINT up[3] = {{x, y + 4}, {x + 8, y + 4}, {x + 4, y}};
  Polygon(dc, ascending ? down : up, 3);
  SelectObject(dc, op);
  SelectObject(dc, ob);
  DeleteObject(pen);
  DeleteObject(brush);
}

// Built from the user's short-date and time pictures; with neither flag, both are joined by a
// space.
std::u16string DateCellPicture(int flags) {
  const platform::DatePictures pictures = platform::UserDatePictures();
  if (flags & ITEM_FLAGS_DATE_ONLY) return pictures.shortDate;
  if (flags & ITEM_FLAGS_TIME_ONLY) return pictures.time;
  return pictures.shortDate + u" " + pictures.time;
}

// Empty text shows nothing. A year of 0 leaves the date part empty, so a time-only value shows
// just its time.
std::u16string FormatDateCell(const std::u16string& text, int flags) {
  ListDateTime t;
  if (!ParseCellDate(text, &t)) return {};
  SYSTEMTIME s;
  s.wYear = t.year;
  s.wMonth = t.month;
  s.wDay = t.day;
  s.wHour = t.hour;
  s.wMinute = t.minute;
  s.wSecond = t.second;
  const platform::DatePictures pictures = platform::UserDatePictures();
  const std::u16string date = t.year != 0 ? platform::FormatDatePicture(pictures.shortDate, s) : std::u16string();
  const std::u16string time = platform::FormatDatePicture(pictures.time, s);
  if (flags & ITEM_FLAGS_DATE_ONLY) return date;
  if (flags & ITEM_FLAGS_TIME_ONLY) return time;
  return date + u" " + time;
}

// Text is left-aligned unless centre or right is set, and centre wins over right. It stays on one
// line, vertically centred, with & shown literally and an ellipsis where it is cut.
UINT AlignFormat(int flags) {
  UINT f = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
  if (flags & ITEM_FLAGS_CENTRE)
    f |= DT_CENTER;
  else if (flags & ITEM_FLAGS_RIGHT)
    f |= DT_RIGHT;
  return f;
}

// Non-ASCII code units become '?', where strtod stops, and text not starting with a number reads
// as 0. Example: "75.5%" reads as 75.5.
double ReadNumber(const std::u16string& text) {
  std::string s;
  for (char16_t c : text) s.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return std::strtod(s.c_str(), nullptr);
}

}  // namespace drawing

using namespace drawing;

// Painting ------------------------------------------------------------------

void CListImpl::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  const RECT& r = ps.rcPaint;
  const int w = r.right - r.left, h = r.bottom - r.top;
  // An empty update area paints nothing but still ends the paint.
  if (w > 0 && h > 0) {
    // Drawn off screen in client coordinates, then copied in one go. The
    // buffer is kept for the next paint (it grows to the largest area
    // painted); the background is filled first, so nothing old shows.
    if (!paintBuffer_ || paintBufferSize_.cx < w || paintBufferSize_.cy < h) {
      if (paintBuffer_) DeleteObject(paintBuffer_);
      // Each side grows to the larger of the old and new size, so a wide, short paint after a
      // narrow, tall one gives a buffer covering both.
      paintBufferSize_ = SIZE{std::max<LONG>(w, paintBufferSize_.cx), std::max<LONG>(h, paintBufferSize_.cy)};
      paintBuffer_ = CreateCompatibleBitmap(dc, paintBufferSize_.cx, paintBufferSize_.cy);
    }
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, paintBuffer_);
    // Offsetting the viewport lets DoPaint draw in client coordinates while the update area's
    // top-left corner lands at the buffer's origin.
    SetViewportOrgEx(mem, -r.left, -r.top, nullptr);
    DoPaint(mem, r);
    // Reset before the copy so the buffer is read from its origin.
    SetViewportOrgEx(mem, 0, 0, nullptr);
    BitBlt(dc, r.left, r.top, w, h, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
  }
  EndPaint(hwnd_, &ps);
}

void CListImpl::DrawBackground(HDC dc, const RECT& clip) {
  Fill(dc, clip, colors_.background);
  // Only the colour fill is drawn when there is no bitmap.
  if (!background_) return;
  BITMAP bm{};
  if (!GetObjectW(background_, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) return;
  const int top = model_.headerShown ? headerHeight_ : 0;
  const int w = ClientWidth(), h = ClientHeight();
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, background_);
  const int saved = SaveDC(dc);
  // Keeps the bitmap off the header strip.
  IntersectClipRect(dc, 0, top, w, h);
  if (tileBackground_) {
    for (int y = 0; y < h; y += bm.bmHeight) {
      // Tile rows wholly above the header or the clip box, or below the clip box, are skipped, and
      // so are tiles left or right of it.
      if (y + bm.bmHeight <= std::max<int>(top, clip.top) || y > clip.bottom) continue;
      for (int x = 0; x < w; x += bm.bmWidth)
        if (x + bm.bmWidth > clip.left && x <= clip.right)
          BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
    }
  } else {
    // The bitmap is centred when it fits, otherwise placed at the left or just below the header.
    // Example: client height 400, header 20 and a bitmap 100 tall give y = 20 + (380 - 100) / 2 =
    // 160; a bitmap within 16 pixels of the space sits at the header's edge.
    const int x = bm.bmWidth < w ? (w - bm.bmWidth) / 2 : 0;
    const int y = bm.bmHeight + 16 < h - top ? top + (h - top - bm.bmHeight) / 2 : top;
    BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
  }
  RestoreDC(dc, saved);
  SelectObject(mem, old);
  DeleteDC(mem);
}

void CListImpl::DoPaint(HDC dc, const RECT& clip) {
  const int saved = SaveDC(dc);
  // The header is drawn last, so rows scrolled up under it are covered.
  DrawBackground(dc, clip);
  DrawList(dc, clip);
  DrawScrollStrip(dc);
  DrawSelectionRectangle(dc);
  DrawHeader(dc, clip);
  RestoreDC(dc, saved);
}

void CListImpl::DrawList(HDC dc, const RECT& clip) {
  // Every cell's text is drawn on a transparent background, mostly in the
  // list's font: set once here, each cell's saved state starts from it.
  const int saved = SaveDC(dc);
  SetBkMode(dc, TRANSPARENT);
  SelectObject(dc, font_);
  const int first = FirstVisibleRow();
  // The first row drawn may be partly scrolled off. With header 24, row height 20 and scrollY_ 45
  // it starts at y 19, and the header drawn later hides its top 5 pixels.
  int top = headerHeight_ - (scrollY_ % rowHeight_);
  for (int row = first; row < model_.RowCount() && top < clip.bottom; ++row, top += rowHeight_) {
    RECT rr{-scrollX_, top, -scrollX_ + model_.TotalColumnWidth() - 1, top + rowHeight_};
    // Rows ending above the clip box are skipped; the loop stops at its bottom.
    if (rr.bottom <= clip.top) continue;
    DrawItem(dc, row, rr, clip);
  }
  RestoreDC(dc, saved);
}

// The DC comes with a transparent background mode and the list's font.
void CListImpl::DrawItem(HDC dc, int row, const RECT& rowRect, const RECT& clip) {
  const bool selected = model_.IsItemSelected(row);
  // The selection fill spans the whole row before the cells draw over it.
  if (selected) Fill(dc, rowRect, colors_.selectedRow);
  int left = rowRect.left;
  for (int pos = 0; pos < model_.ColumnCount(); ++pos) {
    const ListColumnInfo* col = model_.Column(pos);
    // The cell's right edge is left + width - 1, and the next column starts at left + width.
    RECT cell{left, rowRect.top, left + col->width - 1, rowRect.bottom};
    left = cell.right + 1;
    // Columns past the clip box end the row. A cell formatted ITEM_FORMAT_ROWEND stops this row's
    // drawing at that column, leaving the rest blank.
    if (cell.left > clip.right) break;
    if (model_.GetItemFormat(row, col->index) == ITEM_FORMAT_ROWEND) break;
    // Columns of width 0 or 1 are left undrawn.
    if (cell.right < clip.left || col->width <= 1) continue;
    DrawCell(dc, row, pos, cell, selected);
  }
}

void CListImpl::DrawCell(HDC dc, int row, int pos, const RECT& cell, bool selected) {
  const int index = model_.ColumnIndex(pos);
  const ListCellInfo* info = model_.Cell(row, index);
  if (!info) return;
  const int type = model_.GetItemFormat(row, index);
  const int flags = model_.GetItemFlags(row, index);
  const bool focusCell = model_.cellFocus && row == model_.focusRow && pos == model_.focusColumn;
  const bool editedCell = focusCell && editing_;
  // Text is inset 7 pixels on the left (8 in the first column) and 4 on the right.
  RECT text{cell.left + 3 + (pos == 0 ? 1 : 0) + 4, cell.top, cell.right - 4, cell.bottom};
  const bool image = images_ && info->image >= 0 && !editedCell;
  int iw = 0, ih = 0;
  POINT imageAt{};
  if (image) {
    ImageList_GetIconSize(images_, &iw, &ih);
    // Without text the image is centred in the text area. With text it sits at the area's start,
    // and the text moves right by its width plus 4.
    imageAt.x = info->text.empty() ? (text.left + text.right - iw) / 2 : text.left;
    imageAt.y = cell.top + (cell.bottom - cell.top - ih) / 2;
    text.left += iw + 4;
  }
  const bool check = type == ITEM_FORMAT_CHECKBOX || type == ITEM_FORMAT_CHECKBOX_3STATE;
  // A 16-pixel check square centred in the text area.
  const POINT checkAt{(text.left + text.right) / 2 - 8 - 1, (cell.top + cell.bottom) / 2 - 8};
  // Nothing a cell draws may spill into its neighbours. The background and
  // the text (clipped to its rectangle) stay inside the cell; a picture or a
  // progress bar may not, and only then is the cell clipped: a clip per cell
  // costs more than most cells.
  auto inside = [&](int x, int y, int w, int h) {
    return x >= cell.left && y >= cell.top && x + w <= cell.right + 1 && y + h <= cell.bottom;
  };
  bool contained = !image || inside(imageAt.x, imageAt.y, iw, ih);
  if (text.right > text.left && check) contained = contained && inside(checkAt.x, checkAt.y, 16, 16);
  if (text.right > text.left && type == ITEM_FORMAT_PROGRESS)
    contained = contained && cell.right - cell.left >= 12 && cell.bottom - cell.top >= 10;
  // saved of 0 marks that no state was saved; the font and restore steps below test it.
  const int saved = contained ? 0 : SaveDC(dc);
  if (!contained) IntersectClipRect(dc, cell.left, cell.top, cell.right + 1, cell.bottom);
  // An edited cell shows the background with a frame in the focus colour, and a focused cell is
  // filled with that colour. Any other cell whose own background differs from the list's gets a
  // rounded fill.
  if (editedCell) {
    Fill(dc, cell, colors_.background);
    HBRUSH frame = CreateSolidBrush(colors_.focusCell);
    RECT r{cell.left, cell.top, cell.right + 1, cell.bottom};
    FrameRect(dc, &r, frame);
    DeleteObject(frame);
  } else if (focusCell) {
    Fill(dc, cell, colors_.focusCell);
  } else if (info->background != colors_.background) {
    Rounded(dc, RECT{cell.left, cell.top, cell.right + 1, cell.bottom}, 3, info->background, info->background);
  }
  if (image) ImageList_Draw(images_, info->image, dc, imageAt.x, imageAt.y, ILD_TRANSPARENT);
  if (text.right > text.left) {
    HFONT font = info->font ? info->font : font_;
    // Selected rows use the selection text colour, except the focused cell, which keeps its own
    // colour on its focus fill.
    COLORREF textColour = selected && !focusCell ? colors_.selectedText : info->textColour;
    // A hyperlink under the mouse is drawn in the link font and colour unless it is read-only.
    if (type == ITEM_FORMAT_HYPERLINK && row == hotRow_ && pos == hotColumn_ && !(flags & ITEM_FLAGS_READONLY)) {
      font = linkFont_;
      textColour = colors_.hotLink;
    }
    if (font != font_) SelectObject(dc, font);
    SetTextColor(dc, textColour);
    std::u16string shown;
    switch (type) {
      case ITEM_FORMAT_DATETIME:
        shown = FormatDateCell(info->text, flags);
        break;
      case ITEM_FORMAT_CHECKBOX:
      case ITEM_FORMAT_CHECKBOX_3STATE: {
        const double v = ReadNumber(info->text);
        int kind = 0;
        // CHECKBOX shows 1 (ticked) for a positive number, else empty. CHECKBOX_3STATE shows 2 for
        // positive, 3 (cross) for negative, and 0 for zero or text that is not a number.
        if (type == ITEM_FORMAT_CHECKBOX)
          kind = v > 0 ? 1 : 0;
        else
          kind = v > 0 ? 2 : v < 0 ? 3 : 0;
        // Check glyphs start at image 2 of checkImages_, since DrawHeader uses images 0 and 1 of
        // the same strip for the sort arrows.
        if (checkImages_)
          ImageList_Draw(checkImages_, kind + 2, dc, checkAt.x, checkAt.y, ILD_TRANSPARENT);
        else
          DrawCheck(dc, checkAt.x, checkAt.y, kind);
        break;
      }
      // Checkbox and progress cells draw no text: shown stays empty.
      case ITEM_FORMAT_PROGRESS: {
        const double v = ReadNumber(info->text);
        RECT frame{cell.left + 3, cell.top + 2, cell.right - 3, cell.bottom - 2};
        // An outer rounded frame in the header's dark colour, then an inner outline, then the bar
        // 3 pixels inside the frame.
        Rounded(dc, frame, 5, colors_.headerDark, colors_.background);
        Rounded(dc, RECT{frame.left + 1, frame.top + 1, frame.right - 1, frame.bottom - 1}, 2, colors_.progressInner,
                colors_.background, false);
        RECT bar{frame.left + 3, frame.top + 3, frame.right - 3, frame.bottom - 3};
        const int full = bar.right - bar.left;
        // Over 100 % the bar stops at the frame instead of running on.
        bar.right = bar.left + std::clamp(static_cast<int>(full * v / 100), 0, std::max(full, 0));
        if (bar.right > bar.left && bar.bottom > bar.top) {
          TRIVERTEX vx[2];
          vx[0].x = bar.left;
          vx[0].y = bar.top;
          // COLORREF channels are 8 bits and TRIVERTEX takes 16, so each is shifted up by 8. The
          // gradient runs from top to bottom.
          vx[0].Red = static_cast<COLOR16>(GetRValue(colors_.progressTop) << 8);
          vx[0].Green = static_cast<COLOR16>(GetGValue(colors_.progressTop) << 8);
          vx[0].Blue = static_cast<COLOR16>(GetBValue(colors_.progressTop) << 8);
          vx[1].x = bar.right;
          vx[1].y = bar.bottom;
          vx[1].Red = static_cast<COLOR16>(GetRValue(colors_.progressBottom) << 8);
          vx[1].Green = static_cast<COLOR16>(GetGValue(colors_.progressBottom) << 8);
          vx[1].Blue = static_cast<COLOR16>(GetBValue(colors_.progressBottom) << 8);
          GRADIENT_RECT gr{0, 1};
          GradientFill(dc, vx, 2, &gr, 1, GRADIENT_FILL_RECT_V);
        }
        break;
      }
      default:
        shown = info->text;
        break;
    }
    if (!shown.empty()) DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &text, AlignFormat(flags));
    // When the cell saved its state, RestoreDC below puts the list font back; otherwise the font
    // is selected back here so the next cell starts from it.
    if (font != font_ && !saved) SelectObject(dc, font_);
  }
  if (saved) RestoreDC(dc, saved);
}

void CListImpl::DrawHeader(HDC dc, const RECT& clip) {
  // Nothing is drawn when the header is hidden or the update area starts below it.
  if (!model_.headerShown || clip.top >= headerHeight_) return;
  RECT strip{0, 0, ClientWidth(), headerHeight_};
  Fill(dc, strip, colors_.headerBackground);
  int left = -scrollX_;
  for (int pos = 0; pos < model_.ColumnCount(); ++pos) {
    const ListColumnInfo* col = model_.Column(pos);
    RECT r{left, 0, left + col->width, headerHeight_};
    left = r.right;
    // Zero-width columns and those outside the clip box get no title, divider or arrow.
    if (r.right < clip.left || r.left > clip.right || col->width == 0) continue;
    const int saved = SaveDC(dc);
    // Each title is clipped to its column, so long text or a picture cannot run into the next one.
    IntersectClipRect(dc, r.left, 0, r.right, headerHeight_);
    if (pos == pressedColumn_) Fill(dc, r, colors_.headerPressed);
    // A dark and a light line make the divider at the column's right edge.
    Line(dc, r.right - 1, 4, r.right - 1, headerHeight_ - 4, colors_.headerDark);
    Line(dc, r.right, 4, r.right, headerHeight_ - 4, colors_.headerLight);
    RECT text{r.left + 3 + (pos == 0 ? 1 : 0), 1, r.right, headerHeight_ + 1};
    // The arrow needs a column wider than 15 pixels and is never shown on a fixed column. It
    // compares indexes, since sortColumn holds the column's index, and 15 pixels are kept for it
    // at the text's right.
    const bool arrow = model_.sortOnClick && col->width > 15 && !col->fixed && col->index == model_.sortColumn;
    if (arrow) text.right -= 15;
    text.left += 4;
    text.right -= 5;
    if (col->image >= 0 && checkImages_) {
      // The column's picture from the check and sort strip, at the text's
      // start (centred without a title), never over the divider.
      int iw = 16, ih = 16;
      ImageList_GetIconSize(checkImages_, &iw, &ih);
      const int x = col->title.empty() ? (text.left + text.right - iw) / 2 : text.left;
      const int inner = SaveDC(dc);
      IntersectClipRect(dc, r.left, 0, r.right - 2, headerHeight_);
      ImageList_Draw(checkImages_, col->image, dc, x, (headerHeight_ - ih) / 2, ILD_TRANSPARENT);
      RestoreDC(dc, inner);
      text.left += iw + 4;
    }
    SelectObject(dc, font_);
    SetTextColor(dc, colors_.headerText);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, col->title.c_str(), static_cast<int>(col->title.size()), &text, AlignFormat(col->flags));
    // Image 1 of the strip is the ascending arrow and image 0 the descending one; without the
    // strip, DrawSortArrow draws it.
    if (arrow && checkImages_)
      ImageList_Draw(checkImages_, model_.sortAscending ? 1 : 0, dc, text.right + 4, headerHeight_ / 2 - 3,
                     ILD_TRANSPARENT);
    else if (arrow)
      DrawSortArrow(dc, text.right + 4, headerHeight_ / 2 - 3, model_.sortAscending);
    RestoreDC(dc, saved);
  }
  if (model_.TotalColumnWidth() > 0) {
    // A raised edge round the whole strip: light on top and left, shadow
    // at the bottom and right.
    const int right = strip.right - 1, bottom = strip.bottom - 1;
    Line(dc, 0, 0, right, 0, colors_.headerLight);
    Line(dc, 0, 0, 0, bottom, colors_.headerLight);
    Line(dc, 0, bottom, right + 1, bottom, colors_.headerDark);
    Line(dc, right, 0, right, bottom, colors_.headerDark);
  }
}

void CListImpl::DrawSelectionRectangle(HDC dc) {
  if (!band_) return;
  // bandRect_ is in scrolled content coordinates. Removing the scroll gives client coordinates,
  // and the rectangle is then clipped to the area below the header.
  RECT r{bandRect_.left - scrollX_, bandRect_.top - scrollY_, bandRect_.right - scrollX_, bandRect_.bottom - scrollY_};
  r.left = std::max<LONG>(r.left, 0);
  r.top = std::max<LONG>(r.top, headerHeight_);
  r.right = std::min<LONG>(r.right, ClientWidth());
  r.bottom = std::min<LONG>(r.bottom, ClientHeight());
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  // The rows under the band are laid over the tint at 180 of 255, so they
  // stay readable through a light wash of the band colour.
  HDC under = CreateCompatibleDC(dc);
  HDC tint = CreateCompatibleDC(dc);
  HBITMAP underBmp = CreateCompatibleBitmap(dc, w, h);
  HBITMAP tintBmp = CreateCompatibleBitmap(dc, w, h);
  HGDIOBJ oldUnder = SelectObject(under, underBmp);
  HGDIOBJ oldTint = SelectObject(tint, tintBmp);
  // A copy of what lies under the band is blended over a solid fill in the focus colour, and the
  // result replaces it.
  BitBlt(under, 0, 0, w, h, dc, r.left, r.top, SRCCOPY);
  Fill(tint, RECT{0, 0, w, h}, colors_.focusCell);
  BLENDFUNCTION bf;
  bf.SourceConstantAlpha = 180;
  AlphaBlend(tint, 0, 0, w, h, under, 0, 0, w, h, bf);
  BitBlt(dc, r.left, r.top, w, h, tint, 0, 0, SRCCOPY);
  SelectObject(under, oldUnder);
  SelectObject(tint, oldTint);
  DeleteObject(underBmp);
  DeleteObject(tintBmp);
  DeleteDC(under);
  DeleteDC(tint);
  // The frame is drawn last, on top of the blended area.
  HBRUSH frame = CreateSolidBrush(colors_.bandFrame);
  FrameRect(dc, &r, frame);
  DeleteObject(frame);
}

}  // namespace listctrl
