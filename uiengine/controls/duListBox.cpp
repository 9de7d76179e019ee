#include "uiengine/controls/duListBox.h"

#include <algorithm>

#include "uiengine/controls/duScroll.h"
#include "uiengine/duAttribute.h"
#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"
#include "uiengine/duExports.h"

duListBox::~duListBox() = default;

int duListBox::OnCreate() {
  RegisterAttribute(u"itemheight", DU_ATTR_INT, &itemheight_);
  RegisterAttribute(u"itemstyle", DU_ATTR_STYLEGROUP, itemstyle_);
  RegisterAttribute(u"itemiconx", DU_ATTR_INT, &itemiconx_);
  RegisterAttribute(u"itemicony", DU_ATTR_INT, &itemicony_);
  RegisterAttribute(u"itemiconwidth", DU_ATTR_INT, &itemiconwidth_);
  RegisterAttribute(u"itemiconheight", DU_ATTR_INT, &itemiconheight_);
  RegisterAttribute(u"bordersize", DU_ATTR_INT, &bordersize_);
  RegisterAttribute(u"vertscrollbar", DU_ATTR_STRING, vertscrollbar_);
  RegisterEvent(DU_EVENT_LBSELCHANGED, u"LbSelChanged", DU_VT_INT, DU_VT_INT);
  RegisterEvent(DU_EVENT_LBHOVER, u"LbHover", DU_VT_INT, DU_VT_INT);
  RegisterEvent(DU_EVENT_LBRBUTTONDOWN, u"LbRButtonDown", DU_VT_INT, DU_VT_INT);
  RegisterEvent(DU_EVENT_LBLBUTTONDBCLICK, u"LbLButtonDbClick", DU_VT_INT, DU_VT_INT);
  return 0;
}

int duListBox::OnInit() {
  scroll_ = vertscrollbar_[0] != 0 ? GetPluginByName(vertscrollbar_) : nullptr;
  if (scroll_ != nullptr) scroll_->visible(FALSE);
  return 0;
}

duListBoxItem* duListBox::At(int index) {
  if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

int duListBox::IndexOf(const duListBoxItem* item) const {
  if (item == nullptr) return -1;
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == item) return static_cast<int>(i);
  return -1;
}

int duListBox::InsertItem(int index, const char16_t* text) {
  const int count = GetItemCount();
  if (index < -1 || index > count) return -1;
  if (index == -1) index = count;
  auto item = std::make_unique<duListBoxItem>();
  item->height = itemheight_;
  item->iconx = itemiconx_;
  item->icony = itemicony_;
  item->iconwidth = itemiconwidth_;
  item->iconheight = itemiconheight_;
  item->text = text != nullptr ? text : u"";
  item->style = itemstyle_;
  items_.insert(items_.begin() + index, std::move(item));
  RecomputeVisible();
  return index;
}

int duListBox::RemoveAt(int index) {
  duListBoxItem* item = At(index);
  if (item == nullptr) return 0;
  if (first_ > 0) --first_;
  // The hot and selected items must not outlive their record.
  if (hot_ == item) hot_ = nullptr;
  if (selected_ == item) selected_ = nullptr;
  items_.erase(items_.begin() + index);
  RecomputeVisible();
  return 1;
}

void duListBox::RemoveAll() {
  items_.clear();
  hot_ = selected_ = nullptr;
  first_ = last_ = 0;
  if (scroll_ != nullptr) scroll_->visible(FALSE);
}

#define DU_ITEM_FIELD(Get, Set, field, type)              \
  type duListBox::Get(int index) {                        \
    duListBoxItem* item = At(index);                      \
    return item != nullptr ? item->field : type{};        \
  }                                                       \
  void duListBox::Set(int index, type v) {                \
    if (duListBoxItem* item = At(index)) item->field = v; \
  }
DU_ITEM_FIELD(GetItemHeight, SetItemHeight, height, int)
DU_ITEM_FIELD(GetItemIconX, SetItemIconX, iconx, int)
DU_ITEM_FIELD(GetItemIconY, SetItemIconY, icony, int)
DU_ITEM_FIELD(GetItemIconWidth, SetItemIconWidth, iconwidth, int)
DU_ITEM_FIELD(GetItemIconHeight, SetItemIconHeight, iconheight, int)
DU_ITEM_FIELD(GetItemIcon, SetItemIcon, icon, HICON)
#undef DU_ITEM_FIELD

