/*
 * Arranges the layout's visible children by writing their positions and, for the fill types, their
 * sizes, then resizing each against the layout's rectangle. AdjustChilds picks the pattern from
 * type_ and runs at init, on every draw and whenever a direct child reports being shown. Each
 * child is resized as soon as it is placed, because the next child's position is read from the
 * previous child's resulting rectangle.
 */
#include "uiengine/controls/duLayout.h"

#include <algorithm>

#include "uiengine/duAttribute.h"

namespace {

RECT RectOf(duPlugin* p) {
  RECT r{};
  p->GetRect(&r);
  return r;
}

}  // namespace

int duLayout::OnCreate() {
  RegisterAttribute(u"type", DU_ATTR_INT, &type_);
  RegisterAttribute(u"startx", DU_ATTR_INT, &startx_);
  RegisterAttribute(u"starty", DU_ATTR_INT, &starty_);
  RegisterAttribute(u"xspace", DU_ATTR_INT, &xspace_);
  RegisterAttribute(u"yspace", DU_ATTR_INT, &yspace_);
  return 0;
}

int duLayout::OnInit() {
  AdjustChilds();
  return 0;
}

int duLayout::DrawObject(HDC hdc, const RECT* origin, void* dibBits) {
  AdjustChilds();
  if (origin == nullptr) return 0;
  return DrawGroup(style(), hdc, origin, dibBits, LocalRect(this, origin), state(), text()) ? 1 : 0;
}

int duLayout::OnMessage(duPlugin* sender, HWND, int code, LPARAM, LPARAM, BOOL*) {
  // Type 0 arranges nothing, so a show report is ignored then too, as is one from anything but a
  // direct child.
  if (type_ != 0 && code == DU_EVENT_SHOWCONTROL && visible() != 0 && sender != nullptr &&
      sender->GetParent() == this) {
    AdjustChilds();
    Redraw(TRUE);
  }
  return 0;
}

void duLayout::AdjustChilds() {
  switch (type_) {
    // Types 1 and 2 run along x from the start or from the end, 3 and 4 do the same along y, 5 and
    // 6 share the width or height, and 7 wraps rows.
    case 1:
      Row(false);
      break;
    case 2:
      RowFromEnd(false);
      break;
    case 3:
      Row(true);
      break;
    case 4:
      RowFromEnd(true);
      break;
    case 5:
      Fill(false);
      break;
    case 6:
      Fill(true);
      break;
    case 7:
      Wrap();
      break;
    default:
      break;
  }
}

void duLayout::Row(bool vertical) {
  RECT l = RectOf(this);
  duPlugin* previous = nullptr;
  for (duPlugin* c = GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (c->visible() == 0) continue;
    if (vertical) {
      c->pos_top(previous != nullptr ? RectOf(previous).bottom - l.top + yspace_ : starty_);
      c->pos_vertanchor(0);
    } else {
      // Positions are relative to the layout: with startx_ 10, xspace_ 4 and a first child 50
      // wide, the second child gets 10 + 50 + 4 = 64.
      c->pos_left(previous != nullptr ? RectOf(previous).right - l.left + xspace_ : startx_);
      c->pos_horzanchor(0);
    }
    c->Resize(&l);
    previous = c;
  }
}

void duLayout::RowFromEnd(bool vertical) {
  RECT l = RectOf(this);
  duPlugin* next = nullptr;
  for (duPlugin* c = GetLastChild(); c != nullptr; c = c->GetPreSibling()) {
    if (c->visible() == 0) continue;
    const RECT r = RectOf(c);
    if (vertical) {
      const int h = r.bottom - r.top;
      c->pos_top(next != nullptr ? next->pos_top() - yspace_ - h : -(starty_ + h));
      c->pos_vertanchor(0);
    } else {
      const int w = r.right - r.left;
      // Walked from the last child: with startx_ 5, xspace_ 2 and the last two children 40 and 30
      // wide, the last gets -(5 + 40) = -45 and the one before it -45 - 2 - 30 = -77.
      c->pos_left(next != nullptr ? next->pos_left() - xspace_ - w : -(startx_ + w));
      c->pos_horzanchor(0);
    }
    c->Resize(&l);
    next = c;
  }
}

void duLayout::Fill(bool vertical) {
  RECT l = RectOf(this);
  int n = 0;
  for (duPlugin* c = GetFirstChild(); c != nullptr; c = c->GetNextSibling()) n += c->visible() != 0 ? 1 : 0;
  if (n == 0) return;
  const int avail =
      vertical ? l.bottom - l.top - starty_ - (n - 1) * yspace_ : l.right - l.left - startx_ - (n - 1) * xspace_;
  const int size = avail / n;
  // The pixels left over by the division go one each to the first children: a width of 101 with
  // startx_ 0, xspace_ 5 and three children gives avail 91, size 30 and rest 1, so the first child
  // is 31 wide.
  int rest = avail - n * size;
  duPlugin* previous = nullptr;
  for (duPlugin* c = GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (c->visible() == 0) continue;
    int s = size;
    if (rest > 0) {
      ++s;
      --rest;
    }
    if (vertical) {
      c->pos_top(previous != nullptr ? RectOf(previous).bottom - l.top + yspace_ : starty_);
      c->pos_vertanchor(0);
      c->pos_height(s);
    } else {
      c->pos_left(previous != nullptr ? RectOf(previous).right - l.left + xspace_ : startx_);
      c->pos_horzanchor(0);
      c->pos_width(s);
    }
    c->Resize(&l);
    previous = c;
  }
}

void duLayout::Wrap() {
  RECT l = RectOf(this);
  int rowBottom = l.top + starty_;
  duPlugin* previous = nullptr;
  for (duPlugin* c = GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (c->visible() == 0) continue;
    if (previous != nullptr) {
      const RECT p = RectOf(previous);
      c->pos_top(p.top - l.top);
      c->pos_left(p.right - l.left + xspace_);
    } else {
      c->pos_top(starty_);
      c->pos_left(startx_);
    }
    c->Resize(&l);
    RECT r = RectOf(c);
    // A child that runs past the layout's right edge starts a new row at startx_, yspace_ below
    // the lowest bottom so far; the first child gets no gap, and its anchors are cleared before it
    // moves.
    if (r.right > l.right) {
      c->pos_horzanchor(0);
      c->pos_vertanchor(0);
      c->pos_top(rowBottom - l.top + (c == GetFirstChild() ? 0 : yspace_));
      c->pos_left(startx_);
      c->Resize(&l);
      r = RectOf(c);
    }
    // rowBottom is an absolute coordinate, which is why l.top is subtracted when it becomes a
    // position.
    rowBottom = std::max<int>(rowBottom, r.bottom);
    previous = c;
  }
}
