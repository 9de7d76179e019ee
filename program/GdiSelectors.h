#pragma once
// Scoped selections into a device context for the classroom's drawing code:
// each selects its object for its lifetime and puts the previous one back.
#include "platform/gfx/Gdi.h"

// The current font in bold (weight 700) or not (400); nothing is made when
// the font already has that weight.
class CBoldFontSelector {
 public:
  CBoldFontSelector(HDC dc, bool bold) : dc_(dc) {
    LOGFONTW lf{};
    HGDIOBJ current = GetCurrentObject(dc, OBJ_FONT);
    if (!current || GetObjectW(current, sizeof lf, &lf) == 0) return;
    if ((lf.lfWeight == 700) == bold) return;
    lf.lfWeight = bold ? 700 : 400;
    font_ = CreateFontIndirectW(&lf);
    if (font_) old_ = SelectObject(dc, font_);
  }
  ~CBoldFontSelector() {
    if (!font_) return;
    SelectObject(dc_, old_);
    DeleteObject(font_);
  }
  CBoldFontSelector(const CBoldFontSelector&) = delete;
  CBoldFontSelector& operator=(const CBoldFontSelector&) = delete;

 private:
  HDC dc_;
  HFONT font_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// A solid brush of `color`, or the stock null brush for color -1.
class CBrushSelector {
 public:
  CBrushSelector(HDC dc, COLORREF color) : dc_(dc) {
    HGDIOBJ brush;
    if (color == static_cast<COLORREF>(-1)) {
      brush = GetStockObject(NULL_BRUSH);
    } else {
      own_ = CreateSolidBrush(color);
      brush = own_;
    }
    old_ = SelectObject(dc, brush);
  }
  ~CBrushSelector() {
    SelectObject(dc_, old_);
    if (own_) DeleteObject(own_);
  }
  CBrushSelector(const CBrushSelector&) = delete;
  CBrushSelector& operator=(const CBrushSelector&) = delete;

 private:
  HDC dc_;
  HBRUSH own_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// A solid pen one pixel wide of `color`.
class CPenSelector {
 public:
  CPenSelector(HDC dc, COLORREF color) : dc_(dc), pen_(CreatePen(PS_SOLID, 1, color)) { old_ = SelectObject(dc, pen_); }
  ~CPenSelector() {
    SelectObject(dc_, old_);
    DeleteObject(pen_);
  }
  CPenSelector(const CPenSelector&) = delete;
  CPenSelector& operator=(const CPenSelector&) = delete;

 private:
  HDC dc_;
  HPEN pen_;
  HGDIOBJ old_ = nullptr;
};
