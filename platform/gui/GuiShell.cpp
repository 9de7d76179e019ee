// The tray icon, window icons and titles, activation among programs, the
// desktop window, startup notification and the installed font families.
#include "platform/gui/GuiShell.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "platform/Text.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gfx/Image.h"

namespace platform {
namespace {

// Handles are even numbers from the window table, so an odd one is never a
// real window.
const HWND kDesktop = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x10001));

thread_local bool t_fromDisplay = false;

std::mutex g_shellLock;
std::map<HWND, HWND> g_lastPopup;  // root owner -> owned window active last
struct Icons {
  HICON big = nullptr;
  HICON small = nullptr;
};
std::map<HWND, Icons> g_icons;  // the UI thread's windows; handles never come back
std::string g_startupId;
bool g_startupIdRead = false;

// Headless tray state (the tests' desktop).
bool g_headlessTrayPresent = false;
std::vector<TrayIconRecord> g_headlessTray;

class HeadlessTray final : public TrayHost {
 public:
  bool Present() override { return g_headlessTrayPresent; }
  bool Add(const TrayIconRecord& icon) override {
    if (Find(icon.owner, icon.id) != g_headlessTray.end()) return false;
    g_headlessTray.push_back(icon);
    return true;
  }
  bool Modify(const TrayIconRecord& icon) override {
    auto it = Find(icon.owner, icon.id);
    if (it == g_headlessTray.end()) return false;
    *it = icon;
    return true;
  }
  bool Remove(HWND owner, UINT id) override {
    auto it = Find(owner, id);
    if (it == g_headlessTray.end()) return false;
    g_headlessTray.erase(it);
    return true;
  }
  static std::vector<TrayIconRecord>::iterator Find(HWND owner, UINT id) {
    return std::find_if(g_headlessTray.begin(), g_headlessTray.end(),
                        [&](const TrayIconRecord& r) { return r.owner == owner && r.id == id; });
  }
};

TrayHost* Tray() {
  GuiSystem* s = GuiSystem::Get();
  if (!s) return nullptr;
  if (TrayHost* t = s->Backend().Tray()) return t;
  static HeadlessTray headless;
  return s->Backend().Kind() == DisplayKind::Headless ? &headless : nullptr;
}

// What NIM_MODIFY keeps of the icon when a field is not flagged.
std::map<std::pair<HWND, UINT>, TrayIconRecord> g_trayIcons;

}  // namespace

bool ShellDefaultProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case WM_NCCREATE:
    case WM_SETTEXT:
      // The text itself is stored by the message core; the display shows it.
      if (GetAncestor(hwnd, GA_ROOT) == hwnd)
        if (GuiSystem* s = GuiSystem::IfRunning()) {
          auto text = reinterpret_cast<LPCWSTR>(lParam);
          if (message == WM_NCCREATE)
            text = lParam ? reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpszName : nullptr;
          s->Backend().TitleChanged(hwnd, text ? std::u16string(text) : std::u16string());
        }
      return false;
    case WM_SETICON: {
      HICON icon = reinterpret_cast<HICON>(lParam);
      HICON old;
      Icons now;
      {
        std::lock_guard lock(g_shellLock);
        Icons& icons = g_icons[hwnd];
        HICON& slot = wParam == ICON_BIG ? icons.big : icons.small;
        old = slot;
        slot = icon;
        now = icons;
      }
      if (GuiSystem* s = GuiSystem::IfRunning())
        s->Backend().IconChanged(hwnd, NetWmIcon(now.big ? now.big : now.small));
      *result = reinterpret_cast<LRESULT>(old);
      return true;
    }
    case WM_GETICON: {
      std::lock_guard lock(g_shellLock);
      auto it = g_icons.find(hwnd);
      *result =
          it == g_icons.end() ? 0 : reinterpret_cast<LRESULT>(wParam == ICON_BIG ? it->second.big : it->second.small);
      return true;
    }
    case WM_DESTROY: {
      {
        std::lock_guard lock(g_shellLock);
        g_icons.erase(hwnd);
        g_lastPopup.erase(hwnd);
      }
      // A tray icon never outlives the window its input goes to.
      for (auto it = g_trayIcons.begin(); it != g_trayIcons.end();) {
        if (it->first.first != hwnd) {
          ++it;
          continue;
        }
        if (TrayHost* t = Tray()) t->Remove(hwnd, it->first.second);
        it = g_trayIcons.erase(it);
      }
      return false;
    }
    default:
      return false;
  }
}

