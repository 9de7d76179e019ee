// Where the program's windows appear: one real `lumora` under a private
// Xvfb against the local service, without a window manager. An X watcher
// on the root window sees every window of a plain start, of a start by a
// link into a classroom and of 选项设置 mapped once, at its place, never
// mapped somewhere and then moved; 选项设置 opened over a main window
// dragged into a corner lies within the work area; on a screen of two
// monitors (set up through RandR, as a laptop with a projector) the
// maximised classroom and the main window each lie on one monitor.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ClassroomProgramTest.h"
// (after the tests' headers: X's names would spoil GoogleTest's)
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace {

constexpr int kMainWidth = 960;
constexpr int kBoxWidth = 340;
constexpr int kOptionsWidth = 520, kOptionsHeight = 490;

// Every map and move of the root's children, from a connection of its own:
// a window of the program that is moved or sized while it is mapped was
// mapped before it was at its place. The server maps a shown window only
// once its first paint is done, by when its set-up has mostly placed it: a
// window shown before it was placed leaves its trace in the other order
// too, as a withdrawal (the shown window hidden again) of a window the
// server never mapped. (A box closed before its paint was done, the update
// check's wait when the check ends meanwhile, is withdrawn so too, but
// neither kept nor mapped again.)
class MapWatcher {
 public:
  MapWatcher() : d_(XOpenDisplay(nullptr)) {
    if (!d_) return;
    XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
    XSync(d_, False);
    thread_ = std::thread([this] { Run(); });
  }
  ~MapWatcher() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (d_) XCloseDisplay(d_);
  }
  // The moves and sizes of mapped windows of process `pid` so far, one line each.
  std::vector<std::string> MovedAfterMap(long pid) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [pidOf, line] : moved_)
      if (pidOf == pid) out.push_back(line);
    return out;
  }
  // The windows of `pid` withdrawn so far without having been mapped, each
  // at its place then.
  std::vector<Box> WithdrawnUnmapped(long pid) {
    std::lock_guard lock(mutex_);
    std::vector<Box> out;
    for (const auto& [pidOf, box] : withdrawn_)
      if (pidOf == pid) out.push_back(box);
    return out;
  }
  // The windows of `pid` withdrawn before the server mapped them and mapped
  // later, one line each: shown while they were set up, taken back, kept.
  std::vector<std::string> ShownAgain(long pid) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [pidOf, line] : shownAgain_)
      if (pidOf == pid) out.push_back(line);
    return out;
  }
  // The windows of `pid` mapped so far, each at the place where it was mapped.
  std::vector<Box> Mapped(long pid) {
    std::lock_guard lock(mutex_);
    std::vector<Box> out;
    for (const auto& [pidOf, box] : mappedAt_)
      if (pidOf == pid) out.push_back(box);
    return out;
  }

 private:
  struct Seen {
    Box box;
    bool mapped = false;
    bool everMapped = false;
    bool withdrawnUnmapped = false;
    Box withdrawnAt;
    long pid = 0;
  };
  long PidOf(Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(d_, w, XInternAtom(d_, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
      if (count == 1) pid = *reinterpret_cast<long*>(data);
      XFree(data);
    }
    return pid;
  }
  void Run() {
    const int fd = ConnectionNumber(d_);
    while (!stop_) {
      while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        std::lock_guard lock(mutex_);
        switch (e.type) {
          case CreateNotify:
            seen_[e.xcreatewindow.window].box =
                Box{e.xcreatewindow.x, e.xcreatewindow.y, e.xcreatewindow.width, e.xcreatewindow.height};
            break;
          case ConfigureNotify: {
            Seen& s = seen_[e.xconfigure.window];
            const Box now{e.xconfigure.x, e.xconfigure.y, e.xconfigure.width, e.xconfigure.height};
            if (s.mapped && !(now == s.box))
              moved_.emplace_back(s.pid, "window " + std::to_string(e.xconfigure.window) + " mapped at " + Text(s.box) +
                                             " went to " + Text(now));
            s.box = now;
            break;
          }
          case MapNotify: {
            Seen& s = seen_[e.xmap.window];
            s.pid = PidOf(e.xmap.window);
            if (s.withdrawnUnmapped && !s.everMapped)
              shownAgain_.emplace_back(s.pid, "window " + std::to_string(e.xmap.window) + " withdrawn at " +
                                                  Text(s.withdrawnAt) + " before it was mapped, mapped at " +
                                                  Text(s.box));
            s.mapped = s.everMapped = true;
            mappedAt_.emplace_back(s.pid, s.box);
            break;
          }
          case UnmapNotify: {
            // (a withdrawal also tells the root by a sent UnmapNotify, after
            // the server's own for a mapped window)
            Seen& s = seen_[e.xunmap.window];
            if (!s.everMapped && !s.withdrawnUnmapped) {
              s.withdrawnUnmapped = true;
              s.withdrawnAt = s.box;
              withdrawn_.emplace_back(PidOf(e.xunmap.window), s.box);
            }
            s.mapped = false;
            break;
          }
          case DestroyNotify:
            seen_.erase(e.xdestroywindow.window);
            break;
          default:
            break;
        }
      }
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 50);
    }
  }

  Display* d_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<Window, Seen> seen_;
  std::vector<std::pair<long, std::string>> moved_;
  std::vector<std::pair<long, Box>> withdrawn_;
  std::vector<std::pair<long, std::string>> shownAgain_;
  std::vector<std::pair<long, Box>> mappedAt_;
};

