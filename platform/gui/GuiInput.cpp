// Input routing: pointer and keys to windows as messages, double clicks made
// from time and distance, hover and leave tracking, capture, focus and
// activation, and the moving/sizing loop.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/gfx/GdiExtra.h"
#include "platform/gui/GuiShell.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gui/Monitors.h"
#include "platform/msg/MessageClock.h"
#include "platform/gui/SysMetrics.h"

using namespace platform;

namespace {

constexpr UINT kDoubleClickMs = 500;
constexpr int kDoubleClickBox = 4;  // pixels, as the desktop's SM_CXDOUBLECLK
constexpr int kHoverBox = 4;

GuiSystem* Sys() { return GuiSystem::IfRunning(); }

WPARAM KeyFlags(const GuiSystem& s) {
  WPARAM k = 0;
  if (s.keys[VK_LBUTTON] & 0x80) k |= MK_LBUTTON;
  if (s.keys[VK_RBUTTON] & 0x80) k |= MK_RBUTTON;
  if (s.keys[VK_MBUTTON] & 0x80) k |= MK_MBUTTON;
  if (s.keys[VK_SHIFT] & 0x80) k |= MK_SHIFT;
  if (s.keys[VK_CONTROL] & 0x80) k |= MK_CONTROL;
  return k;
}

// Leave tracking ends when the pointer is no longer over the tracked window.
void CheckLeave(HWND under) {
  HWND leaveTo = nullptr;
  {
    std::lock_guard lock(Sys()->mutex);
    auto& t = Sys()->tracking;
    if (t.hwnd && (t.flags & TME_LEAVE) && under != t.hwnd) {
      leaveTo = t.hwnd;
      t = GuiSystem::Tracking{};
    }
  }
  if (leaveTo) PostInput(leaveTo, WM_MOUSELEAVE, 0, 0);
}

void RestartHover(POINT pos) {
  std::lock_guard lock(Sys()->mutex);
  auto& t = Sys()->tracking;
  if (t.hwnd && (t.flags & TME_HOVER) &&
      (std::abs(pos.x - t.hoverPos.x) > kHoverBox / 2 || std::abs(pos.y - t.hoverPos.y) > kHoverBox / 2)) {
    t.hoverPos = pos;
    t.hoverDue = MessageClock::Now() + t.hoverTime;
  }
}

void MouseActivate(HWND target, LRESULT hit, UINT message) {
  HWND top = GetAncestor(target, GA_ROOT);
  if (!top || top == GetActiveWindow()) return;
  LRESULT r =
      SendMessageW(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MAKELPARAM(static_cast<int>(hit), message));
  if ((r == MA_ACTIVATE || r == 2) && IsWindow(top)) {
    SetActiveWindow(top);
    // The click that activated the window says so in WM_ACTIVATE.
  }
}

// Whether input may go to `hwnd`: it and every window it lies in are
// enabled.
bool TakesInput(HWND hwnd) {
  const HWND root = GetAncestor(hwnd, GA_ROOT);
  for (HWND h = hwnd; h; h = h == root ? nullptr : GetAncestor(h, GA_PARENT))
    if (!IsWindowEnabled(h)) return false;
  return true;
}

// Where the display delivered a pointer event: to one of our top-level
// windows, to none of ours, or (the headless display, tests) not said, when
// our own order finds the window under the pointer.
struct Delivered {
  bool said = false;
  HWND top = nullptr;
};

HWND WindowUnder(POINT pos, Delivered delivered) {
  if (!delivered.said) return WindowFromPoint(pos);
  if (!delivered.top) return nullptr;
  // Outside it, the window had the pointer by the display's own grab of a
  // press: the window under it is ours to find.
  HWND found = WindowFromPointIn(delivered.top, pos);
  return found ? found : WindowFromPoint(pos);
}

// Routes one pointer event to the window under the pointer or the capture.
void RoutePointer(UINT clientMsg, UINT ncMsg, int button, bool down, Delivered delivered = {}) {
  GuiSystem* s = Sys();
  POINT pos;
  HWND capture;
  WPARAM keys;
  {
    std::lock_guard lock(s->mutex);
    pos = s->cursor;
    capture = s->capture;
    keys = KeyFlags(*s);
  }
  HWND target = capture ? capture : WindowUnder(pos, delivered);
  if (clientMsg == WM_MOUSEMOVE) {
    CheckLeave(target);
    RestartHover(pos);
  }
  if (!target) return;
  // A disabled window takes no input, nor does anything inside it: a modal
  // box holds its owner's child windows too.
  if (!capture && !TakesInput(target)) return;
  LRESULT hit = HTCLIENT;
  if (!capture) hit = SendMessageW(target, WM_NCHITTEST, 0, MAKELPARAM(pos.x, pos.y));
  if (!IsWindow(target)) return;
  if (hit == HTTRANSPARENT || hit == HTNOWHERE) hit = HTCLIENT;
  if (clientMsg == WM_MOUSEMOVE && !capture)
    SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(static_cast<int>(hit), clientMsg));
  if (down && !capture) MouseActivate(target, hit, clientMsg);
  if (!IsWindow(target)) return;
  UINT message = hit == HTCLIENT ? clientMsg : ncMsg;
  if (down && button >= 0) {
    // Double click: same window and button, soon enough and near enough.
    const std::uint64_t now = MessageClock::Now();
    bool dbl = false;
    {
      std::lock_guard lock(s->mutex);
      auto& c = s->lastClick;
      WNDCLASSEXW wc;
      char16_t name[256];
      GetClassNameW(target, name, 256);
      UINT classStyle = GetClassInfoExW(nullptr, name, &wc) ? wc.style : 0;
      auto changed = s->classStyles.find(ClassNameOf(target));
      if (changed != s->classStyles.end()) classStyle = changed->second;
      bool classWants = (classStyle & CS_DBLCLKS) != 0;
      if (classWants && c.hwnd == target && c.button == button && now - c.time <= kDoubleClickMs &&
          std::abs(pos.x - c.pos.x) <= kDoubleClickBox / 2 && std::abs(pos.y - c.pos.y) <= kDoubleClickBox / 2) {
        dbl = true;
        c = GuiSystem::Click{};
      } else {
        c = GuiSystem::Click{target, button, now, pos};
      }
    }
    if (dbl) message += 2;  // WM_xBUTTONDOWN + 2 = WM_xBUTTONDBLCLK, likewise the non-client ones
  }
  POINT at = pos;
  LPARAM lParam;
  WPARAM wParam = keys;
  if (message == clientMsg || message == clientMsg + 2) {
    ScreenToClient(target, &at);
    lParam = MAKELPARAM(at.x, at.y);
  } else {
    lParam = MAKELPARAM(pos.x, pos.y);
    wParam = static_cast<WPARAM>(hit);
  }
  PostInput(target, message, wParam, lParam);
}

