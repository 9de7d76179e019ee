/*
 * Holds the state shared by every plugin: names, text, flags, anchored position, tree links,
 * registered properties and events. It acts for an owning plugin, so tree and window calls pass
 * owner_ rather than this. LoadFromElement drives construction: attributes are read, a property
 * group is made, the owner's OnCreate runs, properties are read, the item is placed, then child
 * elements become child plugins recursively. Resize lays items out top-down with PlaceAxis, and
 * FireEvent passes events up through each parent to the root, which calls a script and notifies
 * the host window.
 */
#include "uiengine/duItemBase.h"

#include <tinyxml.h>

#include <cstdio>
#include <deque>

#include "platform/Text.h"
#include "platform/msg/WindowMessage.h"
#include "uiengine/duAttribute.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duPropertyGroup.h"
#include "uiengine/duRedraw.h"
#include "uiengine/duResManager.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowHost.h"
#include "uiengine/duWindowManager.h"

namespace {

// One built-in event: its code, script name and the value types of its two arguments.
struct CommonEvent {
  int code;
  const char16_t* name;
  int firstType;
  int secondType;
};

// Built-in events every item knows; FindEvent checks these before any registered ones, so they
// cannot be redefined.
constexpr CommonEvent kCommonEvents[] = {
    {DU_EVENT_SHOWCONTROL, u"ShowControl", DU_VT_BOOL, DU_VT_EMPTY},
    {DU_EVENT_MOUSEIN, u"MouseIn", DU_VT_INT, DU_VT_INT},
    {DU_EVENT_MOUSELEAVE, u"MouseLeave", DU_VT_INT, DU_VT_INT},
    {DU_EVENT_MOUSELDOWN, u"MouseLDown", DU_VT_INT, DU_VT_INT},
    {DU_EVENT_MOUSELUP, u"MouseLUp", DU_VT_INT, DU_VT_INT},
    {DU_EVENT_MOUSERDOWN, u"MouseRDown", DU_VT_INT, DU_VT_INT},
    {DU_EVENT_MOUSERUP, u"MouseRUp", DU_VT_INT, DU_VT_INT},
    {DU_EVENT_MOUSEHOVER, u"MouseHover", DU_VT_INT, DU_VT_INT},
    {DU_EVENT_MOUSEDBCLICK, u"MouseDbClick", DU_VT_INT, DU_VT_INT},
    {DU_EVENT_KILLFOCUS, u"KillFocus", DU_VT_OBJECT, DU_VT_EMPTY},
    {DU_EVENT_SETFOCUS, u"SetFocus", DU_VT_EMPTY, DU_VT_EMPTY},
};

// One axis of the anchor placement: the new near and far edges from the
// offset, margin, size and mode within the parent's edges.
bool PlaceAxis(int offset, int margin, int size, int mode, int pNear, int pFar, LONG* nearEdge, LONG* farEdge) {
  // Mode 0 is a fixed size from the near edge or, for a negative offset, from the far edge: parent
  // 0..200, size 50, offset -60 gives 140..190; centred gives 75..125.
  const int extent = pFar - pNear;
  auto farByMargin = [&](int) { return margin >= 0 ? pFar - margin : pNear - margin; };
  int n, f;
  switch (mode) {
    case 0:
      n = offset == DU_POS_CENTER ? pNear + (extent - size) / 2 : (offset < 0 ? pFar + offset : pNear + offset);
      f = n + size;
      break;
    // Mode 1 treats size as a percentage of the parent extent: 25 in a 200 extent is 50 wide.
    case 1: {
      int p = extent * size / 100;
      n = offset == DU_POS_CENTER ? pNear + (extent - p) / 2 : (offset < 0 ? pFar + offset : pNear + offset);
      f = n + p;
      break;
    }
    // Mode 2 stretches: the far edge sits margin inside the parent's far edge, or past its near
    // edge when the margin is negative; offset 10, margin 20 in 0..200 gives 10..180.
    case 2:
      n = offset == DU_POS_CENTER ? pNear + margin : (offset < 0 ? pFar + offset : pNear + offset);
      f = farByMargin(0);
      break;
    // Unknown modes leave both edges untouched.
    default:
      return false;
  }
  *nearEdge = n;
  *farEdge = f;
  return true;
}

// "%d%%": a whole percentage followed by a percent sign; 0 otherwise.
int ReadPercent(const TiXmlElement* element, const char* name) {
  const char* raw = element->Attribute(name);
  int v = 0;
  // The leading integer is taken even without the sign, so "25" also gives 25; a non-numeric value
  // leaves 0.
  if (raw != nullptr) std::sscanf(raw, "%d%%", &v);
  return v;
}

}  // namespace

