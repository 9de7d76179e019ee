// What an idle classroom costs: the teacher's program in classroom 501 while
// the class goes on and nobody speaks (synthetic camera and microphone
// present), on a private Xvfb against the local service, its processor time
// over ten seconds read from /proc/PID/stat. The peer in the same run is a
// window of the classroom's size that only wakes every 100 ms. Printed: the
// classroom's share of a core (goal: under 2%), the peer's, and their ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>

#include "PrivateXvfb.h"
#include "tests/program/ProgramProcess.h"
#include "tests/program/StartLink.h"

namespace {

constexpr const char* kTeacherTicket = "wtteacher17d2f";
constexpr double kSeconds = 10;

// User and system time of a process so far, in seconds; negative once it is gone.
double CpuSeconds(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  // the fields after the name: state is the 3rd of the line, utime the 14th
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The share of a core a process takes over kSeconds, in percent.
double CorePercent(pid_t pid) {
  const double before = CpuSeconds(pid);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
  const double after = CpuSeconds(pid);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (before < 0 || after < 0) return -1;
  return 100 * (after - before) / wall;
}

void BM_IdleClassroom(benchmark::State& state) {
  for (auto _ : state) {
    PrivateXvfb xvfb;
    if (!xvfb.Ok()) {
      state.SkipWithError("Xvfb did not start");
      return;
    }
    ProgramFolder folder;
    std::string missing;
    // the class is going when the teacher enters
    if (!WriteEditedAccounts(folder / "accounts.json",
                             {{"wt-teacher1-7d2f", kTeacherTicket},
                              {"\"max_user_count\": 200, \"classroom_status\": 1,",
                               "\"max_user_count\": 200, \"classroom_status\": 2,"}},
                             &missing)) {
      state.SkipWithError(("the demo accounts lack " + missing).c_str());
      return;
    }
    LocalService service(folder, {"--data", (folder / "accounts.json").string()});
    if (!service.Ready()) {
      state.SkipWithError("the local service did not start");
      return;
    }
    WriteSyntheticDeviceSettings(folder.Dir());
    const int roomPort = [&] {
      const std::string log = ReadFile(folder / "devserver.log");
      const size_t at = log.find("room=");
      return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + 5);
    }();
    Child teacher({(folder / "lumora").string(), UserLink(folder.Dir(), 1001, kTeacherTicket, 501, roomPort)},
                  folder / "lumora.out", folder / "lumora.err", folder.Dir(),
                  {"XDG_RUNTIME_DIR=" + (folder / "run").string(), "LUMORA_SYNTHETIC_VIDEO=1",
                   "LUMORA_SYNTHETIC_AUDIO=1", "LUMORA_WEB_ENGINE=null"});
    if (!WaitFor([&] { return ReadFile(folder / "lumora.err").find("in classroom 501") != std::string::npos; }, 60)) {
      state.SkipWithError("the teacher did not enter the classroom");
      return;
    }
    // the notices of the entry are closed, the classroom's size is read
    XConnection x;
    int width = 0, height = 0;
    WaitFor(
        [&] {
          Display* d = x.get();
          Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr;
          unsigned n = 0;
          if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return false;
          for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes wa;
            if (!XGetWindowAttributes(d, kids[i], &wa) || wa.map_state != IsViewable ||
                x.PidOf(kids[i]) != teacher.Pid())
              continue;
            if (wa.width < 600)
              x.Close(kids[i]);
            else
              width = wa.width, height = wa.height;
          }
          if (kids) XFree(kids);
          return width >= 1000;
        },
        30);
    if (width < 1000) {
      state.SkipWithError("no classroom window");
      return;
    }
    Child peer({LUMORA_IDLE_PEER, std::to_string(width), std::to_string(height)}, folder / "peer.out",
               folder / "peer.err", folder.Dir());
    // what entering still does (the page, the participants) settles first
    std::this_thread::sleep_for(std::chrono::seconds(5));
    double ours = -1, theirs = -1;
    std::thread peerThread([&] { theirs = CorePercent(peer.Pid()); });
    ours = CorePercent(teacher.Pid());
    peerThread.join();
    if (ours < 0 || theirs < 0) {
      state.SkipWithError("a program ended while it was measured");
      return;
    }
    state.counters["idle_classroom_core_pct"] = ours;
    state.counters["idle_timer_window_core_pct"] = theirs;
    state.counters["idle_classroom_vs_timer_window"] = ours / std::max(theirs, 0.01);
  }
}
BENCHMARK(BM_IdleClassroom)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
