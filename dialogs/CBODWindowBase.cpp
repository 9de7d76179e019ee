/*
 * Binds window handles to C++ objects through one process-wide map. CreateEx passes the object as
 * the creation parameter and SharedWindowProc enters it at WM_NCCREATE, while SubclassWindow
 * enters it directly. WM_NCDESTROY or the destructor removes the entry. Each message is looked up
 * along the object's chain of message maps, and the first match wins. A message with no match goes
 * to the subclassed window's previous procedure or to DefWindowProcW. CBODNoActivePopupWindow
 * makes a topmost tool popup that is never activated and runs its own loop, feeding it input until
 * a close condition holds. CBODRichEdit only answers background erasing.
 */
#include "dialogs/CBODWindowBase.h"

#include <map>

#include "platform/Log.h"
#include "platform/gfx/Gdi.h"

namespace {

// Which object owns which window of the family; UI thread only.
std::map<HWND, CBODWindowBase*>& WindowMap() {
  // A function-local static, built on first use and with no lock, so all access stays on the UI
  // thread.
  static std::map<HWND, CBODWindowBase*> map;
  return map;
}

// The last of the non-client pointer messages (middle button double click).
constexpr UINT kNcMButtonDblClk = 0x00A9;

// The client range stops at the middle double click, so WM_MOUSEWHEEL falls outside it and
// RunModalLoop tests it on its own.
bool IsMouseMessage(UINT m) { return m >= WM_MOUSEMOVE && m <= WM_MBUTTONDBLCLK; }
bool IsNonClientMouseMessage(UINT m) { return m >= WM_NCMOUSEMOVE && m <= kNcMButtonDblClk; }
// Covers key down and up, characters and dead characters, in both their plain and system forms.
bool IsKeyMessage(UINT m) { return m >= WM_KEYDOWN && m <= WM_SYSDEADCHAR; }

}  // namespace

CBODWindowBase::~CBODWindowBase() {
  auto& map = WindowMap();
  auto it = map.find(m_hWnd);
  // The entry is erased only while it still points at this object, so a handle another object has
  // taken over keeps its entry.
  if (m_hWnd && it != map.end() && it->second == this) map.erase(it);
}

CBODWindowBase* CBODWindowBase::FromHandle(HWND hwnd) {
  auto& map = WindowMap();
  auto it = map.find(hwnd);
  // Null for handles never entered and for those already removed at WM_NCDESTROY.
  return it == map.end() ? nullptr : it->second;
}

bool CBODWindowBase::RegisterWindowClass(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  // CS_DBLCLKS lets the family receive double-click messages.
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = &CBODWindowBase::SharedWindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = kBODWindowClass;
  return platform::RegisterClassOnce(wc);
}

bool CBODWindowBase::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width, int height,
                            HWND parent, HMENU menuOrId, HINSTANCE instance) {
  return CreateEx(className, windowName, 0, style, x, y, width, height, parent, menuOrId, instance);
}

bool CBODWindowBase::CreateEx(LPCWSTR className, LPCWSTR windowName, DWORD exStyle, DWORD style, int x, int y,
                              int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance) {
  if (!className) {
    // Its result is not checked here; CreateEx reports what CreateWindowExW returns.
    RegisterWindowClass(instance);
    className = kBODWindowClass;
  }
  // `this` travels as lpCreateParams for SharedWindowProc to read at WM_NCCREATE. Messages sent
  // before that, such as WM_GETMINMAXINFO, find no entry and go to DefWindowProcW.
  m_hWnd = CreateWindowExW(exStyle, className, windowName ? windowName : u"", style, x, y, width, height, parent,
                           menuOrId, instance, this);
  return m_hWnd != nullptr;
}

