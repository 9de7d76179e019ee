/*
 * Implements a tab strip that owns its tabs as records in tabs_, each with text, style, icon, page
 * name, sizes and drawing states, laid out in a row or a column (IsRow or IsColumn). Geometry
 * flows from GetRect through GetTabStripRect, which gives up room to the scroll buttons, to
 * GetTabRect, which stacks the shown tabs' extents from the strip start; hit testing, icon and
 * close-button placement and drawing all reuse it. Scrolling hides or reshows tabs at the front of
 * the list, and UpdatePreNext recomputes the scroll buttons' enabled flags after each change. The
 * indexes selected_ and hot_ are kept in step with insertions and removals. Selecting hides the
 * old page and shows the new one by name, with handle checks wherever host code may run.
 */
#include "uiengine/controls/duTabCtrl.h"

#include <algorithm>
#include <string>

#include "uiengine/duAttribute.h"
#include "uiengine/duImage.h"
#include "uiengine/duResManager.h"
#include "uiengine/duStyleGroup.h"
#include "uiengine/duTextStyle.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"

namespace {

bool Inside(const RECT& r, const POINT& p) { return PtInRect(&r, p) != 0; }

// Any bit under the mask 0xFF00 marks a selected variant; RestingState maps such a state to
// checked and any other to normal.
bool IsSelectedState(int state) { return (state & 0xFF00) != 0; }

int RestingState(int state) { return IsSelectedState(state) ? DU_STATE_CHECKED : DU_STATE_NORMAL; }

}  // namespace

// Lengths and offsets are pixels; negative left or top values count from the right or bottom edge
// (see PlaceInTab and GetPreNextRect).
int duTabCtrl::OnCreate() {
  RegisterAttribute(u"docktype", DU_ATTR_INT, &docktype_);
  RegisterAttribute(u"tabstyle", DU_ATTR_STYLEGROUP, tabstyle_);
  RegisterAttribute(u"closebuttonleft", DU_ATTR_INT, &closebuttonleft_);
  RegisterAttribute(u"closebuttontop", DU_ATTR_INT, &closebuttontop_);
  RegisterAttribute(u"closebuttonwidth", DU_ATTR_INT, &closebuttonwidth_);
  RegisterAttribute(u"closebuttonheight", DU_ATTR_INT, &closebuttonheight_);
  RegisterAttribute(u"closebuttonstyle", DU_ATTR_STYLEGROUP, closebuttonstyle_);
  RegisterAttribute(u"showprenextbutton", DU_ATTR_BOOL, &showprenextbutton_);
  RegisterAttribute(u"prenextbuttonleft", DU_ATTR_INT, &prenextbuttonleft_);
  RegisterAttribute(u"prenextbuttontop", DU_ATTR_INT, &prenextbuttontop_);
  RegisterAttribute(u"prenextbuttonwidth", DU_ATTR_INT, &prenextbuttonwidth_);
  RegisterAttribute(u"prenextbuttonheight", DU_ATTR_INT, &prenextbuttonheight_);
  RegisterAttribute(u"prenextbuttonspace", DU_ATTR_INT, &prenextbuttonspace_);
  RegisterAttribute(u"prebuttonstyle", DU_ATTR_STYLEGROUP, prebuttonstyle_);
  RegisterAttribute(u"nextbuttonstyle", DU_ATTR_STYLEGROUP, nextbuttonstyle_);
  return 0;
}

// Drops every record without removing any page plugin.
duTabCtrl::~duTabCtrl() { RemoveAllTabs(FALSE); }

duTabRecord* duTabCtrl::Tab(int pos) const {
  // Out of range, including the -1 used for no selection or no hot tab, gives null.
  if (pos < 0 || pos >= static_cast<int>(tabs_.size())) return nullptr;
  return tabs_[static_cast<size_t>(pos)].get();
}

// ---- geometry ----

void duTabCtrl::ExtentPair(const duTabRecord& tab, int* width, int* height) const {
  // Autosized tabs measure along the strip as margins plus text width, e.g. 6 + 6 + 40 = 52; in a
  // column that sum becomes the height, and the other side keeps the stored size.
  const int measured = tab.firstMargin + tab.secondMargin + tab.textWidth;
  if (tab.autosize && IsRow()) {
    *width = measured;
    *height = tab.height;
  } else if (tab.autosize && IsColumn()) {
    *width = tab.width;
    *height = measured;
  } else {
    *width = tab.width;
    *height = tab.height;
  }
}