const UINT kButtonMessages[3][2] = {
    {WM_LBUTTONDOWN, WM_LBUTTONUP}, {WM_RBUTTONDOWN, WM_RBUTTONUP}, {WM_MBUTTONDOWN, WM_MBUTTONUP}};
const UINT kButtonVk[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};

UINT Modifiers(const GuiSystem& s) {
  UINT m = 0;
  if (s.keys[VK_MENU] & 0x80) m |= MOD_ALT;
  if (s.keys[VK_CONTROL] & 0x80) m |= MOD_CONTROL;
  if (s.keys[VK_SHIFT] & 0x80) m |= MOD_SHIFT;
  if (s.keys[VK_LWIN] & 0x80) m |= MOD_WIN;
  return m;
}

}  // namespace

namespace platform {

void PostInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto rec = WindowTable::Instance().Find(hwnd);
  if (!rec) return;
  MSG m;
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = static_cast<DWORD>(MessageClock::Now());
  if (GuiSystem* s = Sys()) {
    std::lock_guard lock(s->mutex);
    m.pt = s->cursor;
  }
  rec->queue->Post(m, false, PostedKind::Input);
}

char32_t KeyCharUs(UINT vk, bool shift, bool caps) {
  if (vk >= 'A' && vk <= 'Z') return (shift != caps) ? vk : vk - 'A' + 'a';
  if (vk >= '0' && vk <= '9') return shift ? U")!@#$%^&*("[vk - '0'] : vk;
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return U'0' + (vk - VK_NUMPAD0);
  switch (vk) {
    case VK_SPACE:
      return U' ';
    case VK_RETURN:
      return U'\r';
    case VK_BACK:
      return 8;
    case VK_TAB:
      return 9;
    case VK_ESCAPE:
      return 27;
    case VK_OEM_1:
      return shift ? U':' : U';';
    case VK_OEM_PLUS:
      return shift ? U'+' : U'=';
    case VK_OEM_COMMA:
      return shift ? U'<' : U',';
    case VK_OEM_MINUS:
      return shift ? U'_' : U'-';
    case VK_OEM_PERIOD:
      return shift ? U'>' : U'.';
    case VK_OEM_2:
      return shift ? U'?' : U'/';
    case VK_OEM_3:
      return shift ? U'~' : U'`';
    case VK_OEM_4:
      return shift ? U'{' : U'[';
    case VK_OEM_5:
      return shift ? U'|' : U'\\';
    case VK_OEM_6:
      return shift ? U'}' : U']';
    case VK_OEM_7:
      return shift ? U'"' : U'\'';
    case VK_MULTIPLY:
      return U'*';
    case VK_ADD:
      return U'+';
    case VK_SUBTRACT:
      return U'-';
    case VK_DECIMAL:
      return U'.';
    case VK_DIVIDE:
      return U'/';
    default:
      return 0;
  }
}

