// The classroom's windows as a teacher resizes and uses them: one real
// `lumora` under a private Xvfb (1280x800) against the local service, first
// with no window manager and then under openbox, which is started over the
// running program. The cases share that one program and run in the order
// written: each leaves the classroom window as it found it. What is shown is
// read from the server (XGetImage, and xwd where the reading of a screen of
// several visuals matters), sizes and clicks come from xdotool, the window
// manager's view from the root window's properties.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "../program/ProgramProcess.h"
#include "ScriptedParticipant.h"
#include "ServiceControl.h"
// after gtest: the X headers define names gtest uses
#include <X11/Xutil.h>
#include "app/CSoftConfig.h"
#include "app/StartParam.h"
#include "platform/Text.h"

namespace {

constexpr int kScreenWidth = 1280, kScreenHeight = 800;
// The close button of the hand-up pop-up, from its corner.
constexpr int kHandUpCloseX = 188 - 14, kHandUpCloseY = 12;

// ---- pixels ---------------------------------------------------------------

// A rectangle of the screen, 0xRRGGBB a pixel.
struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};

Pixels Grab(Display* d, int x, int y, int w, int h) {
  Pixels s;
  XImage* image =
      XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!image) return s;
  s.width = w;
  s.height = h;
  s.pixels.reserve(static_cast<size_t>(w) * static_cast<size_t>(h));
  // the screen's 24-bit TrueColor in 32-bit words, read row by row
  const bool words = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
  for (int j = 0; j < h; ++j) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(image->data + static_cast<ptrdiff_t>(j) * image->bytes_per_line);
    for (int i = 0; i < w; ++i)
      s.pixels.push_back((words ? row[i] : static_cast<std::uint32_t>(XGetPixel(image, i, j))) & 0xFFFFFF);
  }
  XDestroyImage(image);
  return s;
}

// The screen as `xwd -root` writes it (its own reading of a screen whose
// windows have several visuals), cut to a rectangle.
Pixels XwdGrab(int x, int y, int w, int h) {
  const std::string file = Shell("xwd -root -silent | od -An -v -tu1 -w1");
  std::vector<unsigned char> bytes;
  std::istringstream in(file);
  for (unsigned v; in >> v;) bytes.push_back(static_cast<unsigned char>(v));
  auto card = [&](size_t i) {
    const size_t at = i * 4;
    return at + 4 <= bytes.size() ? (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                                        (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3]
                                  : 0u;
  };
  Pixels s;
  const std::uint32_t headerSize = card(0), width = card(4), height = card(5), byteOrder = card(7),
                      bitsPerPixel = card(11), bytesPerLine = card(12), colours = card(19);
  if (bitsPerPixel != 32 || x + w > static_cast<int>(width) || y + h > static_cast<int>(height)) return s;
  const size_t data = headerSize + colours * 12u;
  if (data + static_cast<size_t>(height) * bytesPerLine > bytes.size()) return s;
  s.width = w;
  s.height = h;
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) {
      const unsigned char* p = &bytes[data + static_cast<size_t>(j) * bytesPerLine + static_cast<size_t>(i) * 4];
      const std::uint32_t v = byteOrder == 0
                                  ? std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16
                                  : std::uint32_t{p[3]} | std::uint32_t{p[2]} << 8 | std::uint32_t{p[1]} << 16;
      s.pixels.push_back(v);
    }
  return s;
}

int Channel(std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

bool Near(std::uint32_t a, std::uint32_t b, int tolerance = 24) {
  for (int shift : {0, 8, 16})
    if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) return false;
  return true;
}

// How many pixels of two shots of one rectangle tell them apart.
int Differing(const Pixels& a, const Pixels& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int n = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) n += Near(a.pixels[i], b.pixels[i]) ? 0 : 1;
  return n;
}

int CountOf(const Pixels& s, std::uint32_t colour, int tolerance = 24) {
  return static_cast<int>(
      std::count_if(s.pixels.begin(), s.pixels.end(), [&](std::uint32_t p) { return Near(p, colour, tolerance); }));
}

// With LUMORA_SHOT_DIR set, the pixels are kept there as NAME.ppm; the
// text saying where, for a failure's message.
std::string Kept(const Pixels& s, const std::string& name) {
  const char* dir = std::getenv("LUMORA_SHOT_DIR");
  if (!dir) return {};
  std::string out = "P6\n" + std::to_string(s.width) + " " + std::to_string(s.height) + "\n255\n";
  for (std::uint32_t p : s.pixels) {
    out.push_back(static_cast<char>(Channel(p, 16)));
    out.push_back(static_cast<char>(Channel(p, 8)));
    out.push_back(static_cast<char>(Channel(p, 0)));
  }
  WriteFile(fs::path(dir) / (name + ".ppm"), out);
  return std::string(" (") + dir + "/" + name + ".ppm)";
}

double Brightness(const Pixels& s) {
  if (s.pixels.empty()) return 0;
  double sum = 0;
  for (std::uint32_t p : s.pixels) sum += (Channel(p, 0) + Channel(p, 8) + Channel(p, 16)) / 765.0;
  return sum / static_cast<double>(s.pixels.size());
}

// ---- the program and its windows -------------------------------------------

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// The one program the cases share, and the X connection that looks at it.
class World {
 public:
  World() {
    service_ = std::make_unique<LocalService>(folder_,
                                              std::vector<std::string>{"--room-log", (folder_ / "room.log").string()});
    if (!service_->Ready()) return;
    const std::string log = ReadFile(folder_ / "devserver.log");
    roomPort_ = PortOf(log, "room");
    loginPort_ = PortOf(log, "login");
    controlPort_ = PortOf(log, "control");
    if (roomPort_ <= 0) return;
    // a guest link and a typed login: the account's settings (the send key)
    // are kept under the account typed
    const std::string link = LinkTo(501);
    // the synthetic camera and sound: the teacher's video can go full screen
    child_ = std::make_unique<Child>(std::vector<std::string>{(folder_ / "lumora").string(), link},
                                     folder_ / "lumora.out", folder_ / "lumora.err", folder_.Dir(), Environment());
    failure_.clear();
    if (!LogIn())
      failure_ = "the login did not go through";
    else if (!EnterClassroom())
      failure_ = "the classroom was not entered";
    started_ = failure_.empty();
  }
  ~World() {
    if (windowManager_) windowManager_->Stop();
    if (child_) child_->Stop();
  }

  bool Started() const { return started_; }
  // Why not, when not.
  const std::string& Failure() const { return failure_; }
  Display* D() const { return x_.get(); }
  XConnection& X() { return x_; }
  const ProgramFolder& Folder() const { return folder_; }
  std::string Errors() const { return ReadFile(folder_ / "lumora.err"); }
  std::string Log() const { return ReadFile(folder_ / "log.log"); }
  std::string RoomLog() const { return ReadFile(folder_ / "room.log"); }
  bool LogHas(const std::string& text, double seconds = 10) const {
    return WaitFor([&] { return Log().find(text) != std::string::npos; }, seconds);
  }
  int LoginPort() const { return loginPort_; }
  int RoomPort() const { return roomPort_; }
  // The service's state of a classroom (its JSON line).
  std::string State(int room) const { return Control(controlPort_, "state " + std::to_string(room)); }
  // How many of the teacher's requests of that message the service has
  // read.
  int Sent(int message) const {
    const std::string ids = Control(controlPort_, "received 1001");
    const std::regex id("\\b" + std::to_string(message) + "\\b");
    return static_cast<int>(std::distance(std::sregex_iterator(ids.begin(), ids.end(), id), std::sregex_iterator()));
  }
  // The strokes the service keeps on page 1 of classroom 501's document.
  int Draws() const {
    const std::string d = DocumentOf(State(501), 1);
    const size_t p1 = d.find("\"1\": ");
    std::smatch m;
    const std::string page = p1 == std::string::npos ? std::string() : d.substr(p1);
    return std::regex_search(page, m, std::regex("\"draws\": ([0-9]+)")) ? std::stoi(m[1]) : -1;
  }
  // The guest link to a classroom of the local service.
  std::string LinkTo(int room) const {
    return platform::utf16_to_utf8(
        BuildShareUrl(room, {{"127.0.0.1", roomPort_, 1}}, CSoftConfig::kDefaultStartParamKey));
  }
  Window Classroom() const { return classroom_; }
  Window Lobby() const { return lobby_; }
  // Whether the line tip was on the screen above the open line list.
  bool LineTipOverItsList() const { return lineTipOverList_; }
  bool LineTipSeen() const { return lineTipSeen_; }

