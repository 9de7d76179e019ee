// A class that goes on for a while: a teacher and a student as two real
// `lumora` processes under a private Xvfb against the local service, whose
// media relay loses one media packet in ten, with the synthetic camera and
// sound. While nobody speaks the classroom window sends the X server almost
// no pixels; once the teacher speaks (camera at 320x240 and microphone), his
// program's memory stays where it is. Both cases share the two programs:
// the first sees them idle, the second makes the teacher speak.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "../program/ProgramProcess.h"
#include "../program/StartLink.h"
#include "ServiceControl.h"
// after gtest: the X headers define names gtest uses
#include <X11/extensions/Xdamage.h>

namespace {

constexpr const char* kTeacherTicket = "wtteacher17d2f";
constexpr const char* kStudentTicket = "wtstudent191ac";

struct Participant {
  ProgramFolder folder;
  std::unique_ptr<Child> child;
  std::string Errors() const { return ReadFile(folder / "lumora.err"); }
  bool Has(const std::string& text, double seconds = 60) const {
    return WaitFor([&] { return Errors().find(text) != std::string::npos; }, seconds);
  }
};

// The resident memory of a process in kB (VmRSS of /proc/PID/status); 0
// once it is gone.
long ResidentKb(pid_t pid) {
  std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Each thread's voluntary context switches so far (its waits that ended),
// by thread id, with its name.
std::map<long, std::pair<std::string, long>> Wakeups(pid_t pid) {
  std::map<long, std::pair<std::string, long>> out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::istringstream in(ReadFile(task.path() / "status"));
    std::string line, name;
    long n = -1;
    while (std::getline(in, line)) {
      if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) n = std::atol(line.c_str() + 24);
    }
    if (n >= 0) out[std::atol(task.path().filename().c_str())] = {name, n};
  }
  return out;
}

// The least-squares slope of (seconds, kB) samples, in kB a second.
double Slope(const std::vector<std::pair<double, double>>& samples) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (auto [x, y] : samples) sx += x, sy += y, sxx += x * x, sxy += x * y;
  const double n = static_cast<double>(samples.size());
  const double d = n * sxx - sx * sx;
  return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

// The service and both programs, started by the first case that needs them
// and kept for the next.
struct Class {
  Participant teacher, student;
  std::unique_ptr<LocalService> service;
  int roomPort = 0;
};

