/*
 * Keeps a list of controls for a node, moves each newly added one after the node or the item
 * before it among its siblings, and shows or hides them all when a press and release on the node
 * toggles it. Items are held by handle, so a control gone from the window reads as null and is
 * skipped, not erased. Expanded() reads the direction of the next toggle from state(), while
 * IsExpand reports expanded_, which only Expand sets.
 */
#include "uiengine/controls/duIMPanelNode.h"

#include "uiengine/duAttribute.h"
#include "uiengine/duWindowManager.h"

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
  // Item k is anchored to item k-1 and the first item to the node. A previous item that is gone
  // gives a null anchor, and the new item then stays where it is.
  duPlugin* anchor = items_.size() == 1 ? this : items_[items_.size() - 2].Get();
  duPlugin* parent = item->GetParent();
  // The item already in place, or one that is its own anchor (appended twice
  // in a row), stays where it is.
  if (anchor != nullptr && anchor != item && parent != nullptr && anchor->GetParent() == parent &&
      anchor->GetNextSibling() != item) {
    // The item is unlinked first, moving the parent's first or last child on when it sat at an
    // end, and then linked in after the anchor.
    duPlugin* before = item->GetPreSibling();
    duPlugin* after = item->GetNextSibling();
    if (before != nullptr)
      before->SetNextSibling(after);
    else
      parent->SetFirstChild(after);
    if (after != nullptr)
      after->SetPreSibling(before);
    else
      parent->SetLastChild(before);
    duPlugin* follower = anchor->GetNextSibling();
    item->SetPreSibling(anchor);
    item->SetNextSibling(follower);
    anchor->SetNextSibling(item);
    if (follower != nullptr)
      follower->SetPreSibling(item);
    else
      parent->SetLastChild(item);
  }
  // The lock taken above, when a manager exists, covers the whole rewrite of the sibling links.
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
    // Only the first match leaves the list; the control keeps its place among its siblings and its
    // visibility.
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
    // Once the node itself is gone, nothing more of it is touched: expanded_, the state and the
    // event are all skipped.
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
    // Only a release that follows a press on the node toggles it; any other release restores the
    // resting look of the side it is on.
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
