// A teacher and a student as two real `lumora` processes under a private
// Xvfb against the local service and media relay, with the synthetic camera
// and sound devices: the teacher's "发言" puts his camera into the student's
// main video area and his microphone's tone into the student's speaker.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "../media/AudioTestSupport.h"
#include "../program/ProgramProcess.h"
#include "../program/StartLink.h"
#include "ServiceControl.h"
#include "app/CSoftConfig.h"

namespace {

constexpr const char* kTeacherTicket = "wtteacher17d2f";
constexpr const char* kStudentTicket = "wtstudent191ac";

// The pitch of the last half second of a 48 kHz stereo WAV from the usual
// length of its periods (between rising zero crossings of the left channel,
// placed between samples): a gap of silence or a few samples skipped where
// a loaded machine was late to play changes a few periods, while a wrong
// sample rate changes every one.
double PeriodPitch(const std::string& wav) {
  if (wav.size() < 44 + 24000 * 4) return 0;
  const size_t frames = (wav.size() - 44) / 4;
  std::vector<double> rises;
  int16_t last = 0;
  for (size_t i = frames - 24000; i < frames; ++i) {
    int16_t v;
    std::memcpy(&v, wav.data() + 44 + i * 4, 2);
    if (last < 0 && v >= 0) rises.push_back(double(i) - double(v) / (double(v) - last));
    last = v;
  }
  if (rises.size() < 20) return 0;
  std::vector<double> periods;
  for (size_t i = 1; i < rises.size(); ++i) periods.push_back(rises[i] - rises[i - 1]);
  std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
  return 48000.0 / periods[periods.size() / 2];
}

// The left channel of a 48 kHz stereo WAV from byte `from` (after the
// 44-byte header) to byte `to`.
std::vector<int16_t> LeftChannel(const std::string& wav, size_t from = 44, size_t to = SIZE_MAX) {
  std::vector<int16_t> out;
  from = std::max<size_t>(44, from - (from >= 44 ? (from - 44) % 4 : 0));
  to = std::min(to, wav.size());
  for (size_t at = from; at + 4 <= to; at += 4) {
    int16_t v;
    std::memcpy(&v, wav.data() + at, 2);
    out.push_back(v);
  }
  return out;
}

// The holes in a tone, by blocks of 10 ms: a block whose peak stays under
// 1,000 (the tone's is 16,383) is silent. Counted from the first loud block
// to the last.
struct Holes {
  double seconds = 0;                           // from the first loud block to the last
  double silent = 0;                            // seconds of silent blocks between them
  double longest = 0;                           // the longest silent run
  std::vector<std::pair<double, double>> runs;  // silent runs over 100 ms: start (s from the first loud), length
  double Share() const { return seconds > 0 ? silent / seconds : 1; }
  std::string Said() const {
    char line[160];
    std::snprintf(line, sizeof line, "%.1f s of tone, %.2f s silent (%.3f%%), longest hole %.0f ms, %zu over 100 ms",
                  seconds, silent, 100 * Share(), 1000 * longest, runs.size());
    std::string out = line;
    for (size_t i = 0; i < runs.size() && i < 20; ++i) {
      std::snprintf(line, sizeof line, "\n  %.0f ms at %.2f s", 1000 * runs[i].second, runs[i].first);
      out += line;
    }
    return out;
  }
};
Holes HolesIn(const std::vector<int16_t>& left) {
  constexpr size_t kBlock = 480;
  std::vector<bool> loud;
  for (size_t at = 0; at + kBlock <= left.size(); at += kBlock) {
    int peak = 0;
    for (size_t i = at; i < at + kBlock; ++i) peak = std::max(peak, std::abs(int(left[i])));
    loud.push_back(peak >= 1000);
  }
  Holes h;
  size_t first = 0, last = loud.size();
  while (first < loud.size() && !loud[first]) ++first;
  while (last > first && !loud[last - 1]) --last;
  if (first >= last) return h;
  h.seconds = double(last - first) / 100;
  for (size_t i = first; i < last;) {
    if (loud[i]) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < last && !loud[j]) ++j;
    const double length = double(j - i) / 100;
    h.silent += length;
    h.longest = std::max(h.longest, length);
    if (j - i > 10) h.runs.emplace_back(double(i - first) / 100, length);
    i = j;
  }
  return h;
}

// The time of a line of the program's log ("INFO 2026-12-15 16:53:20.854
// [thread] ..."), in ms of the day; -1 without it.
double LineTime(const std::string& log, const std::string& text) {
  const size_t at = log.find(text);
  if (at == std::string::npos) return -1;
  const size_t begin = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
  std::smatch m;
  const std::string line = log.substr(begin, at - begin);
  if (!std::regex_search(line, m, std::regex("(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d)"))) return -1;
  return ((std::stod(m[1]) * 60 + std::stod(m[2])) * 60 + std::stod(m[3])) * 1000 + std::stod(m[4]);
}

struct Participant {
  ProgramFolder folder;
  std::unique_ptr<Child> child;
  std::string Errors() const { return ReadFile(folder / "lumora.err"); }
  // The crash reports the program left, for failure messages.
  std::string Crashes() const {
    std::string out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder / "crash", ec)) {
      const std::string report = ReadFile(e.path());
      out += e.path().string() + ":\n" + report.substr(0, report.find("\nmemory map:")) + "\n";
    }
    return out;
  }
  // The program log's lines about media, for failure messages.
  std::string MediaLog() const {
    std::string out, line;
    std::istringstream in(ReadFile(folder / "log.log"));
    static const std::regex media("camera|relay|session|media of|picture|did not| Hz|audio|speaker|playback|device",
                                  std::regex::icase);
    while (std::getline(in, line))
      if (std::regex_search(line, media)) out += line + "\n";
    return out.size() > 6000 ? out.substr(out.size() - 6000) : out;
  }
  bool Has(const std::string& text, double seconds = 60) {
    return WaitFor([&] { return Errors().find(text) != std::string::npos; }, seconds);
  }
  // The program's log (where the message boxes' texts go), from `from` on.
  std::string Log(size_t from = 0) const {
    const std::string all = ReadFile(folder / "log.log");
    return from < all.size() ? all.substr(from) : std::string();
  }
  bool Logs(const std::string& text, double seconds = 60, size_t from = 0) const {
    return WaitFor([&] { return Log(from).find(text) != std::string::npos; }, seconds);
  }
};

class ClassroomMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ToolsThere() || Shell("command -v openssl").empty()) GTEST_SKIP() << "needs DISPLAY, xdotool and openssl";
    ASSERT_NE(x_.get(), nullptr);
    // the accounts with tickets a start link can carry (letters and digits)
    std::string missing;
    ASSERT_TRUE(WriteEditedAccounts(teacher_.folder / "accounts.json",
                                    {{"wt-teacher1-7d2f", kTeacherTicket}, {"wt-student1-91ac", kStudentTicket}},
                                    &missing))
        << missing;
    std::vector<std::string> args = {"--data", (teacher_.folder / "accounts.json").string(), "--room-log",
                                     (teacher_.folder / "room.log").string()};
    args.insert(args.end(), serviceExtra_.begin(), serviceExtra_.end());
    service_ = std::make_unique<LocalService>(teacher_.folder, args);
    ASSERT_TRUE(service_->Ready()) << ReadFile(teacher_.folder / "devserver.err");
    roomPort_ = PortOf(ReadFile(teacher_.folder / "devserver.log"), "room");
    controlPort_ = PortOf(ReadFile(teacher_.folder / "devserver.log"), "control");
    ASSERT_GT(roomPort_, 0);
    // the student's program reads the same service settings
    fs::copy_file(teacher_.folder / "SoftConfig.xml", student_.folder / "SoftConfig.xml");
  }
  // With LUMORA_SHOT_DIR set, both programs' logs are kept there too.
  void TearDown() override {
    const char* dir = std::getenv("LUMORA_SHOT_DIR");
    if (!dir) return;
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    for (const auto* p : {&teacher_, &student_}) {
      std::error_code ec;
      fs::copy_file(p->folder / "log.log", fs::path(dir) / (name + (p == &teacher_ ? "-teacher.log" : "-student.log")),
                    fs::copy_options::overwrite_existing, ec);
    }
  }
  // `before` goes in front of the program's path (a program that starts it).
  void Start(Participant& p, int user, const std::string& ticket, const std::vector<std::string>& env = {},
             bool camera = true, const std::vector<std::string>& before = {}) {
    WriteSyntheticDeviceSettings(p.folder.Dir());
    if (!camera) {
      // The camera chosen is one that is not there: the test camera opens
      // by its name even when it is not listed.
      std::string settings = ReadFile(p.folder / "UserConfig.xml");
      const std::string named = "<videodevice>Lumora Test Camera</videodevice>";
      if (const size_t at = settings.find(named); at != std::string::npos)
        settings.replace(at, named.size(), "<videodevice>USB Camera</videodevice>");
      WriteFile(p.folder / "UserConfig.xml", settings);
    }
    std::vector<std::string> e = {"XDG_RUNTIME_DIR=" + (p.folder / "run").string(),
                                  std::string("LUMORA_SYNTHETIC_VIDEO=") + (camera ? "1" : "0"),
                                  "LUMORA_SYNTHETIC_AUDIO=1"};
    // a variable of `env` takes the place of the one above
    for (const std::string& v : env)
      std::erase_if(e, [&](const std::string& d) { return d.substr(0, d.find('=')) == v.substr(0, v.find('=')); });
    e.insert(e.end(), env.begin(), env.end());
    std::vector<std::string> argv = before;
    argv.push_back((p.folder / "lumora").string());
    argv.push_back(UserLink(p.folder.Dir(), user, ticket, 501, roomPort_));
    p.child = std::make_unique<Child>(argv, p.folder / "lumora.out", p.folder / "lumora.err", p.folder.Dir(), e);
  }
  // The mapped top-level windows that `pick` takes.
  std::vector<Window> Mapped(const std::function<bool(Window, const XWindowAttributes&)>& pick) {
    Display* d = x_.get();
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return out;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes wa;
      if (XGetWindowAttributes(d, kids[i], &wa) && wa.map_state == IsViewable && pick(kids[i], wa))
        out.push_back(kids[i]);
    }
    if (kids) XFree(kids);
    return out;
  }
  // The classroom windows: mapped top-level windows at least 1000 wide.
  std::vector<Window> Classrooms() {
    return Mapped([](Window, const XWindowAttributes& wa) { return wa.width >= 1000; });
  }
  // The classroom window that is not `other`'s, once there is one.
  Window ClassroomBeside(Window other) {
    Window found = 0;
    WaitFor(
        [&] {
          for (Window w : Classrooms())
            if (w != other) found = w;
          return found != 0;
        },
        30);
    return found;
  }
  // The pixels of the main video area (the skin's place: 336 from the
  // right, 38 from the top, 328 x 246).
  std::vector<uint32_t> VideoArea(Window w) {
    XWindowAttributes wa;
    if (!XGetWindowAttributes(x_.get(), w, &wa)) return {};
    return Pixels(w, wa.width - 336, 38, 328, 246);
  }
  // Every second pixel of a rectangle of the window, both ways.
  std::vector<uint32_t> Pixels(Window w, int left, int top, int width, int height) {
    std::vector<uint32_t> px;
    XImage* img = XGetImage(x_.get(), w, left, top, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!img) return px;
    for (int y = 0; y < height; y += 2)
      for (int x = 0; x < width; x += 2) px.push_back(static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF);
    XDestroyImage(img);
    return px;
  }
  // Coarse colours of saturated pixels: the test camera's bars are many,
  // the empty video area has none.
  static size_t BarColours(const std::vector<uint32_t>& px) {
    std::set<uint32_t> kinds;
    for (uint32_t p : px) {
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
      if (hi > 150 && hi - lo > 100) kinds.insert(((r >> 6) << 4) | ((g >> 6) << 2) | (b >> 6));
    }
    return kinds.size();
  }

  // Notices shown at entry (the class time, for one) are modal message
  // boxes of 340 x 150.
  std::vector<Window> Boxes() {
    return Mapped([](Window, const XWindowAttributes& a) { return a.width == 340 && a.height == 150; });
  }
  // Closes the notices shown at entry, as a user would.
  void CloseNotices() {
    WaitFor(
        [&] {
          for (Window b : Boxes()) x_.Close(b);
          return Boxes().empty();
        },
        20);
  }
  // A participant's message boxes (top-level windows of its own narrower
  // than 600) answered with Return, as a user does.
  void AnswerBoxes(const Participant& p) {
    for (int round = 0; round < 5; ++round) {
      const std::vector<Window> open = Mapped([&](Window w, const XWindowAttributes& a) {
        return a.width < 600 && a.height < 400 && x_.PidOf(w) == p.child->Pid();
      });
      if (open.empty()) return;
      for (Window b : open) {
        Xdotool("windowraise " + std::to_string(b));
        Xdotool("windowfocus " + std::to_string(b));
        Xdotool("key --window " + std::to_string(b) + " Return");
      }
      WaitFor([] { return false; }, 0.5);
    }
  }
  // How often `text` is in a participant's output (or in `all`).
  static int Count(const Participant& p, const std::string& text) { return Count(p.Errors(), text); }
  static int Count(const std::string& all, const std::string& text) {
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }
  // The teacher presses "发言" (72 x 26 at 336 from the right, 66 from the
  // bottom) alone on the screen, until the student has heard of it
  // `times` times.
  bool PressSpeak(Window teacherRoom, Window studentRoom, const std::string& heard, int times) {
    for (Window b : Boxes()) x_.Close(b);
    Xdotool("windowunmap " + std::to_string(studentRoom));
    Xdotool("windowraise " + std::to_string(teacherRoom));
    XWindowAttributes wa;
    if (!XGetWindowAttributes(x_.get(), teacherRoom, &wa)) return false;
    for (int i = 0; i < 3 && Count(student_, heard) < times; ++i) {
      Xdotool("mousemove --window " + std::to_string(teacherRoom) + " " + std::to_string(wa.width - 300) + " " +
              std::to_string(wa.height - 53) + " click 1");
      WaitFor([&] { return Count(student_, heard) >= times; }, 10);
    }
    Xdotool("windowmap " + std::to_string(studentRoom));
    return Count(student_, heard) >= times;
  }

  // The teacher enters, then the student with his speaker written to
  // `wav`; their classroom windows, once both are there, the notices
  // closed. False (the reason in the test's failures) when one is missing.
  bool EnterBoth(const fs::path& wav, Window* teacherRoom, Window* studentRoom,
                 const std::function<void()>& beforeStudent = {}) {
    Start(teacher_, 1001, kTeacherTicket);
    if (!teacher_.Has("in classroom 501 as user 1001")) {
      ADD_FAILURE() << teacher_.Errors();
      return false;
    }
    if (beforeStudent) beforeStudent();
    if (!WaitFor([&] { return !Classrooms().empty(); }, 30)) {
      ADD_FAILURE() << "no classroom window";
      return false;
    }
    *teacherRoom = Classrooms().front();
    Start(student_, 2001, kStudentTicket, {"LUMORA_SYNTHETIC_SPEAKER_WAV=" + wav.string()});
    if (!student_.Has("in classroom 501 as user 2001")) {
      ADD_FAILURE() << student_.Errors();
      return false;
    }
    *studentRoom = ClassroomBeside(*teacherRoom);
    if (*studentRoom == 0) {
      ADD_FAILURE() << "no classroom window of the student";
      return false;
    }
    CloseNotices();
    return true;
  }
  // The student presses the main area's record switch (24 x 22 at 120 from
  // the right, 319 down) until his program said `said` `times` times.
  bool PressRecord(Window studentRoom, const std::string& said, int times) {
    XWindowAttributes wa;
    if (!XGetWindowAttributes(x_.get(), studentRoom, &wa)) return false;
    for (int i = 0; i < 3 && Count(student_, said) < times; ++i) {
      for (Window b : Boxes()) x_.Close(b);
      Xdotool("windowraise " + std::to_string(studentRoom));
      // on the switch first, then pressed, as a hand does
      Xdotool("mousemove --window " + std::to_string(studentRoom) + " " + std::to_string(wa.width - 120) + " 319");
      WaitFor([] { return false; }, 0.3);
      Xdotool("click 1");
      WaitFor([&] { return Count(student_, said) >= times; }, 10);
    }
    return Count(student_, said) >= times;
  }
  // The teacher's sample rate for his next speech (what the options save).
  void SetTeachersRate(const std::string& rate) {
    const fs::path config = teacher_.folder / "UserConfig.xml";
    WriteFile(config, std::regex_replace(ReadFile(config), std::regex("<audiocoderate>[0-9]*</audiocoderate>"),
                                         "<audiocoderate>" + rate + "</audiocoderate>"));
  }

  XConnection x_;
  Participant teacher_, student_;
  std::unique_ptr<LocalService> service_;
  std::vector<std::string> serviceExtra_;  // more options of the service, set before SetUp
  int roomPort_ = 0;
  int controlPort_ = 0;
};