class ClassOverTime : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    if (!class_) return;
    for (Participant* p : {&class_->teacher, &class_->student})
      if (p->child) p->child->Stop();
    class_.reset();
  }
  void SetUp() override {
    if (!ToolsThere() || Shell("command -v openssl").empty()) GTEST_SKIP() << "needs DISPLAY, xdotool and openssl";
    ASSERT_NE(x_.get(), nullptr);
    if (!class_) Start();
    ASSERT_TRUE(class_ && class_->teacher.child && class_->student.child) << "the class did not start";
  }

  void Start() {
    auto c = std::make_unique<Class>();
    // the class is going when they enter; tickets that start links can carry
    std::string missing;
    ASSERT_TRUE(WriteEditedAccounts(
        c->teacher.folder / "accounts.json",
        {{"wt-teacher1-7d2f", kTeacherTicket},
         {"wt-student1-91ac", kStudentTicket},
         {"\"max_user_count\": 200, \"classroom_status\": 1,", "\"max_user_count\": 200, \"classroom_status\": 2,"}},
        &missing))
        << missing;
    c->service = std::make_unique<LocalService>(
        c->teacher.folder,
        std::vector<std::string>{"--data", (c->teacher.folder / "accounts.json").string(), "--drop-rate", "0.1"});
    ASSERT_TRUE(c->service->Ready()) << ReadFile(c->teacher.folder / "devserver.err");
    c->roomPort = PortOf(ReadFile(c->teacher.folder / "devserver.log"), "room");
    ASSERT_GT(c->roomPort, 0);
    fs::copy_file(c->teacher.folder / "SoftConfig.xml", c->student.folder / "SoftConfig.xml");
    Enter(*c, c->teacher, 1001, kTeacherTicket);
    Enter(*c, c->student, 2001, kStudentTicket);
    class_ = std::move(c);
  }
  // A program with the synthetic devices, the camera at 320x240 (the
  // setting's "2").
  static void Enter(Class& c, Participant& p, int user, const std::string& ticket) {
    WriteSyntheticDeviceSettings(p.folder.Dir());
    // Under the address sanitizer freed memory waits in a quarantine that
    // would grow the process for minutes: a small one keeps its resident
    // memory what the program holds.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string quarantine = std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":quarantine_size_mb=1";
    p.child = std::make_unique<Child>(
        std::vector<std::string>{(p.folder / "lumora").string(),
                                 UserLink(p.folder.Dir(), user, ticket, 501, c.roomPort)},
        p.folder / "lumora.out", p.folder / "lumora.err", p.folder.Dir(),
        std::vector<std::string>{"XDG_RUNTIME_DIR=" + (p.folder / "run").string(), "LUMORA_SYNTHETIC_VIDEO=1",
                                 "LUMORA_SYNTHETIC_AUDIO=1", "LUMORA_WEB_ENGINE=null", quarantine});
    ASSERT_TRUE(p.Has("in classroom 501 as user " + std::to_string(user))) << p.Errors();
  }

  // A participant's classroom window: its widest mapped window.
  Window ClassroomOf(const Participant& p) {
    Display* d = x_.get();
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr, widest = 0;
    unsigned n = 0;
    if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return 0;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes wa;
      if (XGetWindowAttributes(d, kids[i], &wa) && wa.map_state == IsViewable && x_.PidOf(kids[i]) == p.child->Pid() &&
          (!widest || wa.width > x_.Width(widest)))
        widest = kids[i];
    }
    if (kids) XFree(kids);
    return widest;
  }
  // The participant's message boxes (shown at entry, the class time for
  // one), closed as a user would.
  void CloseBoxes(const Participant& p) {
    auto boxes = [&] {
      std::vector<Window> out;
      for (Window w : x_.FindAll("Lumora"))
        if (x_.PidOf(w) == p.child->Pid() && x_.Width(w) < 600) out.push_back(w);
      return out;
    };
    WaitFor(
        [&] {
          for (Window b : boxes()) x_.Close(b);
          return boxes().empty();
        },
        20);
  }

  static inline std::unique_ptr<Class> class_;
  XConnection x_;
};

// Nobody speaks: the classroom window has nothing new to show, and the X
// server is sent next to no pixels. Its audio level bar, drawn every 100 ms,
// once sent the whole window each time (30 whole windows in 3 s).
TEST_F(ClassOverTime, AnIdleClassroomSendsTheServerAlmostNoPixels) {
  Participant& teacher = class_->teacher;
  CloseBoxes(teacher);
  Window room = 0;
  ASSERT_TRUE(WaitFor([&] { return x_.Width(room = ClassroomOf(teacher)) >= 1000; }, 30)) << x_.Listing();
  // the student's window lies over the teacher's, and a window the server
  // does not show takes no pixels: it leaves the screen meanwhile
  const Window studentRoom = ClassroomOf(class_->student);
  if (studentRoom) Xdotool("windowunmap --sync " + std::to_string(studentRoom));
  Xdotool("windowraise " + std::to_string(room));
  Display* d = x_.get();
  int damageEvent = 0, damageError = 0;
  ASSERT_TRUE(XDamageQueryExtension(d, &damageEvent, &damageError)) << "the X server has no DAMAGE";
  const Damage damage = XDamageCreate(d, room, XDamageReportRawRectangles);
  // what entering still paints (the page, the participants) settles first
  auto take = [&](double seconds) {
    long pixels = 0;
    int updates = 0;
    WaitFor(
        [&] {
          while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != damageEvent + XDamageNotify) continue;
            const auto& n = reinterpret_cast<const XDamageNotifyEvent&>(e);
            pixels += long(n.area.width) * n.area.height;
            ++updates;
          }
          return false;
        },
        seconds);
    return std::make_pair(pixels, updates);
  };
  take(4);
  const auto before = Wakeups(teacher.child->Pid());
  const auto [pixels, updates] = take(3);
  const auto after = Wakeups(teacher.child->Pid());
  XDamageDestroy(d, damage);
  if (studentRoom) Xdotool("windowmap " + std::to_string(studentRoom));
  XWindowAttributes wa;
  ASSERT_TRUE(XGetWindowAttributes(d, room, &wa));
  const long window = long(wa.width) * wa.height;
  std::printf("idle classroom: %ld pixels in %d updates in 3 s\n", pixels, updates);
  // a tenth of the window in 3 s, a few updates: the clock, a tip, a row
  // that changed; the level bar alone made 30
  EXPECT_LT(pixels, window / 10) << updates << " updates in 3 s" << Shot("idle-classroom");
  EXPECT_LT(updates, 10) << pixels << " pixels in 3 s";

  // and its threads sleep: the few that keep timers wake some tens of
  // times a second; a stage thread that looked for work every millisecond,
  // a playback or render pass every 10 ms, made thousands
  long woken = 0;
  std::ostringstream threads;
  for (const auto& [tid, seen] : after) {
    auto was = before.find(tid);
    const long n = seen.second - (was == before.end() ? 0 : was->second.second);
    woken += n;
    threads << seen.first << " " << n << "\n";
  }
  std::printf("idle classroom: %ld wake-ups in 3 s\n", woken);
  EXPECT_LT(woken, 450) << "wake-ups in 3 s by thread:\n" << threads.str();
}