int duTabCtrl::Extent(const duTabRecord& tab) const {
  int w = 0, h = 0;
  ExtentPair(tab, &w, &h);
  if (IsRow()) return w;
  if (IsColumn()) return h;
  // Neither row nor column: tabs take no length.
  return 0;
}

void duTabCtrl::GetTabStripRect(RECT* out) {
  if (out == nullptr) return;
  GetRect(out);
  // With scroll buttons shown, the strip ends where the button area begins, e.g. a control 0..300
  // with buttons from 260 gives a strip ending at 260; min keeps it within the control.
  if (!showprenextbutton_) return;
  RECT area = *out;
  GetPreNextRect(&area);
  if (IsRow())
    out->right = std::min(out->right, area.left);
  else if (IsColumn())
    out->bottom = std::min(out->bottom, area.top);
}

int duTabCtrl::StripLength() {
  RECT strip{};
  GetTabStripRect(&strip);
  // A column measures height; anything else measures width.
  return IsColumn() ? strip.bottom - strip.top : strip.right - strip.left;
}

BOOL duTabCtrl::GetTabRect(int pos, RECT* out) {
  if (out == nullptr) return FALSE;
  *out = RECT{};
  duTabRecord* tab = Tab(pos);
  if (tab == nullptr || !tab->shown || (!IsRow() && !IsColumn())) return FALSE;
  // Only shown tabs before pos add to the offset, so scrolled-off tabs take no room.
  int offset = 0;
  for (int i = 0; i < pos; ++i)
    if (tabs_[static_cast<size_t>(i)]->shown) offset += Extent(*tabs_[static_cast<size_t>(i)]);
  const int extent = Extent(*tab);
  // A tab running past the strip end gets no rectangle, e.g. strip 200, offset 150, extent 60
  // fails, so it is neither drawn nor hit.
  if (offset + extent > StripLength()) return FALSE;
  RECT strip{};
  GetTabStripRect(&strip);
  if (IsRow())
    *out = RECT{strip.left + offset, strip.top, strip.left + offset + extent, strip.bottom};
  else
    *out = RECT{strip.left, strip.top + offset, strip.right, strip.top + offset + extent};
  return TRUE;
}

bool duTabCtrl::PlaceInTab(int pos, int left, int top, int width, int height, RECT* out) {
  RECT t{};
  if (!GetTabRect(pos, &t)) return false;
  // A negative offset anchors to the tab's far edge: left -20 on a tab spanning 100..180 puts the
  // box at 160. Width and height are used as given.
  out->left = (left < 0 ? t.right : t.left) + left;
  out->right = out->left + width;
  out->top = (top < 0 ? t.bottom : t.top) + top;
  out->bottom = out->top + height;
  return true;
}

BOOL duTabCtrl::GetTabIconRect(int pos, RECT* out) {
  if (out == nullptr) return FALSE;
  *out = RECT{};
  duTabRecord* tab = Tab(pos);
  if (tab == nullptr) return FALSE;
  return PlaceInTab(pos, tab->iconLeft, tab->iconTop, tab->iconWidth, tab->iconHeight, out) ? TRUE : FALSE;
}

void duTabCtrl::GetCloseButtonRect(int pos, RECT* out) {
  if (out == nullptr) return;
  *out = RECT{};
  // A tab without a rectangle gives an empty close box, which no point is inside.
  if (!PlaceInTab(pos, closebuttonleft_, closebuttontop_, closebuttonwidth_, closebuttonheight_, out)) *out = RECT{};
}

void duTabCtrl::GetPreNextRect(RECT* out) {
  if (out == nullptr || !showprenextbutton_) return;
  RECT r{};
  GetRect(&r);
  // Same edge anchoring as PlaceInTab, but relative to the whole control; out is left as passed
  // when the buttons are hidden.
  out->left = prenextbuttonleft_ + (prenextbuttonleft_ < 0 ? r.right : r.left);
  out->right = out->left + prenextbuttonwidth_;
  out->top = prenextbuttontop_ + (prenextbuttontop_ < 0 ? r.bottom : r.top);
  out->bottom = out->top + prenextbuttonheight_;
}

