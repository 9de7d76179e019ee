#pragma once
// The program `lumora` as a real process in a folder of its own, against
// the local service (tools/devserver), with X helpers for the cases that
// run under a private Xvfb.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

extern char** environ;

namespace fs = std::filesystem;

// What could be read: a file under /proc/<pid>/task of a thread that ended
// between the listing and the read fails with ESRCH, which the stream's
// buffer throws however the stream's exception mask is set.
inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string text;
  try {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
  }
  return text;
}

inline void WriteFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A shell command's standard output; empty when it could not be started.
inline std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// How many times `what` is in `text`.
inline int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Polls `done` every 20 ms for at most `seconds`.
inline bool WaitFor(const std::function<bool()>& done, double seconds = 30) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    poll(nullptr, 0, 20);
  }
  return done();
}

// A child with its output in files; killed (SIGTERM) and reaped at the end.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err, const fs::path& cwd,
        std::vector<std::string> extraEnv = {}) {
    std::vector<std::string> env;
    // a variable of `extraEnv` takes the place of the inherited one
    auto named = [](const std::string& e) { return e.substr(0, e.find('=') + 1); };
    // The tests follow the program's steps by its INFO lines on stderr; a
    // test of what a user's stderr gets names the variable itself.
    const std::string everything = "LUMORA_LOG_STDERR=all";
    if (std::none_of(extraEnv.begin(), extraEnv.end(),
                     [&](const std::string& x) { return named(x) == named(everything); }))
      extraEnv.push_back(everything);
    for (char** e = environ; *e; ++e) {
      bool replaced = false;
      for (const std::string& x : extraEnv) replaced = replaced || named(x) == named(*e);
      if (!replaced) env.emplace_back(*e);
    }
    for (const std::string& e : extraEnv) env.push_back(e);
    std::vector<char*> a, en;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (auto& s : env) en.push_back(s.data());
    en.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    if (posix_spawn(&pid_, a[0], &fa, nullptr, a.data(), en.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // The exit code, or -1 while running after `seconds`, or 128+signal.
  int Wait(double seconds) {
    if (pid_ <= 0) return status_;
    WaitFor(
        [&] {
          int st = 0;
          if (waitpid(pid_, &st, WNOHANG) != pid_) return false;
          status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
          pid_ = -1;
          return true;
        },
        seconds);
    return pid_ > 0 ? -1 : status_;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (Wait(10) == -1) {
      kill(pid_, SIGKILL);
      Wait(10);
    }
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// A folder holding a copy of the program, with the product skin beside it
// unless asked otherwise.
class ProgramFolder {
 public:
  // `name` starts the folder's name: a user's folder may have spaces in it.
  explicit ProgramFolder(bool withSkin = true, const std::string& name = "lumora-program")
      : made_(name), dir_(made_.path()) {
    // a link, not a copy, where the file system allows: the program is large
    std::error_code linked;
    fs::create_hard_link(LUMORA_PROGRAM, dir_ / "lumora", linked);
    if (linked) fs::copy_file(LUMORA_PROGRAM, dir_ / "lumora");
    // and the image-transfer library beside it, where the program looks
    const fs::path picport = fs::path(LUMORA_PICPORT).filename();
    fs::create_hard_link(LUMORA_PICPORT, dir_ / picport, linked);
    if (linked) fs::copy_file(LUMORA_PICPORT, dir_ / picport);
    // the program's runtime folder (its instance lock), private as it must be
    fs::create_directory(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    if (withSkin) fs::create_directory_symlink(fs::path(LUMORA_SOURCE_DIR) / "skin", dir_ / "skin");
  }
  const fs::path& Dir() const { return dir_; }
  fs::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  TempDir made_;
  fs::path dir_;
};

// The local service, writing the program's SoftConfig.xml.
class LocalService {
 public:
  LocalService(const ProgramFolder& folder, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {
        "/usr/bin/python3", std::string(LUMORA_SOURCE_DIR) + "/tools/devserver/devserver.py",
        "--max-seconds",    "300",
        "--softconfig",     (folder / "SoftConfig.xml").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    log_ = folder / "devserver.log";
    child_ = std::make_unique<Child>(argv, log_, folder / "devserver.err", folder.Dir());
    ready_ = WaitFor([&] { return ReadFile(log_).find("web http=") != std::string::npos; }, 60);
  }
  bool Ready() const { return ready_; }

 private:
  fs::path log_;
  std::unique_ptr<Child> child_;
  bool ready_ = false;
};

// The device settings of a program folder: the synthetic camera, the tone
// microphone and the test speaker (with LUMORA_SYNTHETIC_VIDEO=1 and
// LUMORA_SYNTHETIC_AUDIO=1), recordings and snapshots inside the folder.
// `recordExtra` goes at the end of the recording settings.
inline void WriteSyntheticDeviceSettings(const fs::path& dir, const std::string& recordExtra = {}) {
  const std::string d = dir.string() + "/";
  WriteFile(dir / "UserConfig.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config><devicesetting><videosize>2</videosize>"
            "<videodevice>Lumora Test Camera</videodevice><videofps>10</videofps>"
            "<audioinput>Lumora tone microphone</audioinput><audiooutput>Lumora test speaker</audiooutput>"
            "<audiocoderate>44100</audiocoderate></devicesetting><recordsetting><videoquality>高</videoquality>"
            "<videopath>" +
                d + "video/</videopath><photoformat>JPG</photoformat><photopath>" + d + "shoot/</photopath>" +
                recordExtra +
                "</recordsetting><syssetting><autostart>0</autostart>"
                "<recordpwd>1</recordpwd><autologin>0</autologin></syssetting></config>\n");
}

// The local service's demo accounts written to `out` with each `from` text
// replaced by its `to`; false, with the first `from` not found in
// `missing`, when one is not there.
inline bool WriteEditedAccounts(const fs::path& out, const std::vector<std::pair<std::string, std::string>>& edits,
                                std::string* missing) {
  std::string accounts = ReadFile(fs::path(LUMORA_SOURCE_DIR) / "tools/devserver/accounts.json");
  for (const auto& [from, to] : edits) {
    const size_t at = accounts.find(from);
    if (at == std::string::npos) {
      *missing = from;
      return false;
    }
    accounts.replace(at, from.size(), to);
  }
  WriteFile(out, accounts);
  return true;
}

// The last half second of the left channel of the test speaker's file
// (LUMORA_SYNTHETIC_SPEAKER_WAV: 44-byte header, 48 kHz stereo 16-bit): its
// loudness (RMS) and its pitch, from the median time between rising zero
// crossings; zeros when too short. A count of crossings over the half second
// read a gap of a busy machine's as a lower pitch (a 33 ms hole, 933 Hz),
// while the median period stays with the tone and still moves with a wrong
// rate or a sound that is not the tone. Holes are the sound tests' business.
struct SpeakerTone {
  double rms = 0;
  double hz = 0;
};
inline SpeakerTone LastHalfSecond(const std::string& wav) {
  SpeakerTone t;
  if (wav.size() < 44 + 24000 * 4) return t;
  const size_t frames = (wav.size() - 44) / 4, from = frames - 24000;
  double sum = 0;
  std::vector<double> rises;
  int16_t last = 0;
  for (size_t i = from; i < frames; ++i) {
    int16_t v;
    std::memcpy(&v, wav.data() + 44 + i * 4, 2);
    sum += double(v) * v;
    // placed between the samples: a whole-sample period would read 48 kHz's
    // 48 samples and its neighbours' 47 and 49 as 2% apart
    if (i > from && last < 0 && v >= 0) rises.push_back(double(i) - double(v) / (double(v) - last));
    last = v;
  }
  t.rms = std::sqrt(sum / 24000);
  std::vector<double> periods;
  for (size_t i = 1; i < rises.size(); ++i) periods.push_back(rises[i] - rises[i - 1]);
  if (periods.size() >= 50) {
    std::nth_element(periods.begin(), periods.begin() + std::ptrdiff_t(periods.size() / 2), periods.end());
    t.hz = 48000.0 / periods[periods.size() / 2];
  }
  return t;
}

// With LUMORA_SHOT_DIR set, the screen is kept there as NAME.png; the text
// saying where, for a failure's message (empty without it).
inline std::string Shot(const std::string& name) {
  const char* dir = std::getenv("LUMORA_SHOT_DIR");
  if (!dir) return {};
  Shell("xwd -root -silent | convert xwd:- '" + std::string(dir) + "/" + name + ".png'");
  return std::string(" (screen in ") + dir + "/" + name + ".png)";
}

// ---- X helpers ------------------------------------------------------------

// A window's place on the screen and its size.
struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Box&) const = default;
};
// As X's tools write a geometry: WIDTHxHEIGHT+X+Y.
inline std::string Text(const Box& b) {
  return std::to_string(b.width) + "x" + std::to_string(b.height) + "+" + std::to_string(b.x) + "+" +
         std::to_string(b.y);
}

class XConnection {
 public:
  // Windows come and go while we look at them: errors about a window that
  // has just gone are expected, not fatal.
  XConnection() : d_(XOpenDisplay(nullptr)) {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XConnection() {
    if (d_) XCloseDisplay(d_);
  }
  Display* get() const { return d_; }

  // A mapped top-level window whose _NET_WM_NAME is exactly `name`; 0 when none.
  Window Find(const std::string& name) {
    std::vector<Window> all = FindAll(name);
    return all.empty() ? 0 : all.front();
  }
  std::vector<Window> FindAll(const std::string& name) {
    Window root = DefaultRootWindow(d_), parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d_, root, &root, &parent, &kids, &n)) return {};
    std::vector<Window> found;
    Atom netName = XInternAtom(d_, "_NET_WM_NAME", False), utf8 = XInternAtom(d_, "UTF8_STRING", False);
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes wa;
      if (!XGetWindowAttributes(d_, kids[i], &wa) || wa.map_state != IsViewable) continue;
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d_, kids[i], netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
              Success &&
          data) {
        if (std::string(reinterpret_cast<char*>(data), count) == name) found.push_back(kids[i]);
        XFree(data);
      }
    }
    if (kids) XFree(kids);
    return found;
  }
  Window WaitWindow(const std::string& name, double seconds = 40) {
    Window w = 0;
    WaitFor([&] { return (w = Find(name)) != 0; }, seconds);
    return w;
  }
  bool Gone(const std::string& name, double seconds = 20) {
    return WaitFor([&] { return Find(name) == 0; }, seconds);
  }
  void Origin(Window w, int* x, int* y) {
    Window child;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, x, y, &child);
  }
  int Width(Window w) {
    XWindowAttributes wa;
    return XGetWindowAttributes(d_, w, &wa) ? wa.width : 0;
  }
  int Height(Window w) {
    XWindowAttributes wa;
    return XGetWindowAttributes(d_, w, &wa) ? wa.height : 0;
  }
  // Where `w` stands on the screen, and its size; all zeros when it is gone.
  Box Where(Window w) {
    Box b;
    XWindowAttributes wa{};
    if (!XGetWindowAttributes(d_, w, &wa)) return b;
    Origin(w, &b.x, &b.y);
    b.width = wa.width;
    b.height = wa.height;
    return b;
  }
  // The children of `w`, the bottom of the stack first; none when it is gone.
  std::vector<Window> Children(Window w) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d_, w, &root, &parent, &kids, &n)) return {};
    std::vector<Window> out(kids, kids + n);
    if (kids) XFree(kids);
    return out;
  }
  // The mapped top-level windows of process `pid`, the bottom of the stack
  // first.
  std::vector<Window> WindowsOf(long pid) {
    std::vector<Window> out;
    for (Window w : Children(DefaultRootWindow(d_))) {
      XWindowAttributes wa;
      if (XGetWindowAttributes(d_, w, &wa) && wa.map_state == IsViewable && PidOf(w) == pid) out.push_back(w);
    }
    return out;
  }
  // The process that owns a window (its _NET_WM_PID); 0 when unknown.
  long PidOf(Window w) {
    Atom pidAtom = XInternAtom(d_, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(d_, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      if (count == 1) pid = *reinterpret_cast<long*>(data);
      XFree(data);
    }
    return pid;
  }
  // The mapped top-level windows, their owners and sizes, for a failure's
  // message.
  std::string Listing() {
    std::string out;
    Window root = DefaultRootWindow(d_), parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d_, root, &root, &parent, &kids, &n)) return out;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes wa;
      if (!XGetWindowAttributes(d_, kids[i], &wa) || wa.map_state != IsViewable) continue;
      out += "\nwindow pid " + std::to_string(PidOf(kids[i])) + " " + std::to_string(wa.width) + "x" +
             std::to_string(wa.height);
    }
    if (kids) XFree(kids);
    return out;
  }
  // Waits (at most 10 s) until a window has stood in one place for `polls`
  // looks in a row, false when it did not: a window just mapped may still be
  // placed, and a click or typing then goes astray.
  bool Settle(Window w, int polls) {
    int lastX = -1, lastY = -1, still = 0;
    return WaitFor(
        [&] {
          int ox = 0, oy = 0;
          Origin(w, &ox, &oy);
          still = (ox == lastX && oy == lastY) ? still + 1 : 0;
          lastX = ox;
          lastY = oy;
          return still >= polls;
        },
        10);
  }
  // The middle (in `room`'s coordinates) of a classroom's talk tool row
  // (全部 字体 表情 清屏 反馈 举手) as it shows: the row's own colour, 26
  // high, right under the splitter's band. Where it stands depends on the
  // window's height and on whether the window was sized after it was made
  // (the list and the talk view then share the change), so it is read off
  // the screen. -1 when it does not show.
  int TalkToolsMiddle(Window room) {
    XWindowAttributes wa;
    if (!XGetWindowAttributes(d_, room, &wa) || wa.map_state != IsViewable || wa.width < 20) return -1;
    XImage* img = XGetImage(d_, room, wa.width - 10, 0, 1, static_cast<unsigned>(wa.height), AllPlanes, ZPixmap);
    if (!img) return -1;
    constexpr unsigned long kRow = 0xF4F6F9, kBand = 0xC8D0DA;  // the skin's
    constexpr int kRowHeight = 26, kBandAtLeast = 3;
    int found = -1, band = 0;
    for (int y = 0; y < wa.height && found < 0;) {
      const unsigned long colour = XGetPixel(img, 0, y) & 0xFFFFFF;
      int run = 1;
      while (y + run < wa.height && (XGetPixel(img, 0, y + run) & 0xFFFFFF) == colour) ++run;
      if (colour == kRow && run == kRowHeight && band >= kBandAtLeast) found = y + kRowHeight / 2;
      band = colour == kBand ? run : 0;
      y += run;
    }
    XDestroyImage(img);
    return found;
  }
  bool HasFocus(Window w) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d_, &focus, &revert);
    return focus == w;
  }
  // Whether the keys typed now reach `w`: the server's keyboard focus is on
  // it or on a window inside it.
  bool HasKeyboard(Window w) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d_, &focus, &revert);
    for (Window at = focus; at != None && at != PointerRoot;) {
      if (at == w) return true;
      Window root = 0, parent = 0, *kids = nullptr;
      unsigned n = 0;
      if (!XQueryTree(d_, at, &root, &parent, &kids, &n)) return false;
      if (kids) XFree(kids);
      if (parent == root) return false;
      at = parent;
    }
    return false;
  }
  // Waits (at most `seconds`) until `w` has had the keyboard and stood in
  // one place for `polls` looks in a row (20 ms apart); false when it did
  // not. Keys typed before go to whichever window has the keyboard then: a
  // window of the same start still being mapped, or one that takes the
  // activation, takes them. Typing waits for this instead of typing again.
  bool AwaitKeyboard(Window w, double seconds = 20, int polls = 10) {
    int lastX = -1, lastY = -1, held = 0;
    return WaitFor(
        [&] {
          int ox = 0, oy = 0;
          Origin(w, &ox, &oy);
          held = HasKeyboard(w) && ox == lastX && oy == lastY ? held + 1 : 0;
          lastX = ox;
          lastY = oy;
          return held >= polls;
        },
        seconds);
  }
  // Who has the keyboard, for a failure's message.
  std::string KeyboardOwner() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d_, &focus, &revert);
    return "the keyboard is on window " + std::to_string(focus);
  }
  // What a window manager's close button does: WM_DELETE_WINDOW.
  void Close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d_, w, False, NoEventMask, &e);
    XFlush(d_);
  }

 private:
  Display* d_;
};