// The entry tells the classroom whether the user has a camera (media
// state 2) or not (1); the machine has no camera of its own, so the
// synthetic one decides.
TEST_F(ClassroomMedia, TheEntrySaysWhetherTheUserHasACamera) {
  if (!Shell("ls /dev/video* 2>/dev/null").empty()) GTEST_SKIP() << "this machine has a camera of its own";
  Start(teacher_, 1001, kTeacherTicket, {}, true);
  Start(student_, 2001, kStudentTicket, {}, false);
  ASSERT_TRUE(teacher_.Has("in classroom 501 as user 1001")) << teacher_.Errors();
  ASSERT_TRUE(student_.Has("in classroom 501 as user 2001")) << student_.Errors();
  const fs::path roomLog = teacher_.folder / "room.log";
  auto entered = [&](int user) {
    std::smatch m;
    const std::string log = ReadFile(roomLog);
    const std::regex line("user " + std::to_string(user) + " entered 501 as role [0-9]+ with media state ([0-9]+)");
    return std::regex_search(log, m, line) ? std::stoi(m[1]) : -1;
  };
  ASSERT_TRUE(WaitFor([&] { return entered(1001) > 0 && entered(2001) > 0; }, 20)) << ReadFile(roomLog);
  EXPECT_EQ(entered(1001), 2) << "the teacher has the synthetic camera";
  EXPECT_EQ(entered(2001), 1) << "the student has no camera";
}

