#pragma once
// A plugin that brings a real child window of the host into the plugin tree:
// it keeps the child on its rectangle, mirrors visibility, focus and the
// disabled state onto it, and subclasses it so the child's messages pass
// through the plugin first. The child carries the property "duHWNDOBJ"
// (this plugin) while attached.
#include "uiengine/duPlugin.h"
#include "uiengine/duWindowHost.h"

class duHwndObj : public duPlugin, public duHostedWindowSource {
 public:
  void Destroy() override;
  BOOL focus() override { return duPlugin::focus(); }
  duCtrlBase* focus(BOOL value) override;
  BOOL disable() override { return duPlugin::disable(); }
  duCtrlBase* disable(BOOL value) override;
  void Resize(const RECT* parentRect) override;
  int OnKillFocus() override;
  int OnSetFocus() override;
  int OnReserved(int show) override;
  int OnCreate() override { return 0; }
  int OnInit() override;
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;

  // Hosts and subclasses `window`; its previous procedure as an integer, 0
  // when it is no window or already hosted by a plugin (then nothing
  // changes). A window hosted before is detached first.
  virtual LONG_PTR Attach(HWND window);
  virtual HWND GetAttach() { return hosted_; }
  // Gives the window its own procedure back and removes this plugin's
  // property; the window stays recorded.
  virtual void Detach();
  virtual LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND GetHostedWindow() override { return hosted_; }

  // The procedure every hosted window runs while attached.
  static LRESULT HostedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  ~duHwndObj() override;
  WNDPROC PreviousProc() const { return previous_; }

 private:
  HWND hosted_ = nullptr;
  WNDPROC previous_ = nullptr;
};