duItemBase::duItemBase(duPlugin* owner) : owner_(owner), handle_(duPluginHandle::Issue(owner)) {}

duItemBase::~duItemBase() = default;

// The handle is retired and the owner destroyed before this object deletes itself, so nothing may
// touch the item after this call.
void duItemBase::Destroy() {
  duPluginHandle::Retire(handle_);
  if (owner_ != nullptr) owner_->Destroy();
  owner_ = nullptr;
  delete this;
}

duCtrlBase* duItemBase::name(const char16_t* value) {
  CopyName(name_, value);
  return this;
}
duCtrlBase* duItemBase::style(const char16_t* value) {
  CopyName(style_, value);
  return this;
}
duCtrlBase* duItemBase::text(const char16_t* value) {
  text_ = value != nullptr ? value : u"";
  return this;
}
duCtrlBase* duItemBase::tooltip(const char16_t* value) {
  tooltip_ = value != nullptr ? value : u"";
  return this;
}
duCtrlBase* duItemBase::cursor(const char16_t* value) {
  CopyName(cursor_, value);
  return this;
}

// Visible only if its own flag is set and every ancestor reports visible, checked recursively up
// the parent chain.
BOOL duItemBase::visible() {
  if (visible_ == 0) return 0;
  return parent_ != nullptr ? (parent_->visible() != 0 ? 1 : 0) : 1;
}

// Besides storing the flag, hosted windows are shown or hidden and a ShowControl event with the
// new value bubbles up.
duCtrlBase* duItemBase::visible(BOOL value) {
  visible_ = value;
  ShowHostedWindows(owner_, value);
  FireEvent(owner_, DU_EVENT_SHOWCONTROL, value, 0);
  return this;
}

// A disabled item keeps its focus flag, but the host window's focus plugin is still updated;
// clearing only releases window focus if this plugin holds it.
duCtrlBase* duItemBase::focus(BOOL value) {
  if (!disable_) focus_ = value;
  duWindow* window = HostWindow();
  if (window == nullptr) return this;
  if (value != 0)
    window->SetFocusPlugin(owner_);
  else if (window->GetFocusPlugin() == owner_)
    window->SetFocusPlugin(nullptr);
  return this;
}

duCtrlBase* duItemBase::disable(BOOL value) {
  disable_ = value;
  return this;
}
duCtrlBase* duItemBase::hwnd(HWND value) {
  hwnd_ = value;
  return this;
}

// Values with any bit in 0xFF00 form the checked family. Disabled outranks focus, and focus
// replaces only plain normal or checked, e.g. checked plus focus gives checked-focus.
int duItemBase::state() {
  const int s = state_;
  if ((s & 0xFF00) != 0) {
    if (disable_) return DU_STATE_CHECKEDDISABLE;
    if (focus_ && s == DU_STATE_CHECKED) return DU_STATE_CHECKEDFOCUS;
    return s;
  }
  if (disable_) return DU_STATE_DISABLE;
  if (focus_ && s == DU_STATE_NORMAL) return DU_STATE_FOCUS;
  return s;
}

duCtrlBase* duItemBase::state(int value) {
  // Focus and disable are derived from their flags, never stored.
  if (value != DU_STATE_FOCUS && value != DU_STATE_DISABLE && value != DU_STATE_CHECKEDFOCUS &&
      value != DU_STATE_CHECKEDDISABLE) {
    state_ = value;
  }
  return this;
}

duCtrlBase* duItemBase::SetType(const char16_t* value) {
  CopyName(type_, value);
  return this;
}

// Without resort the window's plugin order is left unchanged until something sorts it.
duCtrlBase* duItemBase::SetZorder(int z, BOOL resort) {
  zorder_ = z;
  if (resort != 0) {
    if (duWindow* window = HostWindow()) window->SortPlugins();
  }
  return this;
}

void duItemBase::GetRect(RECT* out) {
  if (out != nullptr) *out = rect_;
}
void duItemBase::SetRect(const RECT* rect) {
  if (rect != nullptr) rect_ = *rect;
}
duCtrlBase* duItemBase::SetUserValue(int value) {
  userValue_ = value;
  return this;
}

