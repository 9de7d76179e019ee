/*
 * Keeps the plugin tree of one skinned window. OnInit walks the tree breadth-first to register
 * names and fill plugins_, sorts it by z-order, initialises each plugin and calls its script, then
 * subclasses, sizes and places the host. The list, the name registry and the handle tables for
 * hooks, timers, hot keys, focus, capture and the hot plugin are kept in step. RemovePlugin
 * unlinks a subtree and clears its entries before destroying it, and the destructor destroys the
 * whole tree. Focus and capture changes call into plugins and check the window's life token after
 * each call, as a call may destroy the window.
 */
#include "uiengine/duWindow.h"

#include <tinyxml.h>

#include <algorithm>
#include <deque>

#include "platform/Text.h"
#include "platform/gui/Window.h"
#include "uiengine/duAttribute.h"
#include "uiengine/duItemBase.h"
#include "uiengine/duPropertyGroup.h"
#include "uiengine/duResManager.h"
#include "uiengine/duStyleGroup.h"
#include "uiengine/duWindowManager.h"

namespace {

// A plugin with an item base is destroyed through it, any other through itself.
void DestroyPlugin(duPlugin* p) {
  if (p->GetItemBase() != nullptr)
    p->GetItemBase()->Destroy();
  else
    p->Destroy();
}

}  // namespace

duWindow::~duWindow() {
  // Resetting first expires every weak copy held by routing further up the stack before any plugin
  // goes.
  life_.reset();
  DestroyPlugins();
  Unsubclass();
}

void duWindow::DestroyPlugins() {
  // Every plugin of the tree goes, also those never listed (the unnamed
  // plugins of a clone), each exactly once.
  std::vector<duPlugin*> doomed;
  // Breadth-first over the linked tree; the window itself is never destroyed here.
  std::deque<duPlugin*> queue{this};
  while (!queue.empty()) {
    duPlugin* p = queue.front();
    queue.pop_front();
    if (p != this) doomed.push_back(p);
    for (duPlugin* c = p->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) queue.push_back(c);
  }
  // Then listed plugins outside the tree, skipping any already collected.
  for (duPlugin* p : plugins_) {
    if (p != this && std::find(doomed.begin(), doomed.end(), p) == doomed.end()) doomed.push_back(p);
  }
  plugins_.clear();
  for (duPlugin* p : doomed) DestroyPlugin(p);
  hooks_.clear();
  timers_.clear();
  names_.clear();
  hotKeys_.clear();
}

int duWindow::OnCreate() {
  // Binds skin attributes to these fields, so loading the skin writes them directly.
  RegisterAttribute(u"captionheight", DU_ATTR_INT, &captionHeight_);
  RegisterAttribute(u"minwidth", DU_ATTR_INT, &minWidth_);
  RegisterAttribute(u"minheight", DU_ATTR_INT, &minHeight_);
  RegisterAttribute(u"maxwidth", DU_ATTR_INT, &maxWidth_);
  RegisterAttribute(u"maxheight", DU_ATTR_INT, &maxHeight_);
  RegisterAttribute(u"x", DU_ATTR_INT, &x_);
  RegisterAttribute(u"y", DU_ATTR_INT, &y_);
  RegisterAttribute(u"bordersize", DU_ATTR_INT, &borderSize_);
  RegisterAttribute(u"rgn", DU_ATTR_RGN, rgn_);
  return 0;
}

