// Process start to the login window mapped and painted, against a minimal
// program mapping one window of the same size, filling it and drawing one
// line of Chinese text with Pango and fontconfig (the floor for a program
// that shows our text; goal at most 2x), and, as before, against a bare
// Xlib program that only fills it. Both run
// on a private Xvfb; an X client of our own watches the root window for the
// new window and reads its pixels until the painted colour is there. The
// program runs against the local service, so its update check is a real
// loopback HTTP transfer.
//
// Each start is waited for up to a minute. A window counts once it is
// mapped at the size looked for, whatever size it was mapped at first, and
// windows that go away while being looked at are passed over. A start that
// never shows its colour fails the benchmark with what was seen and the
// program's own log.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;

namespace {

pid_t Spawn(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& out) {
  std::vector<char*> a;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, a[0], &fa, nullptr, a.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int st;
  waitpid(pid, &st, 0);
}

std::string Read(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WaitFile(const fs::path& p, const std::string& text, int ms) {
  for (int i = 0; i < ms / 20; ++i) {
    if (Read(p).find(text) != std::string::npos) return true;
    poll(nullptr, 0, 20);
  }
  return false;
}

struct Setup {
  fs::path dir;
  pid_t xvfb = -1, service = -1;
  Display* display = nullptr;
  bool ok = false;

  Setup() {
    std::string pattern = (fs::temp_directory_path() / "lumora-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    dir = pattern;
    xvfb = Spawn({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, dir,
                 dir / "display");
    for (int i = 0; i < 1500 && Read(dir / "display").find('\n') == std::string::npos; ++i) poll(nullptr, 0, 20);
    const std::string number = Read(dir / "display");
    if (number.empty()) return;
    const std::string name = ':' + number.substr(0, number.find('\n'));
    setenv("DISPLAY", name.c_str(), 1);
    // a private instance lock: a Lumora of the user's own is not handed our starts
    fs::create_directory(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    display = XOpenDisplay(nullptr);
    if (!display) return;
    // A window the program destroys while it is looked at is no reason to
    // end the benchmark (Xlib's own handler exits).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    fs::copy_file(LUMORA_PROGRAM, dir / "lumora");
    // the program finds the image-transfer library beside itself, as installed
    fs::copy_file(LUMORA_PICPORT, dir / fs::path(LUMORA_PICPORT).filename());
    fs::create_directory_symlink(fs::path(LUMORA_SOURCE_DIR) / "skin", dir / "skin");
    service = Spawn({"/usr/bin/python3", std::string(LUMORA_SOURCE_DIR) + "/tools/devserver/devserver.py",
                     "--max-seconds", "600", "--softconfig", (dir / "SoftConfig.xml").string()},
                    dir, dir / "service.log");
    ok = WaitFile(dir / "service.log", "web http=", 60000);
  }
  ~Setup() {
    Stop(service);
    if (display) XCloseDisplay(display);
    Stop(xvfb);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Setup& Env() {
  static Setup s;
  return s;
}

// Seconds from the start of `argv` to a mapped 380x350 window whose pixel at
// (x, y) is blue (the peer's fill, the login button's face); negative when it
// never is.
bool Blue(unsigned long p) {
  const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
  return b > 180 && b > r + 80 && g < b;
}

// What one start showed, for the report of a start that failed.
struct Seen {
  double seconds = -1;
  std::string windows;   // "WIDTHxHEIGHT" of each window mapped
  long last_pixel = -1;  // at (x, y) of the window looked for
};

Seen TimeToPainted(const std::vector<std::string>& argv, int x, int y) {
  Setup& env = Env();
  Display* d = env.display;
  Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, True);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = Spawn(argv, env.dir, env.dir / "program.log");
  Seen seen;
  std::vector<Window> mapped;
  const auto deadline = start + std::chrono::seconds(60);
  while (pid > 0 && std::chrono::steady_clock::now() < deadline && seen.seconds < 0) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify) mapped.push_back(e.xmap.window);
    }
    for (Window w : mapped) {
      XWindowAttributes wa;
      if (!XGetWindowAttributes(d, w, &wa) || wa.map_state != IsViewable || wa.width != 380 || wa.height != 350)
        continue;
      if (XImage* img = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap)) {
        seen.last_pixel = static_cast<long>(XGetPixel(img, 0, 0) & 0xffffff);
        XDestroyImage(img);
        if (Blue(static_cast<unsigned long>(seen.last_pixel))) {
          seen.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          break;
        }
      }
    }
    pollfd f{ConnectionNumber(d), POLLIN, 0};
    poll(&f, 1, 1);
  }
  if (seen.seconds < 0)
    for (Window w : mapped) {
      XWindowAttributes wa;
      if (XGetWindowAttributes(d, w, &wa))
        seen.windows += (seen.windows.empty() ? "" : ", ") + std::to_string(wa.width) + "x" + std::to_string(wa.height);
    }
  XSelectInput(d, root, NoEventMask);
  Stop(pid);
  XSync(d, True);
  return seen;
}

// The report of a start that never showed its colour.
std::string Failure(const char* who, const Seen& seen) {
  std::string text = std::string(who) + " never showed its colour within 60 s; windows mapped: " +
                     (seen.windows.empty() ? "none" : seen.windows);
  if (seen.last_pixel >= 0) {
    char pixel[24];
    std::snprintf(pixel, sizeof pixel, "%06lx", seen.last_pixel);
    text += "; last pixel looked at " + std::string(pixel);
  }
  const std::string log = Read(Env().dir / "program.log") + Read(Env().dir / "log.log");
  return text + "\nthe end of the program's output and log:\n" + log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
}

double g_peer = 0, g_pango = 0, g_ours = 0;

void BM_StartupToLoginWindow(benchmark::State& state) {
  if (!Env().ok) {
    state.SkipWithError("no Xvfb or local service");
    return;
  }
  for (auto _ : state) {
    // The log is the latest start's alone.
    std::error_code ec;
    std::filesystem::remove(Env().dir / "log.log", ec);
    const Seen o = TimeToPainted({(Env().dir / "lumora").string()}, 181, 291);
    if (o.seconds < 0) {
      std::fprintf(stderr, "%s\n", Failure("the login window", o).c_str());
      state.SkipWithError("the login window never showed its colour");
      return;
    }
    const Seen p = TimeToPainted({LUMORA_STARTUP_PEER}, 190, 175);
    if (p.seconds < 0) {
      std::fprintf(stderr, "%s\n", Failure("the peer's window", p).c_str());
      state.SkipWithError("the peer's window never showed its colour");
      return;
    }
    const Seen t = TimeToPainted({LUMORA_STARTUP_PEER_PANGO}, 190, 175);
    if (t.seconds < 0) {
      std::fprintf(stderr, "%s\n", Failure("the Pango peer's window", t).c_str());
      state.SkipWithError("the Pango peer's window never showed its colour");
      return;
    }
    const double ours = o.seconds, peer = p.seconds;
    state.SetIterationTime(ours);
    g_ours += ours;
    g_peer += peer;
    g_pango += t.seconds;
  }
  state.counters["startup_vs_pango"] = g_pango > 0 ? g_ours / g_pango : 0;
  state.counters["pango_ms"] = 1000 * g_pango / static_cast<double>(state.iterations());
  state.counters["startup_vs_xlib"] = g_peer > 0 ? g_ours / g_peer : 0;
  state.counters["ours_ms"] = 1000 * g_ours / static_cast<double>(state.iterations());
  state.counters["xlib_ms"] = 1000 * g_peer / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StartupToLoginWindow)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