class WindowPlacement : public ClassroomProgramTest {
 protected:
  void SetUp() override {
    if (!ToolsThere()) GTEST_SKIP() << "needs DISPLAY, xdotool and xmllint";
    ASSERT_NO_FATAL_FAILURE(StartService());
  }

  // The program's mapped top-level windows, bottom first.
  std::vector<Window> Windows() { return x_.WindowsOf(program_->Pid()); }
  Window OfSize(int width, int height = 0) {
    for (Window w : Windows())
      if (x_.Where(w).width == width && (!height || x_.Where(w).height == height)) return w;
    return 0;
  }
  Window Classroom() {
    for (Window w : Windows())
      if (x_.Where(w).width >= 1000) return w;
    return 0;
  }
  void Click(Window w, int x, int y) {
    Xdotool("mousemove --window " + std::to_string(w) + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }
  // Entered as the teacher by his link; the question about starting the
  // class answered.
  void Enter() {
    ASSERT_NO_FATAL_FAILURE(EnterClassroom(1001, "wt-teacher1-7d2f", [&] { return Classroom(); }));
    // each box that comes (the class's start, a notice after it) answered
    // with one Return
    for (int box = 0; box < 3; ++box) {
      Window shown = 0;
      if (!WaitFor([&] { return (shown = OfSize(kBoxWidth)) != 0; }, box == 0 ? 20 : 3)) break;
      Xdotool("windowfocus --sync " + std::to_string(shown));
      ASSERT_TRUE(x_.AwaitKeyboard(shown)) << x_.KeyboardOwner();
      Xdotool("key Return");
      ASSERT_TRUE(WaitFor(
          [&] {
            const std::vector<Window> now = Windows();
            return std::find(now.begin(), now.end(), shown) == now.end();
          },
          20))
          << "the box kept its Return" << x_.Listing();
    }
  }
  // 选项设置 from the main window's menu: its window, 0 when it did not open.
  Window OpenOptions(Window main) {
    Window options = 0;
    Xdotool("windowraise " + std::to_string(main));
    x_.Settle(main, 5);
    Click(main, kMainWidth - 188 + 22, 15);  // the main menu's button
    Window menu = 0;
    if (!WaitFor([&] { return (menu = OfSize(130)) != 0; }, 20)) return 0;
    x_.Settle(menu, 5);
    Click(menu, 60, 46);  // 选项设置
    WaitFor([&] { return (options = OfSize(kOptionsWidth, kOptionsHeight)) != 0; }, 20);
    return options;
  }
  void CloseOptions(Window options) {
    Xdotool("windowfocus --sync " + std::to_string(options));
    ASSERT_TRUE(x_.AwaitKeyboard(options)) << x_.KeyboardOwner();
    Xdotool("key Escape");
    ASSERT_TRUE(WaitFor([&] { return OfSize(kOptionsWidth, kOptionsHeight) == 0; }, 20)) << "Escape left 选项设置 open";
  }
  static std::string Lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += "\n  " + l;
    return out;
  }
};

TEST_F(WindowPlacement, EveryWindowIsMappedOnceAtItsPlace) {
  MapWatcher watcher;
  // a plain start: the login window, and nothing of the main window yet
  Start({});
  ASSERT_TRUE(WaitFor([&] { return !Windows().empty(); }, 40)) << Errors();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long plain = program_->Pid();
  for (const Box& b : watcher.Mapped(plain))
    EXPECT_NE(b.width, kMainWidth) << "the main window was mapped at a plain start, at " << Text(b);
  // (before the stop: what the program shows and takes back as it ends is
  // none of a start's)
  for (const Box& b : watcher.WithdrawnUnmapped(plain))
    EXPECT_NE(b.width, kMainWidth) << "the main window was shown and withdrawn at a plain start, at " << Text(b);
  program_->Stop();
  EXPECT_TRUE(watcher.MovedAfterMap(plain).empty()) << "at a plain start:" << Lines(watcher.MovedAfterMap(plain));

  // a start by a link: the main window, the classroom, its question, and
  // 选项设置 opened over the main window
  ASSERT_NO_FATAL_FAILURE(Enter());
  const Window main = OfSize(kMainWidth);
  ASSERT_NE(main, 0u) << x_.Listing();
  const Window options = OpenOptions(main);
  ASSERT_NE(options, 0u) << "选项设置 did not open" << Shot("placement-no-options");
  ASSERT_NO_FATAL_FAILURE(CloseOptions(options));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_GE(watcher.Mapped(program_->Pid()).size(), 3u);
  EXPECT_TRUE(watcher.MovedAfterMap(program_->Pid()).empty())
      << "at a start into a classroom:" << Lines(watcher.MovedAfterMap(program_->Pid()));
  EXPECT_TRUE(watcher.ShownAgain(program_->Pid()).empty())
      << "shown and taken back at a start into a classroom:" << Lines(watcher.ShownAgain(program_->Pid()));
}

