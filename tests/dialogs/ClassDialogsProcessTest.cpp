// The classroom's dialogs in real `lumora` processes under a private Xvfb,
// against the local service: at the end of a class the teacher offers
// one-to-one counselling at a rate and the student rates the class (both
// reach the service, read through its control port); in a running class
// the share link is copied (xclip reads it), the options are saved
// (xmllint reads them) and the recording folder chosen there is where the
// popped-out video's recording goes (ffprobe reads it).
//
// Where a control lies is taken from the product skin itself: the test lays
// the same skin window out at the size the program's window has, on the
// headless display of its own process, and clicks there with xdotool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../classroom/ServiceControl.h"
#include "../program/ProgramProcess.h"
#include "../program/StartLink.h"
#include "app/CSoftConfig.h"
#include "app/StartParam.h"
#include "platform/Text.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gui/Window.h"
#include "app/skin/SkinGlobals.h"
#include "app/skin/SkinDialog.h"
#include "uiengine/duExports.h"
#include "uiengine/duWindowManager.h"
#include "tests/support/ProgramSkin.h"

#include <X11/Xutil.h>

namespace {

bool Have(const char* tool) { return !Shell(std::string("command -v ") + tool).empty(); }

// ---- where the skin puts a control

class LayoutProbe : public CSkinDialog {
 public:
  explicit LayoutProbe(const char16_t* name) : name_(name) {}
  using CSkinDialog::PluginRect;

 protected:
  bool ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT&) override {
    if (message == WM_INITDIALOG) AttachSkin(name_);
    return false;
  }

 private:
  const char16_t* name_;
};

void PumpHeadless() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// The skin on this process's own headless display.
bool LoadSkinHere() {
  static bool loaded = [] {
    if (!test_support::StartHeadlessWindows(1600, 1000)) return false;
    test_support::LoadProgramSkin();
    return g_pSkinManager != nullptr;
  }();
  return loaded;
}

// The size the skin gives `window`.
std::pair<int, int> SkinSize(const char16_t* window) {
  LayoutProbe probe(window);
  if (!probe.Create(nullptr)) return {0, 0};
  RECT r{};
  GetWindowRect(probe.m_hWnd, &r);
  DestroyWindow(probe.m_hWnd);
  PumpHeadless();
  return {r.right - r.left, r.bottom - r.top};
}

