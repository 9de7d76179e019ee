#pragma once
// The window system behind Window.h: window geometry, z-order, painting,
// focus, capture and input state, plugged into the message core as its
// WindowSystem and as the message source of every thread with windows.
#include <cairo.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/GdiObjects.h"
#include "platform/msg/MessageQueue.h"
#include "platform/gui/Window.h"
#include "platform/msg/WindowTable.h"

namespace platform {

// What a display back end is told and asked. All calls come from the thread
// that runs the windows; Pump() feeds real input back through the Inject*
// functions.
class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  virtual DisplayKind Kind() const = 0;
  virtual SIZE ScreenSize() = 0;
  virtual RECT WorkArea() {
    SIZE s = ScreenSize();
    return RECT{0, 0, s.cx, s.cy};
  }
  // Requests sent to a display server so far; 0 where there is none. Lets
  // a check see that a path costs no server traffic.
  virtual unsigned long RequestsSent() { return 0; }
  virtual void TopLevelCreated(HWND) {}
  virtual void TopLevelDestroyed(HWND) {}
  virtual void Shown(HWND, bool) {}
  virtual void Moved(HWND, const RECT&) {}      // new screen rectangle
  virtual void MaximizedChanged(HWND, bool) {}  // for a window manager that keeps the state too
  // A shown top-level window minimised (the display may keep it as an icon
  // that the user brings back) or restored (shown again at once, with the
  // pixels it last had).
  virtual void Minimized(HWND, bool) {}
  virtual void Restacked(const std::vector<HWND>&) {}  // top first
  virtual void Reshaped(HWND) {}                       // region, opacity or colour key
  virtual void Present(HWND, const RECT&) {}           // pixels of a top-level window changed (window coordinates)
  virtual void CaptureChanged(HWND) {}
  virtual void CursorChanged(HCURSOR) {}
  virtual void Activated(HWND) {}
  virtual bool MoveResizeByDisplay(HWND, WPARAM) { return false; }
  // A system hot key (MOD_* modifiers, virtual key) taken from, or given
  // back to, the whole display; false when another program holds it.
  virtual bool GrabHotKey(UINT, UINT, bool) { return true; }
  // Selections shared with other programs: the clipboard (`primary` false)
  // or the selected text. Claim offers what platform::OfferedText gives;
  // Read fetches another program's text as UTF-8 (false: none).
  virtual void ClaimSelection(bool /*primary*/, bool /*own*/) {}
  virtual bool ReadSelection(bool /*primary*/, std::string* /*utf8*/) { return false; }
  // Whether what we offered is still what the display shows (another
  // program may have taken it and its notice may not have arrived yet).
  virtual bool OwnsSelection(bool /*primary*/) { return true; }
  // The input method: on or off for the focus window, and where its
  // candidate window belongs (screen coordinates).
  virtual void InputMethodChanged(bool /*enabled*/) {}
  virtual void InputSpotMoved(HWND /*top*/, POINT /*screen*/) {}
  virtual int WaitFd() { return -1; }
  // Input the back end has read already and not handed out: a wait on its
  // descriptor would not wake for it.
  virtual bool InputWaiting() { return false; }
  virtual void Pump() {}
  // The loop has nothing to hand out or draw: work put off until then.
  virtual void Idle() {}
  virtual void PumpDuringRun() { Pump(); }
  // Window identity and activation among the other programs of the display.
  virtual void TitleChanged(HWND, const std::u16string&) {}
  virtual void IconChanged(HWND, const std::vector<unsigned long>&) {}  // _NET_WM_ICON data, empty: none
  // Asks the display to bring the window to the front; false when it could not.
  virtual bool RequestForeground(HWND) { return false; }
  // Whether a program that has no active window may activate one of its own
  // accord, taking the keyboard from whoever has it: not while another
  // program holds the focus that it took from us, until the user turns to
  // one of our windows again.
  virtual bool MayTakeFocus() { return true; }
  // Whether no window of another program lies over any of `area` (screen
  // coordinates) above the shown top-level window `top`.
  virtual bool AreaUncovered(HWND /*top*/, const RECT& /*area*/) { return true; }
  virtual class TrayHost* Tray() { return nullptr; }
  // A native window following `host` for another program's view (see
  // NativeChild.h); 0 where the display has no such windows.
  virtual unsigned long CreateNativeChild(HWND) { return 0; }
  virtual void DestroyNativeChild(HWND) {}
  virtual unsigned long NativeChildClient(HWND) { return 0; }
};

std::unique_ptr<DisplayBackend> MakeHeadlessBackend(int width, int height);
std::unique_ptr<DisplayBackend> MakeX11Backend(const char* display);
// How often an X11 display has opened its input method: it opens when a
// window first takes the keyboard, not with the display.
int X11InputMethodOpens();