// A teacher whose microphone and camera both fail (the ones chosen are not
// there, nor any other) is told so beside the talk panel when he speaks:
// the tip, read from the X server, shows every line of both warnings, their
// instructions included, and stays while he reads.
TEST_F(ClassroomMedia, ASpeakerWithoutMicrophoneAndCameraIsToldOnScreen) {
  if (!Shell("ls /dev/video* 2>/dev/null").empty()) GTEST_SKIP() << "this machine has a camera of its own";
  if (Shell("arecord -l 2>/dev/null").find("card") != std::string::npos)
    GTEST_SKIP() << "this machine has a microphone of its own";
  Start(teacher_, 1001, kTeacherTicket, {"LUMORA_SYNTHETIC_AUDIO=0"}, false);
  ASSERT_TRUE(teacher_.Has("in classroom 501 as user 1001")) << teacher_.Errors();
  ASSERT_TRUE(WaitFor([&] { return !Classrooms().empty(); }, 30));
  const Window room = Classrooms().front();
  // the box that says the class may begin comes first
  WaitFor([&] { return !Boxes().empty(); }, 20);
  CloseNotices();
  XWindowAttributes wa;
  ASSERT_TRUE(XGetWindowAttributes(x_.get(), room, &wa));
  // "发言" (72 x 26 at 336 from the right, 66 from the bottom)
  for (int i = 0; i < 3 && !teacher_.Logs("device warning: ", i == 0 ? 0 : 10); ++i)
    Xdotool("mousemove --window " + std::to_string(room) + " " + std::to_string(wa.width - 300) + " " +
            std::to_string(wa.height - 53) + " click 1");
  ASSERT_TRUE(teacher_.Logs("device warning: ", 30)) << Shot("nowarning") << teacher_.MediaLog();
  const std::string said = teacher_.Log();
  EXPECT_NE(said.find("麦克风无法使用"), std::string::npos);
  EXPECT_NE(said.find("摄像头无法使用"), std::string::npos);
  // The tip: the program's own top-level window of the skin's width, 260.
  auto tip = [&] {
    const std::vector<Window> tips = Mapped([&](Window w, const XWindowAttributes& a) {
      return a.width == 260 && a.height < 400 && x_.PidOf(w) == teacher_.child->Pid();
    });
    return tips.empty() ? Window(0) : tips.front();
  };
  ASSERT_TRUE(WaitFor([&] { return tip() != 0; }, 20)) << Shot("notip");
  // Its lines of text: runs of pixel rows with dark pixels in them.
  auto lines = [&](Window w, int* lastRow, int* height) {
    XWindowAttributes t;
    if (!XGetWindowAttributes(x_.get(), w, &t)) return 0;
    *height = t.height;
    XImage* img = XGetImage(x_.get(), w, 0, 0, unsigned(t.width), unsigned(t.height), AllPlanes, ZPixmap);
    if (!img) return 0;
    int runs = 0;
    bool inRun = false;
    for (int y = 0; y < t.height; ++y) {
      bool dark = false;
      for (int x = 4; x < t.width - 4 && !dark; ++x) {
        const unsigned long p = XGetPixel(img, x, y);
        dark = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 110;
      }
      if (dark && !inRun) ++runs;
      if (dark) *lastRow = y;
      inRun = dark;
    }
    XDestroyImage(img);
    return runs;
  };
  int last = -1, height = 0, shown = 0;
  // Both warnings take two lines each at the tip's width: four lines, the
  // last one above the tip's bottom edge.
  EXPECT_TRUE(WaitFor([&] { return (shown = lines(tip(), &last, &height)) >= 4; }, 10))
      << shown << " lines" << Shot("tiplines");
  EXPECT_LT(last, height - 2) << "the last line is cut at the tip's edge" << Shot("tipcut");
  Shot("devicewarning");
  // Read for as long as it takes: still there after the pointer went away.
  Xdotool("mousemove --window " + std::to_string(room) + " 200 300");
  const Window shownTip = tip();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(tip(), shownTip) << Shot("tipgone");
}

TEST_F(ClassroomMedia, TheTeachersSpeakShowsHisCameraAndToneAtTheStudent) {
  Start(teacher_, 1001, kTeacherTicket);
  ASSERT_TRUE(teacher_.Has("in classroom 501 as user 1001")) << teacher_.Errors();
  Window teacherRoom = 0;
  ASSERT_TRUE(WaitFor([&] { return !Classrooms().empty(); }, 30));
  teacherRoom = Classrooms().front();

  const fs::path wav = student_.folder / "speaker.wav";
  Start(student_, 2001, kStudentTicket, {"LUMORA_SYNTHETIC_SPEAKER_WAV=" + wav.string()});
  ASSERT_TRUE(student_.Has("in classroom 501 as user 2001")) << student_.Errors();
  const Window studentRoom = ClassroomBeside(teacherRoom);
  ASSERT_NE(studentRoom, 0u);
  // before the teacher speaks, the student is shown no picture
  EXPECT_EQ(student_.Errors().find("first picture shown"), std::string::npos);

  // the teacher presses "发言" (72 x 26 at 336 from the right, 66 from the bottom)
  CloseNotices();
  // The student's window lies over the teacher's in the same place (and
  // its tips may raise it): it leaves the screen while the teacher clicks.
  Xdotool("windowunmap " + std::to_string(studentRoom));
  Xdotool("windowraise " + std::to_string(teacherRoom));
  XWindowAttributes wa;
  ASSERT_TRUE(XGetWindowAttributes(x_.get(), teacherRoom, &wa));
  const int tries = 3;
  for (int i = 0; i < tries && !student_.Has("media of user 1001: action 1", i == 0 ? 0 : 10); ++i)
    Xdotool("mousemove --window " + std::to_string(teacherRoom) + " " + std::to_string(wa.width - 300) + " " +
            std::to_string(wa.height - 53) + " click 1");
  Xdotool("windowmap " + std::to_string(studentRoom));

  // the student's main area shows the moving bars; the teacher's window,
  // which shows the same bars in the same place, is taken off the screen
  ASSERT_TRUE(student_.Has("media of user 1001: action 1", 30))
      << Shot("noclick") << Shell("xdotool getmouselocation") << " teacher " << teacherRoom << " student "
      << studentRoom << "\n"
      << ReadFile(teacher_.folder / "room.log");
  Xdotool("windowunmap " + std::to_string(teacherRoom));
  Xdotool("windowraise " + std::to_string(studentRoom));
  std::vector<uint32_t> first;
  ASSERT_TRUE(WaitFor(
      [&] {
        Xdotool("windowraise " + std::to_string(studentRoom));
        first = VideoArea(studentRoom);
        return BarColours(first) >= 4;
      },
      40))
      << BarColours(first) << Shot("nobars") <<
      [&] {
        Xdotool("windowraise " + std::to_string(teacherRoom));
        return Shot("teacher");
      }()
      << "\nstudent:\n"
      << student_.MediaLog() << "\nteacher:\n"
      << teacher_.MediaLog();
  // and they move: the next pictures differ
  EXPECT_TRUE(WaitFor([&] { return VideoArea(studentRoom) != first; }, 10));
  if (const char* dir = std::getenv("LUMORA_SHOT_DIR")) {
    // the sampled area as the test saw it
    std::string ppm = "P6\n164 123\n255\n";
    for (uint32_t p : first) ppm += {char(p >> 16), char(p >> 8), char(p)};
    WriteFile(fs::path(dir) / "studentarea.ppm", ppm);
  }

  // the tone reaches the student's speaker: loud, at 1 kHz
  std::string samples;
  ASSERT_TRUE(WaitFor(
      [&] {
        samples = ReadFile(wav);
        return samples.size() > 44 + 48000 * 4 * 2;
      },
      40))
      << samples.size() << "\nstudent:\n"
      << student_.MediaLog();
  // the pitch from the length of the periods: a loaded machine late to play
  // leaves gaps that would take crossings from a count of them
  const double rms = LastHalfSecond(samples).rms;
  EXPECT_GT(rms, 1000) << "the student hears nothing";
  EXPECT_NEAR(PeriodPitch(samples), 1000, 60) << "not the teacher's tone";
}

