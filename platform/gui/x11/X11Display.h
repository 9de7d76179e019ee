#pragma once
// The X11 back end: one X window per top-level window, pixels pushed from the
// backing store with XPutImage, X events turned into the same input the
// headless back end is given. Runs on the thread that created the windows.
//
// One class in parts, each in a file of its own with the state it keeps:
//   X11Display.cpp   windows and what they show: creation, mapping, places,
//                    shapes, pixels, cursors, titles, identity; the window
//                    tables (`windows_`, `byX_`, `mapped_`) every part reads
//   X11Events.cpp    the event pump, input, focus and activation among the
//                    other programs, pointer and key grabs, startup notice
//   X11Stacking.cpp  our order on the server, the frames of a window
//                    manager, and the geometry the server or the manager
//                    gives (kept until the queue is empty)
// The selections (X11Selections) and the input method (X11InputMethod) keep
// state of their own and are classes of their own.
#include <X11/Xlib.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/gui/GuiSystem.h"
#include "platform/gui/x11/X11Embed.h"
#include "platform/gui/x11/X11InputMethod.h"
#include "platform/gui/x11/X11Selections.h"
#include "platform/gui/x11/X11Tray.h"

namespace platform {

class Image;

class X11Display final : public DisplayBackend {
 public:
  explicit X11Display(Display* d);
  ~X11Display() override;

  DisplayKind Kind() const override { return DisplayKind::X11; }
  SIZE ScreenSize() override { return SIZE{DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)}; }
  RECT WorkArea() override;
  // Requests written to the server so far (also those still buffered).
  unsigned long RequestsSent() override { return XNextRequest(display_) - 1; }

  // X11Display.cpp
  void TopLevelCreated(HWND hwnd) override;
  void TopLevelDestroyed(HWND hwnd) override;
  void Shown(HWND hwnd, bool shown) override;
  void Moved(HWND hwnd, const RECT& r) override;
  void MaximizedChanged(HWND hwnd, bool maximized) override;
  void Reshaped(HWND hwnd) override;
  void Present(HWND hwnd, const RECT& area) override;
  void CursorChanged(HCURSOR cursor) override;
  void TitleChanged(HWND hwnd, const std::u16string& text) override;
  void IconChanged(HWND hwnd, const std::vector<unsigned long>& data) override;
  TrayHost* Tray() override { return tray_.get(); }
  unsigned long CreateNativeChild(HWND host) override { return embed_->Create(host); }
  void DestroyNativeChild(HWND host) override { embed_->Destroy(host); }
  unsigned long NativeChildClient(HWND host) override { return embed_->Client(host); }
  std::string Name() const { return DisplayString(display_); }
  bool IsMapped(HWND hwnd) const { return mapped_.count(hwnd) > 0; }
  Window XWindowOf(HWND hwnd) const { return Find(hwnd); }
  bool Grab(HWND hwnd, Image* out);

  // X11Events.cpp
  int WaitFd() override { return ConnectionNumber(display_); }
  void Pump() override;
  void PumpDuringRun() override;
  void Activated(HWND hwnd) override;
  void CaptureChanged(HWND hwnd) override;
  bool RequestForeground(HWND hwnd) override;
  bool MayTakeFocus() override;
  bool GrabHotKey(UINT modifiers, UINT vk, bool grab) override;

  // X11Stacking.cpp
  void Restacked(const std::vector<HWND>& order) override;

  // X11Selections and X11InputMethod
  void ClaimSelection(bool primary, bool own) override { selections_->Claim(primary, own, lastUserTime_); }
  bool OwnsSelection(bool primary) override { return selections_->Owns(primary); }
  bool ReadSelection(bool primary, std::string* utf8) override {
    return selections_->Read(primary, utf8, lastUserTime_);
  }
  void InputMethodChanged(bool enabled) override { ime_->Changed(enabled, GetActiveWindow()); }
  void InputSpotMoved(HWND top, POINT screen) override { ime_->SpotMoved(top, screen); }

 private:
  Window Find(HWND hwnd) const {
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? 0 : it->second;
  }
  HWND Of(Window x) const {
    auto it = byX_.find(x);
    return it == byX_.end() ? nullptr : it->second;
  }