namespace {

void MoveTo(int x, int y, Delivered delivered) {
  GuiSystem* s = GuiSystem::Get();
  if (!s) return;
  {
    std::lock_guard lock(s->mutex);
    if (s->cursor.x == x && s->cursor.y == y) return;
    s->cursor = POINT{x, y};
  }
  RoutePointer(WM_MOUSEMOVE, WM_NCMOUSEMOVE, -1, false, delivered);
}

void Press(int button, bool down, Delivered delivered) {
  GuiSystem* s = GuiSystem::Get();
  if (!s || button < 0 || button > 2) return;
  {
    std::lock_guard lock(s->mutex);
    BYTE& k = s->keys[kButtonVk[button]];
    k = down ? static_cast<BYTE>((k ^ 1) | 0x80) : static_cast<BYTE>(k & ~0x80);
    // a click asks for something: what comes of it may take the keyboard
    if (down) s->typedInto = nullptr;
  }
  UINT clientMsg = kButtonMessages[button][down ? 0 : 1];
  UINT ncMsg = clientMsg - WM_LBUTTONDOWN + WM_NCLBUTTONDOWN;
  RoutePointer(clientMsg, ncMsg, button, down, delivered);
}

}  // namespace

void InjectMouseMove(int x, int y) { MoveTo(x, y, Delivered{}); }
void InjectMouseButton(int button, bool down) { Press(button, down, Delivered{}); }
void InjectMouseMoveOver(HWND top, int x, int y) { MoveTo(x, y, Delivered{true, top}); }
void InjectMouseButtonOver(HWND top, int button, bool down) { Press(button, down, Delivered{true, top}); }

void InjectMouseWheel(int delta, bool horizontal) {
  GuiSystem* s = GuiSystem::Get();
  if (!s) return;
  HWND target;
  POINT pos;
  WPARAM keys;
  {
    std::lock_guard lock(s->mutex);
    target = s->focus ? s->focus : s->active;
    pos = s->cursor;
    keys = KeyFlags(*s);
  }
  if (!target) target = WindowFromPoint(pos);
  if (target && TakesInput(target))
    PostInput(target, horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(keys), delta),
              MAKELPARAM(pos.x, pos.y));
}

void InjectKeyWithChar(UINT vk, bool down, char32_t ch) {
  GuiSystem* s = GuiSystem::Get();
  if (!s || vk > 255) return;
  HWND target = nullptr;
  bool wasDown, alt;
  HWND hotWindow = nullptr;
  int hotId = 0;
  UINT mods;
  {
    std::lock_guard lock(s->mutex);
    BYTE& k = s->keys[vk];
    wasDown = k & 0x80;
    k = down ? static_cast<BYTE>((wasDown ? k : (k ^ 1)) | 0x80) : static_cast<BYTE>(k & ~0x80);
    // The generic modifiers follow their left and right keys.
    auto mirror = [&](UINT generic, UINT left, UINT right) {
      s->keys[generic] = static_cast<BYTE>((s->keys[generic] & 1) | ((s->keys[left] | s->keys[right]) & 0x80));
    };
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) mirror(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) mirror(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
    if (vk == VK_LMENU || vk == VK_RMENU) mirror(VK_MENU, VK_LMENU, VK_RMENU);
    alt = s->keys[VK_MENU] & 0x80;
    mods = Modifiers(*s);
    if (down)
      for (auto& h : s->hotKeys)
        if (h.vk == vk && h.modifiers == mods) {
          hotWindow = h.hwnd;
          hotId = h.id;
        }
    target = s->focus ? s->focus : s->active;
    if (down && !ch && !(s->keys[VK_CONTROL] & 0x80) && !alt)
      ch = KeyCharUs(vk, s->keys[VK_SHIFT] & 0x80, s->keys[VK_CAPITAL] & 1);
    // Typing goes on in the window a character went to; any other key but
    // a modifier (Return, Escape, Tab, a shortcut) asks for an answer.
    const bool modifier = vk == VK_SHIFT || vk == VK_LSHIFT || vk == VK_RSHIFT || vk == VK_CONTROL ||
                          vk == VK_LCONTROL || vk == VK_RCONTROL || vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU ||
                          vk == VK_CAPITAL;
    if (down && !modifier) {
      const bool typed = ch >= 0x20 && ch != 0x7F && !(s->keys[VK_CONTROL] & 0x80) && !alt;
      s->typedInto = typed ? target : nullptr;
    }
  }
  if (hotWindow) {
    PostInput(hotWindow, WM_HOTKEY, static_cast<WPARAM>(hotId),
              MAKELPARAM(static_cast<int>(mods), static_cast<int>(vk)));
    return;
  }
  if (!target || !TakesInput(target)) return;
  const bool sys = alt || vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU;
  UINT message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  LPARAM lParam = 1 | (static_cast<LPARAM>(vk & 0xFF) << 16);
  if (wasDown) lParam |= 1L << 30;
  if (!down) lParam |= (1L << 30) | (1L << 31);
  if (alt) lParam |= 1L << 29;
  // The character travels above the 32 bits the flags use, so it stays with
  // its key press however long the message waits in the queue.
  LPARAM full = static_cast<LPARAM>(static_cast<std::uint32_t>(lParam));
  if (down) full |= static_cast<LPARAM>(ch & 0x1FFFFF) << 32;
  full |= static_cast<LPARAM>(KeyModifierBits(mods));
  PostInput(target, message, vk, full);
}