const char16_t* duListBox::GetItemText(int index) {
  duListBoxItem* item = At(index);
  return item != nullptr ? item->text.c_str() : nullptr;
}

void duListBox::SetItemText(int index, const char16_t* text) {
  if (duListBoxItem* item = At(index)) item->text = text != nullptr ? text : u"";
}

const char16_t* duListBox::GetItemStyle(int index) {
  duListBoxItem* item = At(index);
  return item != nullptr ? item->style.c_str() : nullptr;
}

void duListBox::SetItemStyle(int index, const char16_t* style) {
  if (duListBoxItem* item = At(index)) item->style = style != nullptr ? style : u"";
}

void duListBox::SetHotItem(int index) { hot_ = At(index); }

int duListBox::SetSelItem(int index) {
  duListBoxItem* item = At(index);
  if (item == nullptr) return -1;
  selected_ = item;
  return index;
}

int duListBox::InnerHeight() const { return const_cast<duListBox*>(this)->height() - 2 * bordersize_; }

int duListBox::WholeItemsShown() const {
  const int inner = InnerHeight();
  const int count = static_cast<int>(items_.size());
  int sum = 0, n = 0;
  for (int i = std::max(first_, 0); i < count; ++i) {
    sum += items_[static_cast<size_t>(i)]->height;
    if (sum > inner) break;
    ++n;
  }
  return std::max(n, 1);
}

void duListBox::RecomputeVisible() {
  const int inner = InnerHeight();
  const int count = GetItemCount();
  int sum = 0;
  for (int i = first_; i < count; ++i) {
    sum += items_[static_cast<size_t>(i)]->height;
    if (sum >= inner) {
      last_ = i;
      if (auto* bar = dynamic_cast<duScroll*>(scroll_)) {
        bar->maxpos(count);
        bar->step(1);
        // The page counts only items shown whole, so the bar's end shows
        // the last item whole rather than a sliver of it.
        bar->page(WholeItemsShown());
        bar->pos(first_);
      }
      if (scroll_ != nullptr) scroll_->visible(TRUE);
      return;
    }
  }
  if (scroll_ != nullptr && first_ == 0) scroll_->visible(FALSE);
  if (auto* bar = dynamic_cast<duScroll*>(scroll_); bar != nullptr && first_ > 0) bar->pos(first_);
  last_ = count;
}

int duListBox::VScroll(int code, int position) {
  if (code < DU_SB_LINEUP || code > DU_SB_WHEELDOWN) return 0;
  // The position comes from scripts and scroll bars alike: an item index,
  // never before the first item nor past the last.
  first_ = std::clamp(position, 0, std::max(GetItemCount() - 1, 0));
  RecomputeVisible();
  FollowPointer();
  Redraw(TRUE);
  return 0;
}

void duListBox::FollowPointer() {
  // The items slid under a pointer that stayed where it was: the one under
  // it now is the hot one, as if the pointer had moved onto it.
  POINT p{};
  HWND host = hwnd();
  if (hot_ == nullptr || host == nullptr || !GetCursorPos(&p) || !ScreenToClient(host, &p)) return;
  hot_ = At(ItemAt(p));
}

void duListBox::EnsureVisible(int index) {
  const int count = GetItemCount();
  if (index < 0 || index >= count) return;
  if (index < first_) {
    first_ = index;
  } else {
    // The smallest first item that still shows `index` whole.
    const int inner = InnerHeight();
    int sum = 0, first = index;
    for (int i = index; i >= 0; --i) {
      sum += items_[static_cast<size_t>(i)]->height;
      if (sum > inner) break;
      first = i;
    }
    first_ = std::max(first_, first);
    if (first_ > index) first_ = index;
  }
  RecomputeVisible();
}

void duListBox::Resize(const RECT* parentRect) {
  duPlugin::Resize(parentRect);
  RecomputeVisible();
}

int duListBox::OnMessage(duPlugin* sender, HWND, int code, LPARAM a, LPARAM b, BOOL*) {
  if (sender != nullptr && sender == scroll_ && code == DU_EVENT_VSCROLL)
    VScroll(static_cast<int>(a), static_cast<int>(b));
  return 0;
}