void duItemBase::GetPosition(int* left, int* top, int* right, int* bottom, int* horzAnchor, int* vertAnchor, int* width,
                             int* height) {
  if (left) *left = posLeft_;
  if (top) *top = posTop_;
  if (right) *right = posRight_;
  if (bottom) *bottom = posBottom_;
  if (horzAnchor) *horzAnchor = posHorzAnchor_;
  if (vertAnchor) *vertAnchor = posVertAnchor_;
  if (width) *width = posWidth_;
  if (height) *height = posHeight_;
}

void duItemBase::SetPosition(int left, int top, int right, int bottom, int horzAnchor, int vertAnchor, int width,
                             int height) {
  posLeft_ = left;
  posTop_ = top;
  posRight_ = right;
  posBottom_ = bottom;
  posHorzAnchor_ = horzAnchor;
  posVertAnchor_ = vertAnchor;
  posWidth_ = width;
  posHeight_ = height;
}

duCtrlBase* duItemBase::pos_top(int v) {
  posTop_ = v;
  return this;
}
duCtrlBase* duItemBase::pos_left(int v) {
  posLeft_ = v;
  return this;
}
duCtrlBase* duItemBase::pos_right(int v) {
  posRight_ = v;
  return this;
}
duCtrlBase* duItemBase::pos_bottom(int v) {
  posBottom_ = v;
  return this;
}
duCtrlBase* duItemBase::pos_horzanchor(int v) {
  posHorzAnchor_ = v;
  return this;
}
duCtrlBase* duItemBase::pos_vertanchor(int v) {
  posVertAnchor_ = v;
  return this;
}
duCtrlBase* duItemBase::pos_width(int v) {
  posWidth_ = v;
  return this;
}
duCtrlBase* duItemBase::pos_height(int v) {
  posHeight_ = v;
  return this;
}

// The unsigned cast rejects negatives and values above 255 in one test, e.g. -1 and 300 are both
// ignored.
duCtrlBase* duItemBase::alpha(int value) {
  if (static_cast<unsigned>(value) < 256u) alpha_ = value;
  return this;
}

// Only the first parent is accepted; later calls do nothing. The item is appended after the
// parent's current last child.
duCtrlBase* duItemBase::SetParent(duPlugin* parent) {
  if (parent == nullptr || parent_ != nullptr) return this;
  // Any links held before attaching, including children, are dropped.
  firstChild_ = lastChild_ = nextSibling_ = preSibling_ = nullptr;
  parent_ = parent;
  duPlugin* last = parent->GetLastChild();
  if (last != nullptr) {
    last->SetNextSibling(owner_);
    preSibling_ = last;
    parent->SetLastChild(owner_);
  } else {
    parent->SetFirstChild(owner_);
    parent->SetLastChild(owner_);
  }
  return this;
}

duCtrlBase* duItemBase::SetFirstChild(duPlugin* p) {
  firstChild_ = p;
  return this;
}
duCtrlBase* duItemBase::SetLastChild(duPlugin* p) {
  lastChild_ = p;
  return this;
}
duCtrlBase* duItemBase::SetPreSibling(duPlugin* p) {
  preSibling_ = p;
  return this;
}
duCtrlBase* duItemBase::SetNextSibling(duPlugin* p) {
  nextSibling_ = p;
  return this;
}

int duItemBase::GetAttributeCount() { return properties_ ? properties_->Count() : 0; }

const char16_t* duItemBase::GetAttributeName(int index) { return properties_ ? properties_->NameAt(index) : nullptr; }

BOOL duItemBase::SaveAttributes() { return properties_ ? properties_->Save() : 0; }

// Counts by walking the sibling chain, so the cost grows with the number of children.
int duItemBase::GetChildCount() {
  int n = 0;
  for (duPlugin* c = firstChild_; c != nullptr; c = c->GetNextSibling()) ++n;
  return n;
}

duPlugin* duItemBase::GetPluginByName(const char16_t* name) {
  duWindow* window = HostWindow();
  return window != nullptr ? window->GetPluginByName(name) : nullptr;
}

void duItemBase::Redraw(BOOL wholeWindow) { RedrawPlugin(owner_, wholeWindow); }

// The hook list is changed under the manager's global lock.
void duItemBase::HookWindowMessages() {
  duWindowManager* manager = duWindowManager::Instance();
  duWindow* window = HostWindow();
  if (manager == nullptr || window == nullptr) return;
  manager->duGlobalLock();
  window->AddHookPlugin(owner_);
  manager->duReleaseLock();
}