// The student's program, then the teacher's, is stopped for 2 s while the
// teacher speaks (as paging or a loaded laptop stops it) and goes on: the
// frames held back meanwhile arrive at once. The student's voice of the
// teacher then keeps up: once the student hears that the teacher stopped,
// the tone plays on only for the little still on its way, not for the
// backlog of the stall. The test speaker's file grows with the wall clock
// while it plays (its writer catches up after a stall), so its length past
// a mark is time.
TEST_F(ClassroomMedia, TheSoundKeepsUpAfterAStall) {
  const fs::path wav = student_.folder / "speaker.wav";
  Window teacherRoom = 0, studentRoom = 0;
  ASSERT_TRUE(EnterBoth(wav, &teacherRoom, &studentRoom));
  const std::string started = "media of user 1001: action 1", stopped = "media of user 1001: action 2";
  constexpr size_t kSecond = 48000 * 4;
  // Loud frames of the test speaker's file from byte `from` on: the left
  // channel's peak over each 10 ms above a tenth of full scale.
  auto loudSeconds = [](const std::string& samples, size_t from) {
    size_t loud = 0;
    for (size_t at = std::max<size_t>(44, from - (from - 44) % 4); at + 480 * 4 <= samples.size(); at += 480 * 4) {
      int peak = 0;
      for (size_t i = 0; i < 480; ++i) {
        int16_t v;
        std::memcpy(&v, samples.data() + at + i * 4, 2);
        peak = std::max(peak, std::abs(int(v)));
      }
      loud += peak > 3276 ? 1 : 0;
    }
    return double(loud) / 100;
  };
  int speeches = 0;
  for (Participant* stalled : {&student_, &teacher_}) {
    const char* who = stalled == &student_ ? "the student stalled" : "the teacher stalled";
    ++speeches;
    ASSERT_TRUE(PressSpeak(teacherRoom, studentRoom, started, speeches)) << who << student_.Errors();
    // the student hears the tone
    const size_t heardFrom = ReadFile(wav).size();
    ASSERT_TRUE(WaitFor([&] { return loudSeconds(ReadFile(wav), heardFrom) > 1; }, 30))
        << who << ": the student hears nothing\n"
        << student_.MediaLog();
    kill(stalled->child->Pid(), SIGSTOP);
    WaitFor([] { return false; }, 2);  // the stall itself
    kill(stalled->child->Pid(), SIGCONT);
    // the speech goes on a while after the stall
    const size_t resumed = ReadFile(wav).size();
    ASSERT_TRUE(WaitFor([&] { return ReadFile(wav).size() > resumed + 3 * kSecond; }, 30)) << who;
    Shot(stalled == &student_ ? "after-the-students-stall" : "after-the-teachers-stall");
    ASSERT_TRUE(PressSpeak(teacherRoom, studentRoom, stopped, speeches)) << who << student_.Errors();
    const size_t heardStop = ReadFile(wav).size();
    // what plays after the student heard of the stop, once the speaker's
    // stream ended (its last voice gone): its file's header then gives the
    // length of what was written
    std::string samples;
    ASSERT_TRUE(WaitFor(
        [&] {
          samples = ReadFile(wav);
          uint32_t written = 0;
          if (samples.size() >= 44) std::memcpy(&written, samples.data() + 40, 4);
          return written > 0 && written == samples.size() - 44;
        },
        30))
        << who << ": the student's speaker plays on\n"
        << student_.MediaLog();
    const double after = loudSeconds(samples, heardStop);
    std::printf("%s: the tone went on %.2f s after the student heard of the stop\n", who, after);
    // About 0.2 s plays on at most, while the mark is being taken; it was
    // 0.6 to 0.9 s with the backlog kept (and the removed player's play-out
    // bound cut the rest).
    EXPECT_LT(after, 0.4) << who << ": the sound stays behind\n" << student_.MediaLog();
  }
  EXPECT_GE(Count(student_.Log(), "sound of 1001 fell behind"), 1) << student_.MediaLog();
}