void duTabCtrl::GetPreButtonRect(RECT* out) {
  if (out == nullptr) return;
  *out = RECT{};
  if (!showprenextbutton_) return;
  RECT a{};
  GetPreNextRect(&a);
  if (IsRectEmpty(&a)) return;
  const int space = prenextbuttonspace_;
  // The button area is halved along the strip with space pixels between, e.g. width 40 and space 4
  // give the back button 0..18.
  if (IsRow())
    *out = RECT{a.left, a.top, a.left + (a.right - a.left - space) / 2, a.bottom};
  else if (IsColumn())
    *out = RECT{a.left, a.top, a.right, a.top + (a.bottom - a.top - space) / 2};
}

void duTabCtrl::GetNextButtonRect(RECT* out) {
  if (out == nullptr) return;
  *out = RECT{};
  if (!showprenextbutton_) return;
  RECT a{};
  GetPreNextRect(&a);
  if (IsRectEmpty(&a)) return;
  const int space = prenextbuttonspace_;
  // Starts after the back half and the gap, 22..40 for the same numbers; an odd remainder from
  // integer halving goes to this button.
  if (IsRow())
    *out = RECT{a.left + space + (a.right - a.left - space) / 2, a.top, a.right, a.bottom};
  else if (IsColumn())
    *out = RECT{a.left, a.top + space + (a.bottom - a.top - space) / 2, a.right, a.bottom};
}

int duTabCtrl::GetFirstShownTab() {
  for (size_t i = 0; i < tabs_.size(); ++i)
    if (tabs_[i]->shown) return static_cast<int>(i);
  // -1 when every tab is scrolled off or there are none.
  return -1;
}

int duTabCtrl::GetLastShownTab() {
  const int first = GetFirstShownTab();
  if (first < 0) return -1;
  const int length = StripLength();
  // Adds extents from the first shown tab until they pass the strip length; the tab before the
  // overflowing one is the last that fits. E.g. strip 100 and extents 40, 40, 40 give sums 40, 80,
  // 120, so first + 1.
  int sum = 0;
  for (int i = first; i < GetTabCount(); ++i) {
    sum += Extent(*tabs_[static_cast<size_t>(i)]);
    if (sum > length) return i - 1;
  }
  return GetTabCount() - 1;
}

BOOL duTabCtrl::IsTabShown(int pos) {
  duTabRecord* tab = Tab(pos);
  return tab != nullptr ? tab->shown : FALSE;
}

int duTabCtrl::HitTest(const POINT& p) {
  // First tab whose laid-out rectangle holds the point; scrolled-off tabs and tabs past the strip
  // end are skipped through GetTabRect.
  for (int i = 0; i < GetTabCount(); ++i) {
    RECT r{};
    if (GetTabRect(i, &r) && Inside(r, p)) return i;
  }
  return -1;
}

// ---- scrolling ----

bool duTabCtrl::Overflows() {
  int sum = 0;
  // Counts every tab, scrolled off or not, against the strip length.
  for (auto& tab : tabs_) sum += Extent(*tab);
  return sum > StripLength();
}

void duTabCtrl::UpdatePreNext() {
  if (!showprenextbutton_) return;
  // Back is enabled while tabs are hidden at the front, forward while tabs remain beyond the last
  // that fits; both are off when everything fits.
  if (!tabs_.empty() && Overflows()) {
    preEnabled_ = GetFirstShownTab() != 0 ? TRUE : FALSE;
    nextEnabled_ = GetTabCount() != GetLastShownTab() + 1 ? TRUE : FALSE;
  } else {
    preEnabled_ = nextEnabled_ = FALSE;
  }
}

void duTabCtrl::ScrollBack() {
  const int first = GetFirstShownTab();
  // Reshows the tab just before the first shown one, moving the view back by one.
  if (!tabs_.empty() && first > 0) tabs_[static_cast<size_t>(first - 1)]->shown = 1;
  UpdatePreNext();
}

void duTabCtrl::ScrollForward() {
  const int first = GetFirstShownTab();
  // Hides the first shown tab so the next one starts the strip.
  if (!tabs_.empty() && first >= 0) tabs_[static_cast<size_t>(first)]->shown = 0;
  UpdatePreNext();
}

// ---- tabs ----