  // The program's visible top-level windows (their client windows, under a
  // window manager too).
  std::vector<Window> Windows() { return ShownWindowsOf(child_->Pid()); }
  Geometry Where(Window w) {
    Geometry g;
    XWindowAttributes wa{};
    if (!XGetWindowAttributes(D(), w, &wa)) return g;
    x_.Origin(w, &g.x, &g.y);
    g.width = wa.width;
    g.height = wa.height;
    return g;
  }
  // A visible window of the program of that size; 0 when none.
  Window OfSize(int width, int height) {
    for (Window w : Windows()) {
      const Geometry g = Where(w);
      if (g.width == width && (height == 0 || g.height == height)) return w;
    }
    return 0;
  }
  Window WaitOfSize(int width, int height, double seconds = 15) {
    Window w = 0;
    WaitFor([&] { return (w = OfSize(width, height)) != 0; }, seconds);
    return w;
  }
  // The windows that came up since `before`.
  std::vector<Window> New(const std::vector<Window>& before) {
    std::vector<Window> out;
    for (Window w : Windows())
      if (std::find(before.begin(), before.end(), w) == before.end()) out.push_back(w);
    return out;
  }
  Window WaitNew(const std::vector<Window>& before, double seconds = 10) {
    Window found = 0;
    WaitFor(
        [&] {
          const auto fresh = New(before);
          found = fresh.empty() ? 0 : fresh.front();
          return found != 0;
        },
        seconds);
    return found;
  }
  // A window's title (_NET_WM_NAME).
  std::string Title(Window w) {
    std::string title;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(D(), w, AtomOf("_NET_WM_NAME"), 0, 1024, False, AtomOf("UTF8_STRING"), &type, &format,
                           &count, &after, &data) == Success &&
        data)
      title.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return title;
  }
  // A window the program places itself (a tip, a list, the hand-up
  // pop-up): no window manager frames or activates it.
  bool PlacedByProgram(Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(D(), w, &a) && a.override_redirect;
  }
  // The program's message box that came up since `before`: a window for
  // the window manager with the product's title. Whatever else came up
  // meanwhile (the tip of the control under the resting pointer, which
  // shows late on a loaded machine) is not it.
  Window WaitNewBox(const std::vector<Window>& before, double seconds = 10) {
    Window found = 0;
    WaitFor(
        [&] {
          for (Window w : New(before))
            if (!PlacedByProgram(w) && Title(w) == "Lumora") return (found = w) != 0;
          return false;
        },
        seconds);
    return found;
  }
  // What a window is, for a failure's message.
  std::string Describe(Window w) {
    const Geometry g = Where(w);
    return std::to_string(w) + " \"" + Title(w) + "\" " + std::to_string(g.width) + "x" + std::to_string(g.height) +
           (PlacedByProgram(w) ? " placed by the program" : "");
  }
  // Raised and focused; false when it never had the keyboard.
  bool Front(Window w) {
    Xdotool("windowraise " + std::to_string(w));
    Xdotool("windowfocus --sync " + std::to_string(w));
    return x_.AwaitKeyboard(w);
  }
  void ClickAt(int x, int y) {
    Xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }
  void MoveTo(int x, int y) { Xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y)); }
  // Waits until the rectangle reads the same twice 300 ms apart: painted.
  Pixels Settled(int x, int y, int w, int h) {
    Pixels last = Grab(D(), x, y, w, h);
    Pixels now;
    WaitFor(
        [&] {
          poll(nullptr, 0, 300);
          now = Grab(D(), x, y, w, h);
          const bool same = Differing(now, last) == 0;
          last = now;
          return same;
        },
        15);
    return now;
  }
  void Size(int width, int height) {
    Xdotool("windowsize --sync " + std::to_string(classroom_) + " " + std::to_string(width) + " " +
            std::to_string(height));
    WaitFor(
        [&] {
          const Geometry g = Where(classroom_);
          return g.width == width && g.height == height;
        },
        10);
  }
  // Answers the message boxes the program has open: one Return in each,
  // which ends it.
  void AnswerBoxes() {
    for (;;) {
      std::vector<Window> boxes;
      for (Window w : Windows())
        if (Where(w).width < 700 && w != login_) boxes.push_back(w);
      if (boxes.empty()) return;
      const Window box = boxes.front();
      ASSERT_TRUE(Front(box)) << x_.KeyboardOwner();
      Xdotool("key Return");
      ASSERT_TRUE(WaitFor([&] { return !Shown(box); }, 10)) << "a box stays after its Return";
    }
  }
  bool Shown(Window w) {
    const auto all = Windows();
    return std::find(all.begin(), all.end(), w) != all.end();
  }

  // openbox over the running program; false when it never framed the
  // classroom window.
  bool StartWindowManager() {
    windowManager_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                                             folder_ / "openbox.out", folder_ / "openbox.err", folder_.Dir());
    // framed, and placed in the frame where it stays
    return WaitFor([&] { return Framed(classroom_); }, 20) && x_.Settle(classroom_, 10);
  }
  // openbox over the program, started by the first case that needs it.
  bool WindowManagerRuns() { return Framed(classroom_) || StartWindowManager(); }
  void StopWindowManager() {
    if (windowManager_) windowManager_->Stop();
    windowManager_.reset();
  }
  // The child of the root window that holds `w`: its frame, or itself.
  Window TopOf(Window w) {
    for (int depth = 0; depth < 16; ++depth) {
      Window root = 0, parent = 0, *kids = nullptr;
      unsigned n = 0;
      if (!XQueryTree(D(), w, &root, &parent, &kids, &n)) return w;
      if (kids) XFree(kids);
      if (parent == 0 || parent == root) return w;
      w = parent;
    }
    return w;
  }
  bool Framed(Window w) { return TopOf(w) != w; }
  // Whether `a` lies above `b` among the root window's children (their
  // frames under a window manager).
  bool IsAbove(Window a, Window b) {
    const Window ta = TopOf(a), tb = TopOf(b);
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(D(), DefaultRootWindow(D()), &root, &parent, &kids, &n)) return false;
    int ia = -1, ib = -1;
    for (unsigned i = 0; i < n; ++i) {
      if (kids[i] == ta) ia = static_cast<int>(i);
      if (kids[i] == tb) ib = static_cast<int>(i);
    }
    if (kids) XFree(kids);
    return ia > ib && ib >= 0;
  }
  // A window property of 32-bit items (windows, atoms, cardinals).
  std::vector<unsigned long> Property(Window w, const char* name) {
    std::vector<unsigned long> out;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(D(), w, XInternAtom(D(), name, False), 0, 64, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32) {
      auto* items = reinterpret_cast<unsigned long*>(data);
      out.assign(items, items + count);
    }
    if (data) XFree(data);
    return out;
  }
  Window Active() {
    const auto v = Property(DefaultRootWindow(D()), "_NET_ACTIVE_WINDOW");
    return v.empty() ? 0 : static_cast<Window>(v.front());
  }
  Atom AtomOf(const char* name) { return XInternAtom(D(), name, False); }
  // A request about window `w` to the window manager, as the extended hints
  // put it: a message of `type` to the root window.
  void AskManager(Window w, const char* type, std::array<long, 4> data) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = AtomOf(type);
    e.xclient.format = 32;
    std::copy(data.begin(), data.end(), e.xclient.data.l);
    XSendEvent(D(), DefaultRootWindow(D()), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(D());
  }
  // The window manager is asked to maximise the classroom window, or to
  // restore it, as its own title-bar button does.
  void ManagerMaximise(bool maximise) {
    AskManager(classroom_, "_NET_WM_STATE",
               {maximise ? 1 : 0,  // add, remove
                static_cast<long>(AtomOf("_NET_WM_STATE_MAXIMIZED_VERT")),
                static_cast<long>(AtomOf("_NET_WM_STATE_MAXIMIZED_HORZ")), 1});
  }
  // The program stops reading its input meanwhile, as one busy painting
  // does: what comes in the while arrives at once.
  void Pause(bool paused) { kill(child_->Pid(), paused ? SIGSTOP : SIGCONT); }
  // The program started again, as a user does from the desktop's menu: it
  // hands over to the running one and ends; its exit code.
  int StartAgain(const std::string& link = {}) {
    std::vector<std::string> args{(folder_ / "lumora").string()};
    if (!link.empty()) args.push_back(link);
    Child second(args, folder_ / "second.out", folder_ / "second.err", folder_.Dir(), Environment());
    return second.Wait(30);
  }
  std::vector<std::string> Environment() const {
    return {"XDG_RUNTIME_DIR=" + (folder_ / "run").string(), "LUMORA_SYNTHETIC_VIDEO=1", "LUMORA_SYNTHETIC_AUDIO=1"};
  }
  // The window manager's word on a window: its WM_STATE (1 normal, 3 an
  // icon; 0 when it has none).
  unsigned long WmState(Window w) {
    const auto v = Property(w, "WM_STATE");
    return v.empty() ? 0 : v.front();
  }
  bool Managed(Window w) {
    const auto all = Property(DefaultRootWindow(D()), "_NET_CLIENT_LIST");
    return std::find(all.begin(), all.end(), w) != all.end();
  }
  // The window manager asked to bring a window to the front, as its task
  // bar and window list do (a pager's request, at any time).
  void ManagerActivate(Window w) { AskManager(w, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0, 0}); }
  bool Viewable(Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(D(), w, &a) && a.map_state == IsViewable;
  }
  // What a case left open (a dialog, a list, a pop-up) is closed, and the
  // classroom window has its full size again, so one case failing does not
  // fail the next.
  void Tidy() {
    for (Window w : Windows()) {
      if (w == classroom_ || w == lobby_) continue;
      Xdotool("key --window " + std::to_string(w) + " Escape");
      x_.Close(w);
    }
    WaitFor([&] { return Windows().size() <= 2; }, 5);
    const Geometry g = Where(classroom_);
    if (g.width != kScreenWidth || g.height != kScreenHeight) Size(kScreenWidth, kScreenHeight);
  }

 private:
  bool LogIn() {
    Window& login = login_;
    if (!WaitFor(
            [&] {
              for (Window w : Windows())
                if (Where(w).width == 380) login = w;
              return login != 0;
            },
            40))
      return false;
    x_.Settle(login, 10);
    Front(login);
    WatchTheLineTip(login);
    // typed once, when the login window has the keyboard
    if (!Front(login)) {
      ADD_FAILURE() << "the login window never had the keyboard: " << x_.KeyboardOwner();
      return false;
    }
    TypeLogin(login, "teacher1", "secret1");
    return WaitFor([&] { return Errors().find("logged in as user") != std::string::npos; }, 40);
  }
  // The login window's line box shows its tip under the resting pointer;
  // a press opens the line list, over which no tip may stay.
  void WatchTheLineTip(Window login) {
    const Geometry g = Where(login);
    const std::vector<Window> before = Windows();
    MoveTo(g.x + 320, g.y + 247);
    Window tip = 0;
    lineTipSeen_ = WaitFor(
        [&] {
          for (Window w : New(before))
            if (Where(w).height < 40) tip = w;
          return tip != 0;
        },
        5);
    if (!lineTipSeen_) return;
    Xdotool("click 1");
    WaitFor(
        [&] {
          for (Window w : New(before))
            if (Where(w).width == 80) lineList_ = w;
          return lineList_ != 0;
        },
        5);
    poll(nullptr, 0, 500);
    lineTipOverList_ = lineList_ != 0 && Shown(tip);
    Xdotool("key Escape");
    WaitFor([&] { return !Shown(lineList_); }, 5);
  }
  bool EnterClassroom() {
    if (!WaitFor([&] { return Errors().find("in classroom 501 as user 1001") != std::string::npos; }, 60)) return false;
    if (!WaitFor([&] { return (classroom_ = OfSize(kScreenWidth, kScreenHeight)) != 0; }, 30)) return false;
    lobby_ = OfSize(960, 0);
    // the planned start has passed: the teacher is asked to start the class
    WaitFor([&] { return Errors().find("上课时间已到") != std::string::npos; }, 20);
    WaitFor(
        [&] {
          for (Window w : Windows())
            if (Where(w).width < 700) return true;
          return false;
        },
        10);
    AnswerBoxes();
    // the lobby stays open beside the classroom, out of the way
    if (lobby_) Xdotool("windowmove " + std::to_string(lobby_) + " 3000 3000");
    // the first page of the document is shown
    WaitFor([&] { return Log().find("download ok") != std::string::npos; }, 20);
    Front(classroom_);
    return true;
  }

  ProgramFolder folder_;
  XConnection x_;
  std::unique_ptr<LocalService> service_;
  std::unique_ptr<Child> child_;
  std::unique_ptr<Child> windowManager_;
  int roomPort_ = 0, loginPort_ = 0, controlPort_ = 0;
  Window classroom_ = 0, lobby_ = 0, login_ = 0, lineList_ = 0;
  bool started_ = false;
  std::string failure_ = "the local service did not start";
  bool lineTipSeen_ = false, lineTipOverList_ = false;
};