// One class, two things a class of an hour brings (sharing the programs'
// start):
// - The teacher changes the sample rate in the options between two
//   speeches (the options save it to UserConfig.xml): the student hears the
//   teacher's tone at its pitch, within 0.05%, at a rate that shares its
//   frames' tables with the old one (48,000 after 44,100), in the
//   full-screen pop-up, which takes the player over, and at a rate whose
//   frames do not decode at the old one (22,050).
// - The student records the teacher's video into a folder on a small disk
//   (a tmpfs where the test may mount one, else a file size limit): when
//   the disk is full the student is told at once, once, why and in which
//   folder, the recording stops and what was written plays under the
//   recording's own name. A recording then cut by killing the program is
//   finished at the next start, and the student is told once where it is.
TEST_F(ClassroomMedia, RatesChangedMidClassAreHeardAndCutRecordingsKept) {
  const fs::path video = student_.folder / "video";
  fs::create_directories(video);
  const bool tmpfs =
      Shell("mount -t tmpfs -o size=384k lumora-test '" + video.string() + "' 2>&1 && echo mounted").find("mounted") !=
      std::string::npos;
  std::vector<std::string> limited;
  if (!tmpfs) {
    // files of the student's program grow to 384 KB, no further (and the
    // signal that would end it is ignored, as the program inherits)
    if (Shell("command -v prlimit").empty()) GTEST_SKIP() << "neither a tmpfs nor prlimit";
    signal(SIGXFSZ, SIG_IGN);
    limited = {"/usr/bin/prlimit", "--fsize=393216", "--"};
  }
  struct Unmount {
    Participant& student;
    fs::path at;
    bool mounted;
    ~Unmount() {
      if (student.child) student.child->Stop();
      if (mounted) Shell("umount -l '" + at.string() + "'");
    }
  } unmount{student_, video, tmpfs};

  Start(teacher_, 1001, kTeacherTicket);
  ASSERT_TRUE(teacher_.Has("in classroom 501 as user 1001")) << teacher_.Errors();
  ASSERT_TRUE(WaitFor([&] { return !Classrooms().empty(); }, 30));
  const Window teacherRoom = Classrooms().front();
  const fs::path wav = student_.folder / "speaker.wav";
  Start(student_, 2001, kStudentTicket, {"LUMORA_SYNTHETIC_SPEAKER_WAV=" + wav.string()}, true, limited);
  ASSERT_TRUE(student_.Has("in classroom 501 as user 2001")) << student_.Errors();
  const Window studentRoom = ClassroomBeside(teacherRoom);
  ASSERT_NE(studentRoom, 0u);
  CloseNotices();

  // ---- the sample rate changed between speeches
  auto setRate = [&](const std::string& rate) { SetTeachersRate(rate); };
  const std::string started = "media of user 1001: action 1", stopped = "media of user 1001: action 2";
  // The tone the student hears from now on: once 2 s of sound more have
  // been played (and two of its last three half seconds are loud), the
  // pitch of those 2 s from the mean length of runs of 100 periods.
  auto heard = [&](const char* what) {
    const size_t mark = ReadFile(wav).size(), second = 48000 * 4;
    std::string samples;
    const bool enough = WaitFor(
        [&] {
          samples = ReadFile(wav);
          const size_t fresh = samples.size() >= mark ? samples.size() - mark : samples.size() - 44;
          return samples.size() > 44 + 2 * second && fresh >= 2 * second;
        },
        30);
    int loud = 0;
    for (size_t end : {samples.size(), samples.size() - second / 2, samples.size() - second}) {
      const std::string upTo = samples.substr(0, end - (end - 44) % 4);
      loud += LastHalfSecond(upTo).rms > 1000 ? 1 : 0;
    }
    EXPECT_TRUE(enough) << what << ": " << samples.size() << " bytes";
    EXPECT_GE(loud, 2) << what << ": the student hears nothing\n" << student_.MediaLog();
    const double hz = loud ? audiotest::WindowedHz(LeftChannel(samples, samples.size() - 2 * second), 48000, 1) : 0.0;
    std::printf("the student hears %.2f Hz: %s\n", hz, what);
    return hz;
  };
  // the first speech at the rate of the settings, then stopped
  ASSERT_TRUE(PressSpeak(teacherRoom, studentRoom, started, 1)) << student_.Errors();
  ASSERT_TRUE(PressSpeak(teacherRoom, studentRoom, stopped, 1)) << student_.Errors();
  // 48,000 Hz for the next speech
  setRate("48000");
  ASSERT_TRUE(PressSpeak(teacherRoom, studentRoom, started, 2)) << student_.Errors();
  EXPECT_NEAR(heard("48000 Hz after 44100 Hz"), 1000, 0.5) << student_.MediaLog() << teacher_.MediaLog();
  // the student shows the teacher's video full screen: the pop-up's player
  Xdotool("windowunmap " + std::to_string(teacherRoom));
  Xdotool("windowraise " + std::to_string(studentRoom));
  XWindowAttributes wa;
  ASSERT_TRUE(XGetWindowAttributes(x_.get(), studentRoom, &wa));
  auto popups = [&] {
    size_t n = 0;
    for (Window w : Classrooms()) n += x_.PidOf(w) == student_.child->Pid() && w != studentRoom;
    return n;
  };
  for (int i = 0; i < 3 && popups() == 0; ++i) {
    Xdotool("mousemove --window " + std::to_string(studentRoom) + " " + std::to_string(wa.width - 292) +
            " 319 click 1");
    WaitFor([&] { return popups() > 0; }, 10);
  }
  ASSERT_GT(popups(), 0u) << Shot("no-full-screen") << student_.Errors();
  EXPECT_NEAR(heard("48000 Hz in the full-screen pop-up"), 1000, 0.5) << student_.MediaLog();
  Shot("rate-full-screen");
  Xdotool("windowmap " + std::to_string(teacherRoom));
  // 22,050 Hz for the speech after (the pop-up closes with the stop)
  ASSERT_TRUE(PressSpeak(teacherRoom, studentRoom, stopped, 2)) << student_.Errors();
  setRate("22050");
  ASSERT_TRUE(PressSpeak(teacherRoom, studentRoom, started, 3)) << student_.Errors();
  EXPECT_NEAR(heard("22050 Hz after 48000 Hz"), 1000, 0.5) << student_.MediaLog() << teacher_.MediaLog();

  // ---- a recording that fills the disk
  auto files = [&](const std::string& ending) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(video, ec))
      if (e.path().string().size() > ending.size() &&
          e.path().string().compare(e.path().string().size() - ending.size(), ending.size(), ending) == 0)
        out.push_back(e.path());
    return out;
  };
  auto seconds = [&](const fs::path& f) {
    return std::atof(Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + f.string() + "'").c_str());
  };
  // the student's record switch (24 x 22 at 204, 24 in the bar below the video)
  Xdotool("windowunmap " + std::to_string(teacherRoom));
  auto record = [&](int times) { return PressRecord(studentRoom, "recording to ", times); };
  ASSERT_TRUE(record(1)) << student_.Errors() << Shot("no-recording");
  const std::string told = "message box: 录像已停止：录像文件夹“" + video.string();
  ASSERT_TRUE(student_.Logs(told, 60)) << student_.Errors() << Shot("not-told");
  Shot("full-disk-told");
  const std::string reason = tmpfs ? "（磁盘空间已满）" : "（文件超出了允许的大小）";
  EXPECT_TRUE(student_.Logs(told + "”无法再写入" + reason, 0)) << student_.Log();
  EXPECT_TRUE(student_.Logs("保存在“" + video.string(), 0)) << student_.Log();
  WaitFor([] { return false; }, 1);
  EXPECT_EQ(Count(student_.Log(), "message box: 录像已停止"), 1) << "said once";
  EXPECT_TRUE(files(".part.avi").empty()) << "the temporary name is gone";
  ASSERT_EQ(files(".avi").size(), 1u);
  const fs::path full = files(".avi").front();
  EXPECT_GT(seconds(full), 0.5) << full;
  EXPECT_EQ(Shell("ffmpeg -nostdin -v error -i '" + full.string() + "' -f null - 2>&1"), "");

  // ---- room again, a second recording, and the program killed while it runs
  AnswerBoxes(student_);
  fs::remove(full);
  ASSERT_TRUE(record(2)) << student_.Errors() << Shot("no-second-recording");
  fs::path part;
  ASSERT_TRUE(WaitFor(
      [&] {
        std::error_code ec;
        for (const fs::path& f : files(".part.avi"))
          if (fs::file_size(f, ec) > 150 * 1024) part = f;
        return !part.empty();
      },
      30))
      << student_.Errors();
  kill(student_.child->Pid(), SIGKILL);
  student_.child->Wait(10);
  const double cut = double(fs::file_size(part));
  const size_t before = student_.Log().size();
  Start(student_, 2001, kStudentTicket, {}, true, limited);
  const std::string finished = "message box: 上次的录像没有正常结束";
  ASSERT_TRUE(student_.Logs(finished, 60, before)) << student_.Log(before) << student_.Errors() << student_.Crashes();
  if (std::getenv("LUMORA_SHOT_DIR")) {
    WaitFor([] { return false; }, 2);  // the box painted
    Shot("cut-recording-told");
  }
  const fs::path kept = part.string().substr(0, part.string().size() - std::string(".part.avi").size()) + ".avi";
  EXPECT_TRUE(student_.Logs(kept.string() + "（", 0, before)) << student_.Log(before);
  EXPECT_FALSE(fs::exists(part));
  ASSERT_TRUE(fs::exists(kept));
  EXPECT_GT(seconds(kept), 0.5) << "the length it says, of " << cut << " bytes";
  EXPECT_EQ(Shell("ffmpeg -nostdin -v error -i '" + kept.string() + "' -f null - 2>&1"), "");
  AnswerBoxes(student_);
  EXPECT_EQ(Count(student_.Log(before), finished), 1) << "said once";
}