bool CBODWindowBase::SubclassWindow(HWND hwnd) {
  // An object subclasses at most one window.
  if (m_prevWndProc || !IsWindow(hwnd)) return false;
  auto& map = WindowMap();
  auto it = map.find(hwnd);
  // A window that another object already owns is not taken over.
  if (it != map.end() && it->second && it->second != this) return false;
  m_prevWndProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CBODWindowBase::SharedWindowProc)));
  // SetWindowLongPtrW returns the previous procedure; null counts as failure, and the map and
  // m_hWnd stay untouched.
  if (!m_prevWndProc) return false;
  // Entered in the map too, so the shared procedure finds this object.
  map[hwnd] = this;
  m_hWnd = hwnd;
  return true;
}

LRESULT CBODWindowBase::SharedWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& map = WindowMap();
  if (message == WM_NCCREATE) {
    auto it = map.find(hwnd);
    // An object is entered only when none is known yet, so a subclassed window keeps the object
    // that subclassed it.
    if (it == map.end() || !it->second) {
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      auto* object = cs ? static_cast<CBODWindowBase*>(cs->lpCreateParams) : nullptr;
      if (object) {
        map[hwnd] = object;
        object->m_hWnd = hwnd;
      }
    }
  }
  auto it = map.find(hwnd);
  if (it == map.end() || !it->second) return DefWindowProcW(hwnd, message, wParam, lParam);
  CBODWindowBase* object = it->second;
  // The handler may change the map, so the entry is looked up again below instead of reusing `it`.
  const LRESULT result = object->WindowProc(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // The handle is never handed out again; the object stays the caller's.
    auto again = map.find(hwnd);
    if (again != map.end() && again->second == object) map.erase(again);
    // Clearing m_hWnd means the destructor finds nothing to erase, and the object can create a
    // window again.
    if (object->m_hWnd == hwnd) object->m_hWnd = nullptr;
  }
  return result;
}

LRESULT CBODWindowBase::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The first handler found is called on this object and its result is returned; otherwise a
  // subclassed window's old procedure gets the message.
  if (BODMessageHandler handler = FindMessageHandler(message)) return (this->*handler)(wParam, lParam);
  if (m_prevWndProc) return CallWindowProcW(m_prevWndProc, hwnd, message, wParam, lParam);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

BODMessageHandler CBODWindowBase::FindMessageHandler(UINT message) {
  // Walks the derived map first, then each base through its base function. An entries table ends
  // at message 0, so a handler for message 0 can never be listed.
  for (const BODMessageMap* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
    for (const BODMessageMapEntry* e = map->entries; e && e->message != 0; ++e)
      if (e->message == message) return e->handler;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------

const BODMessageMap* CBODNoActivePopupWindow::MessageMap() {
  static const BODMessageMapEntry entries[] = {
      {WM_CREATE, static_cast<BODMessageHandler>(&CBODNoActivePopupWindow::OnCreate)},
      {WM_DESTROY, static_cast<BODMessageHandler>(&CBODNoActivePopupWindow::OnDestroy)},
      {WM_LBUTTONDOWN, static_cast<BODMessageHandler>(&CBODNoActivePopupWindow::OnLButtonDown)},
      {WM_KEYDOWN, static_cast<BODMessageHandler>(&CBODNoActivePopupWindow::OnKeyDown)},
      {0, nullptr},
  };
  // A null base ends the chain here, so CBODWindowBase's own null map is never reached.
  static const BODMessageMap map{nullptr, entries};
  return &map;
}

const BODMessageMap* CBODNoActivePopupWindow::GetMessageMap() { return MessageMap(); }

LRESULT CBODNoActivePopupWindow::OnCreate(WPARAM, LPARAM) { return 0; }
LRESULT CBODNoActivePopupWindow::OnDestroy(WPARAM, LPARAM) { return 0; }

LRESULT CBODNoActivePopupWindow::OnLButtonDown(WPARAM, LPARAM lParam) {
  const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  RECT client{};
  GetClientRect(m_hWnd, &client);
  // Coordinates are client-relative. Because the loop maps presses on other windows onto the
  // popup, those presses land outside this rectangle and close it.
  if (!PtInRect(&client, pt)) m_closeFlag = 1;
  return 0;
}

LRESULT CBODNoActivePopupWindow::OnKeyDown(WPARAM wParam, LPARAM) {
  // The loop sees the flag before it takes the next message and ends.
  if (wParam == VK_ESCAPE) m_closeFlag = 1;
  return 0;
}

HWND CBODNoActivePopupWindow::ActiveRoot() const {
  HWND root = GetAncestor(m_owner, GA_ROOT);
  // Falls back to the owner itself when GetAncestor finds no root.
  return root ? root : m_owner;
}

int CBODNoActivePopupWindow::Create(HWND owner, int x, int y, int width, int height, HINSTANCE instance,
                                    LPCWSTR windowName) {
  // Returns -1 before any member changes.
  if (!owner || !IsWindow(owner)) return -1;
  m_owner = owner;
  m_x = x;
  m_y = y;
  m_width = width;
  m_height = height;
  // Reset so that one popup object can be shown again.
  m_closeFlag = 0;
  // An owned, never-activated popup stands in for a child of the desktop:
  // the window system keeps it above its owner and leaves the focus alone.
  if (!CreateEx(nullptr, windowName, WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, WS_POPUP, x, y, width, height, owner,
                reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kPopupChildId)), instance)) {
    return -1;
  }
  // HWND_TOPMOST with SWP_NOACTIVATE raises the popup without taking the activation.
  SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Create blocks here until the loop has ended and destroyed the window, then returns 0.
  RunModalLoop();
  return 0;
}