  // X11Display.cpp
  RECT ReadWorkArea();
  void DescribeForManager(HWND hwnd, Window x);
  void WriteNetState(HWND hwnd, Window x);
  cairo_region_t* ShapeOf(GuiWindow* w);
  void WithPaintedBackground(HWND hwnd, Window x);
  Cursor PictureCursor(const CursorInfo& info);
  void SetIdentity(Window x);
  void SetTitle(Window x, const std::u16string& text);

  // X11Events.cpp
  void Handle(XEvent& e);
  void GrabPointer(Window x);
  KeyCode KeycodeOf(UINT vk);
  bool HoldsFocus(Window w);
  bool HasWindowManager();
  Window ActiveByWindowManager();
  Window RootWindowProperty(Atom property);
  void CompleteStartup(const std::string& id);

  // X11Stacking.cpp
  void StackAbove(Window base, const std::vector<HWND>& bottomFirst);
  Window HighestOf(const std::vector<HWND>& ours);
  void RaiseOwnedOver(HWND owner);
  void NoteOwnConfigure(HWND hwnd);
  void NoteConfigure(HWND hwnd, const XConfigureEvent& c);
  void ApplyConfigures();
  void ForgetGeometry(HWND hwnd);
  Window TopLevelOf(Window x);
  void Reparented(HWND hwnd, Window parent);
  void FrameConfigured(HWND hwnd);
  bool Framed(HWND hwnd) { return frameOf_.count(hwnd) != 0; }

  // ---- the display and our windows on it (X11Display.cpp)
  Display* display_;
  int screen_;
  Window root_;
  Visual* visual_;
  int depth_;
  bool hasShape_ = false;
  GC gc_;
  Atom wmDelete_, wmProtocols_, motifHints_, netWmName_, utf8_, opacity_;
  Atom netWmPid_, netWmIcon_, netUserTime_;
  Atom netWorkArea_ = None;
  Atom netWindowType_ = None, netTypeDialog_ = None, netTypeNormal_ = None, netState_ = None, netStateModal_ = None;
  Atom netStateMaxVert_ = None, netStateMaxHorz_ = None;
  std::string hostName_;
  std::map<HWND, Window> windows_;
  std::map<Window, HWND> byX_;
  std::set<HWND> mapped_;
  // Windows mapping with their painted pixels as background, and the part
  // of each unmapped window painted since (put once it maps).
  std::set<HWND> paintedBackground_;
  std::map<HWND, RECT> unpresented_;
  std::set<HWND> notFocusedOnMap_;  // shown last with a user time of 0
  std::map<int, Cursor> fontCursors_;
  Cursor currentCursor_ = None;
  RECT workArea_{};
  bool workAreaKnown_ = false;

  // ---- input, focus and activation (X11Events.cpp)
  Atom netActive_, netWmCheck_, startupBegin_, startupMore_;
  Time lastUserTime_ = 0;
  bool focusLeft_ = false;
  std::uint64_t lastReadUs_ = 0;  // when Pump last read the connection
  void HandleQueued();
  // Another program took the focus from us, and the user has not turned to
  // a window of ours since.
  bool inBackground_ = false;
  bool startupDone_ = false;
  HWND grabOnMap_ = nullptr;  // captured while not yet mapped

  // ---- stacking and geometry from the server (X11Stacking.cpp)
  HWND applyingConfigure_ = nullptr;  // the window whose server placement is being taken
  // Geometry that the server or the window manager gave a window, kept until
  // the queue is empty so that a burst of them costs one layout.
  struct PendingConfigure {
    RECT rect;
    bool relativeToFrame;  // a real event of a framed window: x and y are inside the frame
  };
  std::map<HWND, PendingConfigure> pendingConfigure_;
  std::map<HWND, unsigned long> ownConfigureSerial_;  // of our last move or size request
  std::set<HWND> restackOwned_;                       // windows whose pop-ups go back above them
  bool restackAll_ = false;                           // our order goes back to the server
  std::map<Window, HWND> frames_;                     // the window manager's frame (a child of the root) of a window
  std::map<HWND, Window> frameOf_;

  // ---- parts of their own
  std::unique_ptr<X11Selections> selections_;
  std::unique_ptr<X11InputMethod> ime_;
  std::unique_ptr<X11Tray> tray_;
  std::unique_ptr<X11Embedder> embed_;
};

}  // namespace platform