duPlugin* duTabCtrl::GetTabPage(int pos) {
  duTabRecord* tab = Tab(pos);
  // No stored name gives null; otherwise the page is found by name each call.
  return tab != nullptr && tab->page[0] != 0 ? GetPluginByName(tab->page) : nullptr;
}

void duTabCtrl::SetTabPage(int pos, duPlugin* page) {
  if (duTabRecord* tab = Tab(pos)) CopyName(tab->page, page != nullptr ? page->name() : nullptr);
}

BOOL duTabCtrl::SetSelTab(int pos) {
  duTabRecord* tab = Tab(pos);
  if (tab == nullptr) return FALSE;
  // Page names are copied out because the records may be gone once host code runs.
  std::u16string oldPage;
  if (duTabRecord* old = Tab(selected_)) {
    old->state = DU_STATE_NORMAL;
    oldPage = old->page;
  }
  const std::u16string newPage = tab->page;
  tab->state = DU_STATE_CHECKED;
  selected_ = pos;
  // The pages change last: the host hears of each at once and may remove
  // tabs, pages or this control before the next step.
  const duPluginHandle self = GetHandle();
  if (!oldPage.empty()) {
    if (duPlugin* page = GetPluginByName(oldPage.c_str())) page->visible(FALSE);
  }
  // If the host removed this control while hiding the old page, TRUE is still returned and the new
  // page is left alone.
  if (self.Get() != this) return TRUE;
  if (!newPage.empty()) {
    if (duPlugin* page = GetPluginByName(newPage.c_str())) page->visible(TRUE);
  }
  return TRUE;
}

BOOL duTabCtrl::InsertTab(int pos, const char16_t* text, BOOL autosize, int firstMargin, int secondMargin, int width,
                          int height, const char16_t* icon, int iconLeft, int iconTop, int iconWidth, int iconHeight,
                          duPlugin* page, BOOL select, BOOL closable) {
  const int count = GetTabCount();
  // Both -1 and the current count append; any other valid position inserts before the tab there.
  if (pos < -1 || pos > count) return FALSE;
  auto record = std::make_unique<duTabRecord>();
  CopyName(record->style, tabstyle_);
  duTabRecord* tab = record.get();
  const bool append = pos == -1 || pos == count;
  const int at = append ? count : pos;
  tabs_.insert(tabs_.begin() + at, std::move(record));
  if (!append) {
    // Indexes at or after the insertion point move up to keep naming the same tab, e.g. selected 2
    // with an insert at 1 becomes 3.
    if (selected_ >= at) ++selected_;
    if (hot_ >= at) ++hot_;
  }
  tab->closable = closable;
  if (text != nullptr) CopyName(tab->text, text);
  if (page != nullptr) CopyName(tab->page, page->name());
  // An autosized tab takes its length from measured text; otherwise only the size along the strip
  // is stored, width in a row and height in a column.
  if (autosize) {
    tab->autosize = 1;
    tab->firstMargin = firstMargin;
    tab->secondMargin = secondMargin;
    MeasureTab(at);
  } else if (IsRow()) {
    tab->width = width;
  } else if (IsColumn()) {
    tab->height = height;
  }
  tab->iconLeft = iconLeft;
  tab->iconTop = iconTop;
  tab->iconWidth = iconWidth;
  tab->iconHeight = iconHeight;
  if (icon != nullptr) CopyName(tab->icon, icon);
  UpdatePreNext();
  // Selecting shows the page, which the host hears of: the tab is complete
  // by then.
  if (select) SetSelTab(at);
  return TRUE;
}

BOOL duTabCtrl::RemoveTab(int pos, BOOL removePage) {
  duTabRecord* tab = Tab(pos);
  if (tab == nullptr) return FALSE;
  // Copied before erase frees the record.
  std::u16string page = tab->page;
  tabs_.erase(tabs_.begin() + pos);
  // Positions after the removed tab move down by one; a selected or hot tab
  // that is gone leaves no selection or hot tab rather than pointing at
  // whichever tab took its place.
  if (selected_ == pos)
    selected_ = -1;
  else if (selected_ > pos)
    --selected_;
  if (hot_ == pos)
    hot_ = -1;
  else if (hot_ > pos)
    --hot_;
  UpdatePreNext();
  if (removePage && !page.empty()) {
    // The page is removed by name through the window that holds this control; with no manager or
    // window it stays.
    if (duWindowManager* manager = duWindowManager::Instance()) {
      if (duWindow* window = manager->duGetWindow(hwnd())) window->RemovePlugin(page.c_str());
    }
  }
  return TRUE;
}