void CBODNoActivePopupWindow::RunModalLoop() {
  // Copied because WM_NCDESTROY clears m_hWnd while the loop still needs the handle.
  const HWND popup = m_hWnd;
  const HWND root = ActiveRoot();
  // Every press anywhere, also on another program's window, reaches the
  // popup while it holds the pointer.
  SetCapture(popup);
  MSG msg{};
  bool quit = false;
  // The end conditions are checked before a message is taken, so whatever
  // was taken from the queue is also dispatched: a room event posted just as
  // the popup closes still reaches its window.
  while (!m_closeFlag && IsWindow(popup) && GetActiveWindow() == root) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // A WM_QUIT taken here is posted again after the loop with its exit code, so the
      // application's own loop still ends.
      quit = true;
      break;
    }
    // GetMessageW returns -1 on error; the loop then ends without a repost.
    if (got < 0) break;
    if (IsMouseMessage(msg.message)) {
      if (msg.hwnd != popup) {
        POINT pt{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
        // Converts from the target window's client coordinates to the popup's. For a window whose
        // client area starts 100 pixels left of the popup's, a press at x 10 becomes x -90.
        MapWindowPoints(msg.hwnd, popup, &pt, 1);
        msg.lParam = MAKELPARAM(pt.x, pt.y);
        msg.hwnd = popup;
      }
    } else if (IsNonClientMouseMessage(msg.message) || IsKeyMessage(msg.message) || msg.message == WM_MOUSEWHEEL) {
      // Non-client, key and wheel messages only change their target; their lParam is left as it
      // was.
      msg.hwnd = popup;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    // The skin takes the pointer for a press and gives it back on release.
    if (!m_closeFlag && IsWindow(popup) && GetCapture() != popup && GetCapture() == nullptr) SetCapture(popup);
  }
  if (GetCapture() == popup) ReleaseCapture();
  // The popup is destroyed here on every exit path, unless it is already gone.
  if (IsWindow(popup)) DestroyWindow(popup);
  if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
}

// ---------------------------------------------------------------------------

const BODMessageMap* CBODRichEdit::GetMessageMap() {
  static const BODMessageMapEntry entries[] = {
      {WM_ERASEBKGND, static_cast<BODMessageHandler>(&CBODRichEdit::OnEraseBackground)},
      {0, nullptr},
  };
  static const BODMessageMap map{nullptr, entries};
  return &map;
}

// Returning 1 reports the background as erased, so nothing is painted beneath the control.
LRESULT CBODRichEdit::OnEraseBackground(WPARAM, LPARAM) { return 1; }