void InjectKey(UINT vk, bool down) { InjectKeyWithChar(vk, down, 0); }

namespace {

struct ModifierKeys {
  UINT mod;
  UINT generic, left, right;
};
constexpr ModifierKeys kModifierKeys[] = {{MOD_ALT, VK_MENU, VK_LMENU, VK_RMENU},
                                          {MOD_CONTROL, VK_CONTROL, VK_LCONTROL, VK_RCONTROL},
                                          {MOD_SHIFT, VK_SHIFT, VK_LSHIFT, VK_RSHIFT},
                                          {MOD_WIN, VK_LWIN, VK_LWIN, VK_LWIN}};

void SetHeld(BYTE& k, bool held) { k = held ? static_cast<BYTE>(k | 0x80) : static_cast<BYTE>(k & ~0x80); }

}  // namespace

void HeldModifiersAre(UINT mods) {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s) return;
  std::lock_guard lock(s->mutex);
  for (const ModifierKeys& m : kModifierKeys) {
    const bool held = mods & m.mod;
    const bool ours = (s->keys[m.generic] | s->keys[m.left] | s->keys[m.right]) & 0x80;
    if (held == ours) continue;
    // Held by the display but not by us: the press went elsewhere; which
    // side it was is not said, the left one stands for it.
    SetHeld(s->keys[m.generic], held);
    SetHeld(s->keys[m.left], held);
    if (!held) SetHeld(s->keys[m.right], false);
  }
}

void KeysHeldAre(const bool (&down)[256]) {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s) return;
  std::lock_guard lock(s->mutex);
  for (UINT vk = 0; vk < 256; ++vk) {
    if (vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON || vk == 0) continue;
    if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) continue;  // from their sides, below
    SetHeld(s->keys[vk], down[vk]);
  }
  for (const ModifierKeys& m : kModifierKeys)
    if (m.generic != m.left)
      SetHeld(s->keys[m.generic], down[m.generic] || ((s->keys[m.left] | s->keys[m.right]) & 0x80));
}

HWND TypingInto() {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s) return nullptr;
  HWND typed;
  {
    std::lock_guard lock(s->mutex);
    typed = s->typedInto;
    if (typed != s->focus) return nullptr;
  }
  if (!typed || !IsWindow(typed) || !IsWindowVisible(typed)) return nullptr;
  // a text control: one whose caret and selection the typing moves
  if (!(SendMessageW(typed, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)) return nullptr;
  return GetAncestor(typed, GA_ROOT) == GetActiveWindow() ? typed : nullptr;
}

UINT KeyMessageModifiers(LPARAM lParam) {
  const auto bits = static_cast<std::uint64_t>(lParam);
  if (bits & kModifiersPresent) return static_cast<UINT>((bits >> kModifierShift) & 0x0F);
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s) return 0;
  std::lock_guard lock(s->mutex);
  return Modifiers(*s);
}

void InjectChar(char32_t ch) {
  GuiSystem* s = GuiSystem::Get();
  if (!s) return;
  HWND target;
  {
    std::lock_guard lock(s->mutex);
    target = s->focus ? s->focus : s->active;
  }
  if (!target || !TakesInput(target)) return;
  if (ch >= 0x10000) {
    ch -= 0x10000;
    PostInput(target, WM_CHAR, 0xD800 + (ch >> 10), 1);
    PostInput(target, WM_CHAR, 0xDC00 + (ch & 0x3FF), 1);
  } else {
    PostInput(target, WM_CHAR, ch, 1);
  }
}

