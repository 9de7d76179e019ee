// Tray icons under X11. Each icon is a small window of ours that asks the
// tray manager to dock it; the manager reparents it and sizes it, we draw the
// icon into it and turn clicks on it into the callback message.
#include "platform/gui/x11/X11Tray.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <map>
#include <string>

#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gfx/Image.h"

namespace platform {
namespace {

constexpr long kRequestDock = 0;
constexpr long kXEmbedMapped = 1;
constexpr int kDefaultSide = 22;
// Behind the icon's transparent pixels: the light face of the skin.
constexpr std::uint32_t kBackground = 0xF4F7FB;
constexpr Time kDoubleClickMs = 500;

struct Icon {
  TrayIconRecord record;
  Window window = 0;
  int width = kDefaultSide;
  int height = kDefaultSide;
  Time lastPress = 0;
  unsigned lastButton = 0;
  // The tray asked to take the icon, until the icon comes back to the root.
  Window dockedTo = 0;
};

class X11TrayImpl final : public X11Tray {
 public:
  X11TrayImpl(Display* d, int screen) : display_(d), screen_(screen), root_(RootWindow(d, screen)) {
    selection_ = XInternAtom(d, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
    opcode_ = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
    manager_ = XInternAtom(d, "MANAGER", False);
    xembedInfo_ = XInternAtom(d, "_XEMBED_INFO", False);
    netWmName_ = XInternAtom(d, "_NET_WM_NAME", False);
    utf8_ = XInternAtom(d, "UTF8_STRING", False);
    gc_ = XCreateGC(d, root_, 0, nullptr);
  }
  ~X11TrayImpl() override {
    for (auto& [key, icon] : icons_)
      if (icon.window) XDestroyWindow(display_, icon.window);
    XFreeGC(display_, gc_);
  }

  bool Present() override { return ManagerWindow() != None; }

  // Without a tray the icon waits, as a window of ours that nobody shows,
  // for one to announce itself.
  bool Add(const TrayIconRecord& r) override {
    auto key = std::make_pair(r.owner, r.id);
    if (icons_.count(key)) return false;
    Icon& icon = icons_[key];
    icon.record = r;
    MakeWindow(icon);
    const Window manager = ManagerWindow();
    if (manager != None) Dock(icon, manager);
    return true;
  }

  bool Modify(const TrayIconRecord& r) override {
    auto it = icons_.find(std::make_pair(r.owner, r.id));
    if (it == icons_.end()) return false;
    it->second.record = r;
    SetTip(it->second);
    Draw(it->second);
    XFlush(display_);
    return true;
  }

  bool Remove(HWND owner, UINT id) override {
    auto it = icons_.find(std::make_pair(owner, id));
    if (it == icons_.end()) return false;
    XDestroyWindow(display_, it->second.window);
    icons_.erase(it);
    HideTrayTip();
    if (icons_.empty()) DestroyTrayTip();
    XFlush(display_);
    return true;
  }

  bool HandleEvent(XEvent& e) override {
    if (e.type == ClientMessage && e.xclient.message_type == manager_ &&
        static_cast<Atom>(e.xclient.data.l[1]) == selection_) {
      // A tray started (the desktop's came up after us, or it restarted):
      // our icons move into it. The announcement of a tray already asked
      // (it came while the icon was being added) is not answered again: a
      // second request for one window makes the tray embed it twice, and
      // dropping the first embedding can give the icon back to the root
      // window.
      Window manager = ManagerWindow();
      if (manager != None)
        for (auto& [key, icon] : icons_)
          if (icon.dockedTo != manager) Dock(icon, manager);
      return true;
    }
    if (e.type == DestroyNotify && e.xdestroywindow.window == watched_ && watched_ != None) {
      // The tray went away: its icons wait for the next one, which says so.
      for (auto& [key, icon] : icons_)
        if (icon.dockedTo == watched_) icon.dockedTo = 0;
      watched_ = None;
      return true;
    }
    Icon* icon = Find(e.xany.window);
    if (!icon) return false;
    switch (e.type) {
      case DestroyNotify:
        // A tray that ended without giving the icon back took its window
        // along: a new one waits for the next tray, or docks at once.
        if (e.xdestroywindow.window == icon->window) {
          icon->window = 0;
          icon->dockedTo = 0;
          MakeWindow(*icon);
          if (const Window manager = ManagerWindow(); manager != None) Dock(*icon, manager);
        }
        break;
      case Expose:
        if (e.xexpose.count == 0) Draw(*icon);
        break;
      case ReparentNotify:
        // The tray went away and the server gave the icon back to the root
        // window: hide it until a tray takes it again.
        if (e.xreparent.parent == root_) {
          XUnmapWindow(display_, icon->window);
          icon->dockedTo = 0;
        }
        break;
      case ConfigureNotify:
        icon->width = std::max(e.xconfigure.width, 1);
        icon->height = std::max(e.xconfigure.height, 1);
        Draw(*icon);
        break;
      case EnterNotify:
        ShowTrayTip(icon->record.tip, POINT{e.xcrossing.x_root, e.xcrossing.y_root});
        break;
      case LeaveNotify:
        HideTrayTip();
        break;
      case MotionNotify:
        InjectMouseMove(e.xmotion.x_root, e.xmotion.y_root);
        PostTrayMouse(icon->record, WM_MOUSEMOVE);
        break;
      case ButtonPress:
      case ButtonRelease: {
        InjectMouseMove(e.xbutton.x_root, e.xbutton.y_root);
        HideTrayTip();
        const bool down = e.type == ButtonPress;
        UINT message = 0;
        if (e.xbutton.button == Button1)
          message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        else if (e.xbutton.button == Button3)
          message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        if (!message) break;
        if (down) {
          const bool twice = icon->lastButton == e.xbutton.button && e.xbutton.time - icon->lastPress < kDoubleClickMs;
          icon->lastPress = twice ? 0 : e.xbutton.time;
          icon->lastButton = e.xbutton.button;
          if (twice) message = e.xbutton.button == Button1 ? WM_LBUTTONDBLCLK : WM_RBUTTONDBLCLK;
        }
        PostTrayMouse(icon->record, message);
        break;
      }
      default:
        break;
    }
    return true;
  }

 private:
  Window ManagerWindow() { return XGetSelectionOwner(display_, selection_); }

  Icon* Find(Window w) {
    for (auto& [key, icon] : icons_)
      if (icon.window == w) return &icon;
    return nullptr;
  }

  // The icon's own window, unmapped until a tray embeds it.
  void MakeWindow(Icon& icon) {
    XSetWindowAttributes a;
    a.background_pixel = kBackground;
    a.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ExposureMask | StructureNotifyMask |
                   EnterWindowMask | LeaveWindowMask;
    icon.window = XCreateWindow(display_, root_, 0, 0, kDefaultSide, kDefaultSide, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWBackPixel | CWEventMask, &a);
    XClassHint hint;
    hint.res_name = const_cast<char*>("lumora");
    hint.res_class = const_cast<char*>("Lumora");
    XSetClassHint(display_, icon.window, &hint);
    XSizeHints size;
    size.flags = PMinSize;
    size.min_width = size.min_height = kDefaultSide;
    XSetWMNormalHints(display_, icon.window, &size);
    long info[2] = {0, kXEmbedMapped};
    XChangeProperty(display_, icon.window, xembedInfo_, xembedInfo_, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(info), 2);
    SetTip(icon);
  }

  void Dock(Icon& icon, Window manager) {
    // the tray's end is heard of by its window's destruction, also when it
    // leaves our icons to the root window without a word
    if (watched_ != manager) {
      XSelectInput(display_, manager, StructureNotifyMask);
      watched_ = manager;
    }
    icon.dockedTo = manager;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = manager;
    ev.xclient.message_type = opcode_;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = kRequestDock;
    ev.xclient.data.l[2] = static_cast<long>(icon.window);
    XSendEvent(display_, manager, False, NoEventMask, &ev);
    XFlush(display_);
  }

  void SetTip(Icon& icon) {
    std::string utf8 = utf16_to_utf8(icon.record.tip);
    XChangeProperty(display_, icon.window, netWmName_, utf8_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    XTextProperty name;
    char* list = utf8.data();
    if (Xutf8TextListToTextProperty(display_, &list, 1, XStdICCTextStyle, &name) >= Success) {
      XSetWMName(display_, icon.window, &name);
      XFree(name.value);
    }
  }

  // The icon scaled to the window (nearest pixel) over the background.
  void Draw(Icon& icon) {
    const int w = icon.width, h = icon.height;
    std::vector<std::uint32_t> pixels(static_cast<size_t>(w) * h, kBackground);
    Image img;
    if (icon.record.icon && img.FromIcon(icon.record.icon) == 0 && img.Width() > 0) {
      const int side = std::min(w, h);
      const int ox = (w - side) / 2, oy = (h - side) / 2;
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
          std::uint32_t p = img.Row(y * img.Height() / side)[x * img.Width() / side];
          const std::uint32_t a = p >> 24;
          std::uint32_t out = 0;
          for (int shift = 0; shift < 24; shift += 8) {
            const std::uint32_t c = (p >> shift) & 0xFF, b = (kBackground >> shift) & 0xFF;
            out |= ((c * a + b * (255 - a)) / 255) << shift;
          }
          pixels[static_cast<size_t>(y + oy) * w + x + ox] = out;
        }
    }
    XImage* image = XCreateImage(
        display_, DefaultVisual(display_, screen_), static_cast<unsigned>(DefaultDepth(display_, screen_)), ZPixmap, 0,
        reinterpret_cast<char*>(pixels.data()), static_cast<unsigned>(w), static_cast<unsigned>(h), 32, w * 4);
    if (!image) return;
    XPutImage(display_, icon.window, gc_, image, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    image->data = nullptr;
    XDestroyImage(image);
  }

  Display* display_;
  int screen_;
  Window root_;
  Atom selection_, opcode_, manager_, xembedInfo_, netWmName_, utf8_;
  GC gc_;
  std::map<std::pair<HWND, UINT>, Icon> icons_;
  Window watched_ = None;  // the tray our icons were last docked into
};

}  // namespace

std::unique_ptr<X11Tray> MakeX11Tray(Display* display, int screen) {
  return std::make_unique<X11TrayImpl>(display, screen);
}

}  // namespace platform