World* g_world = nullptr;

class TheWorld : public ::testing::Environment {
 public:
  void TearDown() override {
    delete g_world;
    g_world = nullptr;
  }
};
[[maybe_unused]] ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new TheWorld);

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ToolsThere() || std::system("command -v openbox >/dev/null && command -v xwd >/dev/null") != 0)
      GTEST_SKIP() << "needs DISPLAY, xdotool, xmllint, xwd and openbox";
    if (!g_world) g_world = new World;
    ASSERT_TRUE(g_world->Started()) << g_world->Failure() << "\n" << g_world->Errors() << Shot("start");
    w_ = g_world;
    w_->Tidy();
    w_->Front(w_->Classroom());
  }
  // The right column's left edge and the window's foot at the full size.
  static constexpr int kRight = kScreenWidth - 336;
  World* w_ = nullptr;
};

using ClassroomWindows = Windows;
using ClassroomWindowsUnderOpenbox = Windows;

// The board and the right column above the talk input at the full size.
struct Regions {
  Pixels board, column;
};
Regions Look(World& w) {
  // from the window's corner: a window manager's border would move it
  const Geometry g = w.Where(w.Classroom());
  return Regions{w.Settled(g.x + 9, g.y + 108, 908, 636), w.Settled(g.x + kScreenWidth - 336, g.y + 340, 328, 300)};
}

// Growing the window, by xdotool here and by the window manager below,
// repaints all it uncovers: the board shows no old layout and no black band,
// the right column is laid out again. Shrunk to the skin's smallest size,
// the talk view keeps a few lines.
TEST_F(ClassroomWindows, GrowingRepaintsAllItUncoversAndTheTalkViewKeepsLinesWhenSmall) {
  const Regions before = Look(*w_);
  w_->Size(1024, 700);
  w_->Settled(0, 0, 1024, 700);
  // the talk view: the white rows above the talk input's separator
  // (at 156 from the foot), where the view's own text does not reach
  const Pixels talk = Grab(w_->D(), 1024 - 336 + 280, 0, 1, 700 - 157);
  int white = 0;
  for (int y = talk.height - 1; y >= 0 && Near(talk.At(0, y), 0xFFFFFF, 8); --y) ++white;
  EXPECT_GE(white, 48) << "the talk view is " << white << " pixels high at 1024x700" << Shot("small");
  // the empty talk input, moved up by the shrink, is white but for its caret
  const Pixels input = Grab(w_->D(), 1024 - 336 + 4, 700 - 150, 320, 70);
  const int marked = static_cast<int>(input.pixels.size()) - CountOf(input, 0xFFFFFF, 8);
  EXPECT_LT(marked, 40) << marked << " pixels of the talk input are not white after the shrink"
                        << Kept(input, "input-small");
  w_->Size(kScreenWidth, kScreenHeight);
  const Regions after = Look(*w_);
  EXPECT_LT(Differing(after.board, before.board), 300)
      << "the board after growing" << Kept(before.board, "board-before") << Kept(after.board, "board-grown");
  EXPECT_EQ(CountOf(after.board, 0x000000, 4), CountOf(before.board, 0x000000, 4)) << "a black band";
  EXPECT_LT(Differing(after.column, before.column), 300) << "the right column after growing";
}

// A drop-down list scrolled by the wheel under a pointer that rests gives
// the entry under the pointer to a click, for each list of the table.
TEST_F(ClassroomWindows, TheWheelThenAClickChoosesTheEntryUnderThePointer) {
  struct Case {
    const char* control;
    int x, y;   // a point of the control at the full size
    int width;  // the list's width: the control's
    int wheel;  // steps down with the pointer on the first row
    const char* chosen;
    bool fontBar;  // the talk's font bar shows it
  };
  const Case cases[] = {
      {"talk_combobox_fontsize", kRight + 138, kScreenHeight - 188 + 15, 44, 8, "16", true},
      {"dlgclassroom_combobox_drawlinesize", 336, 56, 48, 4, "10", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    if (c.fontBar) {
      // the 字体 button shows the bar
      w_->ClickAt(kRight + 149, 534);
      // (the talk view's white gives way to the control's frame)
      ASSERT_TRUE(WaitFor([&] { return CountOf(Grab(w_->D(), c.x - 22, c.y, 44, 1), 0xFFFFFF, 2) < 44; }, 5))
          << Shot("font-bar");
    }
    const auto before = w_->Windows();
    w_->ClickAt(c.x, c.y);
    Window list = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
          for (Window n : w_->New(before))
            if (w_->Where(n).width == c.width) list = n;
          return list != 0;
        },
        10));
    ASSERT_TRUE(w_->X().Settle(list, 5));
    const Geometry g = w_->Where(list);
    w_->MoveTo(g.x + c.width / 2 - 5, g.y + 1 + 10);
    Xdotool("click --repeat " + std::to_string(c.wheel) + " --delay 40 5");
    poll(nullptr, 0, 300);
    Xdotool("click 1");
    EXPECT_TRUE(w_->LogHas(std::string("drop-down ") + c.control + ": " + c.chosen)) << w_->Log();
    WaitFor([&] { return w_->New(before).empty(); }, 5);
    if (c.fontBar) w_->ClickAt(kRight + 149, 534);
  }
}

// Ctrl+Enter chosen as the send key: the first quick Ctrl+Enter after the
// choice sends the line.
TEST_F(ClassroomWindows, AQuickCtrlEnterAfterChoosingItSends) {
  const auto before = w_->Windows();
  w_->ClickAt(kScreenWidth - 34 + 13, kScreenHeight - 66 + 13);
  Window menu = 0;
  ASSERT_TRUE(WaitFor([&] { return (menu = w_->OfSize(190, 0)) != 0; }, 10));
  ASSERT_TRUE(w_->X().Settle(menu, 5));
  Xdotool("mousemove --window " + std::to_string(menu) + " 95 36 click 1");
  ASSERT_TRUE(WaitFor([&] { return w_->OfSize(190, 0) == 0; }, 10));
  w_->ClickAt(kRight + 100, kScreenHeight - 152 + 40);
  Xdotool("type --delay 20 first");
  // Ctrl, Enter and their releases while the program is busy: it reads
  // them all at once, the Ctrl already up when Enter is handled
  w_->Pause(true);
  Xdotool("key --delay 0 ctrl+Return");
  w_->Pause(false);
  EXPECT_TRUE(WaitFor([&] { return w_->RoomLog().find("chat line of user 1001") != std::string::npos; }, 10))
      << "the line was not sent" << Shot("ctrl-enter");
  // back to Enter for the cases after
  w_->ClickAt(kScreenWidth - 34 + 13, kScreenHeight - 66 + 13);
  ASSERT_TRUE(WaitFor([&] { return (menu = w_->OfSize(190, 0)) != 0; }, 10));
  ASSERT_TRUE(w_->X().Settle(menu, 5));
  Xdotool("mousemove --window " + std::to_string(menu) + " 95 10 click 1");
  WaitFor([&] { return w_->OfSize(190, 0) == 0; }, 10);
}