void RunSizeMoveLoop(HWND hwnd, WPARAM command, LPARAM from) {
  GuiSystem* s = Sys();
  if (!s || !IsWindow(hwnd)) return;
  const bool sizing = (command & 0xFFF0) == SC_SIZE;
  const int edge = static_cast<int>(command & 0x0F);
  if (s->Backend().MoveResizeByDisplay(hwnd, command)) return;
  // The drag counts from the press: a busy program that comes to the
  // command after the pointer has moved on still moves the window the
  // whole way.
  POINT start;
  GetCursorPos(&start);
  if (from != 0) start = POINT{GET_X_LPARAM(from), GET_Y_LPARAM(from)};
  RECT origin;
  GetWindowRect(hwnd, &origin);
  SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  SetCapture(hwnd);
  MSG m;
  while (IsWindow(hwnd) && GetCapture() == hwnd) {
    if (GetMessageW(&m, nullptr, 0, 0) <= 0) {
      if (m.message == WM_QUIT) PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    // the release ends the drag where the pointer is, whether or not a
    // move came before it
    const bool release = m.message == WM_LBUTTONUP;
    if ((m.message == WM_MOUSEMOVE && m.hwnd == hwnd) || release) {
      POINT now;
      GetCursorPos(&now);
      const int dx = now.x - start.x, dy = now.y - start.y;
      RECT r = origin;
      if (!sizing) {
        OffsetRect(&r, dx, dy);
        SendMessageW(hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
      } else {
        if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT) r.left += dx;
        if (edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT) r.right += dx;
        if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT) r.top += dy;
        if (edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT) r.bottom += dy;
        MINMAXINFO mmi;
        mmi.ptMinTrackSize = POINT{1, 1};
        mmi.ptMaxTrackSize = POINT{1 << 15, 1 << 15};
        SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
        auto clampSide = [](LONG& moving, LONG fixed, int lo, int hi, bool movingIsLow) {
          int size = movingIsLow ? fixed - moving : moving - fixed;
          int want = std::clamp(size, lo, std::max(lo, hi));
          moving = movingIsLow ? fixed - want : fixed + want;
        };
        if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT)
          clampSide(r.left, r.right, mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x, true);
        else
          clampSide(r.right, r.left, mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x, false);
        if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT)
          clampSide(r.top, r.bottom, mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y, true);
        else
          clampSide(r.bottom, r.top, mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y, false);
        SendMessageW(hwnd, WM_SIZING, static_cast<WPARAM>(edge), reinterpret_cast<LPARAM>(&r));
      }
      SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
      if (release) break;
      continue;
    }
    if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
      SetWindowPos(hwnd, nullptr, origin.left, origin.top, origin.right - origin.left, origin.bottom - origin.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  if (GetCapture() == hwnd) ReleaseCapture();
  if (IsWindow(hwnd)) SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

}  // namespace platform

HWND SetFocus(HWND hwnd) {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s || (hwnd && !IsWindow(hwnd))) return nullptr;
  if (hwnd) {
    HWND top = GetAncestor(hwnd, GA_ROOT);
    if (top != GetActiveWindow() && !(GetWindowLongPtrW(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE)) {
      SetActiveWindow(top);
      if (GetFocus() == hwnd) return hwnd;
    }
  }
  HWND old;
  {
    std::lock_guard lock(s->mutex);
    old = s->focus;
    if (old == hwnd) return old;
    s->focus = hwnd;
  }
  if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd && IsWindow(hwnd)) SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s) return nullptr;
  std::lock_guard lock(s->mutex);
  return s->focus;
}

HWND SetActiveWindow(HWND hwnd) {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s || (hwnd && !IsWindow(hwnd))) return nullptr;
  if (hwnd) hwnd = GetAncestor(hwnd, GA_ROOT);
  // A window that waits for its modal box hands the activation to the box,
  // whoever asks for it: the owner coming back as a pop-up of it goes, the
  // display giving it the keyboard.
  bool handedOn = false;
  if (hwnd && !IsWindowEnabled(hwnd))
    if (HWND box = ModalWindowOver(hwnd)) {
      hwnd = box;
      handedOn = true;
    }
  HWND old;
  {
    std::lock_guard lock(s->mutex);
    old = s->active;
  }
  if (old == hwnd) {
    // the display gave the keyboard to the waiting window: it comes back
    // (told to the back end unlocked: it looks at the stacking, which
    // takes the lock)
    if (handedOn && ActivationFromDisplay()) s->Backend().Activated(hwnd);
    return old;
  }
  // A program in the background does not steal the keyboard: a timer or a
  // message from the network may want a window of ours in front, but the
  // user is typing into another program.
  if (hwnd && !old && !ActivationFromDisplay() && !s->Backend().MayTakeFocus()) return nullptr;
  {
    std::lock_guard lock(s->mutex);
    old = s->active;
    if (old == hwnd) return old;
    s->active = hwnd;
  }
  // The program as a whole gains or loses the activation: every top-level
  // window of ours hears of it, as when the user switches programs.
  const bool appChanges = !old != !hwnd;
  if (appChanges && !hwnd)
    for (HWND h : TopLevelZOrder())
      if (IsWindow(h)) SendMessageW(h, WM_ACTIVATEAPP, FALSE, 0);
  if (old && IsWindow(old)) {
    SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
    SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
    HWND f = GetFocus();
    if (f && (f == old || IsChild(old, f))) {
      {
        std::lock_guard lock(s->mutex);
        s->focus = nullptr;
      }
      SendMessageW(f, WM_KILLFOCUS, 0, 0);
    }
  }
  if (hwnd) {
    NoteActivated(hwnd);
    s->Raise(hwnd, HWND_TOP);
    if (appChanges)
      for (HWND h : TopLevelZOrder())
        if (IsWindow(h)) SendMessageW(h, WM_ACTIVATEAPP, TRUE, 0);
    SendMessageW(hwnd, WM_NCACTIVATE, TRUE, 0);
    SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    // the display already gave it the focus when it told us (the window
    // it told of, not the box that took its place)
    if (!ActivationFromDisplay() || handedOn) s->Backend().Activated(hwnd);
  }
  return old;
}