// The main window dragged partly off the screen by each of its corners (its
// menu button still on the screen), a panel along the screen's foot: the
// options dialog opened over it lies within the work area.
TEST_F(WindowPlacement, ADialogOverAnOwnerInEachCornerLiesInTheWorkArea) {
  const int screenWidth = DisplayWidth(x_.get(), DefaultScreen(x_.get()));
  const int screenHeight = DisplayHeight(x_.get(), DefaultScreen(x_.get()));
  constexpr int kPanel = 30;
  PutWorkArea(Box{0, 0, screenWidth, screenHeight - kPanel});
  ASSERT_NO_FATAL_FAILURE(Enter());
  const Window main = OfSize(kMainWidth);
  ASSERT_NE(main, 0u) << x_.Listing();
  const int left = -700, right = screenWidth - 820, top = -5, bottom = screenHeight - 60;
  for (const auto& [x, y] :
       std::vector<std::pair<int, int>>{{left, top}, {right, top}, {left, bottom}, {right, bottom}}) {
    Xdotool("windowmove --sync " + std::to_string(main) + " " + std::to_string(x) + " " + std::to_string(y));
    ASSERT_TRUE(x_.Settle(main, 5));
    const Window options = OpenOptions(main);
    ASSERT_NE(options, 0u) << "选项设置 did not open over the main window at " << x << "," << y
                           << Shot("corner-no-options");
    ASSERT_TRUE(x_.Settle(options, 5));
    const Box b = x_.Where(options);
    EXPECT_GE(b.x, 0) << Text(b) << " over the main window at " << x << "," << y;
    EXPECT_GE(b.y, 0) << Text(b) << " over the main window at " << x << "," << y;
    EXPECT_LE(b.x + b.width, screenWidth) << Text(b) << " over the main window at " << x << "," << y;
    EXPECT_LE(b.y + b.height, screenHeight - kPanel)
        << Text(b) << " over the main window at " << x << "," << y << Shot("corner-options");
    ASSERT_NO_FATAL_FAILURE(CloseOptions(options));
  }
}

// Two monitors side by side on one screen, as RandR describes a laptop and
// a projector: the maximised classroom fills one of them, and the main
// window lies on one.
TEST_F(WindowPlacement, AMaximisedClassroomLiesOnOneMonitor) {
  Display* d = x_.get();
  const Window root = DefaultRootWindow(d);
  const int width = DisplayWidth(d, DefaultScreen(d)), height = DisplayHeight(d, DefaultScreen(d));
  ASSERT_GE(width, 2 * 1024) << "needs a screen two monitors wide";
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(d, &event, &error) || !XRRQueryVersion(d, &major, &minor) || (major == 1 && minor < 5))
    GTEST_SKIP() << "the X server has no RandR 1.5";
  // two halves of the screen (the server keeps its own monitor of the whole
  // screen beside them where it cannot take it away)
  int count = 0;
  if (XRRMonitorInfo* old = XRRGetMonitors(d, root, False, &count)) {
    for (int i = 0; i < count; ++i) XRRDeleteMonitor(d, root, old[i].name);
    XRRFreeMonitors(old);
  }
  const int half = width / 2;
  for (int i = 0; i < 2; ++i) {
    XRRMonitorInfo* m = XRRAllocateMonitor(d, 0);
    m->name = XInternAtom(d, i == 0 ? "LAPTOP" : "PROJECTOR", False);
    m->x = i * half;
    m->width = half;
    m->height = height;
    m->mwidth = 300;
    m->mheight = 200;
    m->primary = i == 0;
    XRRSetMonitor(d, root, m);
    XFree(m);
  }
  XSync(d, False);
  XRRMonitorInfo* now = XRRGetMonitors(d, root, True, &count);
  ASSERT_GE(count, 2);
  XRRFreeMonitors(now);

  ASSERT_NO_FATAL_FAILURE(Enter());
  const Box room = x_.Where(room_);
  EXPECT_EQ(room, (Box{0, 0, half, height})) << Text(room) << Shot("monitors-classroom");
  const Window main = OfSize(kMainWidth);
  ASSERT_NE(main, 0u) << x_.Listing();
  const Box b = x_.Where(main);
  EXPECT_TRUE(b.x + b.width <= half || b.x >= half) << "the main window at " << Text(b) << " spans both monitors";
}

}  // namespace
