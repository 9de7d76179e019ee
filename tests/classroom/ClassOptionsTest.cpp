// The class options dialog and the volume popup, run headless on the
// product skin and driven by pointer input the way a user drives them.
#include <gtest/gtest.h>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RoomTestSupport.h"
#include "app/CUserInfo.h"
#include "app/MessageBox.h"
#include "classroom/CClassroomState.h"
#include "classroom/CDlgClassOptions.h"
#include "classroom/CWndVideocontrolSlider.h"
#include "media/CClientMediaManager.h"
#include "platform/Text.h"
#include "platform/audio/AudioDevice.h"
#include "platform/gui/GuiSystem.h"
#include "platform/msg/MessageClock.h"
#include "platform/gui/Window.h"
#include "tests/classroom/RecordedRequests.h"
#include "tests/classroom/TestVisit.h"
#include "tests/support/ShowDialog.h"
#include "tests/support/Windows.h"
#include "program/Program.h"
#include "app/skin/SkinGlobals.h"
#include "uiengine/controls/duScroll.h"
#include "uiengine/duDefs.h"
#include "uiengine/duExports.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"

namespace {

// Private message that drives the scripted steps; its wParam carries the index of the step to run,
// so the whole script runs through one message id.
constexpr UINT kStep = WM_APP + 71;

// Every log line of every logger, to prove a password never gets there.
class AllLines : public log4cplus::Appender {
 public:
  // log4cplus requires a derived appender to call destructorImpl from its own destructor, so the
  // appender is closed before its members go away.
  ~AllLines() override { destructorImpl(); }
  void close() override {}
  std::vector<std::string> lines;

 protected:
  // Only the bare message is kept, with no layout applied, so a search for the password looks at
  // exactly the text each call logged.
  void append(const log4cplus::spi::InternalLoggingEvent& e) override { lines.push_back(e.getMessage()); }
};

// Drains the queue without waiting; messages posted while one is dispatched are drained too,
// because the loop only stops once PeekMessageW finds nothing.
void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// Clicks the middle of a skin control of `hwnd`.
bool Click(HWND hwnd, const char16_t* name) {
  // Without a skin window or a control of that name, nothing is injected and false comes back,
  // which the caller can check.
  duWindow* w = g_pSkinManager->duGetWindow(hwnd);
  duPlugin* p = w ? w->GetPluginByName(name) : nullptr;
  if (!p) return false;
  RECT r{};
  p->GetRect(&r);
  // The control's rect is in client coordinates and injected input uses screen ones: a rect of
  // 10,20,110,60 gives the middle 60,40 before the conversion.
  POINT c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(hwnd, &c);
  platform::InjectMouseMove(c.x, c.y);
  // A press then a release makes one full click; the injected input is handled only when the
  // message loop dispatches it.
  platform::InjectMouseButton(0, true);
  platform::InjectMouseButton(0, false);
  return true;
}

class SkinTest : public test_support::ProgramSkinTest {
 protected:
  static void SetUpTestSuite() { StartWithProgramSkin(0, 0, 1); }
  // Set again for each test, because a test may change the room through the shared visit.
  void SetUp() override { visit_->Room().classroom_id = 501; }

  RecordedRequests requests_;
  // Declared after requests_, so requests_ is already constructed when MakeVisit receives it.
  std::shared_ptr<CRoomSession> visit_ = MakeVisit(501, 1001, kRoleTeacher, requests_);
};

// The dialog with a script: each step runs inside the dialog's own modal
// loop, posted after the input of the step before.
class ScriptedOptions : public CDlgClassOptions {
 public:
  // Only a weak reference reaches the dialog, so resetting visit_ really ends the visit while the
  // dialog is open.
  explicit ScriptedOptions(std::weak_ptr<CRoomSession> session) : CDlgClassOptions(std::move(session)) {}
  std::vector<std::function<void(HWND)>> steps;
  bool stayedOpen = false;
  HWND focusAfterOk = nullptr;
  int focusId = 0;