BOOL duItemBase::RegisterAttribute(const char16_t* name, int typeCode, void* field) {
  return properties_ ? properties_->Add(name, typeCode, field) : 0;
}

// A root item keeps its rect; a child is placed inside the given rect or its parent's current
// rect, then each child is resized against this item's new rect.
void duItemBase::Resize(const RECT* parentRect) {
  if (parent_ != nullptr) {
    RECT p;
    if (parentRect != nullptr)
      p = *parentRect;
    else
      parent_->GetRect(&p);
    PlaceAxis(posLeft_, posRight_, posWidth_, posHorzAnchor_, p.left, p.right, &rect_.left, &rect_.right);
    PlaceAxis(posTop_, posBottom_, posHeight_, posVertAnchor_, p.top, p.bottom, &rect_.top, &rect_.bottom);
  }
  for (duPlugin* c = firstChild_; c != nullptr; c = c->GetNextSibling()) c->Resize(nullptr);
}

duResBase* duItemBase::GetResObj(const char16_t* name, int type) {
  duWindowManager* manager = duWindowManager::Instance();
  duResManager* res = manager != nullptr ? manager->duGetResManager() : nullptr;
  return res != nullptr ? res->duGetResObj(name, type) : nullptr;
}

// A built-in event is copied into the single commonEvent_ member, so the returned pointer shows
// the latest built-in lookup only.
const duEventDesc* duItemBase::FindEvent(int code) {
  for (const auto& c : kCommonEvents) {
    if (c.code == code) {
      commonEvent_.code = c.code;
      CopyName(commonEvent_.name, c.name);
      commonEvent_.firstType = c.firstType;
      commonEvent_.secondType = c.secondType;
      return &commonEvent_;
    }
  }
  for (const auto& e : events_) {
    if (e->code == code) return e.get();
  }
  return nullptr;
}

// Empty names and codes already known, built-in or registered, are rejected with 0.
BOOL duItemBase::RegisterEvent(int code, const char16_t* name, int firstType, int secondType) {
  if (name == nullptr || *name == 0 || FindEvent(code) != nullptr) return 0;
  auto desc = std::make_unique<duEventDesc>();
  desc->code = code;
  CopyName(desc->name, name);
  desc->firstType = firstType;
  desc->secondType = secondType;
  events_.push_back(std::move(desc));
  return 1;
}

// Events climb the parent chain: each parent's OnMessage sees it, then the parent fires it on, so
// only the root runs the script and sends the message.
LRESULT duItemBase::FireEvent(duPlugin* sender, int code, LPARAM first, LPARAM second) {
  duEventInfo info;
  info.code = code;
  info.first = first;
  info.second = second;
  if (parent_ != nullptr) {
    BOOL cont = TRUE;
    parent_->OnMessage(sender, hwnd_, code, first, second, &cont);
    return parent_->FireEvent(sender, code, first, second);
  }
  duWindowManager* manager = duWindowManager::Instance();
  duItemBase* senderItem = sender != nullptr ? sender->GetItemBase() : nullptr;
  const duEventDesc* event = senderItem != nullptr ? senderItem->FindEvent(code) : nullptr;
  duWindow* window = manager != nullptr ? manager->duGetWindow(hwnd_) : nullptr;
  if (event != nullptr && window != nullptr) {
    // The script function is named window_sender_event, e.g. "main_ok_MouseLDown"; it runs only
    // when the sender knows the event and the window is found.
    std::u16string function = std::u16string(NameView(window->name())) + u"_" +
                              std::u16string(NameView(sender->name())) + u"_" + std::u16string(NameView(event->name));
    duScriptArg args[3] = {
        {DU_VT_OBJECT, reinterpret_cast<LPARAM>(sender)}, {event->firstType, first}, {event->secondType, second}};
    manager->CallScript(function.c_str(), 3, args);
  }
  // info lives on this stack frame, so the receiver may use it only during this synchronous send.
  return SendMessageW(hwnd_, WM_SKIN_NOTIFY, reinterpret_cast<WPARAM>(sender), reinterpret_cast<LPARAM>(&info));
}

duPlugin* duItemBase::Clone(duPlugin* parent, int index) {
  duWindowManager* manager = duWindowManager::Instance();
  if (parent == nullptr || manager == nullptr) return nullptr;
  return manager->duClone(owner_, parent, index);
}