int duListBox::ItemAt(const POINT& p) {
  RECT r{};
  GetRect(&r);
  if (p.x < r.left + bordersize_ || p.x >= r.right - bordersize_) return -1;
  int top = r.top + bordersize_;
  const int count = GetItemCount();
  for (int i = first_; i <= last_ && i < count; ++i) {
    const int bottom = top + items_[static_cast<size_t>(i)]->height;
    if (p.y >= top && p.y < bottom) return i;
    top = bottom;
  }
  return -1;
}

int duListBox::OnMouseMove(POINT* pt) {
  if (pt == nullptr) return 0;
  duListBoxItem* item = At(ItemAt(*pt));
  if (item == hot_) return 0;
  if (hot_ != nullptr) hot_->state = DU_STATE_NORMAL;
  if (item != nullptr) item->state = DU_STATE_OVER;
  hot_ = item;
  Redraw(TRUE);
  return 0;
}

int duListBox::OnMouseLeave(POINT*) {
  if (hot_ != nullptr) hot_->state = DU_STATE_NORMAL;
  hot_ = nullptr;
  Redraw(TRUE);
  return 0;
}

int duListBox::OnMouseLDown(POINT* pt) {
  // The item pressed is the one under the press, whatever was hot before:
  // the wheel may have scrolled other items under a pointer that has not
  // moved since, and a list opened under the pointer has no hot item yet.
  if (pt != nullptr) hot_ = At(ItemAt(*pt));
  if (selected_ != nullptr) selected_->state = DU_STATE_NORMAL;
  if (hot_ == nullptr) {
    selected_ = nullptr;
    Redraw(TRUE);
    return 0;
  }
  // The drop-down of a combo box is closed (and this list destroyed) by the
  // handler of this event: nothing of the list is touched after it then.
  const duPluginHandle self = GetHandle();
  FireEvent(this, DU_EVENT_LBSELCHANGED, IndexOf(selected_), IndexOf(hot_));
  if (self.Get() != this) return 0;
  selected_ = hot_;
  if (selected_ != nullptr) selected_->state = DU_STATE_FOCUS;
  Redraw(TRUE);
  return 0;
}

void duListBox::RaiseAboutHot(int code) {
  if (hot_ != nullptr) FireEvent(this, code, IndexOf(hot_), 0);
}

int duListBox::OnMouseHover(POINT*) {
  RaiseAboutHot(DU_EVENT_LBHOVER);
  return 0;
}

int duListBox::OnMouseRDown(POINT*) {
  RaiseAboutHot(DU_EVENT_LBRBUTTONDOWN);
  return 0;
}

int duListBox::OnMouseDbClick(POINT*) {
  RaiseAboutHot(DU_EVENT_LBLBUTTONDBCLICK);
  return 0;
}

int duListBox::OnMouseWheel(int keys, int delta, POINT* screenPoint) {
  if (scroll_ != nullptr && scroll_->visible()) scroll_->OnMouseWheel(keys, delta, screenPoint);
  return 0;
}

void duListBox::MoveSelection(int index) {
  duListBoxItem* item = At(index);
  if (item == nullptr) return;
  // The keyboard's item shows as chosen; a hot item would hide it.
  if (hot_ != nullptr) hot_->state = DU_STATE_NORMAL;
  hot_ = nullptr;
  selected_ = item;
  EnsureVisible(index);
  Redraw(TRUE);
}

int duListBox::FindByPrefix(const std::u16string& prefix, int start) const {
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
  auto starts = [&](const std::u16string& text) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
      if (lower(text[i]) != lower(prefix[i])) return false;
    return true;
  };
  const int count = static_cast<int>(items_.size());
  for (int n = 0; n < count; ++n) {
    const int i = (std::max(start, 0) + n) % count;
    if (starts(items_[static_cast<size_t>(i)]->text)) return i;
  }
  return -1;
}