// Per-window state of the window system. Owner thread, except `invalid` and
// `erase`, which GuiSystem::mutex guards (any thread may invalidate).
struct GuiWindow : WindowExtension {
  ~GuiWindow() override;
  RECT rect;  // screen coordinates for top-level windows, parent client ones for children
  // The client area inside the window rectangle, in window coordinates, as
  // WM_NCCALCSIZE last answered; the rest is the frame (non-client area).
  RECT client;
  bool ncDirty = false;                   // the frame waits for WM_NCPAINT (guarded like `invalid`)
  std::shared_ptr<BitmapObject> backing;  // top-level windows only
  cairo_region_t* invalid = nullptr;      // client coordinates
  bool erase = false;
  cairo_region_t* shape = nullptr;  // window region, window coordinates; null = the rectangle
  BYTE alpha = 255;
  COLORREF colorKey = CLR_INVALID;
  DWORD layeredFlags = 0;
  bool maximized = false;
  bool minimized = false;
  RECT restore;
  bool modalDone = false;
  INT_PTR modalResult = 0;
  bool modal = false;  // shown by DialogBoxParamW or held for: its owner waits for it
  // The boxes this window waits for (platform::WindowHold), oldest first:
  // each hold's id and the window that holds it (null: a window of another
  // program). Disabled while any is left; enabled again after the last only
  // when it was enabled before the first.
  std::vector<std::pair<std::uint64_t, HWND>> holds;
  bool enableAfterHolds = false;
  // A modal window opened while the loop of another one of the same owner
  // ran (a box that comes while another is answered): that one, which it
  // is to stay above.
  HWND openedOver = nullptr;
  // A dialog's control that had the keyboard when the dialog was last
  // deactivated, or disabled (held for a box): it gets it back when the
  // dialog is active again.
  HWND keptFocus = nullptr;
  bool showNoActivate = false;  // the last show of the window left the activation alone
  bool shownOnce = false;       // a top-level window the display has been given to show
};

class GuiSystem final : public WindowSystem, public MessageSource {
 public:
  explicit GuiSystem(std::unique_ptr<DisplayBackend> backend);
  ~GuiSystem() override;
  static GuiSystem* Get();        // initialises the automatic back end on first use
  static GuiSystem* IfRunning();  // null when not initialised
  static void Install(std::unique_ptr<GuiSystem> system);
  static void Uninstall();

  DisplayBackend& Backend() { return *backend_; }

  // WindowSystem
  void OnCreate(HWND hwnd, CREATESTRUCTW& cs) override;
  void OnNcCreated(HWND hwnd, const CREATESTRUCTW& cs) override;
  void OnCreated(HWND hwnd, const CREATESTRUCTW& cs) override;
  void OnDestroy(HWND hwnd) override;
  bool DefaultProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  // MessageSource
  int WaitFd() const override { return backend_->WaitFd(); }
  void Pump() override { backend_->Pump(); }
  void PumpDuringRun() override { backend_->PumpDuringRun(); }
  std::uint64_t NextDueMs() override;
  bool Synthesize(const MessageFilter& filter, bool remove, MSG* out) override;

  // Geometry (owner thread of the window). Invalidate may be called from
  // any thread.
  static GuiWindow* Ext(HWND hwnd);
  RECT ScreenRect(HWND hwnd);
  // The client area on the screen.
  RECT ClientScreenRect(HWND hwnd);
  // Asks the window for its client area (WM_NCCALCSIZE) after its rectangle
  // or frame changed; `pos` is the move that caused it, if any.
  void RecalcClient(HWND hwnd, WINDOWPOS* pos, const RECT& oldRect);
  // What the window may paint: its client area in client coordinates, or
  // with `frame` the whole window in window coordinates.
  cairo_region_t* VisibleRegion(HWND hwnd, bool frame = false);
  bool IsShownOnScreen(HWND hwnd);
  // A top-level window shown by the program that is off the screen while a
  // window that owns it, directly or through others, is minimised.
  bool HiddenWithOwner(HWND top);
  // Minimises or restores a top-level window (`byDisplay`: the display did
  // it already). The windows it owns go off the screen with it and come
  // back with it.
  void SetMinimized(HWND hwnd, bool minimized, bool byDisplay);
  void Invalidate(HWND hwnd, const cairo_region_t* region, bool erase, bool children);
  void PresentWindow(HWND hwnd, const RECT* clientRect);  // null: the whole window with its frame
  // The pixels of `area` of hwnd's top-level window (its coordinates), as a
  // window DC on it drew them.
  void PresentArea(HWND hwnd, RECT area);
  // A top-level window shown or hidden. Hidden at once; shown on the screen
  // only once nothing of it waits to be painted, so the screen never shows
  // it before its first complete paint.
  void TopLevelShown(HWND hwnd, bool shown);
  // Forgets a click inside a top-level window that goes off the screen.
  void ForgetClickIn(HWND top);
  // Applies what other threads invalidated in this thread's windows.
  void ApplyPendingInvalidations();
  std::vector<HWND> ZOrder();
  void Raise(HWND top, HWND insertAfter);
  void RemoveFromZOrder(HWND top);
  // The display stacked these windows of ours so, top first (another
  // program raised one): our order takes it, topmost windows staying above
  // the others, which the display is then told.
  void StackedByDisplay(const std::vector<HWND>& topFirst);