void duTabCtrl::RemoveAllTabs(BOOL removePages) {
  // Records are swapped out first so tabs_ is empty and both indexes reset before any page is
  // removed.
  std::vector<std::unique_ptr<duTabRecord>> doomed;
  doomed.swap(tabs_);
  selected_ = hot_ = -1;
  if (!removePages) return;
  duWindowManager* manager = duWindowManager::Instance();
  duWindow* window = manager != nullptr ? manager->duGetWindow(hwnd()) : nullptr;
  if (window == nullptr) return;
  for (auto& tab : doomed)
    if (tab->page[0] != 0) window->RemovePlugin(tab->page);
}

void duTabCtrl::MeasureTab(int pos) {
  duTabRecord* tab = Tab(pos);
  if (tab == nullptr || !tab->autosize) return;
  // A missing style group returns early and keeps the previous measurement.
  duStyleGroup* group = StyleGroupByName(tab->style);
  if (group == nullptr) return;
  SIZE size{0, 0};
  if (tab->text[0] != 0) {
    // Uses the first text style of the group that covers all states; with no text or no such style
    // the size becomes 0 by 0.
    for (int i = 0; i < group->GetStyleCount(); ++i) {
      duStyleBase* s = group->GetStyleByIndex(i);
      if (s->GetType() == DU_STYLE_TEXT && (s->state() & DU_STATE_ALL) == DU_STATE_ALL) {
        static_cast<duTextStyle*>(s)->CalcTextSize(tab->text, &size);
        break;
      }
    }
  }
  tab->textWidth = size.cx;
  tab->textHeight = size.cy;
}

const char16_t* duTabCtrl::GetTabText(int pos) {
  duTabRecord* tab = Tab(pos);
  return tab != nullptr ? tab->text : nullptr;
}

void duTabCtrl::SetTabText(int pos, const char16_t* text) {
  duTabRecord* tab = Tab(pos);
  if (tab == nullptr) return;
  CopyName(tab->text, text);
  // Remeasures so an autosized tab follows its new text; a style change alone does not remeasure.
  MeasureTab(pos);
}

const char16_t* duTabCtrl::GetTabStyle(int pos) {
  duTabRecord* tab = Tab(pos);
  return tab != nullptr ? tab->style : nullptr;
}

void duTabCtrl::SetTabStyle(int pos, const char16_t* name) {
  if (duTabRecord* tab = Tab(pos)) CopyName(tab->style, name);
}

// Each expansion gives a getter returning 0 for a missing tab and a setter that ignores one.
#define DU_TAB_INT_FIELD(Getter, Setter, field)      \
  int duTabCtrl::Getter(int pos) {                   \
    duTabRecord* tab = Tab(pos);                     \
    return tab != nullptr ? tab->field : 0;          \
  }                                                  \
  void duTabCtrl::Setter(int pos, int v) {           \
    if (duTabRecord* tab = Tab(pos)) tab->field = v; \
  }
DU_TAB_INT_FIELD(GetTabIconLeft, SetTabIconLeft, iconLeft)
DU_TAB_INT_FIELD(GetTabIconTop, SetTabIconTop, iconTop)
DU_TAB_INT_FIELD(GetTabIconWidth, SetTabIconWidth, iconWidth)
DU_TAB_INT_FIELD(GetTabIconHeight, SetTabIconHeight, iconHeight)
DU_TAB_INT_FIELD(GetTabFirstMargin, SetTabFirstMargin, firstMargin)
DU_TAB_INT_FIELD(GetTabSecondMargin, SetTabSecondMargin, secondMargin)
#undef DU_TAB_INT_FIELD

const char16_t* duTabCtrl::GetTabIcon(int pos) {
  duTabRecord* tab = Tab(pos);
  return tab != nullptr ? tab->icon : nullptr;
}

void duTabCtrl::SetTabIcon(int pos, const char16_t* name) {
  if (duTabRecord* tab = Tab(pos)) CopyName(tab->icon, name);
}

BOOL duTabCtrl::GetTabCloseButton(int pos) {
  duTabRecord* tab = Tab(pos);
  return tab != nullptr ? tab->closable : FALSE;
}