 protected:
  // Step i runs and then i + 1 is posted, so the next step runs only after the input that step i
  // injected has been dispatched. With three steps, indexes 0 to 3 are posted; 3 is consumed and
  // the chain stops.
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    if (message == kStep) {
      const size_t i = static_cast<size_t>(wParam);
      if (i < steps.size()) {
        steps[i](hwnd);
        PostMessageW(hwnd, kStep, i + 1, 0);
      }
      return true;
    }
    const bool handled = CDlgClassOptions::ProcessWindowMessage(hwnd, message, wParam, lParam, result);
    // Posted after the base has handled WM_INITDIALOG, so the first step sees controls that are
    // already set up.
    if (message == WM_INITDIALOG) PostMessageW(hwnd, kStep, 0, 0);
    return handled;
  }
};

class ClassOptions : public SkinTest {
 protected:
  void SetUp() override {
    SkinTest::SetUp();
    // Each box's text is recorded and answered with OK at once, so no real modal box waits for a
    // user.
    SetMessageBoxHandler([this](const void*, const std::u16string& text, const std::u16string&, unsigned) {
      boxes.push_back(platform::utf16_to_utf8(text));
      return kIdOk;
    });
    auto root = log4cplus::Logger::getRoot();
    // The raw pointer is kept only for reading; the SharedAppenderPtr owns the appender, and it
    // lives while it stays attached to the root logger.
    lines = new AllLines;
    root.addAppender(log4cplus::SharedAppenderPtr(lines));
    // Trace level on the root and on "logger" lets every line of every level reach the appender,
    // so a password logged at any level would be caught.
    root.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
    log4cplus::Logger::getInstance("logger").setLogLevel(log4cplus::TRACE_LOG_LEVEL);
  }
  void TearDown() override {
    SetMessageBoxHandler({});
    log4cplus::Logger::getRoot().removeAllAppenders();
    // Turns the "logger" logger off again after each test.
    log4cplus::Logger::getInstance("logger").setLogLevel(log4cplus::OFF_LOG_LEVEL);
    SkinTest::TearDown();
  }

  // Runs the dialog: `fill` before OK, then OK; a dialog still open after
  // OK is cancelled.
  INT_PTR Run(std::function<void(HWND)> fill, bool pressOk = true) {
    // Each Run replaces the script. stayedOpen is only ever set, never cleared, by the final step,
    // so a caller that runs twice resets it itself.
    dialog.steps = {fill};
    if (pressOk) dialog.steps.push_back([](HWND h) { Click(h, u"dlg_button_ok"); });
    dialog.steps.push_back([this](HWND h) {
      // After an accepted OK the dialog is already gone, and nothing is recorded.
      if (!IsWindow(h)) return;
      dialog.stayedOpen = true;
      Pump();  // a refusal's box is answered, and its answer comes from the loop
      dialog.focusAfterOk = GetFocus();
      dialog.focusId = 0;
      // focusId stays 0 when the focus is on neither password edit.
      for (int id : {kClassOptionsPasswordEdit, kClassOptionsPasswordAgainEdit})
        if (GetFocus() == GetDlgItem(h, id)) dialog.focusId = id;
      if (const char* dir = std::getenv("LUMORA_SNAPSHOT_DIR"))
        platform::SaveSnapshotPng(h, std::string(dir) + "/class-options.png");
      Click(h, u"dlg_button_cancel");
    });
    // The returned value is the dialog's end code, as the tests compare it with
    // kClassOptionsEnded.
    return test_support::ShowAndServe(dialog, nullptr);
  }

  // The setting requests the dialog sent.
  std::vector<lum::room_server::ClassRoomSettingReq> Sent() const { return requests_.Of<lum::MsgClassRoomSetReq>(); }

  // Built once per test and reused by every Run of that test.
  ScriptedOptions dialog{visit_};
  std::vector<std::string> boxes;
  AllLines* lines = nullptr;
};

// Sets the text directly, with no keystrokes, so no key handling of the edit is exercised.
void Type(HWND dialog, int edit, const char16_t* text) { SetWindowTextW(GetDlgItem(dialog, edit), text); }