void ActivateFromDisplay(HWND hwnd) {
  if (hwnd == GetActiveWindow()) return;
  t_fromDisplay = true;
  SetActiveWindow(hwnd);
  t_fromDisplay = false;
}

bool ActivationFromDisplay() { return t_fromDisplay; }

// A pop-up shown beside its owner without the activation (the video
// pop-ups, a tip) is no window to bring forward for the owner, even when a
// click or the window manager gave it the keyboard since, nor when it was
// active in an earlier showing (a pop-up the skin showed as it attached it).
static bool ShownWithoutActivation(HWND hwnd) {
  const GuiWindow* w = GuiSystem::Ext(hwnd);
  return (w && w->showNoActivate) || (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
}

void NoteActivated(HWND hwnd) {
  if (!hwnd) return;
  HWND owner = GetAncestor(hwnd, GA_ROOTOWNER);
  if (!owner || owner == hwnd || ShownWithoutActivation(hwnd)) return;
  std::lock_guard lock(g_shellLock);
  g_lastPopup[owner] = hwnd;
}

bool AreaShowsWindow(HWND window, const RECT& area) {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s || !IsWindow(window)) return false;
  const HWND top = GetAncestor(window, GA_ROOT);
  RECT place{}, inside{};
  if (!IsWindowVisible(top) || IsIconic(top) || !GetWindowRect(top, &place)) return false;
  if (!IntersectRect(&inside, &place, &area) || !EqualRect(&inside, &area)) return false;
  return s->Backend().AreaUncovered(top, area);
}

HWND BoxOwnerFor(HWND window) {
  if (!IsWindow(window)) return nullptr;
  HWND box = ModalWindowOver(window);
  return box ? box : window;
}

std::vector<unsigned long> NetWmIcon(HICON icon) {
  std::vector<unsigned long> data;
  Image img;
  if (!icon || img.FromIcon(icon) != 0 || img.Width() <= 0) return data;
  // the property is a list of 32-bit values, which Xlib keeps in longs
  data.reserve(2 + static_cast<size_t>(img.Width()) * img.Height());
  data.push_back(static_cast<unsigned long>(img.Width()));
  data.push_back(static_cast<unsigned long>(img.Height()));
  for (int y = 0; y < img.Height(); ++y)
    for (int x = 0; x < img.Width(); ++x) data.push_back(img.Row(y)[x]);
  return data;
}

void PostTrayMouse(const TrayIconRecord& icon, UINT mouseMessage) {
  if (!icon.callbackMessage || !IsWindow(icon.owner)) return;
  PostMessageW(icon.owner, icon.callbackMessage, icon.id, static_cast<LPARAM>(mouseMessage));
}

bool TrayIconAvailable() {
  TrayHost* t = Tray();
  return t && t->Present();
}

// As on X, icons added without a tray, or outliving one that went away,
// show in the next one.
void SetHeadlessTrayPresent(bool present) { g_headlessTrayPresent = present; }

std::vector<TrayIconRecord> HeadlessTrayIcons() {
  return g_headlessTrayPresent ? g_headlessTray : std::vector<TrayIconRecord>{};
}

bool InjectTrayMouse(HWND owner, UINT id, UINT mouseMessage) {
  auto it = HeadlessTray::Find(owner, id);
  if (!g_headlessTrayPresent || it == g_headlessTray.end()) return false;
  PostTrayMouse(*it, mouseMessage);
  return true;
}