int duListBox::OnKeyDown(int virtualKey, int, int) {
  const int count = GetItemCount();
  if (count == 0) return 0;
  const int current = IndexOf(selected_);
  const int page = WholeItemsShown();
  const auto vk = static_cast<UINT>(virtualKey);
  switch (vk) {
    case VK_UP:
      MoveSelection(current < 0 ? 0 : std::max(current - 1, 0));
      return 0;
    case VK_DOWN:
      MoveSelection(current < 0 ? 0 : std::min(current + 1, count - 1));
      return 0;
    case VK_PRIOR:
      MoveSelection(std::max((current < 0 ? 0 : current) - page, 0));
      return 0;
    case VK_NEXT:
      MoveSelection(std::min((current < 0 ? 0 : current) + page, count - 1));
      return 0;
    case VK_HOME:
      MoveSelection(0);
      return 0;
    case VK_END:
      MoveSelection(count - 1);
      return 0;
    case VK_RETURN: {
      if (selected_ == nullptr) return 0;
      // Reported as a click on the item is: the drop-down of a combo box
      // closes (and this list goes) in the handler.
      const duPluginHandle self = GetHandle();
      FireEvent(this, DU_EVENT_LBSELCHANGED, current, current);
      if (self.Get() == this) Redraw(TRUE);
      return 0;
    }
    default:
      break;
  }
  const bool letter = vk >= 'A' && vk <= 'Z', digit = vk >= '0' && vk <= '9';
  const bool pad = vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9;
  if (!letter && !digit && !pad) return 0;
  const char16_t key = pad ? static_cast<char16_t>(u'0' + (vk - VK_NUMPAD0)) : static_cast<char16_t>(vk);
  // Keys typed within 800 ms of each other make one prefix; the same key
  // again steps through the items that start with it.
  const unsigned now = static_cast<unsigned>(GetMessageTime());
  const bool fresh = typed_.empty() || now - typedAt_ > 799;
  typedAt_ = now;
  int start = current < 0 ? 0 : current;
  if (fresh || (typed_.size() == 1 && typed_[0] == key)) {
    typed_.assign(1, key);
    start = current + 1;
  } else {
    typed_ += key;
  }
  const int found = FindByPrefix(typed_, start);
  if (found >= 0) MoveSelection(found);
  return 0;
}

int duListBox::DrawObject(HDC hdc, const RECT* origin, void* dibBits) {
  if (origin == nullptr) return 0;
  RECT r{};
  GetRect(&r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int dx = r.left - origin->left, dy = r.top - origin->top;
  RECT local{dx, dy, dx + w, dy + h};
  POINT o{origin->left, origin->top};
  duDrawByStyle(style(), hdc, &o, dibBits, &local, state(), text());
  if (w <= 0 || h <= 0 || items_.empty()) return 1;
  // Items are drawn off screen and only the inner area is copied back, so
  // a partly visible last item never spills over the border.
  HDC memory = CreateCompatibleDC(hdc);
  void* bits = nullptr;
  HBITMAP bitmap = memory != nullptr ? CreateDIBSection32(w, h, &bits) : nullptr;
  if (bitmap == nullptr) {
    if (memory != nullptr) DeleteDC(memory);
    return 1;
  }
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, hdc, dx, dy, SRCCOPY);
  int right = w - bordersize_;
  if (scroll_ != nullptr && scroll_->visible()) right -= scroll_->width();
  int top = bordersize_;
  const POINT memoryOrigin{r.left, r.top};
  const int count = GetItemCount();
  for (int i = first_; i <= last_ && i < count; ++i) {
    duListBoxItem* item = items_[static_cast<size_t>(i)].get();
    RECT box{bordersize_, top, right, top + item->height};
    // The state follows the current hot and selected items, so an item
    // left behind by SetSelItem or SetHotItem does not keep its old look.
    item->state = item == hot_ ? DU_STATE_OVER : item == selected_ ? DU_STATE_FOCUS : DU_STATE_NORMAL;
    duDrawByStyle(item->style.c_str(), memory, &memoryOrigin, bits, &box, item->state, item->text.c_str());
    // An icon handle the window system does not know is simply not drawn.
    if (item->icon != nullptr)
      DrawIconEx(memory, box.left + item->iconx, box.top + item->icony, item->icon, item->iconwidth, item->iconheight,
                 0, nullptr, DI_NORMAL);
    top = box.bottom;
  }
  BitBlt(hdc, dx + bordersize_, dy + bordersize_, w - 2 * bordersize_, h - 2 * bordersize_, memory, bordersize_,
         bordersize_, SRCCOPY);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  return 1;
}