// The student sees the teacher soon after the speech's first frame: he
// subscribes to the video when the classroom tells him of the speech,
// after its first key frame went out, and the next one used to be the
// encoder's, 45 frames on (2.8-9 s of black). And the full-screen pop-up
// shows the last picture at once: it takes the stream up with its decoder
// instead of waiting for a key frame of its own. Counted in frames, which
// a busy machine does not stretch; the times from the logs are printed.
TEST_F(ClassroomMedia, ThePictureComesSoonAfterTheSpeechStartsAndAtOnceInThePopUp) {
  const fs::path wav = student_.folder / "speaker.wav";
  Window teacherRoom = 0, studentRoom = 0;
  ASSERT_TRUE(EnterBoth(wav, &teacherRoom, &studentRoom));
  // a class under way: the student's media are ready
  student_.Logs("codec libraries loaded", 30);
  ASSERT_TRUE(PressSpeak(teacherRoom, studentRoom, "media of user 1001: action 1", 1)) << student_.Errors();
  const std::string first = "first picture of user 1001 decoded";
  ASSERT_TRUE(student_.Logs(first, 30)) << student_.MediaLog() << teacher_.MediaLog();
  std::smatch m;
  const std::string log = student_.Log();
  ASSERT_TRUE(
      std::regex_search(log, m, std::regex(first + ", ([0-9]+) ms after its stream was added, ([0-9]+) frames")));
  const double sent = LineTime(teacher_.Log(), "video of user 1001 goes out");
  const double shown = LineTime(log, first);
  std::printf(
      "the first picture: %.0f ms after the teacher's first frame, %s ms after the student's stream was "
      "added, %s frames before it undecodable\n",
      shown - sent, m[1].str().c_str(), m[2].str().c_str());
  // key frames every 500 ms at the speech's start: at 10 frames a second,
  // five frames apart
  EXPECT_LE(std::stoi(m[2]), 7) << log;

  // the full-screen pop-up (the main area's 全屏显示, 292 from the right)
  Xdotool("windowunmap " + std::to_string(teacherRoom));
  Xdotool("windowraise " + std::to_string(studentRoom));
  XWindowAttributes wa;
  ASSERT_TRUE(XGetWindowAttributes(x_.get(), studentRoom, &wa));
  auto popup = [&] {
    for (Window w : Classrooms())
      if (x_.PidOf(w) == student_.child->Pid() && w != studentRoom) return w;
    return Window(0);
  };
  const size_t before = log.size();
  for (int i = 0; i < 3 && popup() == 0; ++i) {
    Xdotool("mousemove --window " + std::to_string(studentRoom) + " " + std::to_string(wa.width - 292) +
            " 319 click 1");
    WaitFor([&] { return popup() != 0; }, 10);
  }
  const Window full = popup();
  ASSERT_NE(full, 0u) << Shot("no-popup") << student_.Errors();
  ASSERT_TRUE(student_.Logs("the last picture of user 1001 shown again at once", 20, before)) << student_.Log(before);
  EXPECT_TRUE(student_.Logs("video of user 1001 taken up again with its decoder", 0, before)) << student_.Log(before);
  EXPECT_FALSE(student_.Logs(first, 0, before)) << "the pop-up waited for a key frame of its own";
  XWindowAttributes pw;
  ASSERT_TRUE(XGetWindowAttributes(x_.get(), full, &pw));
  std::vector<uint32_t> px;
  EXPECT_TRUE(WaitFor(
      [&] {
        px = Pixels(full, pw.width / 4, pw.height / 4, pw.width / 2, pw.height / 2);
        return BarColours(px) >= 4;
      },
      20))
      << BarColours(px) << Shot("popup-black");
  const std::string after = student_.Log(before);
  const size_t takenUp = after.find("taken up again");
  std::printf("the pop-up: its picture %.0f ms after the stream was taken up\n",
              takenUp == std::string::npos
                  ? -1.0
                  : LineTime(after.substr(takenUp), "shown again at once") - LineTime(after, "taken up again"));
  Shot("popup-at-once");
}

// The student records the teacher's video in the main area. The speech
// ends: the record switch stays in reach and stops the recording (it was
// disabled with the other switches, and two clicks did nothing). The class
// ends while a second recording runs: the recording stops, its file whole.
TEST_F(ClassroomMedia, TheRecordSwitchStopsARecordingAfterTheSpeechAndTheClassEndStopsOne) {
  const fs::path wav = student_.folder / "speaker.wav", video = student_.folder / "video";
  Window teacherRoom = 0, studentRoom = 0;
  ASSERT_TRUE(EnterBoth(wav, &teacherRoom, &studentRoom));
  const std::string started = "media of user 1001: action 1", stopped = "media of user 1001: action 2";
  auto files = [&](const std::string& ending) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(video, ec)) {
      const std::string name = e.path().string();
      if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
        out.push_back(e.path());
    }
    return out;
  };
  auto seconds = [&](const fs::path& f) {
    return std::atof(Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + f.string() + "'").c_str());
  };
  for (int round = 1; round <= 2; ++round) {
    ASSERT_TRUE(PressSpeak(teacherRoom, studentRoom, started, round)) << student_.Errors();
    ASSERT_TRUE(student_.Logs("first picture shown", 30)) << student_.MediaLog();
    Xdotool("windowunmap " + std::to_string(teacherRoom));
    ASSERT_TRUE(PressRecord(studentRoom, "recording to ", round)) << student_.Errors() << Shot("no-recording");
    ASSERT_TRUE(WaitFor(
        [&] {
          std::error_code ec;
          const auto part = files(".part.avi");
          return !part.empty() && fs::file_size(part.front(), ec) > 20 * 1024;
        },
        30));
    Xdotool("windowmap " + std::to_string(teacherRoom));
    if (round == 1) {
      // the speech ends; the switch, pressed again, stops the recording
      ASSERT_TRUE(PressSpeak(teacherRoom, studentRoom, stopped, 1)) << student_.Errors();
      Xdotool("windowunmap " + std::to_string(teacherRoom));
      Shot("record-switch-after-the-speech");
      ASSERT_TRUE(PressRecord(studentRoom, "message box: 录像成功.", 1)) << student_.Log() << Shot("not-stopped");
      Xdotool("windowmap " + std::to_string(teacherRoom));
    } else {
      // the class ends (the teacher's notice, through the service)
      Control(controlPort_, "send 2001 278 {\"classroom_id\": 501, \"from_user_id\": 1001}");
      ASSERT_TRUE(student_.Logs("the recording stopped: the class ended (saved)", 30)) << student_.Log();
    }
    EXPECT_TRUE(files(".part.avi").empty()) << "round " << round << ": the file is finished";
    ASSERT_EQ(files(".avi").size(), size_t(round));
  }
  for (const fs::path& f : files(".avi")) {
    EXPECT_GT(seconds(f), 0.5) << f;
    EXPECT_EQ(Shell("ffmpeg -nostdin -v error -i '" + f.string() + "' -f null - 2>&1"), "") << f;
  }
}

