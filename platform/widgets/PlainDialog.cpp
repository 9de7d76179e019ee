// The layer's own small dialogs, drawn without the skin.
#include "platform/widgets/PlainDialog.h"

#include <mutex>
#include <utility>

#include "platform/gui/GuiSystem.h"
#include "platform/gui/Shell.h"

namespace platform {
namespace {

// A private message that Make posts after showing the window, so that OnShown and the test hook
// run from the message loop once the window is up, not during creation.
constexpr UINT kShownMessage = WM_USER + 0x7F0;  // private to these windows
constexpr int kMargin = 12;

// g_hook is read and replaced under g_hookLock. Readers copy it out and run the copy after the
// lock is released, so a hook may call SetDialogHook without blocking on the lock.
std::mutex g_hookLock;
DialogHook g_hook;

// All plain dialogs share this one window class, whose procedure is PlainDialog::Proc. Make calls
// this before each window it creates.
void RegisterPlainClass(WNDPROC proc) {
  WNDCLASSEXW wc;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = u"LumoraPlainDialog";
  wc.style = CS_DBLCLKS;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassOnce(wc);
}

// Fill and Frame each create a brush, use it once and delete it, so painting keeps no brush
// between calls.
void Fill(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void Frame(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FrameRect(dc, &r, b);
  DeleteObject(b);
}

}  // namespace

void SetDialogHook(DialogHook hook) {
  std::lock_guard lock(g_hookLock);
  g_hook = std::move(hook);
}

bool DialogHookSet() {
  std::lock_guard lock(g_hookLock);
  return static_cast<bool>(g_hook);
}

// Copies the hook under the lock and calls it outside the lock, as Handle does on kShownMessage.
void RunDialogHook(HWND dialog) {
  DialogHook hook;
  {
    std::lock_guard lock(g_hookLock);
    hook = g_hook;
  }
  if (hook) hook(dialog);
}

// ended_ must be cleared first. DestroyWindow sends WM_DESTROY, and Proc would otherwise call
// ended with kGoneWithOwner from inside the destructor.
PlainDialog::~PlainDialog() {
  // gone before it ended: it reports nothing
  ended_ = nullptr;
  held_.Release();
  if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  if (font_) DeleteObject(font_);
  if (bold_) DeleteObject(bold_);
}

// Each weight's font is made on first use, cached in its member and deleted by the destructor. A
// height of -13 asks for 13-pixel characters.
HFONT PlainDialog::Font(bool bold) {
  HFONT& f = bold ? bold_ : font_;
  if (!f) f = CreateFontW(-13, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"微软雅黑");
  return f;
}

bool PlainDialog::Make(HWND owner, int width, int height, const std::u16string& title) {
  if (!GuiSystem::Get()) return false;
  RegisterPlainClass(&PlainDialog::Proc);
  title_ = title;
  // The dialog is centred on the owner's root window. A missing, hidden or unmeasurable owner
  // falls back to the desktop rectangle. For example, an owner with left 100 and width 800 and a
  // dialog 300 wide gives x = 100 + (800 - 300) / 2 = 350.
  if (owner) owner = GetAncestor(owner, GA_ROOT);
  RECT around{};
  if (!owner || !GetWindowRect(owner, &around) || !IsWindowVisible(owner)) GetWindowRect(GetDesktopWindow(), &around);
  const int x = around.left + ((around.right - around.left) - width) / 2;
  const int y = around.top + ((around.bottom - around.top) - height) / 2;
  // `this` travels in lpCreateParams so that Proc binds the object to the window at WM_NCCREATE.
  // hwnd_ is therefore already set during the creation messages.
  hwnd_ = CreateWindowExW(WS_EX_DLGMODALFRAME, u"LumoraPlainDialog", title.c_str(), WS_POPUP, x, y, width, height,
                          owner, nullptr, nullptr, this);
  if (!hwnd_) return false;
  // An empty list keeps buttons_ as it is and only lays it out, now that the client size is known.
  SetButtons({});  // places buttons given before the window existed
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  SetFocus(hwnd_);
  PostMessageW(hwnd_, kShownMessage, 0, 0);
  return true;
}

bool PlainDialog::Open(HWND owner, int width, int height, const std::u16string& title,
                       std::function<void(INT_PTR)> ended) {
  // Only one window per object: Open fails while hwnd_ is set.
  if (hwnd_) return false;
  const HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  // On failure, the callback and the hold on the owner's root are both dropped, so nothing stays
  // tied to a dialog that never appeared.
  if (root && IsWindow(root)) held_ = WindowHold(root, nullptr);
  ended_ = std::move(ended);
  if (!Make(owner, width, height, title)) {
    ended_ = nullptr;
    held_.Release();
    return false;
  }
  held_.SetHolder(hwnd_);
  return true;
}

void PlainDialog::SetButtons(const std::vector<std::pair<std::u16string, INT_PTR>>& buttons) {
  if (!buttons.empty()) {
    buttons_.clear();
    for (const auto& [text, id] : buttons) buttons_.push_back(Button{RECT{}, text, id});
  }
  if (!hwnd_) return;
  RECT client;
  GetClientRect(hwnd_, &client);
  // The layout walks from the last button back. With two buttons and a client width of 400, the
  // last spans 308..388 and the first 220..300. Each is 28 high and ends 12 above the bottom.
  int right = client.right - kMargin;
  // the row ends at the right margin; the first (default) button leads it
  for (size_t i = buttons_.size(); i-- > 0;) {
    buttons_[i].rect =
        RECT{right - kButtonWidth, client.bottom - kMargin - kButtonHeight, right, client.bottom - kMargin};
    right -= kButtonWidth + 8;
  }
}

RECT PlainDialog::Body() const {
  RECT client{};
  GetClientRect(hwnd_, &client);
  // For a client height of 200, the body runs from top 40 to bottom 200 - 24 - 28 = 148, which is
  // 12 above the button row at 160.
  return RECT{kMargin, kTitleHeight + kMargin, client.right - kMargin, client.bottom - kMargin * 2 - kButtonHeight};
}

void PlainDialog::End(INT_PTR id) {
  if (!hwnd_) return;
  // Taking ended_ out with exchange reports the end at most once; later clicks, keys or WM_DESTROY
  // find it empty. The window is only hidden here and lasts until the object goes.
  auto ended = std::exchange(ended_, nullptr);
  if (!ended) return;
  // the owner comes back before the window hides, so the activation returns to it
  held_.Release();
  ShowWindow(hwnd_, SW_HIDE);
  ended(id);
}

void PlainDialog::Redraw() {
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

LRESULT PlainDialog::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    static_cast<PlainDialog*>(cs->lpCreateParams)->hwnd_ = hwnd;
  }
  auto* self = reinterpret_cast<PlainDialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  // If ended_ is still set at WM_DESTROY, the window went before End, for instance with its owner,
  // and the callback gets kGoneWithOwner.
  if (message == WM_DESTROY) {
    // gone with its owner before it ended
    self->held_.Release();
    if (auto ended = std::exchange(self->ended_, nullptr)) ended(kGoneWithOwner);
  }
  // No messages reach the object after WM_NCDESTROY. The user data is cleared and hwnd_ is
  // forgotten, so the destructor skips DestroyWindow.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    if (self->hwnd_ == hwnd) self->hwnd_ = nullptr;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return self->Handle(message, wParam, lParam);
}

LRESULT PlainDialog::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case kShownMessage: {
      OnShown();
      DialogHook hook;
      {
        std::lock_guard lock(g_hookLock);
        hook = g_hook;
      }
      if (hook) hook(hwnd_);
      return 0;
    }
    // A press on a button only marks it pressed and captures the mouse; the dialog ends on
    // release. Other presses go to OnMouseDown, and only when it returns true are moves passed to
    // OnMouseDrag.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      for (const Button& b : buttons_)
        if (PtInRect(&b.rect, p)) {
          pressed_ = b.id;
          SetCapture(hwnd_);
          Redraw();
          return 0;
        }
      if (OnMouseDown(p, message == WM_LBUTTONDBLCLK)) {
        dragging_ = true;
        SetCapture(hwnd_);
      }
      return 0;
    case WM_MOUSEMOVE:
      if (dragging_) OnMouseDrag(p);
      return 0;
    case WM_LBUTTONUP: {
      ReleaseCapture();
      dragging_ = false;
      const INT_PTR was = pressed_;
      pressed_ = 0;
      Redraw();
      // The dialog ends only when the release lands on the button that was pressed, so sliding off
      // a button cancels it.
      for (const Button& b : buttons_)
        if (b.id == was && PtInRect(&b.rect, p)) End(b.id);
      return 0;
    }
    // OnKey sees each key first. An unhandled Return picks the first button, and Escape sends
    // cancelId_, as WM_CLOSE does.
    case WM_KEYDOWN:
      if (OnKey(static_cast<UINT>(wParam))) return 0;
      if (wParam == VK_RETURN && !buttons_.empty())
        End(buttons_.front().id);
      else if (wParam == VK_ESCAPE)
        End(cancelId_);
      return 0;
    case WM_CHAR:
      OnChar(static_cast<char32_t>(wParam));
      return 0;
    case WM_CLOSE:
      End(cancelId_);
      return 0;
    default:
      return DefWindowProcW(hwnd_, message, wParam, lParam);
  }
}