int duWindow::OnInit() {
  // The window is registered first, so its name wins over a plugin of the same name; RegisterName
  // keeps the first.
  RegisterName(this);
  std::deque<duPlugin*> queue{this};
  while (!queue.empty()) {
    duPlugin* p = queue.front();
    queue.pop_front();
    plugins_.push_back(p);
    for (duPlugin* c = p->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
      RegisterName(c);
      queue.push_back(c);
    }
  }
  SortPlugins();
  duWindowManager* manager = duWindowManager::Instance();
  // Iterates a copy: a plugin's OnInit or script may call AddPlugin, which appends to plugins_ and
  // re-sorts it.
  for (duPlugin* p : std::vector<duPlugin*>(plugins_)) {
    // Plugins sorted after the window (z-order below the window's) are not initialised here.
    if (p == this) break;
    p->OnInit();
    if (manager != nullptr) {
      // E.g. window "main" and plugin "ok" call "main_ok_OnCreate", with the plugin as the first
      // of three arguments.
      std::u16string function =
          std::u16string(NameView(name())) + u"_" + std::u16string(NameView(p->name())) + u"_OnCreate";
      duScriptArg args[3] = {{DU_VT_OBJECT, reinterpret_cast<LPARAM>(p)}, {}, {}};
      manager->CallScript(function.c_str(), 3, args);
    }
  }
  if (alpha() != 255) alpha(alpha());
  Subclass();
  HWND host = hwnd();
  if (host != nullptr) {
    // Cleared showOnAttach_ sizes the host only, with no show or hide flag; set, it moves the host
    // and shows or hides it by visible().
    UINT flags = !showOnAttach_ ? SWP_NOMOVE | SWP_NOACTIVATE : visible() != 0 ? SWP_SHOWWINDOW : SWP_HIDEWINDOW;
    const LONG_PTR style = GetWindowLongPtrW(host, GWL_STYLE);
    int px = x_, py = y_;
    // A child window that is not a popup stays where it is.
    if ((style & WS_CHILD) != 0 && (style & WS_POPUP) == 0) {
      px = py = 0;
      flags |= SWP_NOMOVE;
    }
    SetWindowPos(host, HWND_TOP, px, py, pos_width(), pos_height(), flags);
  }
  return 0;
}

int duWindow::DrawObject(HDC hdc, const RECT* origin, void* dibBits) {
  duWindowManager* manager = duWindowManager::Instance();
  duResManager* res = manager != nullptr ? manager->duGetResManager() : nullptr;
  if (res == nullptr || origin == nullptr) return 0;
  auto* group = static_cast<duStyleGroup*>(res->duGetResObj(style(), DU_RES_STYLEGROUP));
  if (group == nullptr) return 0;
  RECT r;
  GetRect(&r);
  POINT o{origin->left, origin->top};
  // Window rect in bitmap coordinates: rect (10,20,110,70) with origin (10,20) gives (0,0,100,50).
  RECT local{r.left - o.x, r.top - o.y, r.right - o.x, r.bottom - o.y};
  group->Draw(hdc, &o, dibBits, &local, state(), text());
  return 1;
}

duPlugin* duWindow::GetPluginByName(const char16_t* name) {
  // An empty name is never looked up.
  if (name == nullptr || *name == 0) return nullptr;
  auto it = names_.find(name);
  return it != names_.end() ? it->second : nullptr;
}

duWindow* duWindow::SetDbClickMaximize(BOOL enable) {
  dbClickMaximize_ = enable;
  return this;
}

