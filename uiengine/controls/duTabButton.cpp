/*
 * Implements a tab button whose group is every sibling of type "tabbutton" under the same parent.
 * Attributes registered in OnCreate fill the fields that OnInit then applies: sizing to the text
 * and, for a tab marked selected, the checked state and a shown page. A click or Space runs
 * Select. Select returns each group member to normal, fires TbbSelected with 0 on each previously
 * selected tab and hides its page, then fires TbbSelected with 1 on this tab and shows its page.
 * Handles guard each step; the mouse handlers only move between the normal, over, press and
 * checked drawing states and redraw.
 */
#include "uiengine/controls/duTabButton.h"

#include <vector>

#include "uiengine/controls/duButtonShared.h"
#include "uiengine/duAttribute.h"
#include "uiengine/duExports.h"
#include "uiengine/duResManager.h"

// Binds each attribute name to its field so the values are in place before OnInit reads them;
// TbbSelected is registered with one boolean argument.
int duTabButton::OnCreate() {
  RegisterAttribute(u"autosize", DU_ATTR_BOOL, &autosize_);
  RegisterAttribute(u"fixleft", DU_ATTR_INT, &fixleft_);
  RegisterAttribute(u"fixright", DU_ATTR_INT, &fixright_);
  RegisterAttribute(u"icon", DU_ATTR_IMAGE, icon_);
  RegisterAttribute(u"iconx", DU_ATTR_INT, &place_.iconx);
  RegisterAttribute(u"icony", DU_ATTR_INT, &place_.icony);
  RegisterAttribute(u"iconwidth", DU_ATTR_INT, &place_.iconwidth);
  RegisterAttribute(u"iconheight", DU_ATTR_INT, &place_.iconheight);
  RegisterAttribute(u"tabpage", DU_ATTR_STRING, tabpage_);
  RegisterAttribute(u"selected", DU_ATTR_BOOL, &selected_);
  RegisterEvent(DU_EVENT_TBBSELECTED, u"TbbSelected", DU_VT_BOOL, DU_VT_EMPTY);
  return 0;
}

// A tab selected by attribute is only drawn checked and has its page shown here: no event fires
// and the rest of the group is left untouched.
int duTabButton::OnInit() {
  if (autosize_) ResizeByText(text());
  if (selected_) {
    state(DU_STATE_CHECKED);
    ShowPage(TRUE);
  } else {
    ShowPage(FALSE);
  }
  return 0;
}

int duTabButton::DrawObject(HDC hdc, const RECT* origin, void* dibBits) {
  if (origin == nullptr) return 0;
  const RECT local = LocalRect(this, origin);
  POINT o{origin->left, origin->top};
  duDrawByStyle(style(), hdc, &o, dibBits, &local, state(), text());
  DrawIcon(icon_, place_, false, hdc, origin, dibBits, local);
  return 1;
}

// Resizes by the incoming value before the base stores it, so with autosize on the width follows
// the new text.
duCtrlBase* duTabButton::text(const char16_t* value) {
  if (autosize_) ResizeByText(value);
  return duPlugin::text(value);
}

// An empty stored name means no page; otherwise the page is looked up by name on every call rather
// than held.
duPlugin* duTabButton::tabpage() { return tabpage_[0] != 0 ? GetPluginByName(tabpage_) : nullptr; }

duTabButton* duTabButton::tabpage(duPlugin* page) {
  // Only the page's name is kept; a null page clears it.
  CopyName(tabpage_, page != nullptr ? page->name() : nullptr);
  return this;
}

duTabButton* duTabButton::icon(const char16_t* name) {
  // A null or empty name clears the icon, as does a name with no image resource.
  const bool exists = name != nullptr && *name != 0 && GetResObj(name, DU_RES_IMAGE) != nullptr;
  CopyName(icon_, exists ? name : nullptr);
  return this;
}

void duTabButton::ResizeByText(const char16_t* text) { ResizeControlByText(this, fixleft_, fixright_, text); }

void duTabButton::ShowPage(BOOL show) {
  if (duPlugin* page = tabpage()) page->visible(show);
}

duTabButton* duTabButton::selected(BOOL value) {
  // A false value is ignored; true runs the full selection with the by-property check.
  if (value) Select(true);
  return this;
}

void duTabButton::ShowSelected(bool value) {
  selected_ = value ? 1 : 0;
  state(value ? DU_STATE_CHECKED : DU_STATE_NORMAL);
  ShowPage(value ? TRUE : FALSE);
  Redraw(TRUE);
}

bool duTabButton::Select(bool byProperty) {
  // Captured first so each later step can tell whether a handler destroyed this tab.
  const duPluginHandle self = GetHandle();
  duPlugin* parent = GetParent();
  // The group as it stands now, held by handles: a TbbSelected handler may
  // remove any tab (this one included) or page before the next step.
  std::vector<duPluginHandle> group;
  if (parent != nullptr) {
    for (duPlugin* c = parent->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
      if (NameView(c->GetType()) == u"tabbutton") group.push_back(c->GetHandle());
    }
  }
  for (const duPluginHandle& h : group) {
    auto* tab = dynamic_cast<duTabButton*>(h.Get());
    if (tab == nullptr) continue;
    // Every tab of the group drops to normal drawing, this one included; only tabs still marked
    // selected get the event and lose their page.
    tab->state(DU_STATE_NORMAL);
    if (!tab->selected_) continue;
    // Fired with 0 here and with 1 for the newly chosen tab below.
    tab->FireEvent(tab, DU_EVENT_TBBSELECTED, 0, 0);
    // Re-read through the handle, since the handler may have removed this tab.
    if ((tab = dynamic_cast<duTabButton*>(h.Get())) == nullptr) continue;
    tab->selected_ = 0;
    tab->ShowPage(FALSE);
  }
  // A handler removed this tab: stop before firing its own selection event.
  if (self.Get() != this) return false;
  FireEvent(this, DU_EVENT_TBBSELECTED, 1, 0);
  if (self.Get() != this) return false;
  // When selected through the property, the tab must still be found under its own name, or nothing
  // is selected.
  if (byProperty && GetPluginByName(name()) != this) return false;
  // Skipped when selected_ is already set again, for example by a handler, so the page is shown
  // once.
  if (!selected_) {
    selected_ = 1;
    ShowPage(TRUE);
  }
  // Ends in checked-over, which OnMouseLeave later turns into checked.
  state(DU_STATE_CHECKEDOVER);
  Redraw(TRUE);
  return true;
}

int duTabButton::OnMouseIn(POINT*) {
  // Hover keeps the checked look on the selected tab and lights the others plainly.
  state(selected_ ? DU_STATE_CHECKEDOVER : DU_STATE_OVER);
  Redraw(TRUE);
  return 0;
}

int duTabButton::OnMouseLeave(POINT*) {
  state(selected_ ? DU_STATE_CHECKED : DU_STATE_NORMAL);
  Redraw(TRUE);
  return 0;
}

int duTabButton::OnMouseLDown(POINT*) {
  state(selected_ ? DU_STATE_CHECKEDPRESS : DU_STATE_PRESS);
  Redraw(TRUE);
  return 0;
}

// A disabled tab or one already selected ignores Space.
int duTabButton::OnKeyDown(int virtualKey, int, int) {
  if (virtualKey == kVirtualKeySpace && disable() == 0 && !selected_) Select(false);
  return 0;
}

int duTabButton::OnMouseLUp(POINT*) {
  // A release on an unselected tab selects it; on the selected one it only redraws.
  if (!selected_)
    Select(false);
  else
    Redraw(TRUE);
  return 0;
}