// xdotool, the real X client that types and clicks.
inline int Xdotool(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

// Types an account and its password into the login window `login` and
// presses Return, once: a click in its account box, then the keys. The
// caller has waited until `login` has the keyboard (AwaitKeyboard);
// `clearKeys` backspaces in each box take out what the window holds
// already (the account of the last login), not an earlier typing's keys.
inline void TypeLogin(Window login, const std::string& account, const std::string& password, int clearKeys = 0) {
  Xdotool("mousemove --window " + std::to_string(login) + " 180 174 click 1");
  const std::string clear = "key End key --repeat " + std::to_string(clearKeys) + " BackSpace";
  if (clearKeys > 0) Xdotool(clear);
  Xdotool("type --delay 15 '" + account + "'");
  Xdotool("key Tab");
  if (clearKeys > 0) Xdotool(clear);
  Xdotool("type --delay 15 '" + password + "'");
  Xdotool("key Return");
}

// The buttons of a classroom's talk tool row, each by the middle of its
// place from the left edge of the classroom's right column, which stands
// 336 from the window's right edge.
enum class TalkTool { kEmoticons = 170 + 19, kHand = 290 + 18 };

// Clicks `tool` of classroom window `room` once, in the talk tool row where
// it shows (XConnection::TalkToolsMiddle); false, nothing clicked, when the
// row does not show.
inline bool ClickTalkTool(XConnection& x, Window room, TalkTool tool) {
  const int middle = x.TalkToolsMiddle(room);
  if (middle < 0) return false;
  Xdotool("mousemove --window " + std::to_string(room) + " " +
          std::to_string(x.Width(room) - 336 + static_cast<int>(tool)) + " " + std::to_string(middle) + " click 1");
  return true;
}

// The shown windows of process `pid`, as xdotool finds them (the client
// windows under a window manager too).
inline std::vector<Window> ShownWindowsOf(long pid) {
  std::vector<Window> out;
  std::istringstream in(Shell("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
  for (unsigned long w; in >> w;) out.push_back(static_cast<Window>(w));
  return out;
}

inline bool ToolsThere() {
  return std::system("command -v xdotool >/dev/null && command -v xmllint >/dev/null") == 0 && std::getenv("DISPLAY");
}