HWND GetActiveWindow() {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s) return nullptr;
  std::lock_guard lock(s->mutex);
  return s->active;
}

BOOL SetForegroundWindow(HWND hwnd) {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s || !IsWindow(hwnd)) return FALSE;
  hwnd = GetAncestor(hwnd, GA_ROOT);
  // A minimised window, or one gone with its minimised owner, is restored to
  // come forward, owners first, as a window manager does with an icon.
  std::vector<HWND> chain;
  for (HWND h = hwnd; h && chain.size() < 64; h = GetWindow(h, GW_OWNER)) chain.push_back(h);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (IsIconic(*it)) ShowWindow(*it, SW_RESTORE);
  // The display (its window manager) decides among programs; without one the
  // window is activated directly.
  const bool asked = s->Backend().RequestForeground(hwnd);
  // Already active, it may be under another window all the same (raised
  // by a pager, a tool): it comes to the front.
  if (!asked && GetActiveWindow() == hwnd) s->Raise(hwnd, HWND_TOP);
  SetActiveWindow(hwnd);
  return asked || GetActiveWindow() == hwnd;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

HWND SetCapture(HWND hwnd) {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s || !IsWindow(hwnd)) return nullptr;
  HWND old;
  {
    std::lock_guard lock(s->mutex);
    old = s->capture;
    s->capture = hwnd;
  }
  if (old && old != hwnd && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  s->Backend().CaptureChanged(hwnd);
  return old;
}

BOOL ReleaseCapture() {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s) return FALSE;
  HWND old;
  {
    std::lock_guard lock(s->mutex);
    old = s->capture;
    s->capture = nullptr;
  }
  if (old && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  if (old) s->Backend().CaptureChanged(nullptr);
  return TRUE;
}

HWND GetCapture() {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s) return nullptr;
  std::lock_guard lock(s->mutex);
  return s->capture;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s || !tme || tme->cbSize < sizeof(TRACKMOUSEEVENT)) return FALSE;
  if (!(tme->dwFlags & TME_CANCEL) && !IsWindow(tme->hwndTrack)) return FALSE;
  bool leaveNow = false;
  {
    std::lock_guard lock(s->mutex);
    auto& t = s->tracking;
    if (tme->dwFlags & TME_CANCEL) {
      if (t.hwnd == tme->hwndTrack) {
        t.flags &= ~(tme->dwFlags & (TME_HOVER | TME_LEAVE));
        if (!t.flags) t = GuiSystem::Tracking{};
      }
      return TRUE;
    }
    if (t.hwnd != tme->hwndTrack) t = GuiSystem::Tracking{};
    t.hwnd = tme->hwndTrack;
    if (tme->dwFlags & TME_HOVER) {
      t.flags |= TME_HOVER;
      t.hoverTime = tme->dwHoverTime == HOVER_DEFAULT ? 400 : tme->dwHoverTime;
      t.hoverPos = s->cursor;
      t.hoverDue = MessageClock::Now() + t.hoverTime;
    }
    if (tme->dwFlags & TME_LEAVE) t.flags |= TME_LEAVE;
  }
  POINT pos;
  GetCursorPos(&pos);
  if ((tme->dwFlags & TME_LEAVE) && WindowFromPoint(pos) != tme->hwndTrack && GetCapture() != tme->hwndTrack)
    leaveNow = true;
  if (leaveNow) CheckLeave(WindowFromPoint(pos));
  return TRUE;
}

short GetKeyState(int vk) {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s || vk < 0 || vk > 255) return 0;
  std::lock_guard lock(s->mutex);
  BYTE k = s->keys[vk];
  return static_cast<short>(((k & 0x80) ? 0xFF80 : 0) | (k & 1));
}

short GetAsyncKeyState(int vk) {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s || vk < 0 || vk > 255) return 0;
  std::lock_guard lock(s->mutex);
  return static_cast<short>((s->keys[vk] & 0x80) ? 0x8000 : 0);
}

BOOL GetCursorPos(POINT* out) {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s || !out) return FALSE;
  std::lock_guard lock(s->mutex);
  *out = s->cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  if (!GuiSystem::IfRunning()) return FALSE;
  InjectMouseMove(x, y);
  return TRUE;
}

