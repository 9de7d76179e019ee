// Process start to the login window mapped and its pixels settled, against
// a minimal program mapping one window of the same size, filling it and
// drawing one line of Chinese text with Pango and fontconfig (the floor for
// a program that shows our text; goal at most 2x), and, as before, against a
// bare Xlib program that only fills it. All run on a private Xvfb, one after
// the other in each round, 21 rounds, and the medians are compared. An X
// client of our own watches the root window for the new window and reads
// all its pixels again and again: a start ends with the first look at the
// pixels the window then keeps for 250 ms (a change of a few pixels, as a
// blinking caret makes, counts as none), and only once the window shows its
// colour at one point (the peers' fill, the login button's face). The
// program runs against the local service, so its update check is a real
// loopback HTTP transfer.
//
// Each start is waited for up to a minute. A window counts once it is
// mapped at the size looked for, whatever size it was mapped at first, and
// windows that go away while being looked at are passed over. A start that
// never settles with its colour fails the benchmark with what was seen and
// the program's own log.
//
// LUMORA_STARTUP_BASELINE may name a folder holding another build's lumora
// with its libraries (main's, say): it then starts in each round as well, and
// its median and ours against it are printed beside the rest, so a change is
// measured against what it changes under the same load; LUMORA_STARTUP_ROUNDS
// gives it more rounds.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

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
  TempDir folder{"lumora-bench"};
  const fs::path dir = folder.path();
  pid_t xvfb = -1, service = -1;
  Display* display = nullptr;
  bool ok = false;
  bool baseline = false;

  Setup() {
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
    if (const char* other = std::getenv("LUMORA_STARTUP_BASELINE"); ok && other && *other) {
      // a data folder of its own beside the same service, as ours has
      fs::create_directory(dir / "baseline");
      for (const auto& f : fs::directory_iterator(other))
        if (f.is_regular_file()) fs::copy_file(f.path(), dir / "baseline" / f.path().filename());
      fs::create_directory_symlink(fs::path(LUMORA_SOURCE_DIR) / "skin", dir / "baseline" / "skin");
      fs::copy_file(dir / "SoftConfig.xml", dir / "baseline" / "SoftConfig.xml");
      baseline = fs::exists(dir / "baseline" / "lumora");
      ok = baseline;
    }
  }
  ~Setup() {
    Stop(service);
    if (display) XCloseDisplay(display);
    Stop(xvfb);
  }
};

Setup& Env() {
  static Setup s;
  return s;
}

// Whether a pixel is the blue of the peers' fill and the login button.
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

constexpr int kWidth = 380, kHeight = 350;