void duTabCtrl::SetTabCloseButton(int pos, BOOL closable) {
  if (duTabRecord* tab = Tab(pos)) tab->closable = closable;
}

BOOL duTabCtrl::GetTabAutoSize(int pos) {
  duTabRecord* tab = Tab(pos);
  return tab != nullptr ? tab->autosize : FALSE;
}

void duTabCtrl::SetTabAutoSize(int pos, BOOL autosize) {
  duTabRecord* tab = Tab(pos);
  if (tab == nullptr) return;
  // Turning autosize on clears the fixed size and measures; turning it off freezes the current
  // extent, so an autosized row tab of 52 by 24 keeps exactly 52 by 24.
  if (autosize) {
    tab->width = tab->height = 0;
    tab->autosize = 1;
    MeasureTab(pos);
  } else {
    int w = 0, h = 0;
    ExtentPair(*tab, &w, &h);
    tab->width = w;
    tab->height = h;
    tab->autosize = 0;
  }
}

void duTabCtrl::GetTabTextSize(int pos, int* size) {
  if (size == nullptr) return;
  duTabRecord* tab = Tab(pos);
  // size gets width then height; both are 0 unless the tab is autosized, since only those tabs are
  // measured.
  const bool measured = tab != nullptr && tab->autosize;
  size[0] = measured ? tab->textWidth : 0;
  size[1] = measured ? tab->textHeight : 0;
}

// ---- properties ----

#define DU_TAB_INT_PUT(name)          \
  duTabCtrl* duTabCtrl::name(int v) { \
    name##_ = v;                      \
    return this;                      \
  }
// Each setter only stores the value; layout reads it again on the next draw or hit test.
DU_TAB_INT_PUT(closebuttonleft)
DU_TAB_INT_PUT(closebuttontop)
DU_TAB_INT_PUT(closebuttonwidth)
DU_TAB_INT_PUT(closebuttonheight)
DU_TAB_INT_PUT(prenextbuttonleft)
DU_TAB_INT_PUT(prenextbuttontop)
DU_TAB_INT_PUT(prenextbuttonwidth)
DU_TAB_INT_PUT(prenextbuttonheight)
DU_TAB_INT_PUT(prenextbuttonspace)
#undef DU_TAB_INT_PUT

duTabCtrl* duTabCtrl::showprenextbutton(BOOL v) {
  showprenextbutton_ = v;
  return this;
}
duTabCtrl* duTabCtrl::closebuttonstyle(const char16_t* name) {
  CopyName(closebuttonstyle_, name);
  return this;
}
duTabCtrl* duTabCtrl::prebuttonstyle(const char16_t* name) {
  CopyName(prebuttonstyle_, name);
  return this;
}
duTabCtrl* duTabCtrl::nextbuttonstyle(const char16_t* name) {
  CopyName(nextbuttonstyle_, name);
  return this;
}

// ---- mouse ----

BOOL duTabCtrl::SelectedClosable() {
  duTabRecord* sel = Tab(selected_);
  return sel != nullptr ? sel->closable : FALSE;
}

bool duTabCtrl::InsideSelectedClose(const POINT& p) {
  // Only the selected tab's close button is ever tested.
  if (Tab(selected_) == nullptr) return false;
  RECT r{};
  GetCloseButtonRect(selected_, &r);
  return Inside(r, p);
}

bool duTabCtrl::UpdateButtonHover(const POINT& p) {
  bool changed = false;
  // A disabled button keeps whatever state it holds. An enabled one goes from normal to over on
  // entry and from any other state to normal on exit, so a pressed button stays pressed while the
  // pointer stays inside.
  auto hover = [&](BOOL enabled, int& state, const RECT& r) {
    if (!enabled) return;
    if (Inside(r, p)) {
      if (state == DU_STATE_NORMAL) {
        state = DU_STATE_OVER;
        changed = true;
      }
    } else if (state != DU_STATE_NORMAL) {
      state = DU_STATE_NORMAL;
      changed = true;
    }
  };
  RECT pre{}, next{};
  GetPreButtonRect(&pre);
  GetNextButtonRect(&next);
  hover(preEnabled_, preState_, pre);
  hover(nextEnabled_, nextState_, next);
  return changed;
}