// The share page shows in its dialog as xwd reads the screen; the link that
// opened it loses its hover look when the dialog closes, and the page goes
// without the web helper's complaint.
TEST_F(ClassroomWindows, TheSharePageShowsAndTheLinkIsPlainAfterTheDialog) {
  const int linkX = kScreenWidth - 268, linkY = 8;
  const Pixels plain = w_->Settled(linkX, linkY, 48, 16);
  w_->ClickAt(linkX + 24, 14);
  const Window dialog = w_->WaitOfSize(480, 360);
  ASSERT_NE(dialog, 0u) << w_->Errors();
  const Geometry g = w_->Where(dialog);
  // the page's place inside the dialog: the page, not black
  EXPECT_TRUE(WaitFor([&] { return Brightness(XwdGrab(g.x + 21, g.y + 125, 438, 214)) > 0.5; }, 20))
      << "the share page as xwd reads it" << Shot("share-page");
  // the dialog's close button, and the pointer rests where it was
  w_->ClickAt(g.x + 480 - 16, g.y + 15);
  ASSERT_TRUE(WaitFor([&] { return w_->OfSize(480, 360) == 0; }, 10));
  EXPECT_EQ(Differing(w_->Settled(linkX, linkY, 48, 16), plain), 0)
      << "the link still looks hovered" << Shot("share-link");
  EXPECT_EQ(w_->Errors().find("unexpectedly destroyed"), std::string::npos) << w_->Errors();
}

// ---- the keyboard kept, the titles ------------------------------------------

// What the talk input holds, read through the clipboard (Ctrl+A, Ctrl+C
// typed into it, the caret then at its end): empty when the keys went
// elsewhere.
std::string TalkInputText() {
  Xdotool("key ctrl+a ctrl+c");
  const std::string text = Shell("timeout 5 xclip -o -selection clipboard 2>/dev/null");
  Xdotool("key ctrl+End");  // the selection goes, or the next keys would replace it
  return text;
}

// Typed text goes on in the talk input after each thing that takes the
// keyboard away and gives it back: a box answered by Return, the share
// dialog opened and closed, the main window active and the classroom again
// (as a task bar switches them), the classroom minimised and brought back
// by the window manager and by a second start of the program. Two
// characters are typed after each; the input holds all of them at the end.
void TypingGoesOnInTheTalkInput(World& w, bool managed) {
  const Window room = w.Classroom();
  w.Front(room);
  const Geometry g = w.Where(room);
  w.ClickAt(g.x + g.width - 336 + 100, g.y + g.height - 152 + 40);
  Xdotool("key ctrl+a Delete");
  Xdotool("type --delay 20 A1");
  std::string typed = "A1";
  auto boxes = [&] {
    std::vector<Window> out;
    for (Window b : w.Windows())
      if (w.Where(b).width < 700 && b != room && b != w.Lobby()) out.push_back(b);
    return out;
  };
  auto activate = [&](Window x) {
    if (managed)
      w.ManagerActivate(x);
    else
      Xdotool("windowfocus --sync " + std::to_string(x));
  };
  const std::pair<const char*, std::function<bool()>> steps[] = {
      {"a box answered by Return",
       [&] {
         // 收藏 is a check box: checked, a press takes the classroom off
         // the favourites without a word (as the run without a window
         // manager leaves it); unchecked, it adds it, told in a box. Each
         // press is checked for what it did: none is lost.
         constexpr int kAdd = 312, kRemove = 314;
         const int x = g.x + g.width - 228 + 24, y = g.y + 15;
         const int added = w.Sent(kAdd), removed = w.Sent(kRemove);
         if (added > removed) {
           w.ClickAt(x, y);
           if (!WaitFor([&] { return w.Sent(kRemove) == removed + 1; }, 5)) {
             ADD_FAILURE() << "the press on a checked 收藏 did not take the favourite off";
             return false;
           }
         }
         w.ClickAt(x, y);
         if (!WaitFor([&] { return !boxes().empty(); }, 5)) {
           ADD_FAILURE() << "no box after a press on an unchecked 收藏; adds sent " << w.Sent(kAdd) - added;
           return false;
         }
         const Window box = boxes().front();
         if (!w.X().Settle(box, 5)) return false;
         Xdotool("key Return");
         return WaitFor([&] { return !w.Shown(box); }, 5);
       }},
      {"the share dialog opened and closed",
       [&] {
         w.ClickAt(g.x + g.width - 300 + 34, g.y + 15);
         const Window dialog = w.WaitOfSize(480, 360);
         if (!dialog || !w.X().Settle(dialog, 5)) return false;
         const Geometry d = w.Where(dialog);
         w.ClickAt(d.x + d.width - 16, d.y + 15);
         return WaitFor([&] { return !w.Shown(dialog); }, 5);
       }},
      {"the main window active and the classroom again",
       [&] {
         activate(w.Lobby());
         if (!WaitFor([&] { return w.X().HasFocus(w.Lobby()); }, 5)) return false;
         activate(room);
         return WaitFor([&] { return w.X().HasFocus(room); }, 5);
       }},
      {"minimised and brought back by the manager",
       [&] {
         w.ClickAt(g.x + g.width - 64, g.y + 15);
         if (!WaitFor([&] { return !w.Viewable(room); }, 10)) return false;
         w.ManagerActivate(room);
         return WaitFor([&] { return w.Viewable(room) && w.X().HasFocus(room); }, 10);
       }},
      {"minimised and brought back by a second start",
       [&] {
         w.ClickAt(g.x + g.width - 64, g.y + 15);
         if (!WaitFor([&] { return !w.Viewable(room); }, 10)) return false;
         if (w.StartAgain() != 0) return false;
         return WaitFor([&] { return w.Viewable(room) && w.X().HasFocus(room); }, 10);
       }},
  };
  char next = 'B';
  for (const auto& [what, step] : steps) {
    if (!managed && std::string(what).find("manager") != std::string::npos) continue;
    ASSERT_TRUE(step()) << what << Shot("keyboard-step");
    // what a user sees: the window in front, no pointer on it needed
    const std::string keys = std::string(1, next) + std::to_string(next - 'A' + 1);
    Xdotool("type --delay 20 " + keys);
    typed += keys;
    ++next;
    std::string held;
    WaitFor([&] { return (held = TalkInputText()) == typed; }, 5);
    EXPECT_EQ(held, typed) << "after " << what << Shot("keyboard-lost");
    if (held != typed) return;
  }
  Xdotool("key ctrl+a Delete");
}

// The splitters between the participant list and the talk view, and above
// the talk input, follow a drag: the outline follows the pointer while the
// button is down, the panes move when it goes up, the windows in them and
// the talk tools with them, and a drag back puts them where they were.
TEST_F(ClassroomWindows, TheSplittersMoveTheirPanes) {
  const Geometry g = w_->Where(w_->Classroom());
  ASSERT_EQ(g.height, kScreenHeight);
  // the bars' colour, the separator's
  constexpr std::uint32_t kBar = 0xC8D0DA;
  auto barAt = [&](int y) { return CountOf(w_->Settled(g.x + kRight + 20, g.y + y, 200, 1), kBar, 8) == 200; };
  // The outline: a checkerboard over the white list or view, half its
  // pixels dark. A program that reads its input late takes the first moves
  // before it took the press: the pointer goes on moving by a pixel until
  // the outline shows.
  auto outlineNear = [&](int y) {
    for (int row = y - 2; row <= y + 6; ++row) {
      const Pixels line = Grab(w_->D(), g.x + kRight + 20, g.y + row, 200, 1);
      if (CountOf(line, 0x000000, 90) >= 60 && CountOf(line, 0xFFFFFF, 90) >= 60) return true;
    }
    return false;
  };
  auto drag = [&](int y, int dy) {
    const int x = g.x + kRight + 150;
    w_->MoveTo(x, g.y + y);
    Xdotool("mousedown 1");
    int step = 0, at = y;
    const bool shown = WaitFor(
        [&] {
          at = y + dy + (step++ % 2);
          w_->MoveTo(x, g.y + at);
          return outlineNear(y + dy - 2);
        },
        10);
    // (xdotool's --sync waits for a move that a move to where the pointer
    // is never makes)
    if (at != y + dy) w_->MoveTo(x, g.y + y + dy);
    Xdotool("mouseup 1");
    return shown;
  };
  auto moved = [&](const std::string& what) {
    return WaitFor([&] { return w_->Errors().find("splitter moved: " + what) != std::string::npos; }, 10);
  };
  ASSERT_TRUE(barAt(517)) << Shot("splitter-at-start");
  const Pixels tools = w_->Settled(g.x + kRight, g.y + 521, 328, 26);
  // the participant list 60 pixels shorter, the talk view as much longer
  EXPECT_TRUE(drag(517, -60)) << "no outline" << Shot("splitter-outline");
  EXPECT_TRUE(moved("participant list 90 px")) << w_->Errors();
  EXPECT_TRUE(barAt(457)) << Shot("splitter-up");
  EXPECT_LT(Differing(w_->Settled(g.x + kRight, g.y + 461, 328, 26), tools), 20)
      << "the talk tools are not above the talk view" << Shot("splitter-tools");
  // the talk input 30 pixels taller, the talk view as much shorter
  const int below = kScreenHeight - 156 + 1;
  ASSERT_TRUE(barAt(below)) << Shot("splitter2-at-start");
  EXPECT_TRUE(drag(below, -30)) << "no outline" << Shot("splitter2-outline");
  EXPECT_TRUE(barAt(below - 30)) << Shot("splitter2-up");
  // (the input's white reaches up to the bar)
  EXPECT_EQ(CountOf(Grab(w_->D(), g.x + kRight + 20, g.y + below - 25, 200, 1), 0xFFFFFF, 8), 200)
      << Shot("splitter2-input");
  // back
  drag(below - 30, 30);
  drag(457, 60);
  EXPECT_TRUE(moved("participant list 150 px")) << w_->Errors();
  EXPECT_TRUE(barAt(517) && barAt(below)) << Shot("splitters-back");
}

