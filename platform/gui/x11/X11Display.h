#pragma once
// The X11 back end: one X window per top-level window, pixels pushed from the
// backing store with XPutImage, X events turned into the same input the
// headless back end is given. Runs on the thread that created the windows.
//
// One class in parts, each in a file of its own with the state it keeps:
//   X11Display.cpp   windows and what they show: creation, mapping, places,
//                    shapes, pixels, cursors, titles, identity; the record
//                    of each window (X11Window) that every part reads
//   X11Manager.cpp   what a window manager is told of a window (its owner,
//                    type, modal and maximised state, size limits, iconic
//                    state) and what it says back (the icon it made of one)
//   X11Events.cpp    the event pump, input, focus and activation among the
//                    other programs, pointer and key grabs, startup notice
//   X11Stacking.cpp  our order on the server, the frames of a window
//                    manager, and the geometry the server or the manager
//                    gives (kept until the queue is empty)
// The selections (X11Selections) and the input method (X11InputMethod) keep
// state of their own and are classes of their own.
#include <X11/Xlib.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gui/GuiSystem.h"
#include "platform/gui/x11/X11Embed.h"
#include "platform/gui/x11/X11InputMethod.h"
#include "platform/gui/x11/X11Selections.h"
#include "platform/gui/x11/X11Tray.h"

namespace platform {

class Image;

// One top-level window of ours on the server: what the server shows of it,
// what a window manager was told of it and said back, and the geometry
// waiting to be taken. One record, so that mapping, iconic state, hints and
// stacking are read and dropped together.
struct X11Window {
  HWND hwnd = nullptr;
  Window x = None;
  // The window manager's frame holding it (a child of the root); None
  // while it has none.
  Window frame = None;

  // ---- what the server shows (X11Display.cpp)
  bool mapped = false;
  // Asked to be mapped, and not withdrawn since: `mapped` follows once the
  // server (or the window manager it asks) has done it.
  bool mapAsked = false;
  // Maps with its painted pixels as background; the part painted since
  // the background was made is put once it maps (empty: none).
  bool paintedBackground = false;
  RECT unpresented{};

  // ---- what a window manager was told and said (X11Manager.cpp)
  bool notFocusedOnMap = false;  // shown last with a user time of 0
  // A window manager keeps it as an icon (its WM_STATE says so).
  bool iconic = false;
  // Our last request to iconify or restore it: the manager's word on the
  // window's state from before that request is stale.
  unsigned long stateRequest = 0;
  // The size limits last written to WM_NORMAL_HINTS; none yet written.
  std::optional<SizeLimits> limits;

  // ---- geometry from the server (X11Stacking.cpp)
  struct PendingConfigure {
    RECT rect;
    bool relativeToFrame;  // a real event of a framed window: x and y are inside the frame
  };
  // Geometry that the server or the window manager gave, kept until the
  // queue is empty so that a burst of them costs one layout.
  std::optional<PendingConfigure> pendingConfigure;
  unsigned long ownConfigure = 0;  // the serial of our last move or size request
  bool restackOwned = false;       // its pop-ups go back above it
};

class X11Display final : public DisplayBackend {
 public:
  explicit X11Display(Display* d);
  ~X11Display() override;

  DisplayKind Kind() const override { return DisplayKind::X11; }
  SIZE ScreenSize() override { return SIZE{DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)}; }
  RECT WorkArea() override;
  std::vector<RECT> Monitors();
  // Requests written to the server so far (also those still buffered).
  unsigned long RequestsSent() override { return XNextRequest(display_) - 1; }

  // X11Display.cpp
  void TopLevelCreated(HWND hwnd) override;
  void TopLevelDestroyed(HWND hwnd) override;
  void Shown(HWND hwnd, bool shown) override;
  void Moved(HWND hwnd, const RECT& r) override;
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
  bool IsMapped(HWND hwnd) const {
    const X11Window* w = Record(hwnd);
    return w && w->mapped;
  }
  Window XWindowOf(HWND hwnd) const { return Find(hwnd); }
  bool Grab(HWND hwnd, Image* out);

  // X11Manager.cpp
  void MaximizedChanged(HWND hwnd, bool maximized) override;
  void Minimized(HWND hwnd, bool minimized) override;

  // X11Events.cpp
  int WaitFd() override { return ConnectionNumber(display_); }
  bool InputWaiting() override { return XEventsQueued(display_, QueuedAlready) > 0; }
  void Pump() override;
  void Idle() override;
  void PumpDuringRun() override;
  void Activated(HWND hwnd) override;
  void CaptureChanged(HWND hwnd) override;
  bool RequestForeground(HWND hwnd) override;
  bool MayTakeFocus() override;
  bool GrabHotKey(UINT modifiers, UINT vk, bool grab) override;

  // X11Stacking.cpp
  void Restacked(const std::vector<HWND>& order) override;
  bool AreaUncovered(HWND top, const RECT& area) override;

  // X11Selections and X11InputMethod
  void ClaimSelection(bool primary, bool own) override { selections_->Claim(primary, own, lastUserTime_); }
  bool OwnsSelection(bool primary) override { return selections_->Owns(primary); }
  bool ReadSelection(bool primary, std::string* utf8) override {
    return selections_->Read(primary, utf8, lastUserTime_);
  }
  void InputMethodChanged(bool enabled) override { ime_->Changed(enabled, GetActiveWindow()); }
  void InputSpotMoved(HWND top, POINT screen) override { ime_->SpotMoved(top, screen); }