int duTabCtrl::OnMouseMove(POINT* pt) {
  if (pt == nullptr) return 0;
  bool changed = false;
  // The tab under the pointer becomes hot and lights as over or checked-over; the previous hot tab
  // returns to its resting state.
  const int p = HitTest(*pt);
  if (p >= 0) {
    if (p != hot_) {
      duTabRecord* tab = Tab(p);
      tab->state = IsSelectedState(tab->state) ? DU_STATE_CHECKEDOVER : DU_STATE_OVER;
      if (duTabRecord* old = Tab(hot_)) old->state = RestingState(old->state);
      hot_ = p;
      changed = true;
    }
  } else if (duTabRecord* old = Tab(hot_)) {
    old->state = RestingState(old->state);
    hot_ = -1;
    changed = true;
  }
  // The close button is drawn on the selected tab only: it lights while the
  // pointer is inside it and goes out wherever else the pointer moves.
  duTabRecord* sel = Tab(selected_);
  if (sel != nullptr && sel->closable) {
    if (InsideSelectedClose(*pt)) {
      if (sel->closeState == DU_STATE_NORMAL) {
        sel->closeState = DU_STATE_OVER;
        changed = true;
      }
    } else if (sel->closeState != DU_STATE_NORMAL) {
      sel->closeState = DU_STATE_NORMAL;
      changed = true;
    }
  }
  if (UpdateButtonHover(*pt)) changed = true;
  // Redraws only when some state actually changed.
  if (changed) Redraw(TRUE);
  return 0;
}

int duTabCtrl::OnMouseLeave(POINT*) {
  bool changed = false;
  // Leaving clears the hot tab and every hover or press, redrawing only if something was lit.
  if (duTabRecord* old = Tab(hot_)) {
    old->state = RestingState(old->state);
    changed = true;
  }
  hot_ = -1;
  duTabRecord* sel = Tab(selected_);
  if (sel != nullptr && sel->closable && sel->closeState != DU_STATE_NORMAL) {
    sel->closeState = DU_STATE_NORMAL;
    changed = true;
  }
  if (preEnabled_ && preState_ != DU_STATE_NORMAL) {
    preState_ = DU_STATE_NORMAL;
    changed = true;
  }
  if (nextEnabled_ && nextState_ != DU_STATE_NORMAL) {
    nextState_ = DU_STATE_NORMAL;
    changed = true;
  }
  if (changed) Redraw(TRUE);
  return 0;
}

int duTabCtrl::OnMouseLDown(POINT* pt) {
  if (pt == nullptr) return 0;
  bool changed = false;
  // A press only marks states: selecting, closing and scrolling wait for the release. A selected
  // hot tab shows checked-over rather than pressed.
  if (duTabRecord* hot = Tab(hot_)) {
    hot->state = IsSelectedState(hot->state) ? DU_STATE_CHECKEDOVER : DU_STATE_PRESS;
    changed = true;
  }
  if (SelectedClosable() && InsideSelectedClose(*pt)) {
    Tab(selected_)->closeState = DU_STATE_PRESS;
    changed = true;
  }
  RECT pre{}, next{};
  GetPreButtonRect(&pre);
  GetNextButtonRect(&next);
  if (preEnabled_ && Inside(pre, *pt)) {
    preState_ = DU_STATE_PRESS;
    changed = true;
  }
  if (nextEnabled_ && Inside(next, *pt)) {
    nextState_ = DU_STATE_PRESS;
    changed = true;
  }
  if (changed) Redraw(TRUE);
  return 0;
}