// The teacher speaks through the lossy relay for a while: the resident
// memory of his program stays flat. His own camera's preview once grew it
// by 0.8 MB a second, to half a gigabyte in ten minutes: a few hundred bytes
// left behind for each picture fragmented glibc's heap around the picture's
// large buffers. A sanitized program has an allocator of its own that does
// not fragment so; there this case sees what the program holds, and the
// drawing layer's own tests see the cause.
TEST_F(ClassOverTime, TheSpeakingTeachersMemoryStaysFlat) {
  Participant &teacher = class_->teacher, &student = class_->student;
  CloseBoxes(teacher);
  const Window teacherRoom = ClassroomOf(teacher), studentRoom = ClassroomOf(student);
  ASSERT_NE(teacherRoom, 0u);
  // "发言" (72 x 26 at 336 from the right, 66 from the bottom); the
  // student's window, over the teacher's, leaves the screen meanwhile
  if (studentRoom) Xdotool("windowunmap " + std::to_string(studentRoom));
  Xdotool("windowraise " + std::to_string(teacherRoom));
  XWindowAttributes wa;
  ASSERT_TRUE(XGetWindowAttributes(x_.get(), teacherRoom, &wa));
  ASSERT_TRUE(x_.Settle(teacherRoom, 5));
  Xdotool("mousemove --window " + std::to_string(teacherRoom) + " " + std::to_string(wa.width - 300) + " " +
          std::to_string(wa.height - 53) + " click 1");
  student.Has("media of user 1001: action 1", 30);
  if (studentRoom) Xdotool("windowmap " + std::to_string(studentRoom));
  ASSERT_TRUE(student.Has("media of user 1001: action 1", 30)) << Shot("noclick") << teacher.Errors();
  ASSERT_TRUE(student.Has("first picture shown, of participant 1001", 30)) << student.Errors();
  EXPECT_TRUE(student.Has("first picture shown, of participant 1001, 320x240", 0)) << student.Errors();

  // the sending settles in, then the memory is read every second
  poll(nullptr, 0, 10000);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::pair<double, double>> samples;
  for (int i = 0; i < 30; ++i) {
    const long kb = ResidentKb(teacher.child->Pid());
    ASSERT_GT(kb, 0) << "the teacher's program is gone\n" << teacher.Errors();
    samples.emplace_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), kb);
    poll(nullptr, 0, 1000);
  }
  const double slope = Slope(samples);
  std::printf("speaking teacher: %.0f kB, %.1f kB a second\n", samples.back().second, slope);
  std::ostringstream seen;
  for (auto [t, kb] : samples) seen << int(t) << "s " << long(kb) << " kB\n";
  // the grown program took 800 kB a second; the noise of a sanitized one
  // is some 30
  EXPECT_LT(slope, 200) << "kB a second\n" << seen.str();
  // and all the while the teacher was speaking
  EXPECT_EQ(student.Errors().find("media of user 1001: action 2"), std::string::npos) << student.Errors();
}

}  // namespace