// The class is left (or entered again) while the teacher's options are open:
// the visit ends under the dialog. OK ends it with nothing sent, and
// nothing of the ended visit is read or written.
TEST_F(ClassOptions, OkAfterTheVisitEndedUnderTheDialogSendsNothing) {
  const INT_PTR result = Run([&](HWND h) {
    Click(h, u"dlgclassoptions_checkbox_all");
    // Runs after the checkbox click and before the OK click of the next step.
    visit_.reset();  // its only owner lets it go, as the main window does
  });
  EXPECT_EQ(result, kClassOptionsEnded);
  EXPECT_FALSE(dialog.stayedOpen);
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ClassOptions, PasswordIsCheckedBeforeItIsSent) {
  struct Case {
    const char16_t* p1;
    const char16_t* p2;
    const char* box;  // nullptr: accepted
    int focus;        // the edit focused after the message
  };
  // The nine-digit pair is refused as too long only when both match; the mismatched nine-digit
  // pair gets the mismatch box instead. An empty first entry puts the focus in the first edit, an
  // empty second one in the second.
  const Case cases[] = {
      {u"12345678", u"12345678", nullptr, 0},
      {u"密码", u"密码", nullptr, 0},
      {u"123456789", u"123456789", "密码太长，允许1~8位密码。", kClassOptionsPasswordEdit},
      // the comparison comes before the length
      {u"123456789", u"987654321", "两次密码输入不一致,请重新输入", kClassOptionsPasswordEdit},
      {u"1234", u"1235", "两次密码输入不一致,请重新输入", kClassOptionsPasswordEdit},
      {u"", u"1234", "请输入密码", kClassOptionsPasswordEdit},
      {u"1234", u"", "请输入确认密码", kClassOptionsPasswordAgainEdit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::utf16_to_utf8(c.p1) + "/" + platform::utf16_to_utf8(c.p2));
    // An accepted case sets is_password, so each case starts again from a room without a password.
    visit_->Room().is_password = false;
    visit_->Room().is_public_text = true;
    requests_.Clear();
    boxes.clear();
    // Run does not reset this flag, so it is cleared for each case.
    dialog.stayedOpen = false;
    const INT_PTR result = Run([&](HWND h) {
      // the edits wait for the box
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, kClassOptionsPasswordEdit)));
      Click(h, u"dlgclassoptions_checkbox_pass");
      Pump();
      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, kClassOptionsPasswordEdit)));
      EXPECT_EQ(GetFocus(), GetDlgItem(h, kClassOptionsPasswordEdit));
      Type(h, kClassOptionsPasswordEdit, c.p1);
      Type(h, kClassOptionsPasswordAgainEdit, c.p2);
    });
    EXPECT_EQ(result, kClassOptionsEnded);
    if (!c.box) {
      EXPECT_TRUE(boxes.empty());
      EXPECT_FALSE(dialog.stayedOpen);
      const auto sent = Sent();
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].classroom_id, 501);
      EXPECT_EQ(sent[0].from_user_id, 1001);
      EXPECT_EQ(sent[0].is_public_text, 1);
      EXPECT_EQ(sent[0].password, platform::utf16_to_utf8(c.p1));
      EXPECT_TRUE(visit_->Room().is_password);
      EXPECT_NE(std::find(lines->lines.begin(), lines->lines.end(), "classroom 501 now asks for a password"),
                lines->lines.end());
    } else {
      EXPECT_EQ(boxes, std::vector<std::string>{c.box});
      EXPECT_TRUE(dialog.stayedOpen);
      EXPECT_TRUE(Sent().empty());
      EXPECT_FALSE(visit_->Room().is_password);
      EXPECT_EQ(dialog.focusId, c.focus);
    }
    const std::string secret = platform::utf16_to_utf8(c.p1);
    for (const std::string& line : lines->lines) {
      // An empty secret is skipped: find of an empty string matches at 0 in every line.
      if (!secret.empty()) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
      }
    }
  }
}

TEST_F(ClassOptions, UncheckingThePasswordSendsNoneAndCancelChangesNothing) {
  // Starting with a password makes the edits enabled when the dialog opens.
  visit_->Room().is_password = true;
  visit_->Room().is_public_text = true;
  // Cancel: nothing sent, nothing changed.
  EXPECT_EQ(Run(
                [](HWND h) {
                  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, kClassOptionsPasswordEdit)));
                  Click(h, u"dlgclassoptions_checkbox_all");
                  Type(h, kClassOptionsPasswordEdit, u"abc");
                },
                false),
            kClassOptionsEnded);
  // Passing false to Run leaves out the OK step, so the dialog ends through Cancel.
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(visit_->Room().is_password);
  EXPECT_TRUE(visit_->Room().is_public_text);

  // The password box unchecked and the text made private: an empty
  // password goes out and the classroom no longer asks for one.
  dialog.stayedOpen = false;
  EXPECT_EQ(Run([](HWND h) {
              Click(h, u"dlgclassoptions_checkbox_all");
              Click(h, u"dlgclassoptions_checkbox_pass");
              Pump();
              // Unchecking the password box disables the confirmation edit again.
              EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, kClassOptionsPasswordAgainEdit)));
            }),
            kClassOptionsEnded);
  EXPECT_FALSE(dialog.stayedOpen);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].is_public_text, 0);
  EXPECT_EQ(sent[0].password, "");
  EXPECT_FALSE(visit_->Room().is_password);
  EXPECT_FALSE(visit_->Room().is_public_text);
  EXPECT_TRUE(boxes.empty());
}