int duWindow::RemovePlugin(const char16_t* name) {
  if (name == nullptr) return 0;
  duWindowManager* manager = duWindowManager::Instance();
  if (manager != nullptr) manager->duGlobalLock();
  // Takes the first listed plugin of that name, never the window itself; returns 1 whether or not
  // one was found.
  auto found = std::find_if(plugins_.begin(), plugins_.end(),
                            [&](duPlugin* p) { return p != this && NameView(p->name()) == name; });
  if (found != plugins_.end()) {
    duPlugin* target = *found;
    std::vector<duPlugin*> doomed;
    // Depth-first, so the target comes first in `doomed`, then its subtree.
    std::vector<duPlugin*> stack{target};
    while (!stack.empty()) {
      duPlugin* p = stack.back();
      stack.pop_back();
      doomed.push_back(p);
      std::vector<duPlugin*> children;
      for (duPlugin* c = p->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) children.push_back(c);
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    duPlugin* parent = target->GetParent();
    duPlugin* prev = target->GetPreSibling();
    duPlugin* next = target->GetNextSibling();
    // Unlinks the target from its siblings, moving the parent's first or last child when it was at
    // an end.
    if (prev != nullptr)
      prev->SetNextSibling(next);
    else if (parent != nullptr)
      parent->SetFirstChild(next);
    if (next != nullptr)
      next->SetPreSibling(prev);
    else if (parent != nullptr)
      parent->SetLastChild(prev);
    target->SetPreSibling(nullptr);
    target->SetNextSibling(nullptr);
    for (duPlugin* p : doomed) {
      // Its timers and hot keys stop with it, so none can reach a later
      // plugin that takes its name or its slot.
      const duPluginHandle h = p->GetHandle();
      for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->second == h) {
          ::KillTimer(hwnd(), static_cast<UINT_PTR>(it->first));
          it = timers_.erase(it);
        } else {
          ++it;
        }
      }
      for (auto it = hotKeys_.begin(); it != hotKeys_.end();) {
        if (it->second == h) {
          ::UnregisterHotKey(hwnd(), it->first);
          it = hotKeys_.erase(it);
        } else {
          ++it;
        }
      }
      hooks_.erase(std::remove(hooks_.begin(), hooks_.end(), h), hooks_.end());
      if (capture_.Get() == p) {
        capture_ = {};
        if (IsHostCapture()) ::ReleaseCapture();
      }
      if (focus_.Get() == p) focus_ = {};
      if (hot_.Get() == p) hot_ = {};
      // The name leaves the registry whichever plugin it found: with two
      // plugins of one name, none is found by it afterwards.
      UnregisterName(p->name());
      plugins_.erase(std::remove(plugins_.begin(), plugins_.end(), p), plugins_.end());
      // Destroying retires the plugin's handle: hook, timer and hot-key
      // entries that still name it resolve to nothing from now on.
      DestroyPlugin(p);
    }
    // Re-sorts only once the whole subtree is gone.
    SortPlugins();
  }
  if (manager != nullptr) manager->duReleaseLock();
  return 1;
}

void duWindow::SetFocusPlugin(duPlugin* plugin) {
  duPlugin* old = focus_.Get();
  if (plugin == old) return;
  // A disabled plugin cannot take the focus; the old one keeps it.
  if (plugin != nullptr && plugin->disable() != 0) return;
  LifeToken life = life_;
  // The host may remove plugins, or the whole window, while it handles the
  // notifications.
  Target wanted = TargetOf(plugin);
  if (old != nullptr) {
    Target was = TargetOf(old);
    FireEvent(old, DU_EVENT_KILLFOCUS, reinterpret_cast<LPARAM>(plugin), 0);
    if (life.expired()) return;
    // If the old plugin vanished during its kill-focus event, the focus ends up empty and the new
    // plugin is not focused.
    old = Find(was);
    if (old == nullptr) {
      focus_ = {};
      return;
    }
    old->OnKillFocus();
    if (life.expired()) return;
    focus_ = {};
    if ((old = was.handle.Get()) != nullptr && old->disable() == 0) old->focus(0);
    if (life.expired()) return;
  }
  // The handle is null once the plugin was removed during the old one's notifications.
  plugin = wanted.handle.Get();
  if (plugin != nullptr) {
    FireEvent(plugin, DU_EVENT_SETFOCUS, 0, 0);
    if (life.expired()) return;
    // Checked again after the set-focus event, which may remove or rename it.
    plugin = Find(wanted);
    if (plugin != nullptr) {
      plugin->OnSetFocus();
      if (life.expired()) return;
      plugin = wanted.handle.Get();
    }
  }
  focus_ = plugin != nullptr ? plugin->GetHandle() : duPluginHandle();
  // Sets the plugin's own flag; the window already names it, so this does
  // not come back here.
  if (plugin != nullptr && plugin->disable() == 0) plugin->focus(1);
  if (life.expired()) return;
  Redraw(TRUE);
}

duPlugin* duWindow::GetPluginAt(int index) {
  // Indexes the z-sorted list: 0 is the highest z-order.
  if (index < 0 || index >= GetPluginCount()) return nullptr;
  return plugins_[static_cast<size_t>(index)];
}

const char16_t* duWindow::rgn(const char16_t* value) {
  // Copies into the fixed-size name buffer.
  CopyName(rgn_, value);
  return rgn_;
}