 private:
  // The records of our windows: by handle, and by their X window or their
  // frame's.
  X11Window* Record(HWND hwnd) const {
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : it->second.get();
  }
  X11Window* RecordOf(Window x) const {
    auto it = byX_.find(x);
    return it == byX_.end() ? nullptr : it->second;
  }
  Window Find(HWND hwnd) const {
    const X11Window* w = Record(hwnd);
    return w ? w->x : None;
  }
  // Our window whose X window is `x` (not its frame).
  HWND Of(Window x) const {
    const X11Window* w = RecordOf(x);
    return w && w->x == x ? w->hwnd : nullptr;
  }

  // X11Display.cpp
  RECT ReadWorkArea();
  std::vector<RECT> ReadMonitors();
  cairo_region_t* ShapeOf(GuiWindow* w);
  void WithPaintedBackground(X11Window& w);
  void PresentWaiting(X11Window& w);
  Cursor PictureCursor(const CursorInfo& info);
  void SetIdentity(Window x);
  void SetTitle(Window x, const std::u16string& text);

  // X11Manager.cpp
  void DescribeForManager(X11Window& w);
  Window TransientFor(HWND hwnd);
  void WriteNetState(X11Window& w);
  void WriteSizeHints(X11Window& w);
  void WriteInitialState(X11Window& w, int state);
  void ManagerStateChanged(X11Window& w);
  long ReadWmState(Window x);
  bool ManagerSupports(Atom hint);
  bool HasAtom(Window x, Atom list, Atom atom);

  // X11Events.cpp
  void Handle(XEvent& e);
  void OnMapped(X11Window& w);
  void OnFocusIn(X11Window& w, const XFocusChangeEvent& e);
  void OnRootPropertyChanged(Atom atom);
  void OnPointer(X11Window* w, const XEvent& e);
  void OnKey(X11Window* w, XKeyEvent& e);
  void KeysHeldAre(const char (&keyVector)[32]);
  void OnHotKey(XKeyEvent& e);
  void GrabPointer(Window x);
  KeyCode KeycodeOf(UINT vk);
  bool HoldsFocus(Window w);
  bool OtherProgramHasFocus();
  bool HasWindowManager();
  Window ActiveByWindowManager();
  Window WindowProperty(Window of, Atom property);
  void CompleteStartup(const std::string& id);

  // X11Stacking.cpp
  void MapInOrder(X11Window& w);
  Window BelowInOrder(HWND hwnd);
  void StackAbove(Window base, const std::vector<HWND>& bottomFirst);
  void LiftIntoOrder(const std::vector<HWND>& bottomFirst);
  void RaiseOwnedOver(HWND owner);
  void NoteOwnConfigure(X11Window& w);
  void NoteConfigure(X11Window& w, const XConfigureEvent& c);
  void ApplyConfigures();
  void TakeServerOrder();
  void Reparented(X11Window& w, Window parent);
  void FrameConfigured(X11Window& w);
  Window TopLevelOf(Window x);
  bool AnyFramed() const;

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
  Atom wmState_ = None, netStateHidden_ = None, netSupported_ = None;
  std::string hostName_;
  std::map<HWND, std::unique_ptr<X11Window>> windows_;
  std::unordered_map<Window, X11Window*> byX_;
  std::map<int, Cursor> fontCursors_;
  Cursor currentCursor_ = None;
  RECT workArea_{};
  bool workAreaKnown_ = false;
  std::vector<RECT> monitors_;
  bool monitorsKnown_ = false;

  // ---- input, focus and activation (X11Events.cpp)
  Atom netActive_, netWmCheck_, startupBegin_, startupMore_;
  Time lastUserTime_ = 0;
  bool focusLeft_ = false;
  std::uint64_t lastReadUs_ = 0;  // when Pump last read the connection
  void HandleQueued();
  // The user's input read from the server and not yet routed: an event is
  // routed (to the window under the pointer, the one with the keyboard)
  // only once what came before it has been handled, as the windows stand
  // then. Routed on reading, a click read with the one before it went by
  // the windows as they were before that one changed them.
  std::deque<XEvent> heldInput_;
  void RouteHeldInput();
  void Route(XEvent& e);
  // Another program took the focus from us, and the user has not turned to
  // a window of ours since.
  bool inBackground_ = false;
  bool startupDone_ = false;
  HWND grabOnMap_ = nullptr;  // captured while not yet mapped

  // ---- stacking and geometry from the server (X11Stacking.cpp)
  HWND applyingConfigure_ = nullptr;  // the window whose server placement is being taken
  bool geometryWaits_ = false;        // a record has a configure or restack waiting
  bool restackAll_ = false;           // our order goes back to the server

  // ---- parts of their own
  std::unique_ptr<X11Selections> selections_;
  std::unique_ptr<X11InputMethod> ime_;
  std::unique_ptr<X11Tray> tray_;
  std::unique_ptr<X11Embedder> embed_;
};

}  // namespace platform