// All pixels of a mapped window of the size looked for into `out`; false,
// with `out` empty, otherwise. Each look reads into the same image and the
// same buffers: a fresh megabyte for every look cost more in page faults
// than the look itself on a virtual machine, so the pixels were read only
// every 18 ms or so and a start was timed to that step.
bool Pixels(Display* d, Window w, std::vector<unsigned long>& out) {
  static XImage* image = nullptr;
  out.clear();
  XWindowAttributes wa;
  if (!XGetWindowAttributes(d, w, &wa) || wa.map_state != IsViewable || wa.width != kWidth || wa.height != kHeight)
    return false;
  XImage* got = image ? XGetSubImage(d, w, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap, image, 0, 0) : nullptr;
  if (!got) {  // the first look, or a window of another depth
    got = XGetImage(d, w, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (!got) return false;
    if (image) XDestroyImage(image);
    image = got;
  }
  out.resize(static_cast<size_t>(kWidth) * kHeight);
  const auto* row = reinterpret_cast<const unsigned char*>(image->data);
  unsigned long* to = out.data();
  for (int y = 0; y < kHeight; ++y, row += image->bytes_per_line) {
    const auto* px = reinterpret_cast<const uint32_t*>(row);
    for (int x = 0; x < kWidth; ++x) *to++ = px[x] & 0xffffff;
  }
  return true;
}

// Whether two looks differ by more than a blinking caret.
bool Changed(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
  if (a.size() != b.size()) return true;
  size_t differ = 0;
  for (size_t i = 0; i < a.size() && differ <= 40; ++i) differ += a[i] != b[i];
  return differ > 40;
}

// Seconds from the start of `argv` to the first look at the pixels its
// 380x350 window keeps (see the top of the file); negative when it never
// settles with the colour at (x, y).
Seen TimeToSettled(const std::vector<std::string>& argv, int x, int y, const fs::path& cwd = {}) {
  Setup& env = Env();
  Display* d = env.display;
  Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, True);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = Spawn(argv, cwd.empty() ? env.dir : cwd, env.dir / "program.log");
  Seen seen;
  std::vector<Window> mapped;
  Window watched = 0;
  std::vector<unsigned long> last, look;
  auto since = start;  // when `last` was first seen
  const auto quiet = std::chrono::milliseconds(250);
  const auto deadline = start + std::chrono::seconds(60);
  while (pid > 0 && std::chrono::steady_clock::now() < deadline && seen.seconds < 0) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify) mapped.push_back(e.xmap.window);
    }
    if (!watched)
      for (Window w : mapped)
        if (Pixels(d, w, look)) watched = w;
    if (watched) {
      const auto now = std::chrono::steady_clock::now();
      if (!Pixels(d, watched, look)) {  // gone again: look for the next one
        watched = 0;
        last.clear();
      } else {
        if (Changed(look, last)) {
          std::swap(last, look);
          since = now;
        }
        seen.last_pixel = static_cast<long>(last[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)]);
        if (now - since >= quiet && Blue(static_cast<unsigned long>(seen.last_pixel)))
          seen.seconds = std::chrono::duration<double>(since - start).count();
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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The report of a start that never settled with its colour.
std::string Failure(const char* who, const Seen& seen) {
  std::string text = std::string(who) + " never settled with its colour within 60 s; windows mapped: " +
                     (seen.windows.empty() ? "none" : seen.windows);
  if (seen.last_pixel >= 0) {
    char pixel[24];
    std::snprintf(pixel, sizeof pixel, "%06lx", seen.last_pixel);
    text += "; last pixel looked at " + std::string(pixel);
  }
  const std::string log = Read(Env().dir / "program.log") + Read(Env().dir / "log.log");
  return text + "\nthe end of the program's output and log:\n" + log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
}

void BM_StartupToLoginWindow(benchmark::State& state) {
  if (!Env().ok) {
    state.SkipWithError("no Xvfb or local service");
    return;
  }
  std::vector<double> ours, xlib, pango, base;
  for (auto _ : state) {
    // The log is the latest start's alone.
    std::error_code ec;
    std::filesystem::remove(Env().dir / "log.log", ec);
    const Seen o = TimeToSettled({(Env().dir / "lumora").string()}, 181, 291);
    if (o.seconds < 0) {
      std::fprintf(stderr, "%s\n", Failure("the login window", o).c_str());
      state.SkipWithError("the login window never settled with its colour");
      return;
    }
    const Seen p = TimeToSettled({LUMORA_STARTUP_PEER}, 190, 175);
    if (p.seconds < 0) {
      std::fprintf(stderr, "%s\n", Failure("the peer's window", p).c_str());
      state.SkipWithError("the peer's window never settled with its colour");
      return;
    }
    const Seen t = TimeToSettled({LUMORA_STARTUP_PEER_PANGO}, 190, 175);
    if (t.seconds < 0) {
      std::fprintf(stderr, "%s\n", Failure("the Pango peer's window", t).c_str());
      state.SkipWithError("the Pango peer's window never settled with its colour");
      return;
    }
    if (Env().baseline) {
      const fs::path folder = Env().dir / "baseline";
      std::filesystem::remove(folder / "log.log", ec);
      const Seen b = TimeToSettled({(folder / "lumora").string()}, 181, 291, folder);
      if (b.seconds < 0) {
        std::fprintf(stderr, "%s\n", Failure("the baseline's login window", b).c_str());
        state.SkipWithError("the baseline's login window never settled with its colour");
        return;
      }
      base.push_back(b.seconds);
    }
    state.SetIterationTime(o.seconds);
    ours.push_back(o.seconds);
    xlib.push_back(p.seconds);
    pango.push_back(t.seconds);
  }
  state.counters["startup_vs_pango"] = Median(pango) > 0 ? Median(ours) / Median(pango) : 0;
  state.counters["startup_vs_xlib"] = Median(xlib) > 0 ? Median(ours) / Median(xlib) : 0;
  state.counters["ours_ms"] = 1000 * Median(ours);
  state.counters["pango_ms"] = 1000 * Median(pango);
  state.counters["xlib_ms"] = 1000 * Median(xlib);
  if (!base.empty()) {
    state.counters["baseline_ms"] = 1000 * Median(base);
    state.counters["ours_vs_baseline"] = Median(ours) / Median(base);
  }
}
// LUMORA_STARTUP_ROUNDS asks for more rounds than the 21 (a comparison with a
// baseline wants more to see a few milliseconds). With 11, three runs of
// the same build on a quiet machine read 1.89x, 2.16x and 1.98x.
int Rounds() {
  const char* chosen = std::getenv("LUMORA_STARTUP_ROUNDS");
  const int n = chosen ? std::atoi(chosen) : 0;
  return std::clamp(n, 21, 1001);
}
BENCHMARK(BM_StartupToLoginWindow)->UseManualTime()->Iterations(Rounds())->Unit(benchmark::kMillisecond);

}  // namespace