// Without a window manager the keyboard stays where it was typed into.
TEST_F(ClassroomWindows, TypingGoesOnInTheTalkInputAfterBoxesAndSwitches) {
  if (std::system("command -v xclip >/dev/null") != 0) GTEST_SKIP() << "needs xclip";
  TypingGoesOnInTheTalkInput(*w_, false);
}

// The share dialog moves by its title.
TEST_F(ClassroomWindows, TheShareDialogMovesByItsTitle) {
  w_->ClickAt(kScreenWidth - 300 + 34, 15);
  const Window dialog = w_->WaitOfSize(480, 360);
  ASSERT_NE(dialog, 0u) << w_->Errors();
  ASSERT_TRUE(w_->X().Settle(dialog, 10));
  const Geometry before = w_->Where(dialog);
  w_->MoveTo(before.x + 200, before.y + 14);
  Xdotool("mousedown 1");
  for (int step = 1; step <= 4; ++step) w_->MoveTo(before.x + 200 + 15 * step, before.y + 14 + 10 * step);
  Xdotool("mouseup 1");
  EXPECT_TRUE(WaitFor(
      [&] {
        const Geometry now = w_->Where(dialog);
        return now.x == before.x + 60 && now.y == before.y + 40;
      },
      10))
      << Shot("share-title-drag");
  Xdotool("key Escape");
  EXPECT_TRUE(WaitFor([&] { return !w_->Shown(dialog); }, 10));
}

// The welcome follows the user's name in the status bar: no gap wider than
// a few pixels between the name's last stroke and the welcome's comma.
TEST_F(ClassroomWindows, TheWelcomeFollowsTheName) {
  const Pixels bar = w_->Settled(kScreenWidth - 264, kScreenHeight - 26, 260, 22);
  int last = -1, widest = 0;
  for (int x = 0; x < bar.width; ++x) {
    bool ink = false;
    // the bar's own colour is that of its right end on the same row
    for (int y = 0; y < bar.height && !ink; ++y) ink = !Near(bar.At(x, y), bar.At(bar.width - 1, y), 40);
    if (!ink) continue;
    if (last >= 0) widest = std::max(widest, x - last - 1);
    last = x;
  }
  EXPECT_LT(widest, 10) << "a gap of " << widest << " pixels in the name and its welcome" << Shot("welcome");
}

// The hand-up pop-up names the student who raised a hand and goes when
// that student leaves.
TEST_F(ClassroomWindows, TheHandUpPopUpGoesWithTheStudentWhoLeft) {
  {
    ScriptedParticipant student(w_->Folder().Dir(), w_->LoginPort(), w_->RoomPort(), "student1", "pass2001", "hand");
    ASSERT_TRUE(student.Done()) << student.Output();
    ASSERT_NE(w_->WaitOfSize(188, 220), 0u) << "no hand-up pop-up" << Shot("hand-up");
  }
  EXPECT_TRUE(WaitFor([&] { return w_->OfSize(188, 220) == 0; }, 15)) << "the pop-up stays" << Shot("hand-up-left");
}

// The options dialog by keyboard: Tab shows where the focus is and moves
// it; Space opens the focused list, which takes a click under a pointer
// that has not moved since it opened; the snapshot folder's list offers the
// folder in use; Escape closes the dialog.
TEST_F(ClassroomWindows, TheOptionsDialogIsUsedByKeyboard) {
  w_->ClickAt(kScreenWidth - 90, 14);  // 菜单
  ASSERT_NE(w_->WaitOfSize(130, 120), 0u);
  const Window menu = w_->OfSize(130, 120);
  ASSERT_TRUE(w_->X().Settle(menu, 5));
  Xdotool("mousemove --window " + std::to_string(menu) + " 50 47 click 1");  // 选项设置
  const Window dialog = w_->WaitOfSize(520, 490);
  ASSERT_NE(dialog, 0u) << w_->Errors();
  ASSERT_TRUE(w_->X().Settle(dialog, 5));
  const Geometry g = w_->Where(dialog);
  const Pixels none = w_->Settled(g.x, g.y, g.width, g.height);
  Xdotool("key Tab");
  const Pixels first = w_->Settled(g.x, g.y, g.width, g.height);
  Xdotool("key Tab");
  const Pixels second = w_->Settled(g.x, g.y, g.width, g.height);
  EXPECT_GT(Differing(first, none), 100) << "no cue on the first control" << Shot("tab-1");
  EXPECT_GT(Differing(second, first), 100) << "the cue did not move" << Shot("tab-2");
  // the frame rate's list (5, 10, 15) opens by Space under the pointer,
  // which rests on its second row; a click there chooses 10
  const Pixels five = w_->Settled(g.x + 116, g.y + 103, 80, 25);
  w_->MoveTo(g.x + 116 + 30, g.y + 128 + 1 + 20 + 10);
  const auto before = w_->Windows();
  Xdotool("key space");
  ASSERT_NE(w_->WaitNew(before), 0u) << "Space opened no list";
  poll(nullptr, 0, 300);
  Xdotool("click 1");
  EXPECT_TRUE(WaitFor([&] { return w_->New(before).empty(); }, 5)) << "the list took no click" << Shot("fps-list");
  EXPECT_GT(Differing(w_->Settled(g.x + 116, g.y + 103, 80, 25), five), 20) << "the frame rate is what it was";
  // the snapshot folder's list: one row with the folder, not an empty box
  {
    const auto before = w_->Windows();
    w_->ClickAt(g.x + 200, g.y + 349);
    const Window list = w_->WaitNew(before);
    ASSERT_NE(list, 0u);
    const Geometry l = w_->Where(list);
    const Pixels rows = w_->Settled(l.x + 2, l.y + 2, l.width - 14, 18);
    EXPECT_GT(rows.pixels.size() - static_cast<size_t>(CountOf(rows, 0xFFFFFF, 8)), 20u)
        << "the folder list is empty" << Shot("folder-list");
    Xdotool("key Escape");
    ASSERT_TRUE(WaitFor([&] { return w_->New(before).empty(); }, 5));
  }
  Xdotool("key Escape");
  EXPECT_TRUE(WaitFor([&] { return w_->OfSize(520, 490) == 0; }, 5)) << "Escape left the dialog open";
}

// The caption's maximise button of the classroom window, the pointer away
// from it: its white strokes, and the pixels themselves.
Pixels MaximiseButton(World& w) {
  const Geometry g = w.Where(w.Classroom());
  // (a move with --sync to where the pointer is already waits for nothing)
  Window root = 0, child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(w.D(), DefaultRootWindow(w.D()), &root, &child, &x, &y, &wx, &wy, &mask);
  if (x != g.x + 300 || y != g.y + 300) w.MoveTo(g.x + 300, g.y + 300);
  return w.Settled(g.x + g.width - 52, g.y + 5, 24, 20);
}
void ClickMaximiseButton(World& w) {
  const Geometry g = w.Where(w.Classroom());
  w.ClickAt(g.x + g.width - 52 + 12, g.y + 15);
}
int Strokes(const Pixels& button) { return CountOf(button, 0xFFFFFF, 40); }
bool FullSize(World& w) {
  const Geometry g = w.Where(w.Classroom());
  return g.x == 0 && g.y == 0 && g.width == kScreenWidth && g.height == kScreenHeight;
}
std::string SizeOf(World& w) {
  const Geometry g = w.Where(w.Classroom());
  return std::to_string(g.width) + "x" + std::to_string(g.height);
}

// The maximised window sized from outside to 1024x700: a click on the
// maximise button maximises it, a second click gives it back that size,
// and the button shows its picture throughout, one for each state.
TEST_F(ClassroomWindows, TheMaximiseButtonTogglesAWindowSizedFromOutside) {
  w_->Size(1024, 700);
  const Pixels restored = MaximiseButton(*w_);
  EXPECT_GE(Strokes(restored), 20) << "no picture on the button at 1024x700" << Shot("max-button-sized");
  ClickMaximiseButton(*w_);
  EXPECT_TRUE(WaitFor([&] { return FullSize(*w_); }, 10)) << "not maximised: " << SizeOf(*w_) << Shot("max-click");
  const Pixels maximised = MaximiseButton(*w_);
  EXPECT_GE(Strokes(maximised), 20) << "no picture on the button after its click" << Shot("max-clicked");
  EXPECT_GT(Differing(maximised, restored), 10) << "one picture for both states";
  ClickMaximiseButton(*w_);
  EXPECT_TRUE(WaitFor([&] { return SizeOf(*w_) == "1024x700"; }, 10))
      << "not restored: " << SizeOf(*w_) << Shot("max-restore");
  EXPECT_EQ(Differing(MaximiseButton(*w_), restored), 0) << "the restored window's button";
}

// ---- under openbox ---------------------------------------------------------