// The centre of `control` of the skin window `window` laid out at
// width x height (0: the skin's own size), in window coordinates.
std::pair<int, int> SkinPoint(const char16_t* window, const char16_t* control, int width = 0, int height = 0) {
  LayoutProbe probe(window);
  if (!probe.Create(nullptr)) return {-1, -1};
  if (width > 0) SetWindowPos(probe.m_hWnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  PumpHeadless();
  RECT r{};
  const bool found = probe.PluginRect(control, &r);
  DestroyWindow(probe.m_hWnd);
  PumpHeadless();
  if (!found) return {-1, -1};
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The rectangle of `control` in window coordinates, laid out as above.
RECT SkinRect(const char16_t* window, const char16_t* control, int width, int height) {
  LayoutProbe probe(window);
  RECT r{-1, -1, -1, -1};
  if (!probe.Create(nullptr)) return r;
  SetWindowPos(probe.m_hWnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  PumpHeadless();
  probe.PluginRect(control, &r);
  DestroyWindow(probe.m_hWnd);
  PumpHeadless();
  return r;
}

// ---- the participants

struct Participant {
  ProgramFolder folder;
  std::unique_ptr<Child> child;
  std::string Errors() const { return ReadFile(folder / "lumora.err"); }
  bool Says(const std::string& text, double seconds = 60) const {
    return WaitFor([&] { return Errors().find(text) != std::string::npos; }, seconds);
  }
};

constexpr const char* kTeacherTicket = "wtteacher17d2f";
constexpr const char* kStudentTicket = "wtstudent4c0de";

class DialogsInClass : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"xdotool", "xclip", "xmllint", "ffprobe", "openssl"})
      if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    ASSERT_NE(x_.get(), nullptr);
    ASSERT_TRUE(LoadSkinHere());
    // tickets without the characters a start link cannot carry
    std::string missing;
    ASSERT_TRUE(WriteEditedAccounts(teacher_.folder / "accounts.json",
                                    {{"\"wt-teacher1-7d2f\"", std::string("\"") + kTeacherTicket + "\""},
                                     {"\"pass2004\", \"web_ticket\": \"\"",
                                      std::string("\"pass2004\", \"web_ticket\": \"") + kStudentTicket + "\""}},
                                    &missing))
        << missing;
    service_ = std::make_unique<LocalService>(
        teacher_.folder, std::vector<std::string>{"--data", (teacher_.folder / "accounts.json").string(), "--room-log",
                                                  (teacher_.folder / "room.log").string()});
    ASSERT_TRUE(service_->Ready()) << ReadFile(teacher_.folder / "devserver.err");
    const std::string log = ReadFile(teacher_.folder / "devserver.log");
    roomPort_ = PortOf(log, "room");
    controlPort_ = PortOf(log, "control");
    ASSERT_GT(roomPort_, 0) << log;
    ASSERT_GT(controlPort_, 0) << log;
    fs::copy_file(teacher_.folder / "SoftConfig.xml", student_.folder / "SoftConfig.xml");
  }
  void TearDown() override {
    for (Participant* p : {&student_, &teacher_})
      if (p->child) p->child->Stop();
  }

  // Devices of the test machine and the recording folders; `chosen` is a
  // folder used before, offered by the options' folder list.
  static void WriteSettings(const fs::path& dir, const fs::path& chosen = {}) {
    std::string history;
    if (!chosen.empty()) history = "<videopathopt>" + chosen.string() + "/*" + dir.string() + "/video/</videopathopt>";
    WriteSyntheticDeviceSettings(dir, history);
  }
  void Start(Participant& p, int user, const std::string& ticket, int classroom) {
    p.child = std::make_unique<Child>(
        std::vector<std::string>{(p.folder / "lumora").string(),
                                 UserLink(p.folder.Dir(), user, ticket, classroom, roomPort_)},
        p.folder / "lumora.out", p.folder / "lumora.err", p.folder.Dir(),
        std::vector<std::string>{"XDG_RUNTIME_DIR=" + (p.folder / "run").string(), "LUMORA_SYNTHETIC_VIDEO=1",
                                 "LUMORA_SYNTHETIC_AUDIO=1",
                                 "LUMORA_SYNTHETIC_SPEAKER_WAV=" + (p.folder / "speaker.wav").string()});
  }

  // The participant's mapped top-level windows for which `fits`(width,
  // height) holds, the topmost last.
  template <class Fits>
  std::vector<Window> WindowsOf(const Participant& p, Fits fits) {
    std::vector<Window> out;
    Display* d = x_.get();
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!p.child || !XQueryTree(d, root, &root, &parent, &kids, &n)) return out;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes wa;
      if (XGetWindowAttributes(d, kids[i], &wa) && wa.map_state == IsViewable && fits(wa.width, wa.height) &&
          x_.PidOf(kids[i]) == p.child->Pid())
        out.push_back(kids[i]);
    }
    if (kids) XFree(kids);
    return out;
  }
  Window WaitWindowOf(const Participant& p, std::pair<int, int> size, double seconds = 40) {
    Window w = 0;
    WaitFor(
        [&] {
          auto all = WindowsOf(p, [&](int wd, int ht) { return wd == size.first && ht == size.second; });
          w = all.empty() ? 0 : all.back();
          return w != 0;
        },
        seconds);
    return w;
  }
  Window Classroom(const Participant& p) {
    Window w = 0;
    WaitFor(
        [&] {
          auto all = WindowsOf(p, [](int wd, int) { return wd >= 1000; });
          w = all.empty() ? 0 : all.back();
          return w != 0;
        },
        40);
    return w;
  }
  std::pair<int, int> SizeOf(Window w) {
    XWindowAttributes wa;
    if (!XGetWindowAttributes(x_.get(), w, &wa)) return {0, 0};
    return {wa.width, wa.height};
  }
  // Raised and focused once it stands still; false when it never had the
  // keyboard.
  bool Focus(Window w) {
    x_.Settle(w, 5);
    Xdotool("windowraise " + std::to_string(w));
    Xdotool("windowfocus --sync " + std::to_string(w));
    return x_.AwaitKeyboard(w);
  }
  // Types into the focused control of `w`, once it has the keyboard.
  void Type(Window w, const std::string& keys, const std::string& text) {
    ASSERT_TRUE(Focus(w)) << x_.KeyboardOwner();
    if (!keys.empty()) Xdotool("key " + keys);
    Xdotool("type --delay 30 '" + text + "'");
  }
  // Puts each character on a key of the keyboard that has none: xdotool
  // then types it with that key, as a keyboard that has it would.
  bool MapCharacters(const std::u16string& text) {
    Display* d = x_.get();
    int first = 0, last = 0, perCode = 0;
    XDisplayKeycodes(d, &first, &last);
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(first), last - first + 1, &perCode);
    if (!map) return false;
    size_t next = 0;
    // from the top: xdotool takes its spare key from the bottom
    for (int code = last; code >= first && next < text.size(); --code) {
      bool spare = true;
      for (int i = 0; i < perCode; ++i) spare = spare && map[(code - first) * perCode + i] == NoSymbol;
      if (!spare) continue;
      KeySym sym = 0x1000000 + text[next++];
      XChangeKeyboardMapping(d, code, 1, &sym, 1);
    }
    XFree(map);
    XSync(d, False);
    return next == text.size();
  }
  void ClickIn(Window w, std::pair<int, int> at) {
    x_.Settle(w, 5);
    Xdotool("windowraise " + std::to_string(w));
    Xdotool("mousemove --window " + std::to_string(w) + " " + std::to_string(at.first + 2) + " " +
            std::to_string(at.second + 2) + " mousemove --window " + std::to_string(w) + " " +
            std::to_string(at.first) + " " + std::to_string(at.second) + " click 1");
  }
  // Clicks `control` of the skin window `skin` shown in `w`, once it stands
  // still, and waits until `done` holds.
  bool ClickUntil(Window w, const char16_t* skin, const char16_t* control, const std::function<bool()>& done,
                  double seconds = 15) {
    const auto [width, height] = SizeOf(w);
    std::pair<int, int> at = SkinPoint(skin, control, width, height);
    if (std::u16string_view(skin) == u"DlgClassRoom") {
      const RECT r = RoomRect(w, control);
      at = r.left < 0 ? std::pair{-1, -1} : std::pair{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    EXPECT_GE(at.first, 0) << platform::utf16_to_utf8(control);
    ClickIn(w, at);
    if (WaitFor(done, seconds)) return true;
    std::fprintf(stderr, "the click at %d,%d of %s in a %dx%d window did not take:%s%s\n", at.first, at.second,
                 platform::utf16_to_utf8(control).c_str(), width, height, x_.Listing().c_str(),
                 Shot("click-not-taken").c_str());
    return false;
  }
  // Answers the participant's message boxes with Return, the newest first,
  // once one has shown `text`.
  bool AnswerBoxes(const Participant& p, const std::string& text) {
    if (!p.Says(text)) return false;
    const auto box = SkinSize(u"DlgMessageBox");
    auto boxes = [&] { return WindowsOf(p, [&](int w, int h) { return w == box.first && h == box.second; }); };
    if (!WaitFor([&] { return !boxes().empty(); }, 20)) return false;
    // one Return each, when the box has the keyboard, ends it
    for (std::vector<Window> open = boxes(); !open.empty(); open = boxes()) {
      const Window b = open.back();
      if (!Focus(b)) return false;
      // through the keyboard itself: a key sent to a window that goes
      // away on its press never comes up again
      Xdotool("key Return");
      if (!WaitFor(
              [&] {
                const std::vector<Window> now = boxes();
                return std::find(now.begin(), now.end(), b) == now.end();
              },
              10))
        return false;
    }
    return true;
  }
  // The window at a point of the screen: the top-level one, or the child of
  // `within` there when the top-level one is `within`.
  Window Under(int x, int y, Window within) {
    Display* d = x_.get();
    Window root = DefaultRootWindow(d), top = 0, child = 0;
    int tx = 0, ty = 0;
    XTranslateCoordinates(d, root, root, x, y, &tx, &ty, &top);
    if (top != within) return top;
    XTranslateCoordinates(d, root, within, x, y, &tx, &ty, &child);
    return child;
  }
  // What the X server shows of each of `controls` (laid out by the skin at
  // the window's size) in `w`, raised over the other windows first.
  // Where `control` of the classroom shows in `w`: the skin's place at the
  // window's size, but a window lower than the skin's gives height from the
  // main video, and its bar goes up with the video's foot, so a control of
  // the bar is where the bar is found on the screen (the rows of its own
  // colour, a bar's height of them, right of its last control). All -1
  // when the bar is not (yet) shown.
  RECT RoomRect(Window w, const char16_t* control) {
    const auto [width, height] = SizeOf(w);
    RECT r = SkinRect(u"DlgClassRoom", control, width, height);
    const RECT bar = SkinRect(u"DlgClassRoom", u"dlgclassroom_videobar", width, height);
    const RECT area = SkinRect(u"DlgClassRoom", u"dlgclassroom_static_default_popupvideobk", width, height);
    const bool inBar =
        r.left >= bar.left && r.right <= bar.right && r.top >= bar.top && r.bottom <= bar.bottom && bar.left >= 0;
    if (!inBar || area.top < 0 || area.top >= bar.bottom) return r;
    const int barHeight = bar.bottom - bar.top;
    XImage* img =
        XGetImage(x_.get(), w, bar.right - 2, area.top, 1, unsigned(bar.bottom - area.top), AllPlanes, ZPixmap);
    if (!img) return RECT{-1, -1, -1, -1};
    constexpr unsigned long kBarColour = (34 << 16) | (48 << 8) | 63;  // the skin's classroom_videobar
    int top = -1;
    for (int y = 0, run = 0; y < bar.bottom - area.top && top < 0; ++y) {
      run = (XGetPixel(img, 0, y) & 0xFFFFFF) == kBarColour ? run + 1 : 0;
      if (run == barHeight) top = area.top + y - barHeight + 1;
    }
    XDestroyImage(img);
    if (top < 0) return RECT{-1, -1, -1, -1};
    r.top += top - bar.top;
    r.bottom += top - bar.top;
    return r;
  }
  std::vector<std::vector<unsigned long>> Looks(Window w, const std::vector<const char16_t*>& controls) {
    Xdotool("windowraise " + std::to_string(w));
    std::vector<std::vector<unsigned long>> out;
    for (const char16_t* control : controls) {
      const RECT r = RoomRect(w, control);
      std::vector<unsigned long> pixels;
      XImage* image = r.right > r.left && r.bottom > r.top
                          ? XGetImage(x_.get(), w, r.left, r.top, static_cast<unsigned>(r.right - r.left),
                                      static_cast<unsigned>(r.bottom - r.top), AllPlanes, ZPixmap)
                          : nullptr;
      for (int y = 0; image && y < r.bottom - r.top; ++y)
        for (int x = 0; x < r.right - r.left; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
      if (image) XDestroyImage(image);
      out.push_back(std::move(pixels));
    }
    return out;
  }
  std::string State(int classroom) { return Control(controlPort_, "state " + std::to_string(classroom)); }
  bool StateHas(int classroom, const std::string& text, double seconds = 30) {
    return WaitFor([&] { return State(classroom).find(text) != std::string::npos; }, seconds);
  }

  XConnection x_;
  Participant teacher_, student_;
  std::unique_ptr<LocalService> service_;
  int roomPort_ = 0;
  int controlPort_ = 0;
};

// The student photographs the teacher speaking, his photo folder taken by a
// file of that name: the photo is told not saved, with the folder and why,
// beside the talk panel (it was only logged, and the user could not tell a
// photo saved from one lost).
TEST_F(DialogsInClass, APhotoThatCannotBeSavedIsToldWithItsFolderAndReason) {
  WriteSettings(teacher_.folder.Dir());
  WriteSettings(student_.folder.Dir());
  const fs::path shoot = student_.folder / "shoot";
  WriteFile(shoot, "a file where the photo folder should be");
  Start(teacher_, 1001, kTeacherTicket, 501);
  ASSERT_TRUE(teacher_.Says("in classroom 501 as user 1001")) << teacher_.Errors();
  ASSERT_TRUE(AnswerBoxes(teacher_, "上课时间已到，请老师开始上课。")) << teacher_.Errors() << Shot("start");
  ASSERT_TRUE(StateHas(501, "\"status\": 2,")) << State(501);
  Start(student_, 2004, kStudentTicket, 501);
  ASSERT_TRUE(student_.Says("in classroom 501 as user 2004")) << student_.Errors();
  const Window room = Classroom(teacher_);
  ASSERT_NE(room, 0u) << x_.Listing();
  ASSERT_TRUE(ClickUntil(room, u"DlgClassRoom", u"dlgclassroom_button_usingmicrophone",
                         [&] { return student_.Says("media of user 1001: action 1", 0.1); }))
      << teacher_.Errors() << student_.Errors();
  ASSERT_TRUE(student_.Says("first picture shown")) << student_.Errors();
  const Window studentRoom = Classroom(student_);
  ASSERT_NE(studentRoom, 0u) << x_.Listing();
  Focus(studentRoom);
  ASSERT_TRUE(ClickUntil(studentRoom, u"DlgClassRoom", u"dlgclassroom_videocontrol_photo",
                         [&] { return student_.Says("photo told: ", 0.1); }))
      << student_.Errors() << Shot("no-photo");
  EXPECT_TRUE(student_.Says("photo told: 照片没有保存：照片文件夹“" + shoot.string() +
                                "/”无法写入（这个名字已经是一个文件，不是文件夹）。请在“选项设置”中换一个照片文件夹。",
                            5))
      << student_.Errors();
  Shot("photo-not-saved");
}

// Classroom 505's planned end has passed: the teacher ends the class at
// once, offering one-to-one counselling at 12.5 yuan an hour, and the
// student rates the class with stars and a comment.
TEST_F(DialogsInClass, TheTeachersOneToOneRateAndTheStudentsRatingReachTheService) {
  WriteSettings(teacher_.folder.Dir());
  WriteSettings(student_.folder.Dir());
  Start(teacher_, 1001, kTeacherTicket, 505);
  ASSERT_TRUE(teacher_.Says("in classroom 505 as user 1001")) << teacher_.Errors();
  ASSERT_TRUE(AnswerBoxes(teacher_, "上课时间已到，请老师开始上课。"))
      << teacher_.Errors() << x_.Listing() << Shot("start");
  ASSERT_TRUE(StateHas(505, "\"status\": 2,")) << State(505);
  Start(student_, 2004, kStudentTicket, 505);
  ASSERT_TRUE(student_.Says("in classroom 505 as user 2004")) << student_.Errors();
  ASSERT_TRUE(StateHas(505, "{\"user_id\": 2004,")) << State(505);
  const Window room = Classroom(teacher_);
  ASSERT_NE(room, 0u) << x_.Listing();

  // The student's record and snapshot buttons, while no video shows in the
  // main area, and pen, text and eraser, while the board is the teacher's,
  // are disabled and look it: once the teacher speaks and hands the student
  // the board, each of them looks otherwise.
  const std::vector<const char16_t*> buttons = {u"dlgclassroom_videocontrol_vcr", u"dlgclassroom_videocontrol_photo",
                                                u"dlgclassroom_button_tools9", u"dlgclassroom_button_tools7",
                                                u"dlgclassroom_button_tools8"};
  const Window studentRoom = Classroom(student_);
  ASSERT_NE(studentRoom, 0u) << x_.Listing();
  x_.Settle(studentRoom, 5);
  Xdotool("mousemove 0 0");  // hovering none of them
  std::vector<std::vector<unsigned long>> disabled, last;
  // (drawn once it shows the same twice running)
  ASSERT_TRUE(WaitFor([&] {
    last = disabled;
    disabled = Looks(studentRoom, buttons);
    return !disabled[0].empty() && disabled == last;
  }));
  const std::string disabledShot = Shot("student-tools-disabled");
  ASSERT_TRUE(ClickUntil(room, u"DlgClassRoom", u"dlgclassroom_button_usingmicrophone",
                         [&] { return student_.Says("media of user 1001: action 1", 0.1); }))
      << teacher_.Errors() << student_.Errors() << Shot("no-speak");
  const std::string granted = Control(controlPort_,
                                      "send 2004 235 {\"classroom_id\": 505, \"from_user_id\": 1001, "
                                      "\"to_user_id\": 2004, \"op_type\": 3}");
  ASSERT_NE(granted.find("\"ok\""), std::string::npos) << granted;
  Xdotool("mousemove 0 0");
  std::vector<std::vector<unsigned long>> enabled;
  WaitFor([&] {
    enabled = Looks(studentRoom, buttons);
    for (size_t i = 0; i < buttons.size(); ++i)
      if (enabled[i] == disabled[i]) return false;
    return true;
  });
  const std::string enabledShot = Shot("student-tools-enabled");
  for (size_t i = 0; i < buttons.size(); ++i)
    EXPECT_NE(enabled[i], disabled[i]) << platform::utf16_to_utf8(buttons[i]) << " is drawn the same disabled"
                                       << disabledShot << enabledShot << student_.Errors();

  // the teacher's class-state button now ends the class: the end dialog
  const auto endSize = SkinSize(u"DlgFinishClassTeachers");
  Window end = 0;
  ASSERT_TRUE(ClickUntil(room, u"DlgClassRoom", u"dlgclassroom_button_classstate",
                         [&] {
                           auto all = WindowsOf(
                               teacher_, [&](int w, int h) { return w == endSize.first && h == endSize.second; });
                           end = all.empty() ? 0 : all.back();
                           return end != 0;
                         }))
      << teacher_.Errors() << x_.Listing() << Shot("no-end-dialog");
  ClickIn(end, SkinPoint(u"DlgFinishClassTeachers", u"dlgfct_checkbox_1vs1"));
  // the rate field starts with 0 for a class paid by the lesson
  ClickIn(end, SkinPoint(u"DlgFinishClassTeachers", u"dlgfct_input_rates"));
  Type(end, "End BackSpace BackSpace BackSpace", "12.5");
  const std::string shot = Shot("end-dialog");
  // one-to-one at 12.5 yuan: the request carries the rate in ten-thousandths
  ASSERT_TRUE(ClickUntil(end, u"DlgFinishClassTeachers", u"dlg_button_ok",
                         [&] { return State(505).find("\"status\": 4,") != std::string::npos; }))
      << State(505) << teacher_.Errors() << shot << ReadFile(teacher_.folder / "room.log");
  EXPECT_TRUE(StateHas(505, "\"counselling_price\": 125000,")) << State(505);

  // the student's rating dialog: four stars, five stars, three stars
  const Window rate = WaitWindowOf(student_, SkinSize(u"DlgFinishClassStudent"));
  ASSERT_NE(rate, 0u) << student_.Errors() << x_.Listing() << Shot("no-rating-dialog");
  for (const char16_t* star : {u"dlgfcs_checkbox_start14", u"dlgfcs_checkbox_start25", u"dlgfcs_checkbox_start33"})
    ClickIn(rate, SkinPoint(u"DlgFinishClassStudent", star));
  ClickIn(rate, SkinPoint(u"DlgFinishClassStudent", u"dlgfcs_edit_input"));
  // Characters outside the keyboard's map: xdotool would bind each to a
  // spare key for its press and unbind it at once, and a client that reads
  // the press after that (any client, one busy drawing in particular)
  // finds no character on the key. With the characters on keys of their
  // own, every key typed must arrive, at xdotool's own pace.
  ASSERT_TRUE(MapCharacters(u"很好的课")) << "no spare keys";
  Type(rate, "", "clear and calm 很好的课");
  const std::string rated = Shot("rating-dialog");
  ASSERT_TRUE(ClickUntil(rate, u"DlgFinishClassStudent", u"dlg_button_ok",
                         [&] {
                           return State(505).find("\"evaluations\": [{\"from_user_id\": 2004, \"to_user_id\": 1001,") !=
                                  std::string::npos;
                         }))
      << State(505) << student_.Errors() << rated;
  const std::string state = State(505);
  EXPECT_NE(state.find("\"items\": [4, 5, 3, 0, 0], \"content\": \"clear and calm 很好的课\""), std::string::npos)
      << state << rated;
}

// A teacher in the running class of classroom 501: the share link is copied
// to the clipboard; the options dialog, from the main menu, saves a
// recording folder used before; the teacher's video, popped out of the main
// area, records into that folder.
// The classroom's 菜单 opened by the pointer is worked by the keys: the
// server keeps the keyboard on the classroom (the menu never takes it), and
// Down, Down and Return there choose the menu's second item, the options.
TEST_F(DialogsInClass, TheMainMenuIsWorkedByTheKeyboard) {
  WriteSettings(teacher_.folder.Dir());
  Start(teacher_, 1001, kTeacherTicket, 501);
  ASSERT_TRUE(teacher_.Says("in classroom 501 as user 1001")) << teacher_.Errors();
  ASSERT_TRUE(AnswerBoxes(teacher_, "上课时间已到，请老师开始上课。"))
      << teacher_.Errors() << x_.Listing() << Shot("start");
  const Window room = Classroom(teacher_);
  ASSERT_NE(room, 0u) << x_.Listing();
  const auto [roomWidth, roomHeight] = SizeOf(room);
  const RECT menuButton = SkinRect(u"DlgClassRoom", u"sys_button_mainmenu", roomWidth, roomHeight);
  const std::vector<Window> before = WindowsOf(teacher_, [](int, int) { return true; });
  auto menus = [&] {
    std::vector<Window> out;
    for (Window w : WindowsOf(teacher_, [](int width, int) { return width == 130; }))
      if (std::find(before.begin(), before.end(), w) == before.end()) out.push_back(w);
    return out;
  };
  ClickIn(room, {(menuButton.left + menuButton.right) / 2, (menuButton.top + menuButton.bottom) / 2});
  ASSERT_TRUE(WaitFor([&] { return !menus().empty(); })) << x_.Listing() << Shot("no-menu");
  ASSERT_TRUE(x_.Settle(menus().back(), 5));
  ASSERT_TRUE(x_.AwaitKeyboard(room)) << x_.KeyboardOwner() << x_.Listing();
  Xdotool("key Down Down Return");
  const Window options = WaitWindowOf(teacher_, SkinSize(u"DlgOptions"), 20);
  ASSERT_NE(options, 0u) << teacher_.Errors() << x_.Listing() << Shot("keys-chose-nothing");
  EXPECT_TRUE(menus().empty()) << "the menu stays open" << x_.Listing();
}

TEST_F(DialogsInClass, TheShareLinkIsCopiedAndTheOptionsRecordingFolderTakesThePoppedOutVideo) {
  const fs::path chosen = teacher_.folder / "chosen-videos";
  fs::create_directories(chosen);
  WriteSettings(teacher_.folder.Dir(), chosen);
  Start(teacher_, 1001, kTeacherTicket, 501);
  ASSERT_TRUE(teacher_.Says("in classroom 501 as user 1001")) << teacher_.Errors();
  ASSERT_TRUE(AnswerBoxes(teacher_, "上课时间已到，请老师开始上课。"))
      << teacher_.Errors() << x_.Listing() << Shot("start");
  ASSERT_TRUE(StateHas(501, "\"status\": 2,")) << State(501);
  const Window room = Classroom(teacher_);
  ASSERT_NE(room, 0u) << x_.Listing();
  const auto [roomWidth, roomHeight] = SizeOf(room);

  // the share dialog: its copy button puts the classroom's link on the
  // clipboard
  const auto shareSize = SkinSize(u"DlgShareCourse");
  Window share = 0;
  ASSERT_TRUE(ClickUntil(room, u"DlgClassRoom", u"dlgclassroom_button_share_classroom",
                         [&] { return (share = WaitWindowOf(teacher_, shareSize, 0.2)) != 0; }))
      << teacher_.Errors() << x_.Listing() << Shot("no-share-dialog");
  std::string copied;
  ClickUntil(share, u"DlgShareCourse", u"button_copy", [&] {
    copied = Shell("timeout 10 xclip -o -selection clipboard 2>/dev/null");
    return copied.rfind("mirel://", 0) == 0;
  });
  StartParamFields fields;
  ASSERT_TRUE(DecodeStartParam(platform::utf8_to_utf16(copied), CSoftConfig::kDefaultStartParamKey, fields))
      << "copied: " << copied << Shot("share");
  EXPECT_EQ(fields.classroomId, 501);
  ASSERT_EQ(fields.addresses.size(), 1u);
  EXPECT_EQ(fields.addresses[0].ip, "127.0.0.1");
  EXPECT_EQ(fields.addresses[0].port & 0xFFFF, roomPort_);
  ClickIn(share, SkinPoint(u"DlgShareCourse", u"button_close"));
  ASSERT_TRUE(WaitFor(
      [&] {
        return WindowsOf(teacher_, [&](int w, int h) { return w == shareSize.first && h == shareSize.second; }).empty();
      },
      20));

  // the options from the main menu: the folder list offers the folder used
  // before; saving writes it to UserConfig.xml
  const auto optionsSize = SkinSize(u"DlgOptions");
  Window options = 0;
  const RECT menuButton = SkinRect(u"DlgClassRoom", u"sys_button_mainmenu", roomWidth, roomHeight);
  const RECT item = SkinRect(u"wnd_popupmenu_mainmenu", u"menu_item2", 130, 120);
  {
    const std::vector<Window> before = WindowsOf(teacher_, [](int, int) { return true; });
    ClickIn(room, {(menuButton.left + menuButton.right) / 2, (menuButton.top + menuButton.bottom) / 2});
    // the menu opens under its button, kept on the screen
    Window menu = 0;
    ASSERT_TRUE(WaitFor([&] {
      for (Window w : WindowsOf(teacher_, [](int width, int) { return width == 130; }))
        if (std::find(before.begin(), before.end(), w) == before.end()) menu = w;
      return menu != 0;
    })) << x_.Listing()
        << Shot("no-menu");
    ASSERT_TRUE(x_.Settle(menu, 5));
    const int x = std::min<int>(menuButton.left, roomWidth - 130);
    Xdotool("mousemove --window " + std::to_string(room) + " " + std::to_string(x + (item.left + item.right) / 2) +
            " " + std::to_string(menuButton.bottom + (item.top + item.bottom) / 2) + " click 1");
    options = WaitWindowOf(teacher_, optionsSize, 20);
  }
  ASSERT_NE(options, 0u) << teacher_.Errors() << x_.Listing() << Shot("no-options");
  const RECT combo = SkinRect(u"DlgOptions", u"DlgOptionsComboboxVideoPath", optionsSize.first, optionsSize.second);
  const fs::path config = teacher_.folder / "UserConfig.xml";
  auto saved = [&] {
    return Shell("xmllint --xpath 'string(/config/recordsetting/videopath)' '" + config.string() + "'");
  };
  // the box's list, as wide as the box, offers the folders used before; its
  // first entry is chosen
  const int comboWidth = combo.right - combo.left;
  auto list = [&] {
    auto all = WindowsOf(teacher_, [&](int w, int) { return w == comboWidth; });
    return all.empty() ? Window{0} : all.back();
  };
  Window listed = 0;
  ClickIn(options, {(combo.left + combo.right) / 2, (combo.top + combo.bottom) / 2});
  WaitFor([&] { return (listed = list()) != 0; }, 20);
  ASSERT_NE(listed, 0u) << x_.Listing() << Shot("no-folder-list");
  ClickIn(listed, {40, 10});
  ASSERT_TRUE(WaitFor([&] { return list() == 0; }, 10)) << Shot("folder-list-stays");
  const std::string shot = Shot("options");
  ClickIn(options, SkinPoint(u"DlgOptions", u"dlg_button_ok"));
  ASSERT_TRUE(WaitFor([&] { return saved().find(chosen.string()) == 0; }, 20))
      << saved() << "\n"
      << ReadFile(config) << shot << teacher_.Errors();
  EXPECT_NE(ReadFile(config).find("Lumora Test Camera"), std::string::npos) << ReadFile(config);

  // the teacher speaks: the own video shows in the main area and pops out
  ClickUntil(
      room, u"DlgClassRoom", u"dlgclassroom_button_usingmicrophone",
      [&] { return teacher_.Says("media of user 1001: action 1", 0.1); }, 20);
  ASSERT_TRUE(teacher_.Says("media of user 1001: action 1", 1)) << teacher_.Errors() << Shot("no-speak");
  const RECT board = SkinRect(u"DlgClassRoom", u"dlgclassroom_layout_whiteboard", roomWidth, roomHeight);
  int ox = 0, oy = 0;
  x_.Origin(room, &ox, &oy);
  Window popup = 0;
  ASSERT_TRUE(ClickUntil(room, u"DlgClassRoom", u"dlgclassroom_videocontrol_fixed",
                         [&, roomWidth = roomWidth] {
                           // (the skin's own place of the board; in a 1024-wide window the board
                           // is lower by the toolbar's second row, the pop-out with it)
                           popup = Under(ox + board.left + 20, oy + board.top + 32 + 20, room);
                           return popup != 0 && popup != room && SizeOf(popup).first < roomWidth / 2;
                         }))
      << teacher_.Errors() << Shot("no-popup");
  ASSERT_TRUE(ClickUntil(popup, u"DlgVideoOutput", u"dlgvideo_videocontrol_vcr",
                         [&] { return teacher_.Says("recording to " + chosen.string(), 0.1); }))
      << teacher_.Errors() << Shot("no-recording");
  // some seconds of pictures and sound into the file, then the switch again
  // ends it
  fs::path file;
  ASSERT_TRUE(WaitFor(
      [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(chosen, ec))
          if (e.is_regular_file() && e.file_size() > 64 * 1024) file = e.path();
        return !file.empty();
      },
      60))
      << teacher_.Errors();
  // (closing the file may take a while on a loaded machine)
  ASSERT_TRUE(ClickUntil(
      popup, u"DlgVideoOutput", u"dlgvideo_videocontrol_vcr",
      [&] { return teacher_.Says("录像成功.", 0.1) || teacher_.Says("the recording was not saved", 0.1); }, 30));
  ASSERT_TRUE(teacher_.Says("录像成功.", 0.1)) << teacher_.Errors() << Shot("not-saved");
  ASSERT_TRUE(AnswerBoxes(teacher_, "录像成功.")) << teacher_.Errors() << Shot("box-stays");
  // the file takes its final name at the clean stop
  const std::string part = file.string();
  ASSERT_TRUE(part.size() > 9 && part.compare(part.size() - 9, 9, ".part.avi") == 0) << part;
  EXPECT_FALSE(fs::exists(file)) << "the temporary name is gone";
  file = part.substr(0, part.size() - 9) + ".avi";
  const std::string probe =
      Shell("ffprobe -v error -show_entries stream=codec_type,width,height -of csv=p=0 '" + file.string() + "' 2>&1");
  EXPECT_NE(probe.find("video,"), std::string::npos) << probe;
}

}  // namespace