DWORD GetMessagePos() {
  POINT p;
  if (!GetCursorPos(&p)) return 0;
  return static_cast<DWORD>(MAKELPARAM(p.x, p.y));
}

UINT GetDoubleClickTime() { return kDoubleClickMs; }

BOOL TranslateMessage(const MSG* msg) {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s || !msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  char32_t ch = static_cast<char32_t>((static_cast<std::uint64_t>(msg->lParam) >> 32) & 0x1FFFFF);
  if (!ch) return FALSE;
  const UINT charMessage = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  if (ch >= 0x10000) {
    ch -= 0x10000;
    PostInput(msg->hwnd, charMessage, 0xD800 + (ch >> 10), msg->lParam & 0xFFFFFFFF);
    PostInput(msg->hwnd, charMessage, 0xDC00 + (ch & 0x3FF), msg->lParam & 0xFFFFFFFF);
  } else {
    PostInput(msg->hwnd, charMessage, ch, msg->lParam & 0xFFFFFFFF);
  }
  return TRUE;
}

BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk) {
  GuiSystem* s = GuiSystem::Get();
  if (!s || (hwnd && !IsWindow(hwnd))) return FALSE;
  {
    std::lock_guard lock(s->mutex);
    for (auto& h : s->hotKeys)
      if ((h.modifiers == (modifiers & 0x0F) && h.vk == vk) || (h.hwnd == hwnd && h.id == id)) return FALSE;
  }
  // Another program of the desktop may hold the key already.
  if (!s->Backend().GrabHotKey(modifiers & 0x0F, vk, true)) return FALSE;
  std::lock_guard lock(s->mutex);
  s->hotKeys.push_back(GuiSystem::HotKey{hwnd, id, modifiers & 0x0F, vk});
  return TRUE;
}

BOOL UnregisterHotKey(HWND hwnd, int id) {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s) return FALSE;
  std::vector<GuiSystem::HotKey> gone;
  {
    std::lock_guard lock(s->mutex);
    std::erase_if(s->hotKeys, [&](const GuiSystem::HotKey& h) {
      if (h.hwnd == hwnd && h.id == id) gone.push_back(h);
      return h.hwnd == hwnd && h.id == id;
    });
  }
  for (const auto& h : gone) s->Backend().GrabHotKey(h.modifiers, h.vk, false);
  return gone.empty() ? FALSE : TRUE;
}

namespace platform {

bool DeliverHotKey(UINT modifiers, UINT vk) {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s) return false;
  HWND target = nullptr;
  int id = 0;
  bool found = false;  // a key registered without a window is not delivered
  {
    std::lock_guard lock(s->mutex);
    for (auto& h : s->hotKeys)
      if (h.vk == vk && h.modifiers == (modifiers & 0x0F)) {
        target = h.hwnd;
        id = h.id;
        found = true;
      }
  }
  if (!found || !target) return false;
  PostInput(target, WM_HOTKEY, static_cast<WPARAM>(id), MAKELPARAM(static_cast<int>(modifiers), static_cast<int>(vk)));
  return true;
}

}  // namespace platform

int GetSystemMetrics(int index) {
  GuiSystem* s = GuiSystem::Get();
  SIZE screen = s ? s->Backend().ScreenSize() : SIZE{};
  // only the full-screen sizes need the work area
  auto work = [s] { return s ? s->Backend().WorkArea() : RECT{}; };
  switch (index) {
    case SM_CXSCREEN:
      return screen.cx;
    case SM_CYSCREEN:
      return screen.cy;
    case SM_CXFULLSCREEN: {
      const RECT r = work();
      return r.right - r.left;
    }
    case SM_CYFULLSCREEN: {
      const RECT r = work();
      return r.bottom - r.top;
    }
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
      return 17;
    case SM_CYMENU:
      return 24;
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK:
      return 15;
    case SM_CXMENUSIZE:
    case SM_CYMENUSIZE:
      return 19;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return 2;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return 4;
    case SM_CYCAPTION:
      return 23;
    case SM_CXICON:
    case SM_CYICON:
      return kDefaultIconSize;
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CXMIN:
      return 112;
    case SM_CYMIN:
      return 27;
    case SM_SWAPBUTTON:
      return 0;
    case SM_CXVIRTUALSCREEN:
      return screen.cx;
    case SM_CYVIRTUALSCREEN:
      return screen.cy;
    case SM_CMONITORS:
      return s ? static_cast<int>(std::max<size_t>(platform::X11Monitors(s->Backend()).size(), 1)) : 1;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return kDoubleClickBox;
    default:
      return 0;
  }
}