// The window manager sizes and maximises the window; each repaints all.
TEST_F(ClassroomWindowsUnderOpenbox, MaximisingAndGrowingRepaintAll) {
  ASSERT_TRUE(w_->StartWindowManager()) << ReadFile(w_->Folder() / "openbox.err");
  w_->Front(w_->Classroom());
  const Regions before = Look(*w_);
  // the manager holds a maximised window at its size: restored first
  w_->ManagerMaximise(false);
  w_->Size(1024, 700);
  w_->Settled(0, 0, 1024, 700);
  // maximised by the window manager, as its maximise button does
  w_->ManagerMaximise(true);
  ASSERT_TRUE(WaitFor([&] { return w_->Where(w_->Classroom()).width == kScreenWidth; }, 10));
  ASSERT_TRUE(w_->X().Settle(w_->Classroom(), 10));
  const Regions after = Look(*w_);
  EXPECT_LT(Differing(after.board, before.board), 300)
      << "the board after maximising" << Kept(before.board, "board-before") << Kept(after.board, "board-maximised");
  EXPECT_LT(Differing(after.column, before.column), 300) << "the right column after maximising";
}

// Under the window manager: the button restores the maximised window to a
// smaller size and maximises it again, the manager keeping the state with
// us; the manager's own restore turns the button's picture and its next
// click maximises.
TEST_F(ClassroomWindowsUnderOpenbox, TheMaximiseButtonAndTheWindowManagerAgree) {
  ASSERT_TRUE(w_->WindowManagerRuns()) << ReadFile(w_->Folder() / "openbox.err");
  w_->Front(w_->Classroom());
  ASSERT_TRUE(FullSize(*w_)) << SizeOf(*w_);
  const Atom vert = w_->AtomOf("_NET_WM_STATE_MAXIMIZED_VERT");
  auto managerMaximised = [&] {
    const auto state = w_->Property(w_->Classroom(), "_NET_WM_STATE");
    return std::find(state.begin(), state.end(), vert) != state.end();
  };
  const Pixels maximised = MaximiseButton(*w_);
  ClickMaximiseButton(*w_);
  ASSERT_TRUE(WaitFor([&] { return w_->Where(w_->Classroom()).width < kScreenWidth && !managerMaximised(); }, 10))
      << "not restored: " << SizeOf(*w_) << Shot("wm-restore");
  ASSERT_TRUE(w_->X().Settle(w_->Classroom(), 10));
  const Pixels restored = MaximiseButton(*w_);
  EXPECT_GE(Strokes(restored), 20) << "no picture on the button" << Shot("wm-restored");
  EXPECT_GT(Differing(maximised, restored), 10) << "one picture for both states";
  ClickMaximiseButton(*w_);
  EXPECT_TRUE(WaitFor([&] { return FullSize(*w_) && managerMaximised(); }, 10))
      << "not maximised: " << SizeOf(*w_) << Shot("wm-maximise");
  EXPECT_GE(Strokes(MaximiseButton(*w_)), 20) << "no picture on the button" << Shot("wm-maximised");
  // restored by the window manager
  w_->ManagerMaximise(false);
  ASSERT_TRUE(WaitFor([&] { return !FullSize(*w_); }, 10)) << SizeOf(*w_);
  ASSERT_TRUE(w_->X().Settle(w_->Classroom(), 10));
  EXPECT_EQ(Differing(MaximiseButton(*w_), restored), 0)
      << "the button after the manager's restore" << Shot("wm-manager-restored");
  ClickMaximiseButton(*w_);
  EXPECT_TRUE(WaitFor([&] { return FullSize(*w_); }, 10)) << "not maximised: " << SizeOf(*w_);
}

// A modal dialog is the window manager's, as a modal transient of its
// owner: the active window, kept so when the owner is clicked, and its
// Escape still closes it.
TEST_F(ClassroomWindowsUnderOpenbox, AModalDialogIsManagedAndKeepsTheKeys) {
  w_->ClickAt(kScreenWidth - 90, 14);
  ASSERT_NE(w_->WaitOfSize(130, 120), 0u) << Shot("openbox-menu");
  const Window menu = w_->OfSize(130, 120);
  ASSERT_TRUE(w_->X().Settle(menu, 5));
  Xdotool("mousemove --window " + std::to_string(menu) + " 50 47 click 1");
  const Window dialog = w_->WaitOfSize(520, 490);
  ASSERT_NE(dialog, 0u) << w_->Errors();
  const auto managed = w_->Property(DefaultRootWindow(w_->D()), "_NET_CLIENT_LIST");
  EXPECT_NE(std::find(managed.begin(), managed.end(), dialog), managed.end()) << "the window manager lists it not";
  const auto owner = w_->Property(dialog, "WM_TRANSIENT_FOR");
  EXPECT_EQ(owner, std::vector<unsigned long>{w_->Classroom()});
  const auto state = w_->Property(dialog, "_NET_WM_STATE");
  EXPECT_NE(std::find(state.begin(), state.end(), w_->AtomOf("_NET_WM_STATE_MODAL")), state.end());
  EXPECT_TRUE(WaitFor([&] { return w_->Active() == dialog; }, 5)) << "active: " << w_->Active();
  // a click on the waiting owner
  w_->ClickAt(300, 600);
  EXPECT_TRUE(WaitFor([&] { return w_->Active() == dialog; }, 5)) << "active: " << w_->Active();
  // the keyboard given to the waiting owner by another program (or by the
  // window manager, as it did now and then after the click) comes back too
  Xdotool("windowfocus --sync " + std::to_string(w_->Classroom()));
  EXPECT_TRUE(WaitFor([&] { return w_->Active() == dialog; }, 5)) << "active: " << w_->Active();
  Xdotool("key Escape");
  EXPECT_TRUE(WaitFor([&] { return w_->OfSize(520, 490) == 0; }, 5)) << "Escape did not reach the dialog";
}

// Minimised by its button, the classroom window is an icon the window
// manager keeps (for its task bar and window list), and the class's hand-up
// pop-up goes with it. The manager brings it back showing its last picture
// while the program reads nothing yet, the pop-up with it; a second start of
// the program brings it back too.
// Under openbox the keyboard stays where it was typed into too.
TEST_F(ClassroomWindowsUnderOpenbox, TypingGoesOnInTheTalkInputAfterBoxesAndSwitches) {
  ASSERT_TRUE(w_->WindowManagerRuns()) << ReadFile(w_->Folder() / "openbox.err");
  if (std::system("command -v xclip >/dev/null") != 0) GTEST_SKIP() << "needs xclip";
  TypingGoesOnInTheTalkInput(*w_, true);
}

TEST_F(ClassroomWindowsUnderOpenbox, MinimisedTheClassroomComesBackThroughTheManagerAndASecondStart) {
  ASSERT_TRUE(w_->WindowManagerRuns()) << ReadFile(w_->Folder() / "openbox.err");
  ScriptedParticipant student(w_->Folder().Dir(), w_->LoginPort(), w_->RoomPort(), "student1", "pass2001", "hand");
  ASSERT_TRUE(student.Done()) << student.Output();
  const Window popup = w_->WaitOfSize(188, 220);
  ASSERT_NE(popup, 0u) << "no hand-up pop-up";
  const Window room = w_->Classroom();
  w_->Front(room);
  const Geometry g = w_->Where(room);
  // the participant list: away from the pop-up and the tip, which the
  // program puts back itself once it reads its events again
  const int cx = g.x + g.width - 336, cy = g.y + 340;
  const Pixels before = w_->Settled(cx, cy, 328, 150);
  auto minimise = [&] {
    w_->ClickAt(g.x + g.width - 64, g.y + 15);
    return WaitFor([&] { return w_->WmState(room) == IconicState && !w_->Shown(popup); }, 10);
  };
  ASSERT_TRUE(minimise()) << "WM_STATE " << w_->WmState(room) << ", the pop-up shown " << w_->Shown(popup)
                          << Shot("minimised");
  EXPECT_TRUE(w_->Managed(room)) << "the window manager lost the window";
  EXPECT_FALSE(w_->Viewable(room));

  // back by the manager, the program stopped meanwhile
  w_->Pause(true);
  w_->ManagerActivate(room);
  const bool back = WaitFor([&] { return w_->Viewable(room); }, 10);
  const Pixels shown = Grab(w_->D(), cx, cy, 328, 150);
  w_->Pause(false);
  ASSERT_TRUE(back) << "the manager did not bring the window back";
  EXPECT_LT(Differing(shown, before), 200)
      << "not the last picture" << Kept(before, "before-minimise") << Kept(shown, "restored-stopped");
  EXPECT_TRUE(WaitFor([&] { return w_->WmState(room) == NormalState && w_->Shown(popup); }, 10))
      << "the pop-up did not come back" << Shot("restored");

  // again, and back by a second start
  ASSERT_TRUE(minimise()) << Shot("minimised-again");
  EXPECT_EQ(w_->StartAgain(), 0) << ReadFile(w_->Folder() / "second.err");
  EXPECT_TRUE(WaitFor([&] { return w_->WmState(room) == NormalState && w_->Viewable(room) && w_->Shown(popup); }, 10))
      << "WM_STATE " << w_->WmState(room) << Shot("second-start");
  EXPECT_TRUE(WaitFor([&] { return w_->Active() == room; }, 5)) << "active: " << w_->Active();
}