int duTabCtrl::OnMouseLUp(POINT* pt) {
  if (pt == nullptr) return 0;
  const duPluginHandle self = GetHandle();
  const POINT p = *pt;
  // Starts true whenever a tab is hot, since its state is rewritten below.
  bool changed = hot_ >= 0;
  if (duTabRecord* hot = Tab(hot_)) {
    // A selected hot tab settles to checked; an unselected one pressed earlier becomes the
    // selection, which may run host code.
    if (IsSelectedState(hot->state))
      hot->state = DU_STATE_CHECKED;
    else if (hot->state == DU_STATE_PRESS)
      SetSelTab(hot_);
    if (self.Get() != this) return 0;
  }
  // Closing needs both the press and the release inside the selected tab's close button.
  if (SelectedClosable() && InsideSelectedClose(p)) {
    changed = true;
    duTabRecord* sel = Tab(selected_);
    const bool pressed = sel->closeState == DU_STATE_PRESS;
    sel->closeState = DU_STATE_NORMAL;
    if (pressed) {
      const int pos = selected_;
      const int count = GetTabCount();
      // The tab that takes over is the same index (now the following tab) or the previous one when
      // the last was closed: closing 2 of 3 picks 1, closing 0 of 3 picks 0, a lone tab leaves
      // none.
      const int next = count == 1 ? -1 : (pos == count - 1 ? pos - 1 : pos);
      const std::u16string page = sel->page;
      RemoveTab(pos, FALSE);
      selected_ = -1;
      // The closed tab's page is only hidden, not removed; hiding may run host code, hence the
      // handle check.
      if (!page.empty()) {
        if (duPlugin* hidden = GetPluginByName(page.c_str())) hidden->visible(FALSE);
        if (self.Get() != this) return 0;
      }
      // selected_ below zero skips the new choice if a handler already selected a tab.
      if (next >= 0 && next < GetTabCount() && selected_ < 0) SetSelTab(next);
      if (self.Get() != this) return 0;
    }
  }
  RECT pre{}, next{};
  GetPreButtonRect(&pre);
  GetNextButtonRect(&next);
  // Scrolling acts only on a release inside a button that the press left pressed.
  if (preEnabled_ && Inside(pre, p) && preState_ == DU_STATE_PRESS) {
    preState_ = DU_STATE_NORMAL;
    ScrollBack();
    changed = true;
  }
  if (nextEnabled_ && Inside(next, p) && nextState_ == DU_STATE_PRESS) {
    nextState_ = DU_STATE_NORMAL;
    ScrollForward();
    changed = true;
  }
  if (changed) Redraw(TRUE);
  return 0;
}

// ---- drawing ----

int duTabCtrl::DrawObject(HDC hdc, const RECT* origin, void* dibBits) {
  if (origin == nullptr) return 0;
  // Draws the background, then each laid-out tab with text, icon and, on a selected closable tab,
  // the close button, then the scroll buttons on top. Rectangles are shifted by minus origin
  // before each DrawGroup.
  DrawGroup(style(), hdc, origin, dibBits, LocalRect(this, origin), DU_STATE_ALL, text());
  duWindowManager* manager = duWindowManager::Instance();
  duResManager* res = manager != nullptr ? manager->duGetResManager() : nullptr;
  auto local = [&](RECT r) {
    OffsetRect(&r, -origin->left, -origin->top);
    return r;
  };
  POINT o{origin->left, origin->top};
  for (int i = 0; i < GetTabCount(); ++i) {
    duTabRecord& tab = *tabs_[static_cast<size_t>(i)];
    RECT r{};
    if (!GetTabRect(i, &r)) continue;
    DrawGroup(tab.style, hdc, origin, dibBits, local(r), tab.state, tab.text);
    // The icon resource is looked up by name at every draw; a null result skips the icon.
    auto* image =
        res != nullptr && tab.icon[0] != 0 ? static_cast<duImage*>(res->duGetResObj(tab.icon, DU_RES_IMAGE)) : nullptr;
    RECT iconRect{};
    if (image != nullptr && GetTabIconRect(i, &iconRect)) {
      RECT dst = local(iconRect);
      // The whole image is the source, drawn into the tab's icon box.
      RECT src{0, 0, image->GetWidth(), image->GetHeight()};
      image->Draw(hdc, &o, dibBits, &dst, &src);
    }
    if (IsSelectedState(tab.state) && tab.closable) {
      RECT c{};
      GetCloseButtonRect(i, &c);
      DrawGroup(closebuttonstyle_, hdc, origin, dibBits, local(c), tab.closeState, nullptr);
    }
  }
  if (showprenextbutton_) {
    RECT pre{}, next{};
    GetPreButtonRect(&pre);
    GetNextButtonRect(&next);
    // A disabled button draws in the disabled state whatever state it has stored.
    DrawGroup(prebuttonstyle_, hdc, origin, dibBits, local(pre), preEnabled_ ? preState_ : DU_STATE_DISABLE, nullptr);
    DrawGroup(nextbuttonstyle_, hdc, origin, dibBits, local(next), nextEnabled_ ? nextState_ : DU_STATE_DISABLE,
              nullptr);
  }
  return 1;
}
