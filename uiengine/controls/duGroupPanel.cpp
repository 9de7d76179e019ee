/*
 * Draws a panel with a separately styled head strip, and toggles the panel's height between the
 * head's height and a remembered open height when the head is clicked. The head state sets the
 * strip's look and, through Collapsed(), which way the next click goes. expand(BOOL) changes only
 * height and layout; OnMouseLUp adds the event and the redraw.
 */
#include "uiengine/controls/duGroupPanel.h"

#include "uiengine/duAttribute.h"

int duGroupPanel::OnCreate() {
  RegisterAttribute(u"headstyle", DU_ATTR_STYLEGROUP, headstyle_);
  RegisterAttribute(u"headheight", DU_ATTR_INT, &headheight_);
  RegisterEvent(DU_EVENT_GROUPPANEEXPAND, u"GroupPaneExpand", DU_VT_BOOL, DU_VT_EMPTY);
  return 0;
}

int duGroupPanel::OnInit() {
  // The height from the skin becomes the first open height, so a panel that starts open can be
  // collapsed and reopened to it.
  expandedHeight_ = height();
  return 0;
}

int duGroupPanel::DrawObject(HDC hdc, const RECT* origin, void* dibBits) {
  if (origin == nullptr) return 0;
  const RECT local = LocalRect(this, origin);
  DrawGroup(style(), hdc, origin, dibBits, local, DU_STATE_ALL, text());
  RECT head = local;
  head.bottom = head.top + headheight_;
  DrawGroup(headstyle_, hdc, origin, dibBits, head, headstate_, text());
  return 1;
}

duGroupPanel* duGroupPanel::headstyle(const char16_t* name) {
  CopyName(headstyle_, name);
  return this;
}

// A panel whose height equals headheight_ counts as closed, whatever its head state says.
BOOL duGroupPanel::expand() { return height() != headheight_ ? 1 : 0; }

void duGroupPanel::ResizeInParent() {
  RECT parent{};
  if (duPlugin* p = GetParent()) {
    p->GetRect(&parent);
    Resize(&parent);
  } else {
    Resize(nullptr);
  }
}

duGroupPanel* duGroupPanel::expand(BOOL value) {
  if (value) {
    headstate_ = DU_STATE_OVER;
    pos_height(expandedHeight_);
  } else {
    headstate_ = DU_STATE_CHECKEDOVER;
    // Only an open panel has a height worth remembering: collapsing twice
    // would otherwise remember the head's height and never open again.
    if (expand()) expandedHeight_ = height();
    pos_height(headheight_);
  }
  ResizeInParent();
  return this;
}

// GetRect's rectangle is cut to the head: with top 50 and headheight_ 24 the head spans rows 50 to
// 73, since PtInRect excludes the bottom edge.
bool duGroupPanel::InHead(const POINT* pt) {
  if (pt == nullptr) return false;
  RECT head{};
  GetRect(&head);
  head.bottom = head.top + headheight_;
  return PtInRect(&head, *pt) != 0;
}

int duGroupPanel::OnMouseIn(POINT* pt) {
  if (!InHead(pt)) return 0;
  headstate_ = Collapsed() ? DU_STATE_CHECKEDOVER : DU_STATE_OVER;
  Redraw(TRUE);
  return 0;
}

int duGroupPanel::OnMouseLeave(POINT*) {
  headstate_ = Collapsed() ? DU_STATE_CHECKED : DU_STATE_NORMAL;
  return 0;
}

int duGroupPanel::OnMouseLDown(POINT* pt) {
  if (!InHead(pt)) return 0;
  headstate_ = Collapsed() ? DU_STATE_CHECKEDPRESS : DU_STATE_PRESS;
  Redraw(TRUE);
  return 0;
}

int duGroupPanel::OnMouseLUp(POINT* pt) {
  if (!InHead(pt)) return 0;
  const duPluginHandle self = GetHandle();
  if (Collapsed()) {
    // Only a release after a press that began on the head toggles; any other release just restores
    // the hover look.
    if (headstate_ == DU_STATE_CHECKEDPRESS) {
      expand(TRUE);
      FireEvent(this, DU_EVENT_GROUPPANEEXPAND, 0, 0);
    } else {
      headstate_ = DU_STATE_CHECKEDOVER;
    }
  } else if (headstate_ == DU_STATE_PRESS) {
    expand(FALSE);
    FireEvent(this, DU_EVENT_GROUPPANEEXPAND, 1, 0);
  } else {
    headstate_ = DU_STATE_OVER;
  }
  // The event's handler may destroy the panel, so it is redrawn only while its handle still
  // resolves to it; the event's first argument is 0 when the panel opened and 1 when it closed.
  if (self.Get() == this) Redraw(TRUE);
  return 0;
}