// The window manager knows the classroom's smallest size: an Alt+drag of its
// corner toward the middle stops there.
TEST_F(ClassroomWindowsUnderOpenbox, AnAltDragBelowTheSmallestSizeIsRefused) {
  ASSERT_TRUE(w_->WindowManagerRuns()) << ReadFile(w_->Folder() / "openbox.err");
  const std::string hints = Shell("xprop -id " + std::to_string(w_->Classroom()) + " WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("program specified minimum size: 1024 by 700"), std::string::npos) << hints;
  w_->Front(w_->Classroom());
  w_->ManagerMaximise(false);
  w_->Size(1150, 760);
  const Geometry g = w_->Where(w_->Classroom());
  ASSERT_EQ(g.width, 1150);
  // openbox sizes by Alt and the right button, from the corner nearest the
  // press, once the window stands still at its size
  auto shrunk = [&] {
    const Geometry now = w_->Where(w_->Classroom());
    return now.width < 1150 && now.height < 760;
  };
  ASSERT_TRUE(w_->X().Settle(w_->Classroom(), 10));
  Xdotool("mousemove --sync " + std::to_string(g.x + g.width - 40) + " " + std::to_string(g.y + g.height - 40) +
          " keydown alt sleep 0.2 mousedown 3");
  for (int step = 1; step <= 6; ++step)
    Xdotool("mousemove --sync " + std::to_string(g.x + g.width - 40 - step * 60) + " " +
            std::to_string(g.y + g.height - 40 - step * 50));
  Xdotool("mouseup 3 sleep 0.2 keyup alt");
  EXPECT_TRUE(WaitFor(shrunk, 10)) << "the drag sized nothing: " << SizeOf(*w_);
  ASSERT_TRUE(w_->X().Settle(w_->Classroom(), 10));
  const Geometry after = w_->Where(w_->Classroom());
  EXPECT_GE(after.width, 1024) << SizeOf(*w_) << Shot("alt-drag");
  EXPECT_GE(after.height, 700) << SizeOf(*w_);
}

// The teacher's video full screen, topmost: the options dialog it opens lies
// above it and answers a click (its close button), which went to the video
// beneath.
TEST_F(ClassroomWindowsUnderOpenbox, TheOptionsDialogFromTheFullScreenVideoAnswersAClick) {
  ASSERT_TRUE(w_->WindowManagerRuns()) << ReadFile(w_->Folder() / "openbox.err");
  const Window room = w_->Classroom();
  w_->Front(room);
  const Geometry g = w_->Where(room);
  // "发言": the teacher's camera in the main video area
  auto speak = [&](const char* action) {
    const auto count = [&] {
      const std::string log = w_->Errors();
      size_t n = 0;
      for (size_t at = log.find(action); at != std::string::npos; at = log.find(action, at + 1)) ++n;
      return n;
    };
    const size_t was = count();
    w_->ClickAt(g.x + g.width - 300, g.y + g.height - 53);
    return WaitFor([&] { return count() > was; }, 15);
  };
  ASSERT_TRUE(speak("media of user 1001: action 1")) << w_->Errors() << Shot("speak");
  std::vector<Window> before = w_->Windows();
  w_->ClickAt(g.x + g.width - 292, g.y + 319);  // full screen
  const Window video = w_->WaitNew(before, 15);
  ASSERT_NE(video, 0u) << "no full-screen video" << Shot("no-full-screen");
  ASSERT_TRUE(WaitFor([&] { return w_->Where(video).width == kScreenWidth; }, 10)) << Shot("full-screen");
  ASSERT_TRUE(w_->X().Settle(video, 10));
  // its settings button, in the bar at its foot
  before = w_->Windows();
  w_->ClickAt(121, kScreenHeight - 16);
  const Window dialog = w_->WaitOfSize(520, 490);
  ASSERT_NE(dialog, 0u) << Shot("no-options");
  ASSERT_TRUE(w_->X().Settle(dialog, 10));
  const Geometry d = w_->Where(dialog);
  EXPECT_TRUE(w_->IsAbove(dialog, video)) << "the dialog is under the video";
  w_->ClickAt(d.x + d.width - 16, d.y + 15);
  EXPECT_TRUE(WaitFor([&] { return !w_->Shown(dialog); }, 10))
      << "the dialog took no click" << Shot("options-over-video");
  // the video back into the classroom, and the camera off
  w_->ClickAt(kScreenWidth - 20, 15);
  EXPECT_TRUE(WaitFor([&] { return !w_->Shown(video); }, 10)) << Shot("video-stays");
  EXPECT_TRUE(speak("media of user 1001: action 2")) << w_->Errors();
}

// A raised hand pops up while the teacher types a chat line: every key
// typed, before, while and after it comes up, is in the talk input.
TEST_F(ClassroomWindowsUnderOpenbox, AHandRaisedWhileTheTeacherTypesLeavesEveryKeyInTheInput) {
  ASSERT_TRUE(w_->WindowManagerRuns()) << ReadFile(w_->Folder() / "openbox.err");
  if (std::system("command -v xclip >/dev/null") != 0) GTEST_SKIP() << "needs xclip";
  w_->Front(w_->Classroom());
  const Geometry g = w_->Where(w_->Classroom());
  w_->ClickAt(g.x + g.width - 336 + 100, g.y + g.height - 152 + 40);
  Xdotool("key ctrl+a Delete");  // what an earlier case left in it
  Xdotool("type --delay 20 first");
  std::string typed = "first";
  {
    ScriptedParticipant student(w_->Folder().Dir(), w_->LoginPort(), w_->RoomPort(), "student1", "pass2001", "hand");
    // typing on while the pop-up comes up
    std::thread typing([] { Xdotool("type --delay 40 ' while (the hand) goes up!'"); });
    const Window popup = w_->WaitOfSize(188, 220);
    typing.join();
    typed += " while (the hand) goes up!";
    ASSERT_NE(popup, 0u) << "no hand-up pop-up";
    ASSERT_TRUE(w_->X().Settle(popup, 5));
    Xdotool("type --delay 20 after");
    typed += "after";
    EXPECT_NE(w_->Active(), popup) << "the pop-up took the keyboard";
    // what the input holds, by the clipboard
    Xdotool("key ctrl+a ctrl+c");
    std::string held;
    WaitFor(
        [&] {
          held = Shell("timeout 5 xclip -o -selection clipboard 2>/dev/null");
          return held == typed;
        },
        5);
    EXPECT_EQ(held, typed) << Shot("typed-under-popup");
    Xdotool("key ctrl+a Delete");
  }
}

// A box over the classroom holds all of it: a stroke on the board under it
// is not sent, and a click into the talk input leaves the box active and
// answering the mouse: a click on its 确定 closes it.
TEST_F(ClassroomWindowsUnderOpenbox, AModalBoxHoldsTheBoardAndTheTalkInputAndTakesItsClick) {
  ASSERT_TRUE(w_->WindowManagerRuns()) << ReadFile(w_->Folder() / "openbox.err");
  const Window room = w_->Classroom();
  w_->Front(room);
  const Geometry g = w_->Where(room);
  auto at = [&](int x, int y) { return std::to_string(g.x + x) + " " + std::to_string(g.y + y); };
  // one move: the board sends a line for each, so one arrived is all of it
  auto stroke = [&] {
    Xdotool("mousemove --sync " + at(200, 500) + " mousedown 1");
    Xdotool("mousemove --sync " + at(400, 500));
    Xdotool("mouseup 1");
  };
  // without a box the stroke is the service's
  const int before = w_->Draws();
  ASSERT_GE(before, 0) << w_->State(501);
  ASSERT_TRUE(w_->Front(room)) << Shot("room-without-keyboard");
  stroke();
  WaitFor([&] { return w_->Draws() > before; }, 20);
  const int drawn = w_->Draws();
  ASSERT_GT(drawn, before) << "the board took no stroke" << w_->State(501) << Shot("no-stroke");
  // "下课" long before the class's end: the refusal box
  const auto windows = w_->Windows();
  w_->ClickAt(g.x + g.width - 395, g.y + 56);
  const Window box = w_->WaitNewBox(windows);
  ASSERT_NE(box, 0u) << w_->Errors() << Shot("no-refusal");
  ASSERT_TRUE(w_->X().Settle(box, 10));
  ASSERT_TRUE(WaitFor([&] { return w_->Active() == box; }, 5)) << "active: " << w_->Active();
  stroke();
  w_->ClickAt(g.x + g.width - 336 + 100, g.y + g.height - 152 + 40);  // the talk input
  EXPECT_TRUE(WaitFor([&] { return w_->Active() == box; }, 5)) << "active: " << w_->Active() << Shot("input-clicked");
  // 确定, the box's one button, at its right
  const Geometry b = w_->Where(box);
  w_->ClickAt(b.x + b.width - 55, b.y + b.height - 27);
  EXPECT_TRUE(WaitFor([&] { return !w_->Shown(box); }, 10)) << "the box took no click" << Shot("box-deaf");
  EXPECT_EQ(w_->Draws(), drawn) << "the stroke under the box was sent";
  // the board is the user's again
  w_->Front(room);
  stroke();
  EXPECT_TRUE(WaitFor([&] { return w_->Draws() > drawn; }, 10)) << w_->State(501);
}

// The hand-up pop-up closed by its button while the options dialog waits
// over the classroom: the dialog is the active window again, and its Escape
// closes it.
TEST_F(ClassroomWindowsUnderOpenbox, ClosingTheHandUpPopUpUnderAModalDialogLeavesTheDialogActive) {
  ASSERT_TRUE(w_->WindowManagerRuns()) << ReadFile(w_->Folder() / "openbox.err");
  ScriptedParticipant student(w_->Folder().Dir(), w_->LoginPort(), w_->RoomPort(), "student1", "pass2001", "hand");
  ASSERT_TRUE(student.Done()) << student.Output();
  const Window popup = w_->WaitOfSize(188, 220);
  ASSERT_NE(popup, 0u) << "no hand-up pop-up";
  ASSERT_TRUE(w_->X().Settle(popup, 5));
  w_->Front(w_->Classroom());
  w_->ClickAt(kScreenWidth - 90, 14);  // 菜单
  ASSERT_NE(w_->WaitOfSize(130, 120), 0u) << Shot("no-menu");
  const Window menu = w_->OfSize(130, 120);
  ASSERT_TRUE(w_->X().Settle(menu, 5));
  Xdotool("mousemove --window " + std::to_string(menu) + " 50 47 click 1");  // 选项设置
  const Window dialog = w_->WaitOfSize(520, 490);
  ASSERT_NE(dialog, 0u) << w_->Errors();
  ASSERT_TRUE(WaitFor([&] { return w_->Active() == dialog; }, 5)) << "active: " << w_->Active();
  // the pop-up's close button, pressed and released
  const Geometry p = w_->Where(popup);
  w_->MoveTo(p.x + kHandUpCloseX, p.y + kHandUpCloseY);
  Xdotool("mousedown 1");
  // the window manager gives the pressed pop-up the keyboard, as the user's
  // click on it would before the release closes it
  WaitFor([&] { return w_->Active() == popup; }, 5);
  Xdotool("mouseup 1");
  ASSERT_TRUE(WaitFor([&] { return !w_->Shown(popup); }, 10)) << "the pop-up stays" << Shot("popup-close");
  EXPECT_TRUE(WaitFor([&] { return w_->Active() == dialog; }, 5))
      << "active: " << w_->Active() << " (the classroom " << w_->Classroom() << ")";
  Xdotool("key Escape");
  EXPECT_TRUE(WaitFor([&] { return w_->OfSize(520, 490) == 0; }, 5)) << "Escape did not reach the dialog";
}

// The video pop-up rises with the classroom window, not above the main
// window activated over it, and stays above the classroom window when the
// window manager goes.
TEST_F(ClassroomWindowsUnderOpenbox, TheVideoPopUpStaysWithItsOwner) {
  ScriptedParticipant student(w_->Folder().Dir(), w_->LoginPort(), w_->RoomPort(), "student1", "pass2001", "hand");
  ASSERT_TRUE(student.Done()) << student.Output();
  const Window popup = w_->WaitOfSize(188, 220);
  ASSERT_NE(popup, 0u) << "no hand-up pop-up";
  ASSERT_NE(w_->Lobby(), 0u);
  Xdotool("windowmove --sync " + std::to_string(w_->Lobby()) + " 60 60");
  Xdotool("windowactivate --sync " + std::to_string(w_->Lobby()));
  EXPECT_TRUE(WaitFor([&] { return w_->IsAbove(w_->Lobby(), popup); }, 5))
      << "the pop-up stays above the main window" << Shot("popup-over-main");
  Xdotool("windowactivate --sync " + std::to_string(w_->Classroom()));
  ASSERT_TRUE(WaitFor([&] { return w_->IsAbove(popup, w_->Classroom()); }, 5));
  w_->StopWindowManager();
  EXPECT_TRUE(WaitFor([&] { return !w_->Framed(w_->Classroom()) && w_->IsAbove(popup, w_->Classroom()); }, 10))
      << "the pop-up went under its owner" << Shot("popup-after-wm");
}

// A link handed over in class asks over the classroom, every time: the
// question is owned by the classroom window, above it and active, however
// the window manager ordered the hand-over's activations (it once opened
// under the classroom, which went on taking clicks).
TEST_F(ClassroomWindowsUnderOpenbox, ALinksQuestionInClassIsInFrontOfTheClassroomEveryTime) {
  ASSERT_TRUE(w_->WindowManagerRuns()) << ReadFile(w_->Folder() / "openbox.err");
  ASSERT_NE(w_->Lobby(), 0u);
  Xdotool("windowmove --sync " + std::to_string(w_->Lobby()) + " 60 60");
  const Window room = w_->Classroom();
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("hand-over " + std::to_string(round + 1));
    // the user was last in the main window, or in the classroom
    Xdotool("windowactivate --sync " + std::to_string(round % 2 ? room : w_->Lobby()));
    const std::vector<Window> before = w_->Windows();
    ASSERT_EQ(w_->StartAgain(w_->LinkTo(503)), 0) << ReadFile(w_->Folder() / "second.err");
    const Window question = w_->WaitNewBox(before, 20);
    ASSERT_NE(question, 0u) << Shot("no-question");
    ASSERT_TRUE(w_->X().Settle(question, 10));
    EXPECT_EQ(w_->Property(question, "WM_TRANSIENT_FOR"), std::vector<unsigned long>{room})
        << "the question " << w_->Describe(question) << ", the main window " << w_->Lobby();
    EXPECT_TRUE(WaitFor([&] { return w_->Active() == question && w_->IsAbove(question, room); }, 5))
        << "active: " << w_->Describe(w_->Active()) << Shot("question-" + std::to_string(round + 1));
    if (w_->Active() != question) w_->Front(question);
    Xdotool("key Escape");
    ASSERT_TRUE(WaitFor([&] { return !w_->Shown(question); }, 10)) << Shot("question-stays");
  }
  EXPECT_EQ(w_->Errors().find("in classroom 503"), std::string::npos) << w_->Errors();
}

