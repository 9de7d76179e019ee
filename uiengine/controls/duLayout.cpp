#include "uiengine/controls/duLayout.h"

#include <algorithm>

#include "uiengine/duAttribute.h"
#include "uiengine/duWindowManager.h"

namespace {

RECT RectOf(duPlugin* p) {
  RECT r{};
  p->GetRect(&r);
  return r;
}

}  // namespace

// ---- duLayout ----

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
  if (type_ != 0 && code == DU_EVENT_SHOWCONTROL && visible() != 0 && sender != nullptr &&
      sender->GetParent() == this) {
    AdjustChilds();
    Redraw(TRUE);
  }
  return 0;
}

void duLayout::AdjustChilds() {
  switch (type_) {
    case 1: Row(false); break;
    case 2: RowFromEnd(false); break;
    case 3: Row(true); break;
    case 4: RowFromEnd(true); break;
    case 5: Fill(false); break;
    case 6: Fill(true); break;
    case 7: Wrap(); break;
    default: break;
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
  const int avail = vertical ? l.bottom - l.top - starty_ - (n - 1) * yspace_
                             : l.right - l.left - startx_ - (n - 1) * xspace_;
  const int size = avail / n;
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
    if (r.right > l.right) {
      c->pos_horzanchor(0);
      c->pos_vertanchor(0);
      c->pos_top(rowBottom - l.top + (c == GetFirstChild() ? 0 : yspace_));
      c->pos_left(startx_);
      c->Resize(&l);
      r = RectOf(c);
    }
    rowBottom = std::max<int>(rowBottom, r.bottom);
    previous = c;
  }
}

// ---- duGroupPanel ----

int duGroupPanel::OnCreate() {
  RegisterAttribute(u"headstyle", DU_ATTR_STYLEGROUP, headstyle_);
  RegisterAttribute(u"headheight", DU_ATTR_INT, &headheight_);
  RegisterEvent(DU_EVENT_GROUPPANEEXPAND, u"GroupPaneExpand", DU_VT_BOOL, DU_VT_EMPTY);
  return 0;
}

int duGroupPanel::OnInit() {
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
  if (self.Get() == this) Redraw(TRUE);
  return 0;
}

// ---- duIMPanelNode ----

int duIMPanelNode::OnCreate() {
  RegisterEvent(DU_EVENT_IMPEXPAND, u"ImpExpand", DU_VT_BOOL, DU_VT_EMPTY);
  return 0;
}

int duIMPanelNode::DrawObject(HDC hdc, const RECT* origin, void* dibBits) {
  if (origin == nullptr) return 0;
  return DrawGroup(style(), hdc, origin, dibBits, LocalRect(this, origin), state(), text()) ? 1 : 0;
}

BOOL duIMPanelNode::AppendItem(duPlugin* item) {
  if (item == nullptr) return 0;
  duWindowManager* manager = duWindowManager::Instance();
  if (manager != nullptr) manager->duGlobalLock();
  items_.push_back(item->GetHandle());
  duPlugin* anchor = items_.size() == 1 ? this : items_[items_.size() - 2].Get();
  duPlugin* parent = item->GetParent();
  // The item already in place, or one that is its own anchor (appended twice
  // in a row), stays where it is.
  if (anchor != nullptr && anchor != item && parent != nullptr && anchor->GetParent() == parent &&
      anchor->GetNextSibling() != item) {
    duPlugin* before = item->GetPreSibling();
    duPlugin* after = item->GetNextSibling();
    if (before != nullptr) before->SetNextSibling(after);
    else parent->SetFirstChild(after);
    if (after != nullptr) after->SetPreSibling(before);
    else parent->SetLastChild(before);
    duPlugin* follower = anchor->GetNextSibling();
    item->SetPreSibling(anchor);
    item->SetNextSibling(follower);
    anchor->SetNextSibling(item);
    if (follower != nullptr) follower->SetPreSibling(item);
    else parent->SetLastChild(item);
  }
  if (manager != nullptr) manager->duReleaseLock();
  return 1;
}

duPlugin* duIMPanelNode::GetItem(int index) {
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) return nullptr;
  return items_[static_cast<size_t>(index)].Get();
}

BOOL duIMPanelNode::RemoveItem(const char16_t* name) {
  if (name == nullptr) return 0;
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    duPlugin* p = it->Get();
    if (p != nullptr && NameView(p->name()) == NameView(name)) {
      items_.erase(it);
      return 1;
    }
  }
  return 0;
}

void duIMPanelNode::Expand(BOOL value) {
  const duPluginHandle self = GetHandle();
  // Showing an item tells the host; its handler may remove items or the node.
  const std::vector<duPluginHandle> items = items_;
  for (const duPluginHandle& h : items) {
    if (duPlugin* p = h.Get()) p->visible(value);
    if (self.Get() != this) return;
  }
  expanded_ = value;
  state(value ? DU_STATE_CHECKED : DU_STATE_NORMAL);
  FireEvent(this, DU_EVENT_IMPEXPAND, value, 0);
}

int duIMPanelNode::OnMouseIn(POINT*) {
  state(Expanded() ? DU_STATE_CHECKEDOVER : DU_STATE_OVER);
  Redraw(TRUE);
  return 0;
}

int duIMPanelNode::OnMouseLeave(POINT*) {
  state(Expanded() ? DU_STATE_CHECKED : DU_STATE_NORMAL);
  Redraw(TRUE);
  return 0;
}

int duIMPanelNode::OnMouseLDown(POINT*) {
  state(Expanded() ? DU_STATE_CHECKEDPRESS : DU_STATE_PRESS);
  Redraw(TRUE);
  return 0;
}

int duIMPanelNode::OnMouseLUp(POINT*) {
  const duPluginHandle self = GetHandle();
  const int s = state();
  if (Expanded()) {
    if (s == DU_STATE_CHECKEDPRESS) {
      state(DU_STATE_NORMAL);
      Expand(FALSE);
    } else {
      state(DU_STATE_CHECKED);
    }
  } else if (s == DU_STATE_PRESS) {
    state(DU_STATE_CHECKED);
    Expand(TRUE);
  } else {
    state(DU_STATE_NORMAL);
  }
  if (self.Get() == this) Redraw(TRUE);
  return 0;
}