void PlainDialog::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT client;
  GetClientRect(hwnd_, &client);
  Fill(dc, client, RGB(255, 255, 255));
  RECT strip{0, 0, client.right, kTitleHeight};
  Fill(dc, strip, kAccent);
  Frame(dc, client, kFrame);
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old = SelectObject(dc, Font(true));
  SetTextColor(dc, RGB(255, 255, 255));
  RECT titleText{kMargin, 0, client.right - kMargin, kTitleHeight};
  DrawTextW(dc, title_.c_str(), -1, &titleText, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  SelectObject(dc, Font(false));
  SetTextColor(dc, kText);
  PaintBody(dc, Body());
  // The first button is drawn filled in the accent colour as the default. A pressed button gets a
  // darker face.
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const Button& b = buttons_[i];
    const bool primary = i == 0;
    const bool down = pressed_ == b.id;
    COLORREF face = primary ? (down ? RGB(30, 88, 178) : kAccent) : (down ? RGB(226, 230, 236) : RGB(246, 247, 249));
    Fill(dc, b.rect, face);
    Frame(dc, b.rect, primary ? RGB(30, 88, 178) : kFrame);
    SetTextColor(dc, primary ? RGB(255, 255, 255) : kText);
    RECT t = b.rect;
    DrawTextW(dc, b.text.c_str(), -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  // Putting back the old font before EndPaint leaves the device context as BeginPaint gave it.
  SelectObject(dc, old);
  EndPaint(hwnd_, &ps);
}

}  // namespace platform