void duWindow::AddPlugin(duPlugin* plugin) {
  if (plugin == nullptr) return;
  duWindowManager* manager = duWindowManager::Instance();
  if (manager != nullptr) manager->duGlobalLock();
  // Registered even when already listed; a duplicate name is only logged and keeps its first
  // plugin.
  RegisterName(plugin);
  if (std::find(plugins_.begin(), plugins_.end(), plugin) == plugins_.end()) plugins_.push_back(plugin);
  SortPlugins();
  if (manager != nullptr) manager->duReleaseLock();
}

void duWindow::SortPlugins() {
  duWindowManager* manager = duWindowManager::Instance();
  if (manager != nullptr) manager->duGlobalLock();
  // Among equal z-orders the window comes last (drawn first, under its
  // plugins, and initialising stops at it without skipping any), and the
  // others follow the skin's document order backwards: a later element is
  // on top of an earlier one, a child on top of its parent.
  std::map<duPlugin*, size_t> order;
  // Children are pushed in reverse, so they pop in document order and get pre-order numbers:
  // window 0, A 1, A's child A1 2, B 3. With equal z-orders the list becomes B, A1, A, window.
  std::vector<duPlugin*> stack{this};
  while (!stack.empty()) {
    duPlugin* p = stack.back();
    stack.pop_back();
    order.emplace(p, order.size());
    std::vector<duPlugin*> children;
    for (duPlugin* c = p->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) children.push_back(c);
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  auto rank = [&](duPlugin* p) {
    auto it = order.find(p);
    // A plugin outside the tree ranks past every tree plugin, so it sorts before them among equal
    // z-orders.
    return it != order.end() ? it->second : order.size();
  };
  std::stable_sort(plugins_.begin(), plugins_.end(), [&](duPlugin* a, duPlugin* b) {
    // Higher z-order first; stable_sort keeps equal ones in their previous order.
    if (a->GetZorder() != b->GetZorder()) return a->GetZorder() > b->GetZorder();
    if (a == this || b == this) return b == this && a != this;
    return rank(a) > rank(b);
  });
  if (manager != nullptr) manager->duReleaseLock();
}

void duWindow::RegisterName(duPlugin* plugin) {
  if (plugin == nullptr) return;
  std::u16string key(NameView(plugin->name()));
  // The first plugin to claim a name keeps it; later ones are logged and left out.
  if (names_.count(key) != 0) {
    DebugLog(u"error : %s is repeated\r\n", platform::utf16_to_utf8(key).c_str());
    return;
  }
  names_[key] = plugin;
}

void duWindow::UnregisterName(const char16_t* name) {
  if (name != nullptr && *name != 0) names_.erase(name);
}

void duWindow::AddHookPlugin(duPlugin* plugin) {
  if (plugin == nullptr) return;
  duPluginHandle h = plugin->GetHandle();
  // Stored as a handle, so removal retires the entry; a plugin is hooked once.
  if (std::find(hooks_.begin(), hooks_.end(), h) == hooks_.end()) hooks_.push_back(h);
}

std::vector<duPlugin*> duWindow::HookPlugins() {
  std::vector<duPlugin*> live;
  // Drops the entries of removed plugins in place; the returned copy stays valid while the hooks
  // run.
  hooks_.erase(std::remove_if(hooks_.begin(), hooks_.end(), [](duPluginHandle h) { return h.Get() == nullptr; }),
               hooks_.end());
  for (duPluginHandle h : hooks_) live.push_back(h.Get());
  return live;
}

duPlugin* duWindow::SetCapturePlugin(duPlugin* plugin) {
  if (plugin == nullptr) return nullptr;
  duPluginHandle wanted = plugin->GetHandle();
  LifeToken life = life_;
  // The old capture plugin hears of the change first; if that destroys the window or removes the
  // wanted plugin, null is returned and capture_ is left as it was.
  if (duPlugin* old = capture_.Get()) old->OnCaptureChanged(plugin);
  if (life.expired() || wanted.Get() == nullptr) return nullptr;
  capture_ = wanted;
  HWND host = hwnd();
  // Captures the host so mouse input still arrives outside it.
  if (host != nullptr && ::GetCapture() != host) ::SetCapture(host);
  return capture_.Get();
}

void duWindow::ReleaseCapturePlugin() {
  duPlugin* old = capture_.Get();
  // Cleared before the notification so the old plugin sees no capture, and again after it, so a
  // capture set during it does not remain.
  capture_ = {};
  LifeToken life = life_;
  if (old != nullptr) old->OnCaptureChanged(nullptr);
  if (life.expired()) return;
  capture_ = {};
  HWND host = hwnd();
  if (host != nullptr && ::GetCapture() == host) ::ReleaseCapture();
}

bool duWindow::IsHostCapture() { return hwnd() != nullptr && ::GetCapture() == hwnd(); }

BOOL duWindow::AddHotKey(duPlugin* plugin, DWORD keys) {
  if (plugin == nullptr) return 0;
  // Ids start at 1 and each call uses one, even when registration fails.
  const int id = ++hotKeyCounter_;
  if (!::RegisterHotKey(hwnd(), id, LOWORD(keys), HIWORD(keys))) return 0;
  hotKeys_[id] = plugin->GetHandle();
  return 1;
}

BOOL duWindow::AddTimer(duPlugin* plugin, int id, int milliseconds) {
  if (plugin == nullptr) return 0;
  auto it = timers_.find(id);
  // An id still held by a live plugin is refused, even for that same plugin.
  if (it != timers_.end() && it->second.Get() != nullptr) return 0;
  timers_[id] = plugin->GetHandle();
  return ::SetTimer(hwnd(), static_cast<UINT_PTR>(id), static_cast<UINT>(milliseconds), nullptr) != 0 ? 1 : 0;
}

BOOL duWindow::RemoveTimer(int id) {
  auto it = timers_.find(id);
  // 0 for an id that is not running.
  if (it == timers_.end()) return 0;
  ::KillTimer(hwnd(), static_cast<UINT_PTR>(id));
  timers_.erase(it);
  return 1;
}

duPlugin* duWindow::TimerPlugin(int id) {
  auto it = timers_.find(id);
  return it != timers_.end() ? it->second.Get() : nullptr;
}

void duWindow::CollectStyleImages(std::vector<std::u16string>& names) {
  duWindowManager* manager = duWindowManager::Instance();
  duResManager* res = manager != nullptr ? manager->duGetResManager() : nullptr;
  for (duPlugin* p : plugins_) {
    duItemBase* item = p->GetItemBase();
    // Plugins without an item base have no style or properties to collect.
    if (item == nullptr) continue;
    // The style group that draws the plugin, besides the declared attributes.
    if (res != nullptr) {
      auto* group = static_cast<duStyleGroup*>(res->duGetResObj(p->style(), DU_RES_STYLEGROUP));
      if (group != nullptr) group->CollectImageNames(names);
    }
    if (item->GetPropertyGroup() != nullptr) item->GetPropertyGroup()->CollectImageNames(names);
  }
}

int duWindow::ReloadAttributes(TiXmlElement* element, const std::shared_ptr<void>& document) {
  for (TiXmlElement* e = element; e != nullptr; e = e->NextSiblingElement()) {
    char16_t n[kNameCapacity] = {};
    StringAttribute(e, "name", n, kNameCapacity, nullptr);
    duPlugin* plugin = GetPluginByName(n);
    // A name with no plugin ends this level with 0; earlier siblings are already reloaded, and a
    // nested level's result is ignored.
    if (plugin == nullptr) return 0;
    plugin->GetItemBase()->LoadFromElement(e, document, FALSE);
    ReloadAttributes(e->FirstChildElement(), document);
  }
  return 1;
}

void duWindow::DrawPlugins(HDC hdc, const RECT* area, void* dibBits) {
  duWindowManager* manager = duWindowManager::Instance();
  if (manager != nullptr) manager->duGlobalLock();
  // Reverse of the sorted list: lowest z-order first, the window before its plugins.
  for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) {
    if ((*it)->visible() != 0) (*it)->DrawObject(hdc, area, dibBits);
  }
  if (manager != nullptr) manager->duReleaseLock();
}
