#include "uiengine/controls/duHwndObj.h"

#include "platform/gui/Window.h"
#include "uiengine/controls/duControlDraw.h"

namespace {

constexpr const char16_t* kProperty = u"duHWNDOBJ";

}  // namespace

duHwndObj::~duHwndObj() { Detach(); }

void duHwndObj::Destroy() { duPlugin::Destroy(); }

LRESULT duHwndObj::HostedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* plugin = static_cast<duHwndObj*>(GetPropW(window, kProperty));
  if (plugin != nullptr) return plugin->WindowProc(window, message, wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

LONG_PTR duHwndObj::Attach(HWND window) {
  if (!IsWindow(window)) return 0;
  // A window hosted by some plugin (this one included) is not taken again:
  // a second subclass would chain to a procedure that leads back to it.
  if (GetPropW(window, kProperty) != nullptr) return 0;
  // Only one window at a time: the one hosted before would otherwise keep a
  // subclass pointing at this plugin after it is gone.
  if (hosted_ != nullptr) Detach();
  hosted_ = window;
  if (!SetPropW(window, kProperty, static_cast<HANDLE>(this))) return 0;
  previous_ = reinterpret_cast<WNDPROC>(
      SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&duHwndObj::HostedProc)));
  RECT r{};
  GetRect(&r);
  SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
  ShowWindow(window, visible() != 0 ? SW_SHOW : SW_HIDE);
  return reinterpret_cast<LONG_PTR>(previous_);
}

void duHwndObj::Detach() {
  if (!IsWindow(hosted_)) return;
  // Another plugin's property is left alone.
  if (GetPropW(hosted_, kProperty) != static_cast<HANDLE>(this)) return;
  RemovePropW(hosted_, kProperty);
  if (previous_ != nullptr) {
    SetWindowLongW(hosted_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
    previous_ = nullptr;
  }
}

LRESULT duHwndObj::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (previous_ == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return CallWindowProcW(previous_, window, message, wParam, lParam);
}

duCtrlBase* duHwndObj::focus(BOOL value) {
  if (IsWindow(hosted_)) ::SetFocus(value ? hosted_ : hwnd());
  return duPlugin::focus(value);
}

duCtrlBase* duHwndObj::disable(BOOL value) {
  if (IsWindow(hosted_)) EnableWindow(hosted_, value == 0);
  return duPlugin::disable(value);
}

void duHwndObj::Resize(const RECT* parentRect) {
  duPlugin::Resize(parentRect);
  if (!IsWindow(hosted_)) return;
  RECT r{};
  GetRect(&r);
  // Moved with its repaint: the layout runs after the host window has asked
  // for its own repaint, and a hosted window that grew would otherwise leave
  // what it now covers (the old layout, or the black of a grown window)
  // unpainted for good.
  SetWindowPos(hosted_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

int duHwndObj::OnInit() {
  if (!IsWindow(hosted_)) return 0;
  RECT r{};
  GetRect(&r);
  SetWindowPos(hosted_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
  return 0;
}

int duHwndObj::OnSetFocus() {
  if (IsWindow(hosted_)) ::SetFocus(hosted_);
  return 0;
}

int duHwndObj::OnKillFocus() {
  if (IsWindow(hosted_)) ::SetFocus(hwnd());
  return 0;
}

int duHwndObj::OnReserved(int show) {
  if (IsWindow(hosted_)) ShowWindow(hosted_, show ? SW_SHOW : SW_HIDE);
  return 0;
}

int duHwndObj::DrawObject(HDC hdc, const RECT* origin, void*) {
  // A hosted window paints itself; without one a placeholder marks the spot.
  if (hosted_ != nullptr || origin == nullptr) return 0;
  const RECT local = LocalRect(this, origin);
  Rectangle(hdc, local.left, local.top, local.right, local.bottom);
  return 0;
}