duPlugin* duItemBase::SetCapture() {
  duWindow* window = HostWindow();
  return window != nullptr ? window->SetCapturePlugin(owner_) : nullptr;
}

void duItemBase::ReleaseCapture() {
  if (duWindow* window = HostWindow()) window->ReleaseCapturePlugin();
}

BOOL duItemBase::SetTimer(int id, int milliseconds) {
  duWindow* window = HostWindow();
  return window != nullptr ? window->AddTimer(owner_, id, milliseconds) : 0;
}

// Only the id is passed to the window.
BOOL duItemBase::KillTimer(int id) {
  duWindow* window = HostWindow();
  return window != nullptr ? window->RemoveTimer(id) : 0;
}

void duItemBase::SetCloneSource(const char16_t* name) { CopyName(cloneSource_, name); }

// The window is looked up by hwnd_ each time and is null when the manager has none for it.
duWindow* duItemBase::HostWindow() {
  duWindowManager* manager = duWindowManager::Instance();
  return manager != nullptr ? manager->duGetWindow(hwnd_) : nullptr;
}

// The type name comes from the element's tag.
void duItemBase::ReadCommonAttributes(const TiXmlElement* element) {
  CopyName(type_, platform::utf8_to_utf16(element->Value()).c_str());
  StringAttribute(element, "name", name_, kNameCapacity, nullptr);
  StringAttribute(element, "style", style_, kNameCapacity, nullptr);
  StringAttribute(element, "cursor", cursor_, kNameCapacity, nullptr);
  StringAttribute(element, "clonefrom", cloneSource_, kNameCapacity, nullptr);
  text_ = WideAttribute(element, "text", nullptr);
  tooltip_ = WideAttribute(element, "tooltip", nullptr);
  BoolAttribute(element, "visible", &visible_, visible_);
  zorder_ = IntAttribute(element, "zorder", 0);
  // A left or top of "center" becomes DU_POS_CENTER, which PlaceAxis centres on.
  auto centred = [&](const char* name) {
    int v = IntAttribute(element, name, 0);
    const char* raw = element->Attribute(name);
    if (v == 0 && raw != nullptr && std::string_view(raw) == "center") v = DU_POS_CENTER;
    return v;
  };
  posLeft_ = centred("left");
  posTop_ = centred("top");
  posRight_ = IntAttribute(element, "right", 0);
  posBottom_ = IntAttribute(element, "bottom", 0);
  posHorzAnchor_ = IntAttribute(element, "horzanchor", 0);
  posVertAnchor_ = IntAttribute(element, "vertanchor", 0);
  // Anchors are read first because anchor 1 makes width and height percentages such as "25%".
  posWidth_ = posHorzAnchor_ == 1 ? ReadPercent(element, "width") : IntAttribute(element, "width", 0);
  posHeight_ = posVertAnchor_ == 1 ? ReadPercent(element, "height") : IntAttribute(element, "height", 0);
  // Alpha changes only when the attribute is present and non-empty.
  if (!WideAttribute(element, "alpha", nullptr).empty()) alpha_ = IntAttribute(element, "alpha", 255);
}

BOOL duItemBase::LoadFromElement(TiXmlElement* element, std::shared_ptr<void> keepAlive, BOOL withChildren) {
  if (element == nullptr || owner_ == nullptr) return 0;
  ReadCommonAttributes(element);
  // The property group must exist before OnCreate, because the owner registers fields there that
  // Read then fills.
  properties_ = std::make_unique<duPropertyGroup>(element, keepAlive);
  owner_->OnCreate();
  properties_->Read();
  // A child is placed against its parent; a root gets a rect at 0,0 of its width and height.
  if (parent_ != nullptr) {
    owner_->Resize(nullptr);
  } else {
    rect_ = RECT{0, 0, posWidth_, posHeight_};
  }
  if (withChildren == 0) return 1;
  duWindowManager* manager = duWindowManager::Instance();
  if (manager == nullptr) return 1;
  // Tags with no matching plugin are skipped, and a failing child load does not change the result.
  for (TiXmlElement* child = element->FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
    duPlugin* plugin = manager->duCreatePlugin(platform::utf8_to_utf16(child->Value()).c_str());
    if (plugin == nullptr) continue;
    // Parent and window are set before loading so the child's placement and window lookups work.
    plugin->SetParent(owner_);
    plugin->hwnd(hwnd_);
    plugin->GetItemBase()->LoadFromElement(child, keepAlive, TRUE);
  }
  return 1;
}