std::vector<std::u16string> InstalledFontFamilies() {
  std::set<std::u16string> names;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, fields);
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      // a font may give its family in several languages: the first is the
      // name it is known by
      FcChar8* family = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family && *family)
        names.insert(utf8_to_utf16(reinterpret_cast<const char*>(family)));
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(fields);
  FcPatternDestroy(pattern);
  return {names.begin(), names.end()};
}

void SetStartupId(const std::string& id) {
  std::lock_guard lock(g_shellLock);
  g_startupId = id;
  g_startupIdRead = true;
}

std::string StartupId() {
  std::lock_guard lock(g_shellLock);
  if (!g_startupIdRead) {
    g_startupIdRead = true;
    if (const char* env = std::getenv("DESKTOP_STARTUP_ID")) g_startupId = env;
    // programs we start must not take our launch as theirs
    unsetenv("DESKTOP_STARTUP_ID");
  }
  return g_startupId;
}

}  // namespace platform

using namespace platform;

BOOL Shell_NotifyIconW(DWORD message, const NOTIFYICONDATAW* data) {
  if (!data || !IsWindow(data->hWnd)) return FALSE;
  TrayHost* tray = Tray();
  if (!tray) return FALSE;
  const auto key = std::make_pair(data->hWnd, data->uID);
  TrayIconRecord record;
  auto known = g_trayIcons.find(key);
  if (message == NIM_MODIFY) {
    if (known == g_trayIcons.end()) return FALSE;
    record = known->second;
  } else {
    record.owner = data->hWnd;
    record.id = data->uID;
  }
  if (data->uFlags & NIF_MESSAGE) record.callbackMessage = data->uCallbackMessage;
  if (data->uFlags & NIF_ICON) record.icon = data->hIcon;
  if (data->uFlags & NIF_TIP) {
    size_t n = 0;
    while (n < 127 && data->szTip[n]) ++n;
    record.tip.assign(data->szTip, n);
  }
  switch (message) {
    case NIM_ADD:
      if (known != g_trayIcons.end() || !tray->Add(record)) return FALSE;
      g_trayIcons[key] = record;
      return TRUE;
    case NIM_MODIFY:
      if (!tray->Modify(record)) return FALSE;
      g_trayIcons[key] = record;
      return TRUE;
    case NIM_DELETE:
      if (known == g_trayIcons.end()) return FALSE;
      g_trayIcons.erase(known);
      return tray->Remove(data->hWnd, data->uID) ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

HWND GetDesktopWindow() { return kDesktop; }

HWND GetLastActivePopup(HWND owner) {
  if (!IsWindow(owner)) return nullptr;
  HWND popup = nullptr;
  {
    std::lock_guard lock(g_shellLock);
    auto it = g_lastPopup.find(owner);
    if (it != g_lastPopup.end()) popup = it->second;
  }
  if (popup && IsWindow(popup) && IsWindowVisible(popup) && GetAncestor(popup, GA_ROOTOWNER) == owner &&
      !ShownWithoutActivation(popup))
    return popup;
  return owner;
}

int EnumFontFamiliesExW(HDC, const LOGFONTW* filter, FONTENUMPROCW proc, LPARAM param, DWORD) {
  if (!proc) return 0;
  std::u16string wanted;
  if (filter) {
    size_t n = 0;
    while (n < 32 && filter->lfFaceName[n]) ++n;
    wanted.assign(filter->lfFaceName, n);
  }
  int last = 1;
  for (const std::u16string& family : InstalledFontFamilies()) {
    if (!wanted.empty() && family != wanted) continue;
    if (family.size() > 31) continue;  // it would not fit a face name field
    LOGFONTW font;
    font.lfCharSet = filter ? filter->lfCharSet : 1;
    std::copy(family.begin(), family.end(), font.lfFaceName);
    last = proc(&font, nullptr, TRUETYPE_FONTTYPE, param);
    if (last == 0) break;
  }
  return last;
}