  // Input state.
  std::mutex mutex;          // guards the fields below and every GuiWindow's invalid/erase
  std::vector<HWND> zorder;  // top-level windows, top first
  HWND focus = nullptr;
  HWND active = nullptr;
  // The window the user's last input typed a character into; null once a
  // click or a key that asks for something (Return, Escape, Tab) came after.
  HWND typedInto = nullptr;
  HWND capture = nullptr;
  POINT cursor;
  BYTE keys[256] = {};
  HCURSOR currentCursor = nullptr;
  struct Click {
    HWND hwnd = nullptr;
    int button = -1;
    std::uint64_t time = 0;
    POINT pos;
  } lastClick;
  struct Tracking {
    HWND hwnd = nullptr;
    DWORD flags = 0;
    DWORD hoverTime = 400;
    std::uint64_t hoverDue = 0;
    POINT hoverPos;
  } tracking;
  struct HotKey {
    HWND hwnd;
    int id;
    UINT modifiers;
    UINT vk;
  };
  std::vector<HotKey> hotKeys;
  std::map<std::u16string, HCURSOR> classCursors;
  std::map<std::u16string, HBRUSH> classBrushes;
  std::map<std::u16string, UINT> classStyles;  // GCL_STYLE changes, by class
  bool dragFullWindows = true;

 private:
  void KeepOwnedAbove(HWND owner);
  struct PendingInvalidation {
    HWND hwnd;
    cairo_region_t* region;  // owned; null = the whole window
    bool erase;
    bool children;
  };
  bool FindPaint(HWND hwnd, const MessageFilter& filter, MSG* out);
  // Whether the window, its frame or a shown child waits for paint.
  bool WaitsForPaint(HWND hwnd);
  // Puts on the screen this thread's shown windows whose paint is complete.
  void MapPainted(DWORD thread);
  // Gives the display a top-level window to show.
  void Shown(HWND hwnd);
  std::unique_ptr<DisplayBackend> backend_;
  std::vector<PendingInvalidation> pending_;  // mutex
  struct Unmapped {
    HWND hwnd;
    std::uint64_t since;  // message clock: when the loop first looked at it (0: not yet)
  };
  std::vector<Unmapped> unmapped_;  // mutex: shown, not yet on the screen
};

// A topmost window, or one owned by one, directly or through others: it
// stays above every window that is not.
bool InTopmostBand(HWND h);
// The class name of a window (for the class cursor and brush tables).
std::u16string ClassNameOf(HWND hwnd);
// Posts a message stamped with the cursor position.
void PostInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Key input with the character the keyboard layout gives (0: the US layout's).
void InjectKeyWithChar(UINT vk, bool down, char32_t ch);
// The modifier keys (MOD_* bits) the display says are held as a key event
// reaches us: the key table follows them. A release the display delivered
// elsewhere (a window manager's grab of Alt+Tab, a window already gone
// after Alt+F4) would otherwise leave the modifier down, and every later
// key would be a command without its character.
void HeldModifiersAre(UINT mods);
// The whole keyboard as the display has it when the keyboard comes back to
// us (`down[vk]`: the key is held): keys pressed or released while another
// window had the keyboard are taken as they are now. Mouse buttons and
// the toggle states are left as they are.
void KeysHeldAre(const bool (&down)[256]);
// A key press the display reports for a grabbed hot key, whichever program
// has the focus: posts WM_HOTKEY to the window that registered it.
bool DeliverHotKey(UINT modifiers, UINT vk);
// The modifier keys (MOD_* bits) held when a key was pressed travel with its
// message above the character (KeyMessageModifiers, Window.h, reads them).
constexpr int kModifierShift = 56;
constexpr std::uint64_t kModifiersPresent = std::uint64_t{1} << 62;  // the value stays positive
inline std::uint64_t KeyModifierBits(UINT mods) {
  return kModifiersPresent | (static_cast<std::uint64_t>(mods & 0x0F) << kModifierShift);
}
// The deepest shown child of the top-level window `top` at a screen point,
// or `top` itself; null when the point lies outside it.
HWND WindowFromPointIn(HWND top, POINT screen);
// Runs the sizing or moving loop of a WM_SYSCOMMAND.
// `from`: the screen point the press was at (x low, y high word), when the
// command comes from a press; 0 takes the pointer's place now.
void RunSizeMoveLoop(HWND hwnd, WPARAM command, LPARAM from = 0);
// The character a key gives in the US layout with the current shift state.
char32_t KeyCharUs(UINT vk, bool shift, bool caps);
// Cursor information for the back ends.
struct CursorInfo {
  int systemId = 0;                   // IDC_ number, or 0 for a picture
  std::vector<std::uint32_t> pixels;  // straight ARGB
  int width = 0;
  int height = 0;
  POINT hotspot;
};
std::shared_ptr<const CursorInfo> FindCursor(HCURSOR cursor);
// The screen DC: our windows' pixels, written back into their backing stores on release.
HDC MakeScreenDc();
int ReleaseScreenDc(HDC hdc);
// The caret steps aside while its window paints, and goes with its window.
void CaretPaintBegin(HWND hwnd);
void CaretPaintEnd(HWND hwnd);
void CaretWindowDestroyed(HWND hwnd);

}  // namespace platform