// The login window's line tip does not stay over the line list its press
// opened (seen while the program logged in).
TEST_F(ClassroomWindows, TheLineTipHidesWhenItsListOpens) {
  ASSERT_TRUE(w_->LineTipSeen()) << "the line box showed no tip";
  EXPECT_FALSE(w_->LineTipOverItsList());
}

// A box left open as its classroom is left for another by an accepted
// link goes with its classroom: it does not come back in the next one, and
// nothing is asked of the next one in its name. The box here is the
// teacher's class-time notice of 504, whose answer starts the class; the
// question of the link to 503 comes over it and takes the keyboard.
// (Last: the program is in another classroom afterwards.)
TEST_F(ClassroomWindowsUnderOpenbox, ABoxOfALeftClassroomDoesNotComeBackNorActInTheNext) {
  ASSERT_TRUE(w_->WindowManagerRuns()) << ReadFile(w_->Folder() / "openbox.err");
  ASSERT_NE(w_->Lobby(), 0u);
  Xdotool("windowmove --sync " + std::to_string(w_->Lobby()) + " 60 60");
  const auto entered = [&](int room) {
    return WaitFor(
        [&] {
          return w_->Errors().find("in classroom " + std::to_string(room) + " as user 1001") != std::string::npos;
        },
        60);
  };
  // The link's question, new since `before`, settled in its place.
  const auto question = [&](const std::vector<Window>& before) {
    const Window q = w_->WaitNewBox(before, 20);
    if (q) w_->X().Settle(q, 10);
    return q;
  };
  auto boxes = [&] {
    std::vector<Window> out;
    for (Window w : w_->Windows())
      if (const Geometry g = w_->Where(w); g.width < 700 && g.height > 80 && g.width != 188) out.push_back(w);
    return out;
  };
  // into 504, whose planned start has passed: its notice comes up
  std::vector<Window> before = w_->Windows();
  ASSERT_EQ(w_->StartAgain(w_->LinkTo(504)), 0) << ReadFile(w_->Folder() / "second.err");
  const Window first = question(before);
  ASSERT_NE(first, 0u) << Shot("no-question");
  EXPECT_TRUE(WaitFor([&] { return w_->Active() == first; }, 5))
      << "active: " << w_->Active() << Shot("first-question");
  if (w_->Active() != first) w_->Front(first);
  Xdotool("key Return");
  ASSERT_TRUE(entered(504)) << w_->Errors();
  Window notice = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto b = boxes();
        notice = b.empty() ? 0 : b.front();
        return notice != 0;
      },
      20))
      << w_->Errors() << Shot("no-notice");
  ASSERT_TRUE(w_->X().Settle(notice, 10));
  // the link to 503 while the notice is up: its question takes the keyboard
  before = w_->Windows();
  ASSERT_EQ(w_->StartAgain(w_->LinkTo(503)), 0) << ReadFile(w_->Folder() / "second.err");
  const Window second = question(before);
  ASSERT_NE(second, 0u) << Shot("no-second-question");
  EXPECT_TRUE(w_->IsAbove(second, notice)) << "the question is under the notice";
  EXPECT_TRUE(WaitFor([&] { return w_->Active() == second; }, 5))
      << "active: " << w_->Active() << " (the notice " << notice << ")" << Shot("second-question");
  // (the notice is not answered by the Return meant for the question)
  if (w_->Active() != second) w_->Front(second);
  Xdotool("key Return");
  ASSERT_TRUE(entered(503)) << w_->Errors();
  Window next = 0;
  ASSERT_TRUE(WaitFor([&] { return (next = w_->OfSize(kScreenWidth, 0)) != 0; }, 30)) << Shot("no-503");
  ASSERT_TRUE(w_->X().Settle(next, 10));
  // a box of 504 coming back would be up before 503 was entered
  EXPECT_TRUE(boxes().empty()) << "a box came back" << Shot("box-back");
  EXPECT_EQ(w_->RoomLog().find("request 273 of user 1001"), std::string::npos) << w_->RoomLog();
  EXPECT_NE(w_->State(504).find("\"status\": 1,"), std::string::npos) << w_->State(504);
  EXPECT_NE(w_->State(503).find("\"status\": 1,"), std::string::npos) << w_->State(503);
}

}  // namespace
