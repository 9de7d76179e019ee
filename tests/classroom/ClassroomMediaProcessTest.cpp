// A teacher and a student as two real `lumora` processes under a private
// Xvfb against the local service and media relay, with the synthetic camera
// and sound devices: the teacher's "发言" puts his camera into the student's
// main video area and his microphone's tone into the student's speaker.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <csignal>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "../media/AudioTestSupport.h"
#include "../program/ProgramProcess.h"
#include "../program/StartLink.h"
#include "ClassroomProgramTest.h"
#include "ServiceControl.h"
#include "app/CSoftConfig.h"
#include "app/skin/SkinDialog.h"
#include "app/skin/SkinGlobals.h"
#include "platform/Text.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gui/Window.h"
#include "tests/support/ProgramSkin.h"

namespace {

constexpr const char* kTeacherTicket = "wtteacher17d2f";
constexpr const char* kStudentTicket = "wtstudent191ac";

// ---- where the skin puts a control of the classroom

class LayoutProbe : public CSkinDialog {
 public:
  using CSkinDialog::PluginRect;

 protected:
  bool ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT&) override {
    if (message == WM_INITDIALOG) AttachSkin(u"DlgClassRoom");
    return false;
  }
};

void PumpHeadless() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// The rectangles of the classroom's controls `names` as the skin lays them
// out at width x height, on the headless display of this process; false
// when one is missing.
bool SkinRects(int width, int height, std::initializer_list<std::pair<const char16_t*, RECT*>> names) {
  static const bool loaded = [] {
    return test_support::StartHeadlessWindows(1600, 1000) && test_support::LoadProgramSkin();
  }();
  if (!loaded) return false;
  LayoutProbe probe;
  if (!probe.Create(nullptr)) return false;
  SetWindowPos(probe.m_hWnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  PumpHeadless();
  bool found = true;
  for (const auto& [name, r] : names) found = probe.PluginRect(name, r) && found;
  DestroyWindow(probe.m_hWnd);
  PumpHeadless();
  return found;
}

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

// The wall clock in seconds since the epoch, as the relay writes it.
double WallNow() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

// A time of day of the program's log (LineTime) on the wall clock of today.
double WallOfLogTime(double msOfDay) {
  const time_t now = time(nullptr);
  tm day{};
  localtime_r(&now, &day);
  day.tm_hour = day.tm_min = day.tm_sec = 0;
  return double(mktime(&day)) + msOfDay / 1000;
}

// What the relay's packet log holds: every media packet a sender's relay
// received (when the system received it and when the relay handled it),
// and the faults it took.
struct RelayPacket {
  double arrived = 0, handled = 0;
  std::string relay;
  uint32_t ssrc = 0;
  uint32_t seq = 0;
  uint32_t ts = 0;
};
struct RelayNote {
  double at = 0;
  std::string what;  // "cut 2001 5.000", "drop 2001 0.600 audio", "back 2001"
};
struct RelayLog {
  std::vector<RelayPacket> packets;
  std::vector<RelayNote> faults;
  // The stretches of at least `least` seconds in which the relay received
  // nothing of `ssrc` on `relay`: the sender's own gaps (or its network's).
  std::vector<std::pair<double, double>> ArrivalGaps(const std::string& relay, uint32_t ssrc, double least) const {
    std::vector<std::pair<double, double>> out;
    double last = -1;
    for (const RelayPacket& p : packets) {
      if (p.relay != relay || p.ssrc != ssrc) continue;
      if (last >= 0 && p.arrived - last >= least) out.emplace_back(last, p.arrived);
      last = std::max(last, p.arrived);
    }
    return out;
  }
  // The stretches in which the relay itself held packets of `ssrc` back for
  // `least` seconds or more (a relay that was not run).
  std::vector<std::pair<double, double>> Held(const std::string& relay, uint32_t ssrc, double least) const {
    std::vector<std::pair<double, double>> out;
    for (const RelayPacket& p : packets)
      if (p.relay == relay && p.ssrc == ssrc && p.handled - p.arrived >= least) out.emplace_back(p.arrived, p.handled);
    return out;
  }
  // The sender's clock (ms of its tick) at a time of the wall clock, from
  // its video packets, stamped as they were sent.
  double SenderMs(uint32_t ssrc, double wall) const {
    std::vector<double> offsets;
    for (const RelayPacket& p : packets)
      if (p.relay == "video" && p.ssrc == ssrc) offsets.push_back(p.arrived * 1000 - double(p.ts));
    if (offsets.empty()) return -1;
    std::sort(offsets.begin(), offsets.end());
    // the packets that arrived soonest after they were stamped
    return wall * 1000 - offsets[offsets.size() / 20];
  }
};
RelayLog ReadRelayLog(const fs::path& path) {
  RelayLog log;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.size() == 7) {
      RelayPacket p;
      p.arrived = std::stod(w[0]);
      p.handled = std::stod(w[1]);
      p.relay = w[2];
      p.ssrc = uint32_t(std::stoul(w[3]));
      p.seq = uint32_t(std::stoul(w[4]));
      p.ts = uint32_t(std::stoul(w[5]));
      log.packets.push_back(p);
    } else if (w.size() >= 3) {
      std::string what = w[1];
      for (size_t i = 2; i < w.size(); ++i) what += " " + w[i];
      log.faults.push_back({std::stod(w[0]), what});
    }
  }
  return log;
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
    std::vector<std::string> args = {"--data",      (teacher_.folder / "accounts.json").string(),
                                     "--room-log",  (teacher_.folder / "room.log").string(),
                                     "--media-log", MediaLogPath().string()};
    args.insert(args.end(), serviceExtra_.begin(), serviceExtra_.end());
    service_ = std::make_unique<LocalService>(teacher_.folder, args);
    ASSERT_TRUE(service_->Ready()) << ReadFile(teacher_.folder / "devserver.err");
    roomPort_ = PortOf(ReadFile(teacher_.folder / "devserver.log"), "room");
    controlPort_ = PortOf(ReadFile(teacher_.folder / "devserver.log"), "control");
    faultsPort_ = PortOf(ReadFile(teacher_.folder / "devserver.log"), "faults");
    ASSERT_GT(roomPort_, 0);
    ASSERT_GT(faultsPort_, 0) << ReadFile(teacher_.folder / "devserver.log");
    // the student's program reads the same service settings
    fs::copy_file(teacher_.folder / "SoftConfig.xml", student_.folder / "SoftConfig.xml");
  }
  // A program that died under the test (a sanitizer's report, a crash
  // report) fails it, whatever step of the test then failed or not. With
  // LUMORA_SHOT_DIR set, both programs' logs and output are kept there too,
  // and the relay's.
  void TearDown() override {
    for (const auto* p : {&teacher_, &student_}) {
      const std::string err = p->Errors(), crashes = p->Crashes();
      const size_t report = err.find("ERROR: AddressSanitizer") != std::string::npos
                                ? err.find("ERROR: AddressSanitizer")
                                : err.find("runtime error:");
      if (report != std::string::npos || !crashes.empty())
        ADD_FAILURE() << (p == &teacher_ ? "the teacher's" : "the student's") << " program died:\n"
                      << crashes << (report == std::string::npos ? "" : err.substr(report, 6000));
    }
    const char* dir = std::getenv("LUMORA_SHOT_DIR");
    if (!dir) return;
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    for (const auto* p : {&teacher_, &student_}) {
      std::error_code ec;
      const std::string who = p == &teacher_ ? "-teacher" : "-student";
      fs::copy_file(p->folder / "log.log", fs::path(dir) / (name + who + ".log"), fs::copy_options::overwrite_existing,
                    ec);
      fs::copy_file(p->folder / "lumora.err", fs::path(dir) / (name + who + ".err"),
                    fs::copy_options::overwrite_existing, ec);
    }
    std::error_code ec;
    fs::copy_file(MediaLogPath(), fs::path(dir) / (name + "-relay.log"), fs::copy_options::overwrite_existing, ec);
  }
  // `before` goes in front of the program's path (a program that starts it).
  void Start(Participant& p, int user, const std::string& ticket, const std::vector<std::string>& env = {},
             bool camera = true, const std::vector<std::string>& before = {}) {
    WriteSyntheticDeviceSettings(p.folder.Dir());
    if (settingsEdit_) settingsEdit_(p);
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
    argv.push_back(UserLink(p.folder.Dir(), user, ticket, 501,
                            &p == &student_ && studentRoomPort_ ? studentRoomPort_ : roomPort_));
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

  // Whether the main video area of `room`, kept in front, shows the test
  // camera's bars within `seconds`; the pixels last seen go to `seen`.
  bool ShowsBars(Window room, double seconds, std::vector<uint32_t>* seen = nullptr) {
    std::vector<uint32_t> area;
    const bool shown = WaitFor(
        [&] {
          Xdotool("windowraise " + std::to_string(room));
          area = VideoArea(room);
          return BarColours(area) >= 4;
        },
        seconds);
    if (seen) *seen = area;
    return shown;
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
  // One Return each, typed when the box has the keyboard, ends it.
  void AnswerBoxes(const Participant& p) {
    auto open = [&] {
      return Mapped([&](Window w, const XWindowAttributes& a) {
        return a.width < 600 && a.height < 400 && x_.PidOf(w) == p.child->Pid();
      });
    };
    for (std::vector<Window> boxes = open(); !boxes.empty(); boxes = open()) {
      // the one the program gave the keyboard (a box over another keeps it
      // for itself), else the top one
      Window b = boxes.back();
      for (Window w : boxes)
        if (x_.HasKeyboard(w)) b = w;
      if (!x_.HasKeyboard(b)) {
        Xdotool("windowraise " + std::to_string(b));
        Xdotool("windowfocus " + std::to_string(b));
      }
      if (!x_.AwaitKeyboard(b)) {
        // hidden again before it took the keyboard (a box of a start is
        // shown once its owner is): looked for anew, no key was pressed
        const std::vector<Window> now = open();
        if (std::find(now.begin(), now.end(), b) == now.end()) continue;
        FAIL() << x_.KeyboardOwner() << " and not on the box " << b << " of " << boxes.size() << x_.Listing()
               << p.Errors();
      }
      Xdotool("key Return");
      ASSERT_TRUE(WaitFor(
          [&] {
            const std::vector<Window> now = open();
            return std::find(now.begin(), now.end(), b) == now.end();
          },
          10))
          << "a box stays after its Return";
    }
  }
  // The notices closed, and `room` standing still: a click then reaches it
  // (a modal notice holds the program's input while it is up). Each box is
  // closed once, when it is first seen: a box whose line is in the log may
  // be put on the screen only after the first look, and one looked for only
  // then stayed up.
  bool ReadyForClicks(Window room) {
    std::set<Window> closed;
    return WaitFor(
               [&] {
                 const std::vector<Window> up = Boxes();
                 for (Window b : up)
                   if (closed.insert(b).second) x_.Close(b);
                 return up.empty();
               },
               20) &&
           x_.Settle(room, 5);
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
    Xdotool("windowunmap " + std::to_string(studentRoom));
    Xdotool("windowraise " + std::to_string(teacherRoom));
    XWindowAttributes wa;
    if (!XGetWindowAttributes(x_.get(), teacherRoom, &wa)) {
      ADD_FAILURE() << "the teacher's classroom " << teacherRoom << " is gone" << x_.Listing() << teacher_.Crashes()
                    << teacher_.Errors();
      return false;
    }
    if (!ReadyForClicks(teacherRoom)) {
      ADD_FAILURE() << "a box stays up, or the teacher's classroom moves" << x_.Listing() << Shot("speak-not-ready")
                    << Shell("timeout 60 gdb -p " + std::to_string(student_.child->Pid()) +
                             " -batch -ex 'thread apply all bt 25' 2>&1 | grep -v '^\\[New LWP' | head -400");
      return false;
    }
    Xdotool("mousemove --window " + std::to_string(teacherRoom) + " " + std::to_string(wa.width - 300) + " " +
            std::to_string(wa.height - 53) + " click 1");
    const bool ok = WaitFor([&] { return Count(student_, heard) >= times; }, 30);
    if (!ok) ADD_FAILURE() << "the teacher's 发言 was not heard: " << Shot("speak-unheard") << teacher_.Errors();
    Xdotool("windowmap " + std::to_string(studentRoom));
    return ok;
  }

  // The teacher enters, then the student with his speaker written to
  // `wav`; their classroom windows, once both are there, the notices
  // closed. False (the reason in the test's failures) when one is missing.
  bool EnterBoth(const fs::path& wav, Window* teacherRoom, Window* studentRoom,
                 const std::function<void()>& beforeStudent = {}) {
    Start(teacher_, 1001, kTeacherTicket, teacherEnv_);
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
    std::vector<std::string> env = studentEnv_;
    env.push_back("LUMORA_SYNTHETIC_SPEAKER_WAV=" + wav.string());
    Start(student_, 2001, kStudentTicket, env);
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
  // The centre of `control` of the main video area's bar, in `room`'s
  // coordinates, as the program shows it: a window lower than the skin's
  // gives height from the video, and the bar goes up with the video's foot,
  // so the bar is found on the screen (the rows of its own colour, a bar's
  // height of them, right of its last control); the control's place in
  // the bar is the skin's. {-1, -1} when either is not found.
  std::pair<int, int> VideoBarPoint(Window room, const char16_t* control) {
    XWindowAttributes wa;
    RECT bar{}, in{}, area{};
    if (!XGetWindowAttributes(x_.get(), room, &wa) ||
        !SkinRects(
            wa.width, wa.height,
            {{u"dlgclassroom_videobar", &bar}, {control, &in}, {u"dlgclassroom_static_default_popupvideobk", &area}})) {
      ADD_FAILURE() << "the skin has no " << platform::utf16_to_utf8(control) << " in the video bar";
      return {-1, -1};
    }
    const int height = bar.bottom - bar.top, column = bar.right - 2;
    XImage* img = XGetImage(x_.get(), room, column, area.top, 1, unsigned(bar.bottom - area.top), AllPlanes, ZPixmap);
    if (!img) return {-1, -1};
    constexpr unsigned long kBarColour = (34 << 16) | (48 << 8) | 63;  // the skin's classroom_videobar
    int top = -1;
    for (int y = 0, run = 0; y < bar.bottom - area.top && top < 0; ++y) {
      run = (XGetPixel(img, 0, y) & 0xFFFFFF) == kBarColour ? run + 1 : 0;
      if (run == height) top = area.top + y - height + 1;
    }
    XDestroyImage(img);
    if (top < 0) {
      ADD_FAILURE() << "no video bar on the screen" << Shot("no-video-bar");
      return {-1, -1};
    }
    return {(in.left + in.right) / 2, top + (in.top + in.bottom) / 2 - bar.top};
  }
  // The student presses the main area's record switch until his program
  // said `said` `times` times.
  bool PressRecord(Window studentRoom, const std::string& said, int times) {
    Xdotool("windowraise " + std::to_string(studentRoom));
    if (!ReadyForClicks(studentRoom)) return false;
    const auto [x, y] = VideoBarPoint(studentRoom, u"dlgclassroom_videocontrol_vcr");
    if (x < 0) return false;
    // on the switch first, then pressed, as a hand does
    Xdotool("mousemove --window " + std::to_string(studentRoom) + " " + std::to_string(x) + " " + std::to_string(y));
    WaitFor([] { return false; }, 0.3);
    Xdotool("click 1");
    return WaitFor([&] { return Count(student_, said) >= times; }, 30);
  }
  // The teacher presses "发言" alone in the class, until his video goes out.
  bool SpeakAlone(Window teacherRoom) {
    XWindowAttributes wa;
    if (!XGetWindowAttributes(x_.get(), teacherRoom, &wa)) return false;
    const std::string out = "video of user 1001 goes out";
    Xdotool("windowraise " + std::to_string(teacherRoom));
    if (!ReadyForClicks(teacherRoom)) return false;
    Xdotool("mousemove --window " + std::to_string(teacherRoom) + " " + std::to_string(wa.width - 300) + " " +
            std::to_string(wa.height - 53) + " click 1");
    return teacher_.Logs(out, 30);
  }
  // The frames the student's stream of the teacher took before its first
  // picture, from the log after byte `from`; -1 before there is one.
  int FramesBeforeFirstPicture(size_t from = 0, double* ms = nullptr) {
    std::smatch m;
    const std::string log = student_.Log(from);
    static const std::regex first(
        "first picture of user 1001 decoded, ([0-9]+) ms after its stream was added, ([0-9]+) frames");
    if (!std::regex_search(log, m, first)) return -1;
    if (ms) *ms = std::stod(m[1]);
    return std::stoi(m[2]);
  }
  // The test camera's counter in the picture of the main video area, read
  // from the screen: the squares along the picture's top left, 16 pixels
  // each (the picture lies centred in the area at its own size); -1 when
  // they are not clearly black and white.
  int ShownCounter(Window w) {
    XWindowAttributes wa;
    if (!XGetWindowAttributes(x_.get(), w, &wa)) return -1;
    XImage* img = XGetImage(x_.get(), w, wa.width - 336, 38, 328, 246, AllPlanes, ZPixmap);
    if (!img) return -1;
    auto luma = [&](int x, int y) {
      const unsigned long p = XGetPixel(img, x, y);
      return int(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
    };
    int found = -1;
    for (int dy = 0; dy <= 6 && found < 0; ++dy)
      for (int dx = 0; dx <= 8 && found < 0; ++dx) {
        int n = 0;
        bool clear = true;
        for (int bit = 0; bit < 10 && clear; ++bit) {
          int sum = 0;
          for (int y = 4; y < 12; ++y)
            for (int x = 4; x < 12; ++x) sum += luma(dx + bit * 16 + x, dy + y);
          const int mean = sum / 64;
          clear = mean > 190 || mean < 60;
          n = n * 2 + (mean > 190 ? 1 : 0);
        }
        // a picture of the camera there, not a black area that reads as
        // 0: its colour bars right under the counter
        int lo = 255, hi = 0;
        for (int x = dx; clear && x < img->width; x += 4) {
          lo = std::min(lo, luma(x, dy + 24));
          hi = std::max(hi, luma(x, dy + 24));
        }
        if (clear && hi - lo > 60) found = n;
      }
    XDestroyImage(img);
    return found;
  }
  // 选项设置 from the classroom window's menu (菜单, 90 from the right of its
  // caption): the dialog, 0 when it did not open.
  Window OpenOptions(Window room, const Participant& p) {
    XWindowAttributes wa;
    if (!XGetWindowAttributes(x_.get(), room, &wa)) return 0;
    auto own = [&](int width, int height) {
      const std::vector<Window> w = Mapped([&](Window c, const XWindowAttributes& a) {
        return a.width == width && a.height == height && x_.PidOf(c) == p.child->Pid();
      });
      return w.empty() ? Window(0) : w.front();
    };
    Xdotool("windowraise " + std::to_string(room));
    if (!ReadyForClicks(room)) return 0;
    Xdotool("mousemove --window " + std::to_string(room) + " " + std::to_string(wa.width - 90) + " 14 click 1");
    Window menu = 0;
    if (!WaitFor([&] { return (menu = own(130, 120)) != 0; }, 15)) return 0;
    x_.Settle(menu, 5);
    Xdotool("mousemove --window " + std::to_string(menu) + " 50 47 click 1");  // 选项设置
    Window dialog = 0;
    if (!WaitFor([&] { return (dialog = own(520, 490)) != 0; }, 15)) return 0;
    x_.Settle(dialog, 5);
    return dialog;
  }
  // In the options dialog, the first entry of the drop-down list of the
  // box at (left, top), 26 high, is chosen.
  void ChooseFirst(Window dialog, int left, int top) {
    Xdotool("mousemove --window " + std::to_string(dialog) + " " + std::to_string(left + 40) + " " +
            std::to_string(top + 13) + " click 1");
    WaitFor([] { return false; }, 1);  // the list shows
    Xdotool("mousemove --window " + std::to_string(dialog) + " " + std::to_string(left + 40) + " " +
            std::to_string(top + 26 + 1 + 10) + " click 1");
    WaitFor([] { return false; }, 0.5);
  }
  // A participant's device settings with another microphone or speaker.
  static void NameDevice(const Participant& p, const std::string& key, const std::string& name) {
    const fs::path config = p.folder / "UserConfig.xml";
    WriteFile(config, std::regex_replace(ReadFile(config), std::regex("<" + key + ">[^<]*</" + key + ">"),
                                         "<" + key + ">" + name + "</" + key + ">"));
  }

  // The teacher's sample rate for his next speech (what the options save).
  void SetTeachersRate(const std::string& rate) {
    const fs::path config = teacher_.folder / "UserConfig.xml";
    WriteFile(config, std::regex_replace(ReadFile(config), std::regex("<audiocoderate>[0-9]*</audiocoderate>"),
                                         "<audiocoderate>" + rate + "</audiocoderate>"));
  }

  // The relay's log of every media packet it received and every fault.
  fs::path MediaLogPath() const { return teacher_.folder / "media.log"; }
  RelayLog Relay() const { return ReadRelayLog(MediaLogPath()); }
  // One fault on the relay ("cut 2001 5"); true when it took it.
  bool RelayFault(const std::string& command) {
    return Control(faultsPort_, command).find("\"ok\": true") != std::string::npos;
  }

  XConnection x_;
  Participant teacher_, student_;
  std::unique_ptr<LocalService> service_;
  std::vector<std::string> serviceExtra_;  // more options of the service, set before SetUp
  int roomPort_ = 0;
  int controlPort_ = 0;
  int faultsPort_ = 0;
  int studentRoomPort_ = 0;                           // the student enters through this port when set
  std::vector<std::string> teacherEnv_, studentEnv_;  // environments besides the usual
  // What a participant's settings have besides the synthetic devices'.
  std::function<void(const Participant&)> settingsEdit_;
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
  ASSERT_TRUE(ReadyForClicks(room));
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
  ASSERT_TRUE(ReadyForClicks(teacherRoom));
  Xdotool("mousemove --window " + std::to_string(teacherRoom) + " " + std::to_string(wa.width - 300) + " " +
          std::to_string(wa.height - 53) + " click 1");
  student_.Has("media of user 1001: action 1", 30);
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
  ASSERT_TRUE(ShowsBars(studentRoom, 40, &first)) << BarColours(first) << Shot("nobars") <<
      [&] {
        Xdotool("windowraise " + std::to_string(teacherRoom));
        return Shot("teacher");
      }() << "\nstudent:\n" << student_.MediaLog() << "\nteacher:\n"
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
// backlog of the stall (it played on 0.6 to 0.9 s when the backlog was
// kept). What the student's player still had to play when it heard of the
// stop is its own count, which a busy machine does not stretch; how long
// the speaker's file went on after the test saw the stop is printed (it
// depends on how soon the test looked: a bound on it failed on a busy
// machine).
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
    const size_t stopFrom = student_.Log().size();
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
    std::smatch m;
    const std::string log = student_.Log(stopFrom);
    ASSERT_TRUE(std::regex_search(log, m, std::regex("the last words of 1001: ([0-9]+) ms still to play"))) << who;
    const int queued = std::stoi(m[1]);
    std::printf(
        "%s: %d ms were still to play when the student heard of the stop; the file went on %.2f s after "
        "the test saw it\n",
        who, queued, after);
    // The player's bound (200 ms behind the newest frame), a frame more.
    EXPECT_LE(queued, 250) << who << ": the sound stays behind\n" << student_.MediaLog();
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
  ASSERT_TRUE(ReadyForClicks(studentRoom));
  const auto [fullX, fullY] = VideoBarPoint(studentRoom, u"dlgclassroom_videocontrol_full");
  ASSERT_GE(fullX, 0);
  Xdotool("mousemove --window " + std::to_string(studentRoom) + " " + std::to_string(fullX) + " " +
          std::to_string(fullY) + " click 1");
  WaitFor([&] { return popups() > 0; }, 30);
  ASSERT_GT(popups(), 0u) << Shot("no-full-screen") << x_.Listing() << student_.Errors();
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

  // the full-screen pop-up (the main area's 全屏显示)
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
  ASSERT_TRUE(ReadyForClicks(studentRoom));
  const auto [fullX, fullY] = VideoBarPoint(studentRoom, u"dlgclassroom_videocontrol_full");
  ASSERT_GE(fullX, 0);
  Xdotool("mousemove --window " + std::to_string(studentRoom) + " " + std::to_string(fullX) + " " +
          std::to_string(fullY) + " click 1");
  WaitFor([&] { return popup() != 0; }, 30);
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

// A student who comes in while the teacher has been speaking for 20 s sees
// him after at most a key-frame spacing of his frames (400 ms: four at 10
// frames a second, one more where they came a little apart): key frames
// came every 4.5 s once a speech's first seconds were past, and the student
// saw black for 3.3 s while hearing him. Counted in frames, which a busy
// machine does not stretch; the times are printed.
TEST_F(ClassroomMedia, AStudentComingInMidSpeechSeesTheTeacherSoon) {
  Start(teacher_, 1001, kTeacherTicket);
  ASSERT_TRUE(teacher_.Has("in classroom 501 as user 1001")) << teacher_.Errors();
  ASSERT_TRUE(WaitFor([&] { return !Classrooms().empty(); }, 30));
  const Window teacherRoom = Classrooms().front();
  WaitFor([&] { return !Boxes().empty(); }, 20);  // the class may begin
  CloseNotices();
  ASSERT_TRUE(SpeakAlone(teacherRoom)) << Shot("no-speech") << teacher_.MediaLog();
  WaitFor([] { return false; }, 20);  // the speech goes on before the student comes
  const fs::path wav = student_.folder / "speaker.wav";
  Start(student_, 2001, kStudentTicket, {"LUMORA_SYNTHETIC_SPEAKER_WAV=" + wav.string()});
  ASSERT_TRUE(student_.Has("in classroom 501 as user 2001")) << student_.Errors();
  const double entered = LineTime(student_.Log(), "in classroom 501 as user 2001");
  ASSERT_TRUE(student_.Logs("first picture of user 1001 decoded", 30)) << student_.MediaLog();
  double ms = 0;
  const int frames = FramesBeforeFirstPicture(0, &ms);
  std::printf(
      "the student coming in 20 s into the speech: his first picture %.0f ms after he was in, %.0f ms "
      "after the teacher's stream was added, %d frames before it\n",
      LineTime(student_.Log(), "first picture of user 1001 decoded") - entered, ms, frames);
  EXPECT_LE(frames, 5) << student_.MediaLog();
  const Window studentRoom = ClassroomBeside(teacherRoom);
  ASSERT_NE(studentRoom, 0u);
  Xdotool("windowunmap " + std::to_string(teacherRoom));
  EXPECT_TRUE(ShowsBars(studentRoom, 20)) << Shot("late-student-black");
  Shot("late-student");
}

// The network of the student, then of the teacher, is gone for 5 s while
// the teacher speaks (the relay cuts it off both ways). The picture comes
// back at the first key frame after, within half a second of the sound's
// return (the frames after the loss are not decoded on top of the picture
// before it, nor does the first frame after it wait a second for frames
// that will not come), and never shows an older moment than one it showed
// (the test camera's counter, read from the screen all along, once went
// from 803 to 799). The picture's return is measured in the teacher's own
// clock: the stamp of the first picture after the stall against the cut's
// end, which the relay's packets place on that clock.
TEST_F(ClassroomMedia, AfterAStallThePictureComesBackWithTheSoundAndNeverGoesBack) {
  const fs::path wav = student_.folder / "speaker.wav";
  Window teacherRoom = 0, studentRoom = 0;
  ASSERT_TRUE(EnterBoth(wav, &teacherRoom, &studentRoom));
  ASSERT_TRUE(PressSpeak(teacherRoom, studentRoom, "media of user 1001: action 1", 1)) << student_.Errors();
  ASSERT_TRUE(student_.Logs("first picture of user 1001 decoded", 30)) << student_.MediaLog();
  Xdotool("windowunmap " + std::to_string(teacherRoom));
  Xdotool("windowraise " + std::to_string(studentRoom));
  std::vector<int> counters;
  std::string reads;  // each new read with its time, for a failure's message
  const auto start = std::chrono::steady_clock::now();
  auto read = [&] {
    const int n = ShownCounter(studentRoom);
    if (n < 0 || (!counters.empty() && counters.back() == n)) return;
    const int d = counters.empty() ? 0 : n - counters.back();
    counters.push_back(n);
    reads +=
        " " + std::to_string(n) + "@" +
        std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    if (d < 0 && d > -512) reads += Shot("backwards-" + std::to_string(counters.size()));
  };
  ASSERT_TRUE(WaitFor(
      [&] {
        read();
        return counters.size() >= 5;
      },
      30))
      << "the counter cannot be read from the screen" << Shot("no-counter");
  for (const int cut : {2001, 1001}) {
    const char* who = cut == 2001 ? "the student's network" : "the teacher's network";
    const size_t before = student_.Log().size();
    ASSERT_TRUE(RelayFault("cut " + std::to_string(cut) + " 5")) << who;
    const std::string back = "video of user 1001 goes on at a key frame stamped ";
    ASSERT_TRUE(WaitFor(
        [&] {
          read();
          return student_.Log(before).find(back) != std::string::npos;
        },
        40))
        << who << ": the picture did not come back\n"
        << student_.MediaLog();
    WaitFor(
        [&] {
          read();
          return false;
        },
        3);
    const std::string log = student_.Log(before);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex(back + "([0-9]+)")));
    const double stamp = std::stod(m[1]);
    const RelayLog relay = Relay();
    double cutAt = 0;
    for (const RelayNote& f : relay.faults)
      if (f.what == "cut " + std::to_string(cut) + " 5.000") cutAt = f.at;
    ASSERT_GT(cutAt, 0) << who;
    const double end = relay.SenderMs(1001, cutAt + 5);
    ASSERT_GT(end, 0) << who;
    const double heard = LineTime(log, "sound of 1001 comes again"), seen = LineTime(log, back);
    std::printf(
        "%s cut for 5 s: the picture back %.0f ms after the cut ended, in the teacher's clock; at the "
        "student %.0f ms after the sound\n",
        who, stamp - end, heard >= 0 ? seen - heard : -1.0);
    // (A key frame from before the end can come first: one the relay kept
    // and sends again when the student asks for what he missed.)
    EXPECT_LE(stamp - end, 500) << who << "\n" << student_.MediaLog();
    Shot(cut == 2001 ? "after-the-students-cut" : "after-the-teachers-cut");
  }
  // the counter read all along never went back (it counts to 1,023 and
  // starts again)
  int backwards = 0;
  std::string steps;
  for (size_t i = 1; i < counters.size(); ++i) {
    const int d = counters[i] - counters[i - 1];
    if (d < 0 && d > -512) {
      ++backwards;
      steps += " " + std::to_string(counters[i - 1]) + "->" + std::to_string(counters[i]);
    }
  }
  std::printf("the counter read %zu times from the screen\n", counters.size());
  EXPECT_EQ(backwards, 0) << "older pictures after newer ones:" << steps
                          << "\nall reads (ms from the first look):" << reads << "\n"
                          << student_.MediaLog();
}

// The student records the teacher's video when the classroom connection
// drops: the classroom closes for 重连, and the question says that the
// recording stopped and where its file is (it stopped in silence, and after
// the re-entry the record switch was simply off). The file plays whole.
// Entered again, the student sees the teacher soon, as one coming in late.
TEST_F(ClassroomMedia, ARecordingStoppedByAReconnectionIsToldWithItsFile) {
  NetProxy proxy(student_.folder, roomPort_, 300);
  ASSERT_TRUE(proxy.Ready()) << proxy.Errors();
  studentRoomPort_ = proxy.listen;
  const fs::path wav = student_.folder / "speaker.wav", video = student_.folder / "video";
  Window teacherRoom = 0, studentRoom = 0;
  ASSERT_TRUE(EnterBoth(wav, &teacherRoom, &studentRoom));
  ASSERT_TRUE(PressSpeak(teacherRoom, studentRoom, "media of user 1001: action 1", 1)) << student_.Errors();
  ASSERT_TRUE(student_.Logs("first picture shown", 30)) << student_.MediaLog();
  Xdotool("windowunmap " + std::to_string(teacherRoom));
  ASSERT_TRUE(PressRecord(studentRoom, "recording to ", 1)) << student_.Errors() << Shot("no-recording");
  fs::path part;
  ASSERT_TRUE(WaitFor(
      [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(video, ec))
          if (e.path().string().ends_with(".part.avi") && fs::file_size(e.path(), ec) > 20 * 1024) part = e.path();
        return !part.empty();
      },
      30));
  const size_t before = student_.Log().size();
  Control(proxy.control, "close");
  const std::string told = "message box: 教室已关闭，录像已停止，录像保存在“";
  ASSERT_TRUE(student_.Logs(told, 30, before)) << student_.Log(before);
  const std::string log = student_.Log(before);
  const size_t at = log.find(told) + told.size();
  const std::string file = log.substr(at, log.find("”", at) - at);
  EXPECT_TRUE(student_.Logs("网络异常断开，是否重连？", 0, before)) << "one box, with the question";
  std::printf("the student was told: %s\n",
              log.substr(log.find(told), log.find("？", at) + 3 - log.find(told)).c_str());
  EXPECT_EQ(fs::path(file).parent_path(), video) << file;
  EXPECT_FALSE(fs::exists(part)) << "the recording was finished under its own name";
  ASSERT_TRUE(fs::exists(file)) << file;
  EXPECT_EQ(Shell("ffmpeg -nostdin -v error -i '" + file + "' -f null - 2>&1"), "") << file;
  WaitFor([] { return false; }, 1);  // the box painted
  Shot("recording-told-at-reconnection");
  // 重连, and the teacher is seen again soon. The re-entry is read from
  // where it starts: the classroom made again starts the media before it
  // logs that it is in, and the first picture, decoded on its own thread,
  // may be logged before that line.
  const size_t again = student_.Log().size();
  Control(proxy.control, "pass");
  ASSERT_NO_FATAL_FAILURE(AnswerBoxes(student_));
  WaitFor([&] { return Count(student_.Log(), "in classroom 501 as user 2001") >= 2; }, 40);
  ASSERT_GE(Count(student_.Log(), "in classroom 501 as user 2001"), 2) << student_.Log(before);
  ASSERT_TRUE(WaitFor([&] { return FramesBeforeFirstPicture(again) >= 0; }, 30)) << student_.MediaLog();
  double ms = 0;
  const int frames = FramesBeforeFirstPicture(again, &ms);
  std::printf("entered again: the first picture %.0f ms after the stream was added, %d frames before it\n", ms, frames);
  EXPECT_LE(frames, 5) << student_.MediaLog();
}

// The teacher's microphone and the student's speaker are ones the machine
// does not have. The student is told on screen that his speaker does not
// play, as the teacher is told of his microphone (a dead speaker was said
// only in the log). Each chooses in 选项设置 the one the machine has, during
// the speech: it opens at once (the microphone waited for the next speech,
// which a student cannot start alone), the warnings end, and the student
// hears the teacher without the speech being handed over again.
TEST_F(ClassroomMedia, DevicesChosenInPlaceOfFailedOnesOpenAtOnce) {
  if (Shell("cat /proc/asound/cards 2>/dev/null").find("]:") != std::string::npos)
    GTEST_SKIP() << "this machine has a sound card: its default device plays and records";
  settingsEdit_ = [this](const Participant& p) {
    if (&p == &teacher_) NameDevice(p, "audioinput", "USB Microphone");
    if (&p == &student_) NameDevice(p, "audiooutput", "USB Speaker");
  };
  const fs::path wav = student_.folder / "speaker.wav";
  Window teacherRoom = 0, studentRoom = 0;
  ASSERT_TRUE(EnterBoth(wav, &teacherRoom, &studentRoom));
  ASSERT_TRUE(PressSpeak(teacherRoom, studentRoom, "media of user 1001: action 1", 1)) << student_.Errors();
  ASSERT_TRUE(teacher_.Logs("device warning: 麦克风无法使用", 30)) << teacher_.MediaLog();
  ASSERT_TRUE(student_.Logs("device warning: 扬声器无法使用，您听不到其他人的声音。", 30))
      << Shot("speaker-not-told") << student_.MediaLog();
  // the student comes to his classroom (the teacher's lay over it): the tip
  // beside the talk panel says it
  Xdotool("windowunmap " + std::to_string(teacherRoom));
  Xdotool("windowraise " + std::to_string(studentRoom));
  Xdotool("mousemove --window " + std::to_string(studentRoom) + " 400 14 click 1");
  auto tip = [&] {
    return !Mapped([&](Window w, const XWindowAttributes& a) {
              return a.width == 260 && a.height < 400 && x_.PidOf(w) == student_.child->Pid();
            }).empty();
  };
  EXPECT_TRUE(WaitFor(tip, 20)) << Shot("dead-speaker-no-tip");
  WaitFor([] { return false; }, 1);  // the tip painted
  Shot("dead-speaker-told");
  // the student chooses the speaker there is (the list's only entry)
  const Window studentOptions = OpenOptions(studentRoom, student_);
  ASSERT_NE(studentOptions, 0u) << Shot("no-student-options");
  ChooseFirst(studentOptions, 116, 204);
  Shot("student-options");
  Xdotool("mousemove --window " + std::to_string(studentOptions) + " 376 465 click 1");  // 确定
  ASSERT_TRUE(student_.Logs("the speaker chosen now was opened at once: it plays", 20))
      << Shot("speaker-not-opened") << student_.MediaLog();
  EXPECT_TRUE(student_.Logs("device warning ended", 10)) << student_.MediaLog();
  Xdotool("windowmap " + std::to_string(teacherRoom));
  // the teacher chooses the microphone there is, still speaking
  Xdotool("windowunmap " + std::to_string(studentRoom));
  const size_t teacherBefore = teacher_.Log().size();
  const Window teacherOptions = OpenOptions(teacherRoom, teacher_);
  ASSERT_NE(teacherOptions, 0u) << Shot("no-teacher-options");
  ChooseFirst(teacherOptions, 116, 172);
  Shot("teacher-options");
  const size_t heardFrom = ReadFile(wav).size();
  Xdotool("mousemove --window " + std::to_string(teacherOptions) + " 376 465 click 1");  // 确定
  ASSERT_TRUE(teacher_.Logs("the microphone chosen now was opened at once: it records", 20, teacherBefore))
      << Shot("microphone-not-opened") << teacher_.MediaLog();
  EXPECT_TRUE(teacher_.Logs("device warning ended", 10, teacherBefore)) << teacher_.MediaLog();
  EXPECT_FALSE(teacher_.Logs("本次设置将会在下次发言时生效", 2, teacherBefore)) << "a box said next time";
  Xdotool("windowmap " + std::to_string(studentRoom));
  // the student hears the tone, in the same speech
  std::string samples;
  EXPECT_TRUE(WaitFor(
      [&] {
        samples = ReadFile(wav);
        return samples.size() > heardFrom + 48000 * 4 &&
               audiotest::FirstSound(LeftChannel(samples, heardFrom), 1000) < (samples.size() - heardFrom) / 4;
      },
      30))
      << "the student hears nothing\n"
      << student_.MediaLog() << teacher_.MediaLog();
  EXPECT_EQ(Count(student_.Log(), "media of user 1001: action 1"), 1) << "the speech was handed over again";
}

// A participant's resident memory in KB (VmRSS of /proc), -1 when gone.
long ResidentKb(long pid) {
  std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// The slope of a least-squares line through the values, per step.
double Slope(const std::vector<long>& v) {
  const double n = double(v.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    sx += double(i);
    sy += double(v[i]);
    sxx += double(i) * double(i);
    sxy += double(i) * double(v[i]);
  }
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// The teacher speaks thirty times, a few seconds each, and both programs'
// memory is read after each speech: the teacher's grew about 108 KB a
// speech (the student's 68 KB), threads and descriptors flat. A speech
// keeps nothing of its own now (the encoders' and decoders' memory goes
// back to the system when it ends, and the test speaker writes what it
// plays to its file without keeping a minute of it too): the slope of the
// last twenty stays under 60 KB a speech, which is what the sanitizers'
// allocator alone moves. (Its keeping of freed memory is off here, so that
// what the program keeps is what is measured.)
TEST_F(ClassroomMedia, ThirtySpeechesLeaveTheMemoryAsItWas) {
  const std::string noQuarantine =
      "ASAN_OPTIONS=quarantine_size_mb=0:thread_local_quarantine_size_kb=0:allocator_release_to_os_interval_ms=100";
  teacherEnv_ = {noQuarantine};
  studentEnv_ = {noQuarantine};
  const fs::path wav = student_.folder / "speaker.wav";
  Window teacherRoom = 0, studentRoom = 0;
  ASSERT_TRUE(EnterBoth(wav, &teacherRoom, &studentRoom));
  const std::string started = "media of user 1001: action 1", stopped = "media of user 1001: action 2";
  std::vector<long> teacher, student;
  constexpr int kSpeeches = 30, kCounted = 20;
  for (int speech = 1; speech <= kSpeeches; ++speech) {
    ASSERT_TRUE(PressSpeak(teacherRoom, studentRoom, started, speech)) << speech << student_.Errors();
    ASSERT_TRUE(student_.Logs("first picture shown", 30)) << student_.MediaLog();
    WaitFor([] { return false; }, 2);  // the speech
    ASSERT_TRUE(PressSpeak(teacherRoom, studentRoom, stopped, speech)) << speech << student_.Errors();
    WaitFor([] { return false; }, 1);  // what the speech left is let go
    teacher.push_back(ResidentKb(teacher_.child->Pid()));
    student.push_back(ResidentKb(student_.child->Pid()));
    std::printf("speech %d: the teacher %ld KB, the student %ld KB\n", speech, teacher.back(), student.back());
  }
  const std::vector<long> lastTeacher(teacher.end() - kCounted, teacher.end()),
      lastStudent(student.end() - kCounted, student.end());
  const double teacherSlope = Slope(lastTeacher), studentSlope = Slope(lastStudent);
  std::printf("memory a speech over the last %d: the teacher %.1f KB, the student %.1f KB\n", kCounted, teacherSlope,
              studentSlope);
  EXPECT_LT(teacherSlope, 60) << "KB a speech";
  EXPECT_LT(studentSlope, 60) << "KB a speech";
}

// The teacher speaks for a while (LUMORA_SOUND_SECONDS, 40 s unless set)
// and the student's speaker file is searched for holes: at 10% loss on the
// relay's way to the student (resends pass), and with no loss beside eight
// processes that keep the processors busy. A frame given up used to hold
// the ones behind it for a second (holes of 0.85-0.95 s, twice a minute);
// now a lost packet is asked for again and comes. Every silent run of a
// tenth of a second or more must have a cause that is not the student's
// receiving: a gap in the teacher's own sending (the relay's log of the
// packets it received, with the system's time of arrival), the relay held
// up (its log: packets handled late), or the student's program not run
// (its own log, at that time: the mixer, and the threads that take the
// sound from the network and feed the speaker, each say how far behind
// its time it was: on a busy machine the receiving threads, too, went
// unrun for a fifth of a second, and their holes had no cause found).
// The tone is at its pitch within 0.05%, at 48 kHz too. A third case
// plants a hole (the relay drops what it forwards to the student for
// 0.6 s) and the same search must find it without a cause. scripts/bench
// measures the holes on a quiet machine, whatever held them.
struct SoundCase {
  const char* name;
  const char* dropRate;  // the relay's share of media packets lost
  int busy;              // CPU-bound processes beside the programs
  const char* rate;      // the teacher's sample rate
  bool plant = false;    // a hole of the relay's planted in the speech
};
void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

class ClassroomSound : public ClassroomMedia, public ::testing::WithParamInterface<SoundCase> {
 protected:
  ClassroomSound() { serviceExtra_ = {"--drop-rate", GetParam().dropRate}; }
};

// A silent run of the speaker file at a time of the wall clock, and what
// caused it (empty: nothing found that did).
struct TimedHole {
  double at = 0, length = 0;
  std::string cause;
};

// Finds a cause for each hole of at least a tenth of a second. A cause is
// a stretch [from, to] of the wall clock; the hole it makes begins after
// `from` (what was on its way plays out first) and before `to` and a
// second (what comes after it waits to be gathered).
void FindCauses(std::vector<TimedHole>& holes, const std::vector<std::pair<double, double>>& stretches,
                const std::string& cause) {
  for (TimedHole& h : holes)
    for (const auto& [from, to] : stretches)
      if (h.cause.empty() && h.at >= from - 0.2 && h.at <= to + 1.0) h.cause = cause;
}

TEST_P(ClassroomSound, TheStudentHearsTheTeacherWithoutHoles) {
  const SoundCase& c = GetParam();
  const char* set = std::getenv("LUMORA_SOUND_SECONDS");
  const double seconds = c.plant ? 12 : set && std::atof(set) > 0 ? std::atof(set) : 40;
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
  // The file grows with the wall clock as it plays: when each size was
  // seen places its sound on the wall clock.
  std::vector<std::pair<double, size_t>> seen;
  bool planted = !c.plant;
  double plantedAt = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        const size_t size = fs::file_size(wav);
        seen.emplace_back(WallNow(), size);
        if (!planted && size >= from + 5 * kSecond) {
          plantedAt = WallNow();
          planted = RelayFault("drop 2001 0.6 audio");
        }
        return size >= to;
      },
      seconds * 3 + 30))
      << ReadFile(wav).size();
  busy.clear();
  Shot(std::string("sound-") + c.name);
  ASSERT_TRUE(PressSpeak(teacherRoom, studentRoom, stopped, 1)) << student_.Errors();

  const std::string samples = ReadFile(wav);
  const std::vector<int16_t> left = LeftChannel(samples, from, to);
  const Holes holes = HolesIn(left);
  // The wall time of byte `from`: the earliest that its sizes allow (a size
  // is seen some time after it was written, never before).
  std::vector<double> starts;
  for (const auto& [when, size] : seen) starts.push_back(when - (double(size) - double(from)) / kSecond);
  std::sort(starts.begin(), starts.end());
  const double fromAt = starts[starts.size() / 10];
  // where the tone's first loud block is, from `from`
  const double firstLoud = double(audiotest::FirstSound(left, 1000)) / 48000;
  std::vector<TimedHole> timed;
  for (const auto& [at, length] : holes.runs) timed.push_back({fromAt + firstLoud + at, length, ""});
  const RelayLog relay = Relay();
  const auto paused = relay.ArrivalGaps("audio", 1001, 0.1), held = relay.Held("audio", 1001, 0.1);
  FindCauses(timed, paused, "the teacher's sending paused");
  FindCauses(timed, held, "the relay was held up");
  std::vector<std::pair<double, double>> notRun;
  std::string notRunSaid;  // the lines, for a failure's message
  {
    std::istringstream in(student_.Log());
    // the mixer's, and the receiving threads' (the sound from the network,
    // the passes that feed the speaker)
    static const std::regex behind("([0-9]+) ms behind its time: the program did not run");
    std::smatch m;
    for (std::string line; std::getline(in, line);)
      if (std::regex_search(line, m, behind)) {
        const double end = WallOfLogTime(LineTime(line, "ms behind its time"));
        notRun.emplace_back(end - std::stod(m[1]) / 1000, end);
        notRunSaid += "\n  " + line;
      }
  }
  FindCauses(timed, notRun, "the student's program did not run");
  int unexplained = 0;
  std::string said;
  for (const TimedHole& h : timed) {
    char line[200];
    std::snprintf(line, sizeof line, "\n  %.0f ms at %.2f s: %s", 1000 * h.length, h.at - fromAt,
                  h.cause.empty() ? "NO CAUSE OUTSIDE THE STUDENT'S RECEIVING" : h.cause.c_str());
    said += line;
    unexplained += h.cause.empty() ? 1 : 0;
  }
  const int givenUp = Count(student_.Log(), "frames given up");
  std::printf("%s: %s\n%s: %zu holes over 100 ms, %d without a cause outside the student's receiving:%s\n", c.name,
              holes.Said().c_str(), c.name, timed.size(), unexplained, said.c_str());
  if (const char* dir = std::getenv("LUMORA_SHOT_DIR"))
    WriteFile(fs::path(dir) / (std::string(c.name) + "-speaker.wav"), samples);
  // The tone is heard throughout, and a frame is given up only when its
  // resends failed too (two frames stamped alike, or a loss at the wrap of
  // the numbers, each had its frames wait a second and be given up).
  EXPECT_GE(holes.seconds, seconds - 1) << "the tone stopped: " << holes.Said();
  if (c.plant) {
    // The search finds the hole the relay made, and no cause for it.
    ASSERT_TRUE(planted) << "the relay took no fault";
    bool found = false;
    for (const TimedHole& h : timed) found = found || (h.cause.empty() && std::abs(h.at - plantedAt) < 1.5);
    EXPECT_TRUE(found) << "the planted hole at " << plantedAt - fromAt << " s was not found:" << said
                       << "\nthe student's program said it did not run:" << notRunSaid;
    return;
  }
  EXPECT_LE(givenUp, std::string(c.dropRate) == "0" ? 0 : int(seconds / 20) + 1) << student_.MediaLog();
  EXPECT_EQ(unexplained, 0) << holes.Said() << said << "\n" << student_.MediaLog();
  // How much of the tone is lost is the machine's pace as much as the
  // receiving's: where this run's own logs show a stretch the programs or
  // the relay did not run, the share is only printed (scripts/bench holds
  // it to its goal on a quiet machine); where they kept pace, it is bound.
  if (c.busy == 0) {
    const double speechEnd = fromAt + firstLoud + seconds;
    const auto during = [&](const std::vector<std::pair<double, double>>& stretches) {
      return std::count_if(stretches.begin(), stretches.end(),
                           [&](const auto& s) { return s.second >= fromAt && s.first <= speechEnd; });
    };
    const long slow = during(notRun), relayHeld = during(held), teacherPaused = during(paused);
    if (slow + relayHeld + teacherPaused == 0)
      EXPECT_LT(holes.Share(), 0.005) << holes.Said();
    else
      std::printf(
          "%s: %.2f%% silent, not bound: in the speech the student's program did not run %ld times, the "
          "relay was held %ld times, the teacher's sending paused %ld times\n",
          c.name, 100 * holes.Share(), slow, relayHeld, teacherPaused);
  }
  // at its pitch, within 0.05% (its periods, not its pauses, give it)
  const double hz = audiotest::WindowedHz(left, 48000, 1);
  std::printf("%s: the tone at %.2f Hz\n", c.name, hz);
  EXPECT_NEAR(hz, 1000, 0.5) << c.rate << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Relay, ClassroomSound,
                         ::testing::Values(SoundCase{"TenPercentLossAt48kHz", "0.1", 0, "48000"},
                                           SoundCase{"EightBusyProcesses", "0", 8, "44100"},
                                           SoundCase{"APlantedHoleIsFound", "0", 0, "48000", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