BOOL SystemParametersInfoW(UINT action, UINT param, void* value, UINT) {
  GuiSystem* s = GuiSystem::Get();
  if (!s) return FALSE;
  switch (action) {
    case SPI_GETWORKAREA:
      if (!value) return FALSE;
      *static_cast<RECT*>(value) = s->Backend().WorkArea();
      return TRUE;
    case SPI_GETDRAGFULLWINDOWS:
      if (!value) return FALSE;
      *static_cast<BOOL*>(value) = s->dragFullWindows;
      return TRUE;
    case SPI_SETDRAGFULLWINDOWS:
      s->dragFullWindows = param != 0;
      return TRUE;
    case SPI_GETWHEELSCROLLLINES:
      if (!value) return FALSE;
      *static_cast<UINT*>(value) = 3;
      return TRUE;
    case SPI_GETMOUSEHOVERTIME:
    case SPI_GETMENUSHOWDELAY:
      if (!value) return FALSE;
      *static_cast<UINT*>(value) = 400;
      return TRUE;
    case SPI_GETFLATMENU:
      if (!value) return FALSE;
      *static_cast<BOOL*>(value) = TRUE;
      return TRUE;
    case SPI_GETNONCLIENTMETRICS: {
      auto* m = static_cast<NONCLIENTMETRICSW*>(value);
      // Callers built for older systems pass a shorter structure: fill what fits.
      if (!m || m->cbSize < offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth)) return FALSE;
      NONCLIENTMETRICSW full;
      full.iBorderWidth = 1;
      full.iScrollWidth = full.iScrollHeight = GetSystemMetrics(SM_CXVSCROLL);
      full.iCaptionWidth = full.iCaptionHeight = GetSystemMetrics(SM_CYCAPTION) - 1;
      full.iSmCaptionWidth = full.iSmCaptionHeight = 17;
      full.iMenuWidth = full.iMenuHeight = GetSystemMetrics(SM_CYMENU) - 1;
      full.lfMenuFont = MenuLogFont();
      full.lfMessageFont = full.lfStatusFont = full.lfCaptionFont = full.lfSmCaptionFont = MessageLogFont();
      full.lfCaptionFont.lfWeight = FW_BOLD;
      const UINT size = std::min<UINT>(m->cbSize, sizeof(NONCLIENTMETRICSW));
      full.cbSize = m->cbSize;
      std::memcpy(m, &full, size);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

namespace {

long Overlap(const RECT& a, const RECT& b) {
  const long w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// How far a rectangle lies from a monitor, its squared gap on each axis.
long long Distance(const RECT& r, const RECT& m) {
  const long long dx = r.right <= m.left ? m.left - r.right + 1 : r.left >= m.right ? r.left - m.right + 1 : 0;
  const long long dy = r.bottom <= m.top ? m.top - r.bottom + 1 : r.top >= m.bottom ? r.top - m.bottom + 1 : 0;
  return dx * dx + dy * dy;
}

}  // namespace

MonitorArea MonitorOfRect(const RECT& r) {
  GuiSystem* s = GuiSystem::Get();
  if (!s) return {};
  std::vector<RECT> monitors = platform::X11Monitors(s->Backend());
  if (monitors.empty()) {
    const SIZE screen = s->Backend().ScreenSize();
    monitors.push_back(RECT{0, 0, screen.cx, screen.cy});
  }
  MonitorArea out;
  // the monitor holding most of it; a rectangle on none goes to the nearest
  // (an empty one, a point, holds nothing and is placed by its distance)
  size_t best = 0;
  long most = 0;
  for (size_t i = 0; i < monitors.size(); ++i)
    if (const long o = Overlap(r, monitors[i]); o > most) {
      most = o;
      best = i;
    }
  if (most == 0) {
    long long nearest = Distance(r, monitors[0]);
    for (size_t i = 1; i < monitors.size(); ++i)
      if (const long long d = Distance(r, monitors[i]); d < nearest) {
        nearest = d;
        best = i;
      }
  }
  out.monitor = monitors[best];
  // The desktop states one work area for all monitors, its panels cut off
  // at the outer edges: what of it lies on this monitor is this monitor's.
  const RECT work = s->Backend().WorkArea();
  RECT on{std::max(work.left, out.monitor.left), std::max(work.top, out.monitor.top),
          std::min(work.right, out.monitor.right), std::min(work.bottom, out.monitor.bottom)};
  out.work = on.right > on.left && on.bottom > on.top ? on : out.monitor;
  return out;
}

MonitorArea MonitorOfPoint(POINT p) { return MonitorOfRect(RECT{p.x, p.y, p.x + 1, p.y + 1}); }

MonitorArea MonitorOfWindow(HWND hwnd) {
  RECT r{};
  if (hwnd) GetWindowRect(GetAncestor(hwnd, GA_ROOT) ? GetAncestor(hwnd, GA_ROOT) : hwnd, &r);
  return MonitorOfRect(r);
}