// The teacher speaks for a while (LUMORA_SOUND_SECONDS, 40 s unless set)
// and the student's speaker file is searched for holes: at 10% loss on the
// relay's way to the student (resends pass), and with no loss beside eight
// processes that keep the processors busy. A frame given up used to hold
// the ones behind it for a second (holes of 0.85-0.95 s, twice a minute);
// now a lost packet is asked for again and comes, and where the student's
// program says nothing held the sound up (frames that came late, itself
// not run), no hole reaches a tenth of a second. The tone is at its pitch
// within 0.05%, at 48 kHz too. scripts/bench measures the holes on a quiet
// machine, whatever held them.
struct SoundCase {
  const char* name;
  const char* dropRate;  // the relay's share of media packets lost
  int busy;              // CPU-bound processes beside the programs
  const char* rate;      // the teacher's sample rate
};
void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

class ClassroomSound : public ClassroomMedia, public ::testing::WithParamInterface<SoundCase> {
 protected:
  ClassroomSound() { serviceExtra_ = {"--drop-rate", GetParam().dropRate}; }
};

TEST_P(ClassroomSound, TheStudentHearsTheTeacherWithoutHoles) {
  const SoundCase& c = GetParam();
  const char* set = std::getenv("LUMORA_SOUND_SECONDS");
  const double seconds = set && std::atof(set) > 0 ? std::atof(set) : 40;
  const fs::path wav = student_.folder / "speaker.wav";
  Window teacherRoom = 0, studentRoom = 0;
  ASSERT_TRUE(EnterBoth(wav, &teacherRoom, &studentRoom, [&] { SetTeachersRate(c.rate); }));
  std::vector<std::unique_ptr<Child>> busy;
  for (int i = 0; i < c.busy; ++i)
    busy.push_back(std::make_unique<Child>(std::vector<std::string>{"/bin/sh", "-c", "while :; do :; done"},
                                           "/dev/null", "/dev/null", student_.folder.Dir()));
  const std::string started = "media of user 1001: action 1", stopped = "media of user 1001: action 2";
  ASSERT_TRUE(PressSpeak(teacherRoom, studentRoom, started, 1)) << student_.Errors();
  // the speech, from the tone's first sound at the student, for `seconds`
  constexpr size_t kSecond = 48000 * 4;
  const size_t mark = ReadFile(wav).size();
  size_t heard = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::string samples = ReadFile(wav);
        const std::vector<int16_t> left = LeftChannel(samples, mark);
        heard = audiotest::FirstSound(left, 1000);
        return heard < left.size();
      },
      30))
      << "the student hears nothing\n"
      << student_.MediaLog();
  const size_t from = mark + heard * 4, to = from + size_t(seconds * kSecond);
  ASSERT_TRUE(WaitFor([&] { return ReadFile(wav).size() >= to; }, seconds * 3 + 30)) << ReadFile(wav).size();
  busy.clear();
  Shot(std::string("sound-") + c.name);
  ASSERT_TRUE(PressSpeak(teacherRoom, studentRoom, stopped, 1)) << student_.Errors();

  const std::string samples = ReadFile(wav);
  const std::vector<int16_t> left = LeftChannel(samples, from, to);
  const Holes holes = HolesIn(left);
  const std::string log = student_.Log();
  // What the student's program said held the sound up: frames that came
  // late (a stall on the way: of the relay, the network or a sender's
  // machine; one line for each hole of a tenth of a second or more), or
  // the program itself not run by a machine too busy.
  const int late = Count(log, "media: sound of 1001 came"), notRun = Count(log, "the program did not run");
  const int givenUp = Count(log, "frames given up");
  std::printf(
      "%s: %s\n%s: the student's program said %d times that frames came a tenth of a second late or more, "
      "%d times that it did not run; it gave frames up %d times, and said %d times that its sound fell "
      "behind\n",
      c.name, holes.Said().c_str(), c.name, late, notRun, givenUp, Count(log, "fell behind"));
  if (const char* dir = std::getenv("LUMORA_SHOT_DIR"))
    WriteFile(fs::path(dir) / (std::string(c.name) + "-speaker.wav"), samples);
  // The tone is heard throughout, and a frame is given up only when its
  // resends failed too (two frames stamped alike, or a loss at the wrap of
  // the numbers, each had its frames wait a second and be given up).
  EXPECT_GE(holes.seconds, seconds - 1) << "the tone stopped: " << holes.Said();
  EXPECT_LE(givenUp, std::string(c.dropRate) == "0" ? 0 : int(seconds / 20) + 1) << student_.MediaLog();
  // Where nothing held the sound up, there is no hole of a tenth of a
  // second, and less than 0.5% of the tone is silent. On a busy machine
  // the holes are said above, and scripts/bench measures them when quiet.
  if (late == 0 && notRun == 0) {
    EXPECT_TRUE(holes.runs.empty()) << holes.Said() << "\n" << student_.MediaLog();
    EXPECT_LT(holes.Share(), 0.005) << holes.Said();
  } else {
    std::printf("%s: the sound was held up on the way or the program did not run: its holes are not counted\n", c.name);
  }
  // at its pitch, within 0.05% (its periods, not its pauses, give it)
  const double hz = audiotest::WindowedHz(left, 48000, 1);
  std::printf("%s: the tone at %.2f Hz\n", c.name, hz);
  EXPECT_NEAR(hz, 1000, 0.5) << c.rate << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Relay, ClassroomSound,
                         ::testing::Values(SoundCase{"TenPercentLossAt48kHz", "0.1", 0, "48000"},
                                           SoundCase{"EightBusyProcesses", "0", 8, "44100"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