TEST(VolumeSlider, PositionsToVolumes) {
  // Positions 0 to 83 keep their value, with volume 100 minus the value. From 84 on, the value is
  // the position plus 16, and every value of 100 or more gives volume 0: 90 gives 106 and then 0.
  const std::tuple<int32_t, int32_t, uint32_t> cases[] = {
      {0, 0, 100}, {17, 17, 83}, {83, 83, 17}, {84, 100, 0}, {90, 106, 0}, {100, 116, 0},
  };
  for (const auto& [position, value, volume] : cases) {
    EXPECT_EQ(SliderValueForPosition(position), value) << position;
    EXPECT_EQ(SliderVolume(SliderValueForPosition(position)), volume) << position;
  }
}

class VolumePopup : public SkinTest {
 protected:
  void SetUp() override {
    SkinTest::SetUp();
    // The host is placed on screen at 300,300 and shown, so screen coordinates and visibility
    // checks have a real window behind them.
    ASSERT_NE(host.Create(nullptr), nullptr);
    SetWindowPos(host.m_hWnd, nullptr, 300, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    button = g_pSkinManager->duGetWindow(host.m_hWnd)->GetPluginByName(u"dlg_button_ok");
    ASSERT_NE(button, nullptr);
  }
  void TearDown() override {
    // One test switches to the manual clock; the real one is restored after each test.
    platform::MessageClock::UseReal();
    SkinTest::TearDown();
  }
  // Moves the slider the way the scroll control reports it.
  void Move(CWndVideocontrolSlider& slider, int position) {
    // The position is set on the scroll control first, then the same notification the control
    // sends is delivered with SendMessageW, so the sink has run before Move returns.
    auto* scroll = dynamic_cast<duScroll*>(
        g_pSkinManager->duGetWindow(slider.m_hWnd)->GetPluginByName(u"dlgclassroom_videocontrol_slider"));
    ASSERT_NE(scroll, nullptr);
    scroll->pos(position);
    duEventInfo e;
    e.code = DU_EVENT_VSCROLL;
    e.first = DU_SB_THUMB;
    e.second = position;
    SendMessageW(slider.m_hWnd, WM_SKIN_NOTIFY, reinterpret_cast<WPARAM>(scroll), reinterpret_cast<LPARAM>(&e));
  }

  CDlgClassOptions host{visit_};  // any skinned window with a button serves as the host
  duPlugin* button = nullptr;
};

TEST_F(VolumePopup, BothKindsSetTheirVolumeAndMutingHoldsIt) {
  for (int kind : {kSliderMicrophone, kSliderSound}) {
    std::vector<std::pair<int, uint32_t>> applied;
    CWndVideocontrolSlider slider;
    slider.SetKind(kind);
    slider.SetVolumeSink([&](int k, uint32_t v) { applied.push_back({k, v}); });
    ASSERT_TRUE(slider.CreatePopup(host.m_hWnd));
    // The popup is created hidden; only ShowForControl shows it.
    EXPECT_FALSE(IsWindowVisible(slider.m_hWnd));
    // These follow the table: 84 gives 0, 83 gives 17, 100 gives 0 and 0 gives 100.
    for (auto [position, volume] : {std::pair{84, 0u}, {83, 17u}, {100, 0u}, {0, 100u}}) {
      Move(slider, position);
      ASSERT_FALSE(applied.empty());
      EXPECT_EQ(applied.back(), std::make_pair(kind, volume)) << position;
    }
    // Muting sends volume 0; moves while muted still change Value but send nothing, and unmuting
    // sends the current value, 50, as volume 50.
    slider.SetMuted(true);
    EXPECT_EQ(applied.back().second, 0u);
    const size_t count = applied.size();
    Move(slider, 50);
    EXPECT_EQ(applied.size(), count) << "muted: the volume stays";
    EXPECT_EQ(slider.Value(), 50);
    slider.SetMuted(false);
    EXPECT_EQ(applied.back(), std::make_pair(kind, 50u));
  }
}

// The playback slider drives the mixer's software volume of the media
// manager: 17 percent is 17 x 655 on both sides.
TEST_F(VolumePopup, SoundSliderSetsTheMixerGain) {
  CClientMediaManager media;
  CWndVideocontrolSlider slider;
  slider.SetKind(kSliderSound);
  slider.SetVolumeSink([&](int kind, uint32_t v) {
    if (kind == kSliderSound) media.SetSpeakerVolume(v);
  });
  ASSERT_TRUE(slider.CreatePopup(host.m_hWnd));
  // Volume 17 gives 17 x 655 = 11135 per channel, volume 100 gives 100 x 655 = 65500, and volume 0
  // gives 0.
  for (auto [position, level] : {std::pair{83, 17 * 655}, {84, 0}, {0, 65500}}) {
    Move(slider, position);
    // Starting at 1 makes a call that leaves the outputs untouched fail, as no expected level is
    // 1.
    uint16_t left = 1, right = 1;
    platform::audio::GetOutputVolume(&left, &right);
    EXPECT_EQ(left, level) << position;
    EXPECT_EQ(right, level) << position;
  }
}

TEST_F(VolumePopup, ShowsAboveItsButtonAndHidesOnlyWhenThePointerIsGoneAndTheButtonUp) {
  // With the manual clock, timers fire only when tick advances the clock.
  platform::MessageClock::UseManual(1000);
  CWndVideocontrolSlider slider;
  ASSERT_TRUE(slider.CreatePopup(host.m_hWnd));
  RECT b{};
  button->GetRect(&b);
  POINT corner{b.left, b.top};
  ClientToScreen(host.m_hWnd, &corner);
  platform::InjectMouseMove(corner.x + 4, corner.y + 4);  // resting on the button
  slider.ShowForControl(host.m_hWnd, button);
  Pump();
  ASSERT_TRUE(IsWindowVisible(slider.m_hWnd));
  RECT popup{};
  GetWindowRect(slider.m_hWnd, &popup);
  // The popup sits above its button: one pixel right of the button's left edge and 93 pixels above
  // its top.
  EXPECT_EQ(popup.left, corner.x + 1);
  EXPECT_EQ(popup.top, corner.y - 93);
  if (const char* dir = std::getenv("LUMORA_SNAPSHOT_DIR"))
    platform::SaveSnapshotPng(nullptr, std::string(dir) + "/volume-popup.png");
  EXPECT_NE(GetActiveWindow(), slider.m_hWnd) << "the popup never takes the keyboard";

  // The host's own timers go on when the popup hides.
  bool hostTimer = false;
  // Timer 77 belongs to the host; tick notes when it fires, to show that hiding the popup leaves
  // the host's timers running.
  SetTimer(host.m_hWnd, 77, 400, nullptr);
  auto tick = [&] {
    platform::MessageClock::Advance(kSliderHideTimerMs);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.hwnd == host.m_hWnd && m.message == WM_TIMER && m.wParam == 77) hostTimer = true;
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  };
  tick();
  EXPECT_TRUE(IsWindowVisible(slider.m_hWnd)) << "the pointer is on the button";
  platform::InjectMouseMove(popup.left + 10, popup.top + 40);
  tick();
  EXPECT_TRUE(IsWindowVisible(slider.m_hWnd)) << "the pointer is on the popup";
  // The press lands on the popup's frame, not the slider, so the drag that follows is the popup's
  // own.
  platform::InjectMouseMove(popup.left + 2, popup.top + 2);  // the popup's frame, beside the slider
  platform::InjectMouseButton(0, true);
  platform::InjectMouseMove(popup.left + 200, popup.top + 300);
  tick();
  EXPECT_TRUE(IsWindowVisible(slider.m_hWnd)) << "a drag that leaves the popup keeps it";
  platform::InjectMouseButton(0, false);
  tick();
  // Hidden only once the button is up and the pointer is outside both the button and the popup.
  EXPECT_FALSE(IsWindowVisible(slider.m_hWnd));
  hostTimer = false;
  // After the popup has hidden, one more tick must still deliver the host's timer.
  tick();
  EXPECT_TRUE(hostTimer);
  KillTimer(host.m_hWnd, 77);
}

}  // namespace
