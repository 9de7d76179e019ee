// The end-of-class dialogs, the guest, share and about boxes and the options
// dialog, run headless on the product skin and driven by pointer input; the
// rules behind them (rates, stars, folder histories, the settings file) as
// tables.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "app/CDeviceSetting.h"
#include "app/CSoftConfig.h"
#include "app/CUserInfo.h"
#include "app/CUserSettingManage.h"
#include "app/CXmlDoc.h"
#include "app/MessageBox.h"
#include "app/ProgramInfo.h"
#include "app/RememberedPassword.h"
#include "app/ShellHelpers.h"
#include "classroom/CClassroomState.h"
#include "classroom/CLocalMediaSession.h"
#include "dialogs/CDlgFinishClass.h"
#include "dialogs/CDlgInfo.h"
#include "dialogs/CDlgOptions.h"
#include "dialogs/OptionsFile.h"
#include "media/CClientMediaManager.h"
#include "media/CSampleGrabberCB.h"
#include "platform/gfx/Image.h"
#include "platform/audio/AudioDevice.h"
#include "platform/Text.h"
#include "app/skin/SkinGlobals.h"
#include "platform/gui/Clipboard.h"
#include "platform/widgets/Edit.h"
#include "platform/gui/GuiSystem.h"
#include "platform/msg/MessageClock.h"
#include "platform/gui/Window.h"
#include "uiengine/controls/duCheckBox.h"
#include "uiengine/controls/duListBox.h"
#include "uiengine/controls/duRadio.h"
#include "uiengine/duDefs.h"
#include "uiengine/duExports.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"
#include "web/CDownloadCoursewareBrowser.h"
#include "tests/classroom/TestVisit.h"
#include "tests/support/ShowDialog.h"
#include "tests/support/ProgramSkin.h"
#include "tests/support/TempDir.h"
#include "tests/support/PrivateKeyring.h"

namespace fs = std::filesystem;
using namespace options;

namespace {

// Private message that drives a script. It is taken from the WM_APP range so it cannot clash with
// system messages, and its wParam carries the index of the step to run. The list-reading window in
// the camera-list test reuses it.
constexpr UINT kStep = WM_APP + 91;

// Drains the queue without blocking and returns only once it is empty. Messages that handlers post
// while it runs are also handled before it returns. Tests call it after input or a clock advance
// so that timers, clicks and notifications have run before state is read.
void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// Null when `hwnd` is not a window the UI engine manages, or when that window has no plugin with
// this name.
duPlugin* Control(HWND hwnd, const char16_t* name) {
  duWindow* w = duWindowManager::Instance()->duGetWindow(hwnd);
  return w ? w->GetPluginByName(name) : nullptr;
}

// A missing control and a control with null text both read as an empty string, so comparing
// against u"" cannot tell them apart.
std::u16string Text(HWND hwnd, const char16_t* name) {
  duPlugin* p = Control(hwnd, name);
  return p && p->text() ? std::u16string(p->text()) : std::u16string();
}

// Check boxes and radios report their own state. Any other plugin falls back to the checked bits
// of its state, and a missing control reads as unchecked.
bool Checked(HWND hwnd, const char16_t* name) {
  duPlugin* p = Control(hwnd, name);
  if (auto* box = dynamic_cast<duCheckBox*>(p)) return box->checked() != FALSE;
  if (auto* radio = dynamic_cast<duRadio*>(p)) return radio->checked() != FALSE;
  return p && (p->state() & DU_STATE_CHECKEDALL) != 0;
}

// Clicks the middle of a named control the way a user would. A missing control records a non-fatal
// failure that names it and makes the call return false, so the calling step goes on.
bool Click(HWND hwnd, const std::u16string& name) {
  duPlugin* p = Control(hwnd, name.c_str());
  EXPECT_NE(p, nullptr) << platform::utf16_to_utf8(name);
  if (!p) return false;
  // a click apart from the last one, never half of a double click
  if (platform::MessageClock::IsManual()) platform::MessageClock::Advance(1000);
  RECT r{};
  p->GetRect(&r);
  // Centre of the control's client rectangle by integer halving: a rectangle from 10 to 31 gives
  // 20. It is then turned into screen coordinates because injected pointer input is placed on the
  // screen.
  POINT c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(hwnd, &c);
  // The move comes first so the press lands over the control. The Pump after the release runs the
  // click handler before Click returns, so the next line of a step sees its effect.
  platform::InjectMouseMove(c.x, c.y);
  platform::InjectMouseButton(0, true);
  platform::InjectMouseButton(0, false);
  Pump();
  return true;
}

// Puts the whole text in at once rather than as keystrokes, then pumps so the edit's change
// notification is handled. The eight-character test types with WM_CHAR instead. The ASSERT returns
// only from this helper.
void Type(HWND dialog, int edit, const std::u16string& text) {
  HWND e = GetDlgItem(dialog, edit);
  ASSERT_TRUE(e);
  SetWindowTextW(e, text.c_str());
  Pump();
}

std::u16string EditText(HWND dialog, int edit) {
  char16_t buffer[512] = {};
  // Reads at most 511 characters plus the terminator. A zero or negative count, including one from
  // a missing control, gives an empty string.
  const int n = GetWindowTextW(GetDlgItem(dialog, edit), buffer, 512);
  return std::u16string(buffer, static_cast<size_t>(n > 0 ? n : 0));
}

// A dialog with a script: each step runs from the loop while it is up; a dialog
// still open after the last step is closed with `closeWith`.
template <class Dialog>
class Scripted : public Dialog {
 public:
  using Dialog::Dialog;
  // Run in order, one per kStep message. Each step posts the next rather than calling it, so
  // whatever a step set off (closing, timers, notifications) is handled by the modal loop before
  // the next step runs.
  std::vector<std::function<void(HWND)>> steps;
  // Set only when the script ran out while the dialog still existed, which the dialog ended with
  // -7. Tests read it to tell a dialog its own buttons closed from one the script had to close.
  bool stillOpen = false;

 protected:
  // Takes kStep before the dialog sees it and passes every other message to the dialog's own
  // handler.
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    if (message == kStep) {
      const size_t i = static_cast<size_t>(wParam);
      if (i < steps.size()) {
        steps[i](hwnd);
        PostMessageW(hwnd, kStep, i + 1, 0);
      } else if (IsWindow(hwnd)) {
        stillOpen = true;
        this->EndDialog(-7);
      }
      return true;
    }
    const bool handled = Dialog::ProcessWindowMessage(hwnd, message, wParam, lParam, result);
    // Posted after the base has handled WM_INITDIALOG, so the controls exist and hold their
    // initial values when step 0 runs from the loop.
    if (message == WM_INITDIALOG) PostMessageW(hwnd, kStep, 0, 0);
    return handled;
  }
};

// The window's own name, which the desktop's window lists and task bars
// show (WM_NAME and _NET_WM_NAME on X).
std::u16string NameOf(HWND h) {
  // Up to 255 characters; an empty or failed read gives an empty string.
  char16_t text[256] = {};
  const int n = GetWindowTextW(h, text, 256);
  return std::u16string(text, static_cast<size_t>(n > 0 ? n : 0));
}

class ClassDialogsTest : public test_support::ProgramSkinTest {
 protected:
  // The program skin is started once for the whole suite, at 1024 by 768.
  static void SetUpTestSuite() { StartWithProgramSkin(1024, 768, 1); }
  void SetUp() override {
    boxes.clear();
    // Each message box is recorded as UTF-8 and answered OK without showing anything, so tests
    // assert on exactly what the user would have been told, in order.
    SetMessageBoxHandler([this](const void*, const std::u16string& text, const std::u16string&, unsigned) {
      boxes.push_back(platform::utf16_to_utf8(text));
      return kIdOk;
    });
    // A manual clock from 1000000: timers fire only when a test advances it. Click moves it 1000
    // before each click, and the trial notice moves it 1000 per tick.
    platform::MessageClock::UseManual(1000000);
  }
  void TearDown() override {
    SetMessageBoxHandler({});
    platform::MessageClock::UseReal();
  }
  // Cleared by SetUp for each test only; tests that loop over cases clear it themselves.
  std::vector<std::string> boxes;
  // Declared before `dir` so that it is built first: `dir` is initialised from it. Each test gets
  // a fresh directory.
  const TempDir made{"lumora-dialogs"};
  const fs::path dir = made.path();
};

// ---- the rules

TEST(RateRules, RatesAreDigitsWithOnePointAndFitTheRequest) {
  struct Case {
    const char16_t* text;
    bool accepted;
    double rate;
  };
  // Empty is accepted as 0. The upper edge comes from the 32-bit price: 214748.3647 x 10000 =
  // 2147483647, the signed maximum, is accepted, while 214749 x 10000 = 2147490000 is not. Signs,
  // spaces, exponents, a second point and full-width digits are all refused.
  const Case cases[] = {
      {u"", true, 0},
      {u"12.5", true, 12.5},
      {u"120", true, 120},
      {u"0", true, 0},
      {u"214748", true, 214748},
      {u"214748.3647", true, 214748.3647},
      {u"1a", false, 0},
      {u"2000000", false, 0},
      {u"1000001", false, 0},
      // 214749 x 10000 no longer fits a signed 32-bit price
      {u"214749", false, 0},
      {u"1.2.3", false, 0},
      {u".", false, 0},
      {u"-5", false, 0},
      {u" 5", false, 0},
      {u"1e5", false, 0},
      {u"１２", false, 0},
  };
  for (const Case& c : cases) {
    const auto r = ParseCounsellingRate(c.text);
    EXPECT_EQ(r.has_value(), c.accepted) << platform::utf16_to_utf8(c.text);
    // The value is compared only where the case expects acceptance and parsing succeeded.
    if (r && c.accepted) {
      EXPECT_DOUBLE_EQ(*r, c.rate) << platform::utf16_to_utf8(c.text);
    }
    // Whatever the case says, any rate that parses must fit a signed 32-bit price once scaled by
    // 10000.
    if (r) {
      EXPECT_LE(*r * 10000.0, 2147483647.0);
    }
  }
}

TEST(RateRules, PerMinuteLineAndTheInitialRate) {
  // The line is the rate per hour over 60: 120 gives 2.00 and 90 gives 1.50. LeadingNumber reads
  // only the digits at the front ("90x" gives 90), and text without any gives 0.00.
  EXPECT_EQ(PerMinuteText(LeadingNumber(u"120")), u"每分钟2.00元");
  EXPECT_EQ(PerMinuteText(LeadingNumber(u"90x")), u"每分钟1.50元");
  EXPECT_EQ(PerMinuteText(LeadingNumber(u"abc")), u"每分钟0.00元");
  EXPECT_EQ(PerMinuteText(LeadingNumber(u"")), u"每分钟0.00元");
  struct Case {
    int32_t payType, price;
    const char16_t* text;
  };
  // Pay types 0 and 1 give "0" whatever the price. Type 2 shows the price divided by 10000:
  // 1200000 gives 120, 125000 gives 12.5 and 1 gives 0.0001. Types 3 and -1 give empty text.
  const Case cases[] = {{0, 5000000, u"0"}, {1, 5000000, u"0"}, {2, 1200000, u"120"}, {2, 125000, u"12.5"},
                        {2, 1, u"0.0001"},  {2, 0, u"0"},       {3, 1200000, u""},    {-1, 1, u""}};
  for (const Case& c : cases) {
    const std::u16string t = InitialRateText(c.payType, c.price);
    EXPECT_EQ(t, c.text) << c.payType << " " << c.price;
    // Each initial text must itself parse, so an untouched field never trips the rate check.
    EXPECT_TRUE(ParseCounsellingRate(t).has_value()) << "the field takes what it is filled with";
  }
}

TEST(StarRules, AClickLeavesARunOfCheckedStarsFromTheLeft) {
  using Row = std::array<bool, 5>;
  struct Case {
    Row before;
    int column;
    bool clicked;
    Row after;
    int count;
  };
  // Whatever was checked before, a click that leaves the box checked keeps columns 1 to n checked,
  // and one that unchecks it keeps 1 to n-1. For example, {0,1,0,1,0} with column 4 checked
  // becomes four stars from the left.
  const Case cases[] = {
      {{0, 0, 0, 0, 0}, 3, true, {1, 1, 1, 0, 0}, 3},  {{1, 1, 1, 0, 0}, 3, false, {1, 1, 0, 0, 0}, 2},
      {{1, 1, 1, 1, 1}, 2, true, {1, 1, 0, 0, 0}, 2},  {{0, 0, 0, 0, 0}, 5, true, {1, 1, 1, 1, 1}, 5},
      {{1, 0, 0, 0, 0}, 1, false, {0, 0, 0, 0, 0}, 0}, {{0, 1, 0, 1, 0}, 4, true, {1, 1, 1, 1, 0}, 4},
  };
  for (const Case& c : cases) {
    const Row after = StarsAfterClick(c.before, c.column, c.clicked);
    EXPECT_EQ(after, c.after) << "column " << c.column;
    EXPECT_EQ(StarCount(after), c.count);
  }
}

TEST(FolderHistory, MovesToTheFrontAndTheEleventhEvicts) {
  PathHistory h;
  // Newest first: after /f1/ to /f10/, /f10/ is at index 0 and /f1/ at index 9.
  for (int i = 1; i <= 10; ++i) UpdatePathHistory(h, u"/f" + platform::utf8_to_utf16(std::to_string(i)) + u"/");
  EXPECT_EQ(h[0], u"/f10/");
  EXPECT_EQ(h[9], u"/f1/");
  UpdatePathHistory(h, u"/f4/");  // known: moves up, nothing duplicated, nothing lost
  // Moving /f4/ to the front shifts only the entries that were above it down by one: /f10/ to /f5/
  // now fill indices 1 to 6, while /f3/ stays at index 7 and /f1/ at index 9.
  EXPECT_EQ(h[0], u"/f4/");
  EXPECT_EQ(h[1], u"/f10/");
  EXPECT_EQ(h[6], u"/f5/");
  EXPECT_EQ(h[7], u"/f3/");
  EXPECT_EQ(h[9], u"/f1/");
  UpdatePathHistory(h, u"/f11/");  // an eleventh pushes out the oldest
  EXPECT_EQ(h[0], u"/f11/");
  EXPECT_EQ(h[9], u"/f2/");
  // An empty path is ignored and leaves the front as it was.
  UpdatePathHistory(h, u"");
  EXPECT_EQ(h[0], u"/f11/");
  UpdatePathHistory(h, u"/F11/");  // case counts
  EXPECT_EQ(h[1], u"/f11/");

  // Every entry is followed by '*' and empty entries are dropped; an empty history joins as a lone
  // "*". Splitting skips empty fields and drops a trailing piece with no closing '*', such as
  // "tail".
  EXPECT_EQ(JoinPathHistory(PathHistory{}), u"*");
  EXPECT_EQ(JoinPathHistory(PathHistory{u"a", u"b", u"", u"c"}), u"a*b*");
  EXPECT_EQ(SplitPathHistory(u"a*b*"), (PathHistory{u"a", u"b"}));
  EXPECT_EQ(SplitPathHistory(u"*a**b*tail"), (PathHistory{u"a", u"b"}));
  EXPECT_EQ(SplitPathHistory(JoinPathHistory(h)), h);
  std::u16string many;
  for (int i = 0; i < 12; ++i) many += platform::utf8_to_utf16(std::to_string(i)) + u"*";
  // Twelve fields are given, and the tenth one read is "9".
  EXPECT_EQ(SplitPathHistory(many)[9], u"9");
}

TEST(FolderHistory, ChosenFoldersOfUpTo220CharactersWithoutStarsAreKept) {
  struct Case {
    std::u16string chosen;
    FolderCheck check;
    size_t length;
  };
  // 218 letters plus the leading '/' make 219, and the '/' the check appends makes 220, the
  // largest length accepted.
  const std::u16string base = u"/" + std::u16string(218, u'a');  // 219 + the final separator = 220
  const Case cases[] = {
      {base, FolderCheck::Accepted, 220},       {base + u"/", FolderCheck::Accepted, 220},
      {base + u"b", FolderCheck::TooLong, 221}, {u"/tmp/a*b", FolderCheck::HasSeparator, 9},
      {u"/tmp/录像", FolderCheck::Accepted, 8},
  };
  // `formed` is filled even when the folder is refused, and it always ends in '/'. Lengths are in
  // UTF-16 units, so "/tmp/录像" plus '/' counts 8.
  for (const Case& c : cases) {
    std::u16string formed;
    EXPECT_EQ(CheckChosenFolder(c.chosen, &formed), c.check) << c.chosen.size();
    EXPECT_EQ(formed.size(), c.length);
    EXPECT_EQ(formed.back(), u'/');
  }
}

// ---- the settings file

const char* kAccounts =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config version=\"1.1.0.0\">\n"
    "<temp_path document=\"/tmp/d/\" image_transfer=\"/tmp/n/\"/>\n"
    "<login_info default_user=\"alice\">\n"
    "<user name=\"alice\" index=\"0\" password=\"stored\" remember_password=\"true\" "
    "auto_login=\"false\" show_prompt=\"true\"/>\n</login_info>\n</config>\n";

// Truncates and writes the bytes as given. Read returns the whole file, or an empty string when it
// cannot be opened.
void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(ClassDialogsTest, SettingsAreWrittenWithoutLosingTheAccounts) {
  const fs::path file = dir / "UserConfig.xml";
  Write(file, kAccounts);
  // Setting a key twice keeps the last value, and a write to one section leaves the other
  // section's key alone.
  ASSERT_TRUE(SetSetting(file, kDeviceSection, u"videofps", u"15"));
  ASSERT_TRUE(SetSetting(file, kRecordSection, u"videoquality", u"低"));
  ASSERT_TRUE(SetSetting(file, kDeviceSection, u"videofps", u"10"));
  EXPECT_EQ(GetSetting(file, kDeviceSection, u"videofps"), u"10");
  EXPECT_EQ(GetSetting(file, kRecordSection, u"videoquality"), u"低");
  // Section 4 reads as empty. Section 0 and an empty key are refused by SetSetting.
  EXPECT_EQ(GetSetting(file, 4, u"videofps"), u"");
  EXPECT_FALSE(SetSetting(file, 0, u"x", u"y"));
  EXPECT_FALSE(SetSetting(file, kDeviceSection, u"", u"y"));
  // The account record written in kAccounts must still load after the settings writes, with its
  // stored password and remember tick.
  CUserSettingManage accounts;
  accounts.Load(file);
  std::u16string stored;
  bool remember = false, autoLogin = true;
  ASSERT_TRUE(accounts.GetLoginInfo(u"alice", stored, remember, autoLogin));
  EXPECT_EQ(stored, u"stored");
  EXPECT_TRUE(remember);

  // histories: saved only where the file reads
  ASSERT_TRUE(SavePathHistory(file, u"videopathopt", PathHistory{u"/a/", u"/b/"}));
  EXPECT_EQ(GetSetting(file, kRecordSection, u"videopathopt"), u"/a/*/b/*");
  EXPECT_EQ(LoadPathHistory(file, u"videopathopt"), (PathHistory{u"/a/", u"/b/"}));
  // Unlike SetSetting, saving a history into a missing file fails and does not create it.
  EXPECT_FALSE(SavePathHistory(dir / "missing.xml", u"videopathopt", PathHistory{u"/a/"}));
  EXPECT_FALSE(fs::exists(dir / "missing.xml"));
}

TEST_F(ClassDialogsTest, AMissingFileIsMadeWithDefaultsAndADamagedOneIsKeptAside) {
  const fs::path file = dir / "UserConfig.xml";
  // On a missing file, SetSetting creates it with defaults before writing. The default video
  // folder is "video" beside the file, with a trailing '/'.
  ASSERT_TRUE(SetSetting(file, kSystemSection, u"autostart", u"0"));
  EXPECT_EQ(GetSetting(file, kSystemSection, u"autostart"), u"0");
  EXPECT_EQ(GetSetting(file, kDeviceSection, u"audiocoderate"), u"44100");
  EXPECT_EQ(GetSetting(file, kRecordSection, u"videopath"), platform::utf8_to_utf16((dir / "video").string() + "/"));
  CUserSettingManage accounts;
  EXPECT_TRUE(accounts.Load(file)) << "the accounts' part is there too";

  const std::string damaged = std::string(kAccounts).substr(0, 200);  // cut inside login_info
  Write(file, damaged);
  ASSERT_TRUE(SetSetting(file, kDeviceSection, u"videofps", u"15"));
  // The unreadable bytes are kept unchanged at DamagedCopyPath, and a fresh file takes the new
  // value. Nothing is written to the working directory under the other settings name.
  EXPECT_EQ(Read(DamagedCopyPath(file)), damaged);
  EXPECT_EQ(GetSetting(file, kDeviceSection, u"videofps"), u"15");
  EXPECT_FALSE(fs::exists(fs::current_path() / "SoftSetting.xml"));
}

// ---- the student's rating

TEST_F(ClassDialogsTest, StudentRatesWithButtonsStarsAndAComment) {
  {
    // As it opens, "good" is selected and no star is checked: OK alone gives rating 1, three zero
    // rows and an empty comment.
    Scripted<CDlgFinishClassStudent> d;
    d.steps = {[&](HWND h) {
      EXPECT_TRUE(Checked(h, u"dlgfcs_button_good"));
      EXPECT_FALSE(Checked(h, u"dlgfcs_button_bad"));
      Click(h, u"dlg_button_ok");
    }};
    EXPECT_EQ(test_support::ShowAndServe(d, nullptr), 1);
    EXPECT_EQ(d.m_rating, 1);
    EXPECT_EQ(d.m_stars, (std::array<int32_t, 3>{0, 0, 0}));
    EXPECT_EQ(d.m_comment, u"");
  }
  Scripted<CDlgFinishClassStudent> d;
  d.steps = {[&](HWND h) {
               // The rating buttons act as one group: choosing "general" clears "bad".
               Click(h, u"dlgfcs_button_bad");
               EXPECT_TRUE(Checked(h, u"dlgfcs_button_bad"));
               EXPECT_FALSE(Checked(h, u"dlgfcs_button_good"));
               Click(h, u"dlgfcs_button_general");
               EXPECT_FALSE(Checked(h, u"dlgfcs_button_bad"));
               // Star names end in row then column: "start13" is row 1, column 3, and checks the
               // first three stars of row 1.
               Click(h, u"dlgfcs_checkbox_start13");
               for (int c = 1; c <= 5; ++c)
                 EXPECT_EQ(Checked(h, (u"dlgfcs_checkbox_start1" + platform::utf8_to_utf16(std::to_string(c))).c_str()),
                           c <= 3)
                     << c;
               // Row 1 goes from three to two when its checked third star is clicked again. Row 2
               // goes to five, then to one when its checked second star is clicked, which gives
               // the {2, 1, 0} checked below.
               Click(h, u"dlgfcs_checkbox_start13");  // again: two are left
               Click(h, u"dlgfcs_checkbox_start25");
               Click(h, u"dlgfcs_checkbox_start22");  // a checked star clicked goes out: one is left
               Type(h, kFinishCommentEdit, u"讲得很好");
               // Snapshots are written only when the environment names a directory for them.
               if (const char* out = std::getenv("LUMORA_SNAPSHOT_DIR"))
                 platform::SaveSnapshotPng(h, std::string(out) + "/finish-student.png");
             },
             [&](HWND h) { Click(h, u"dlg_button_ok"); }};
  EXPECT_EQ(test_support::ShowAndServe(d, nullptr), 1);
  EXPECT_FALSE(d.stillOpen);
  // "general" gives rating 0 and "good" gives 1.
  EXPECT_EQ(d.m_rating, 0);
  EXPECT_EQ(d.m_stars, (std::array<int32_t, 3>{2, 1, 0}));
  EXPECT_EQ(d.m_comment, u"讲得很好");
}

TEST_F(ClassDialogsTest, StudentCancelOrCloseGivesNothing) {
  // Cancel and close both return 0 and end the dialog themselves, so the script never has to close
  // it.
  for (const char16_t* button : {u"dlg_button_cancel", u"dlg_button_close"}) {
    Scripted<CDlgFinishClassStudent> d;
    d.steps = {[&](HWND h) { Click(h, button); }};
    EXPECT_EQ(test_support::ShowAndServe(d, nullptr), 0);
    EXPECT_FALSE(d.stillOpen);
  }
}

// ---- the teacher's end

TEST_F(ClassDialogsTest, TeacherRateIsCheckedBeforeTheClassEnds) {
  struct Case {
    const char16_t* text;
    bool ends;
    double rate;
  };
  const Case cases[] = {{u"", true, 0},        {u"12.5", true, 12.5},     {u"1a", false, 0},   {u"2000000", false, 0},
                        {u"214749", false, 0}, {u"214748", true, 214748}, {u"1.2.3", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::utf16_to_utf8(c.text));
    // Cleared for each case, because SetUp runs once for the whole loop.
    boxes.clear();
    Scripted<CDlgFinishClassTeachers> d;
    d.m_payType = 5;  // leaves the field empty
    d.steps = {[&](HWND h) {
      EXPECT_EQ(EditText(h, kFinishRateEdit), u"");
      Click(h, u"dlgfct_checkbox_1vs1");
      Type(h, kFinishRateEdit, c.text);
      Click(h, u"dlg_button_ok");
    }};
    // A refused rate shows one box and leaves the dialog open, so the script ends it with -7. An
    // accepted one ends with 1 without any box, carrying the rate and the one-to-one tick.
    const INT_PTR r = test_support::ShowAndServe(d, nullptr);
    EXPECT_EQ(r, c.ends ? 1 : -7);
    EXPECT_EQ(d.stillOpen, !c.ends);
    if (c.ends) {
      EXPECT_TRUE(boxes.empty());
      EXPECT_DOUBLE_EQ(d.m_rate, c.rate);
      EXPECT_EQ(d.m_oneToOne, 1);
    } else {
      EXPECT_EQ(boxes, std::vector<std::string>{"输入的费率无效，费率在0到一百万之间。"});
    }
  }
}

TEST_F(ClassDialogsTest, TeacherFieldStartsFromThePayTypeAndShowsThePerMinuteRate) {
  Scripted<CDlgFinishClassTeachers> d;
  d.m_payType = 2;
  d.m_timePrice = 1800000;
  d.steps = {[&](HWND h) {
               // Pay type 2 shows the price over 10000 (1800000 gives 180), and the per-minute
               // line shows 180 / 60 = 3.00. Typing 120 updates it to 2.00.
               EXPECT_EQ(EditText(h, kFinishRateEdit), u"180");
               EXPECT_EQ(Text(h, u"dlgfct_static_rates3"), u"每分钟3.00元");
               Type(h, kFinishRateEdit, u"120");
               EXPECT_EQ(Text(h, u"dlgfct_static_rates3"), u"每分钟2.00元");
               // eight characters at most
               SendMessageW(GetDlgItem(h, kFinishRateEdit), WM_SETTEXT, 0, 0);
               SetFocus(GetDlgItem(h, kFinishRateEdit));
               // Ten digits typed one at a time leave only the first eight: "12345678".
               for (char16_t ch : std::u16string(u"1234567890"))
                 SendMessageW(GetDlgItem(h, kFinishRateEdit), WM_CHAR, ch, 0);
               EXPECT_EQ(EditText(h, kFinishRateEdit), u"12345678");
               if (const char* out = std::getenv("LUMORA_SNAPSHOT_DIR"))
                 platform::SaveSnapshotPng(h, std::string(out) + "/finish-teacher.png");
             },
             [&](HWND h) { Click(h, u"dlg_button_cancel"); }};
  EXPECT_EQ(test_support::ShowAndServe(d, nullptr), 0);
}

// ---- the trial notice

TEST_F(ClassDialogsTest, TrialNoticeCountsDownAndClosesAtTheSixtyFirstTick) {
  // One tick is a clock advance of 1000 followed by a pump. The shown count is 60 minus the ticks
  // already counted, so the first tick shows 60 and the sixtieth shows 1. The sixty-first tick
  // closes the box with 0.
  Scripted<CDlgTestListenEnd> d;
  d.SetMessage(u"扣费提示");
  int ticks = 0;
  d.steps = {[&](HWND h) {
    EXPECT_EQ(Text(h, u"dlg_static_notice"), u"扣费提示");
    for (; ticks < 60; ++ticks) {
      platform::MessageClock::Advance(1000);
      Pump();
      // An ASSERT here leaves only this step. The script then goes on, and the box's own close or
      // the script's -7 ends it.
      ASSERT_TRUE(IsWindowVisible(h)) << "closed early at tick " << ticks + 1;
      ASSERT_EQ(Text(h, u"dlg_static_tiptime"), platform::utf8_to_utf16(std::to_string(60 - ticks)));
    }
    if (const char* out = std::getenv("LUMORA_SNAPSHOT_DIR"))
      platform::SaveSnapshotPng(h, std::string(out) + "/trial-notice.png");
    platform::MessageClock::Advance(1000);
    ++ticks;
    Pump();
  }};
  EXPECT_EQ(test_support::ShowAndServe(d, nullptr), 0);
  EXPECT_FALSE(d.stillOpen);
  EXPECT_EQ(ticks, 61);
  // its window goes (as it does when shown again): the next count starts over
  DestroyWindow(d.m_hWnd);
  // Once its window is destroyed the countdown is back at its starting value.
  EXPECT_EQ(d.Countdown(), kTrialCountdownStart);
}

// The box's "do not show again" is the setting of the account it is given
// (the visit's), whoever logged in since.
TEST_F(ClassDialogsTest, TrialNoticeShowsAndSetsTheTipsOfTheAccountItIsGiven) {
  // A fresh file in the temporary directory. Alice has the tips off and bob has them on, and bob
  // is the one logged in, so only the account given to the box can explain what it shows.
  ASSERT_TRUE(g_UserSetting.Load(dir / "UserConfig.xml"));
  for (const char16_t* account : {u"alice", u"bob"})
    ASSERT_TRUE(g_UserSetting.SaveUser(UserLoginRecord{account, u"", false, false}));
  ASSERT_TRUE(g_UserSetting.SetShowPrompt(u"alice", false));
  ASSERT_TRUE(g_UserSetting.SetShowPrompt(u"bob", true));
  CUserInfo bob;
  bob.login_account = u"bob";
  CLoggedInUser::LogIn(bob);
  Scripted<CDlgTestListenEnd> d;
  d.SetAccount(u"alice");
  d.steps = {[&](HWND h) {
               // Ticked means "do not show again", the inverse of the stored prompt setting.
               EXPECT_TRUE(Checked(h, u"dlg_checkbox_tipagain")) << "alice turned the tips off";
               Click(h, u"dlg_checkbox_tipagain");
             },
             [&](HWND h) { Click(h, u"dlg_button_close"); }};
  EXPECT_EQ(test_support::ShowAndServe(d, nullptr), 0);
  CLoggedInUser::LogOut();
  // Logging out first shows the change was written to alice's record rather than held for the
  // logged-in user; bob's record is unchanged.
  EXPECT_TRUE(g_UserSetting.GetShowPrompt(u"alice")) << "turned on again by the untick";
  EXPECT_TRUE(g_UserSetting.GetShowPrompt(u"bob"));
}

TEST_F(ClassDialogsTest, TrialNoticePressOnContinueGoesOnAtOnce) {
  Scripted<CDlgTestListenEnd> d;
  d.steps = {[&](HWND h) {
    // Injects the press without a release: the box must end on the press alone, returning 1 while
    // the button is still down.
    duPlugin* p = Control(h, u"dlg_button_ok");
    ASSERT_NE(p, nullptr);
    RECT r{};
    p->GetRect(&r);
    POINT c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(h, &c);
    platform::InjectMouseMove(c.x, c.y);
    platform::InjectMouseButton(0, true);  // the press alone
  }};
  EXPECT_EQ(test_support::ShowAndServe(d, nullptr), 1);
  // The release comes after the dialog has gone, and the pump consumes it, so no button stays held
  // for the next test.
  platform::InjectMouseButton(0, false);
  Pump();
}

// ---- guest, share, about

TEST_F(ClassDialogsTest, GuestBoxOpensTheRegistrationPageEachTimeAndStaysOpen) {
  Scripted<CDlgGuestMessageBox> d;
  std::vector<std::u16string> opened;
  // Stands in for opening a browser: it records the address and reports the start as successful.
  d.open = [&](const std::u16string& a) {
    opened.push_back(a);
    return kOpenUrlStarted;
  };
  d.steps = {[&](HWND h) { Click(h, u"dlg_button_ok"); }, [&](HWND h) { Click(h, u"dlg_button_ok"); },
             [&](HWND h) {
               EXPECT_TRUE(IsWindowVisible(h));
               Click(h, u"dlg_button_close");
             }};
  EXPECT_EQ(test_support::ShowAndServe(d, nullptr), 0);
  EXPECT_FALSE(d.stillOpen);
  // Each OK opens the page once, and the dialog is still visible after both.
  ASSERT_EQ(opened.size(), 2u);
}

TEST_F(ClassDialogsTest, ShareDialogShowsTheLinkReadOnlyAndCopiesIt) {
  const std::u16string link = u"mirel://QUJDREVGR0g=/";
  g_SoftConfig.current_share_url = u"https://share.example/page?title=x";
  Scripted<CDlgShareCourse> d(link);
  std::u16string copied, after, saidCopied, saidNothing;
  // Reads a tooltip's text, or an empty string when there is no tip window.
  auto TipText = [](HWND tip) {
    char16_t text[256] = {};
    const int n = tip ? GetWindowTextW(tip, text, 256) : 0;
    return std::u16string(text, static_cast<size_t>(n > 0 ? n : 0));
  };
  d.steps = {[&](HWND h) {
    EXPECT_EQ(NameOf(h), u"分享教室") << "named by the caption it shows";
    // The page is a child of the dialog and loads the current share address.
    ASSERT_NE(d.Page(), nullptr);
    EXPECT_EQ(d.Page()->LocationURL(), g_SoftConfig.current_share_url);
    EXPECT_EQ(GetParent(d.Page()->m_hWnd), h);
    HWND edit = GetDlgItem(h, kShareLinkEdit);
    ASSERT_TRUE(edit);
    EXPECT_EQ(EditText(h, kShareLinkEdit), link);
    EXPECT_NE(GetWindowLongW(edit, GWL_STYLE) & ES_READONLY, 0);
    // The clipboard is set first so that a copy which did nothing would still be seen.
    platform::SetClipboardText(h, u"before");
    // The first copy, made with the edit as it opened, puts the whole link on the clipboard.
    Click(h, u"button_copy");
    platform::GetClipboardText(h, &copied);
    // the user is told it is done, in a balloon by the button
    saidCopied = TipText(d.CopyTip());
    // without a selection the clipboard stays as it was, and the user is
    // told what to do
    SendMessageW(edit, EM_SETSEL, 0, 0);
    platform::SetClipboardText(h, u"untouched");
    Click(h, u"button_copy");
    platform::GetClipboardText(h, &after);
    saidNothing = TipText(d.CopyTip());
    if (const char* out = std::getenv("LUMORA_SNAPSHOT_DIR"))
      platform::SaveSnapshotPng(h, std::string(out) + "/share.png");
    Click(h, u"button_close");
  }};
  EXPECT_EQ(test_support::ShowAndServe(d, nullptr), 0);
  EXPECT_FALSE(d.stillOpen);
  EXPECT_EQ(copied, link);
  EXPECT_EQ(after, u"untouched");
  EXPECT_EQ(saidCopied, u"链接已复制，可以粘贴给要进入本教室的人");
  EXPECT_EQ(saidNothing, u"请先选中要复制的链接");
}

TEST_F(ClassDialogsTest, AboutShowsTheVersionAndOpensTheSite) {
  // Both buttons end the box with 1.
  for (const char16_t* button : {u"dlgabout_button_ok", u"dlg_button_close"}) {
    Scripted<CDlgAbout> d;
    std::vector<std::u16string> opened;
    d.open = [&](const std::u16string& a) {
      opened.push_back(a);
      return kOpenUrlStarted;
    };
    d.steps = {[&](HWND h) {
      EXPECT_EQ(NameOf(h), u"关于") << "named by the caption it shows";
      EXPECT_EQ(Text(h, u"dlgabout_static_build"), GetProductVersion());
      Click(h, u"dlgabout_button_mirelurl");
      Click(h, button);
    }};
    EXPECT_EQ(test_support::ShowAndServe(d, nullptr), 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind(u"https://", 0), 0u);
  }
}

// ---- options

class OptionsTest : public ClassDialogsTest {
 protected:
  // Every options test runs with alice logged in, with the digest the keyring tests look for.
  // TearDown logs out before the base restores the message boxes and the clock.
  void SetUp() override {
    ClassDialogsTest::SetUp();
    file = dir / "UserConfig.xml";
    CUserInfo alice;
    alice.user_name = "alice";
    alice.login_account = u"alice";
    alice.password_digest = kDigest;
    CLoggedInUser::LogIn(alice);
  }
  void TearDown() override {
    CLoggedInUser::LogOut();
    ClassDialogsTest::TearDown();
  }
  // A GNOME Keyring on a private session bus, for the cases that remember a
  // password (one process a case: started by the first that asks, and
  // stopped with the process, so no daemon outlives the case).
  static PrivateKeyring& Keyring() {
    // Function-local statics: the keyring is made once per process, and the comma expression that
    // initialises `used` runs UseInThisProcess exactly once, on the first call.
    static PrivateKeyring keyring;
    static const bool used = (keyring.UseInThisProcess(), true);
    (void)used;
    return keyring;
  }
  // A fixed digest string. Tests look for it in the keyring and make sure it never appears in the
  // settings file.
  static constexpr const char* kDigest = "5f4dcc3b5aa765d61d8327deb882cf99";
  // The account's remember and automatic-login ticks as the file has them.
  std::string Ticks() const {
    CUserSettingManage accounts;
    accounts.Load(file);
    std::u16string stored;
    bool remember = false, autoLogin = false;
    if (!accounts.GetLoginInfo(u"alice", stored, remember, autoLogin)) return "(no alice)";
    return std::string(remember ? "true" : "false") + (autoLogin ? " true" : " false");
  }
  // Pumps until `done` (the keyring answers from its own thread, after the
  // dialog has gone); false after 30 s.
  template <class Done>
  static bool PumpUntil(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // Replaces the dialog's hooks with recorders, so no device is probed, no file chooser opens,
  // nothing is launched and autostart is not touched.
  void Prepare(Scripted<CDlgOptions>& d) {
    d.devices = [this](CDlgOptions::DeviceKind k) {
      // `cameras` is read when the dialog asks for devices, not when Prepare runs, so a test may
      // empty or replace it beforehand.
      return k == CDlgOptions::DeviceKind::Camera ? cameras : std::vector<std::u16string>{u"麦克风 1", u"麦克风 2"};
    };
    d.chooseFolder =
        [this](const platform::FileDialogRequest& r,
               std::function<void(platform::FileDialogAnswer)> answered) -> std::unique_ptr<platform::OpenDialogRun> {
      titles.push_back(r.title);
      platform::FileDialogAnswer a;
      // The chooser answers at once and synchronously: chosen when `chosen` is non-empty,
      // cancelled otherwise. It returns no run object.
      a.chosen = !chosen.empty();
      a.path = chosen;
      answered(a);
      return nullptr;
    };
    d.openFolder = [this](const std::u16string& f, std::function<void(int)>) {
      opened.push_back(f);
      return OpenFolder(u"");  // nothing is started from a test
    };
    d.setAutoStart = [this](bool on, std::u16string_view name) {
      autoStart.push_back(std::string(on ? "on " : "off ") + platform::utf16_to_utf8(name));
      return true;
    };
  }
  fs::path file;
  std::vector<std::u16string> cameras{u"摄像头 A", u"摄像头 B"};
  std::u16string chosen;
  std::vector<std::u16string> titles, opened;
  std::vector<std::string> autoStart;
};

TEST_F(OptionsTest, DefaultsFillAnEmptyFileAndOkSavesEveryKeyBesideTheAccounts) {
  // Automatic login needs a running keyring; without one the box would be disabled and the final
  // ticks would never become "true true".
  ASSERT_TRUE(Keyring().Ready());
  Write(file, kAccounts);
  Scripted<CDlgOptions> d(file);
  Prepare(d);
  d.steps = {[&](HWND h) {
               EXPECT_EQ(Text(h, u"DlgOptionsComboboxDevice"), u"摄像头 A");
               EXPECT_EQ(Text(h, u"DlgOptionsComboboxFPS"), u"10");
               EXPECT_EQ(Text(h, u"DlgOptionsComboboxSamplerate"), u"44100");
               EXPECT_EQ(Text(h, u"DlgOptionsComboboxQuality"), u"中");
               EXPECT_EQ(Text(h, u"DlgOptionsComboboxImageFormat"), u"JPG");
               EXPECT_EQ(Text(h, u"DlgOptionsComboboxVideoPath"), DefaultVideoFolder(file));
               EXPECT_TRUE(Checked(h, u"DlgOptionsSelectDevice2"));
               // Unticked because show_prompt is true: the box means "do not show the tip".
               EXPECT_FALSE(Checked(h, u"dlgoptions_checkbox_testlistenendtip"));  // show_prompt is true
               Click(h, u"DlgOptionsSelectDevice1");
               EXPECT_FALSE(Checked(h, u"DlgOptionsSelectDevice2"));
               Click(h, u"dlgoptions_checkbox_testlistenendtip");
               Click(h, u"dlgoptions_checkbox_autologin");
               chosen = u"/srv/录像";
               Click(h, u"DlgOptionsButtonSelectVideoPath");
               // The folder comes back from the chooser with a '/' appended.
               EXPECT_EQ(Text(h, u"DlgOptionsComboboxVideoPath"), u"/srv/录像/");
               if (const char* out = std::getenv("LUMORA_SNAPSHOT_DIR"))
                 platform::SaveSnapshotPng(h, std::string(out) + "/options.png");
             },
             [&](HWND h) { Click(h, u"dlg_button_ok"); }};
  EXPECT_EQ(test_support::ShowAndServe(d, nullptr), kOptionsEnded);
  EXPECT_FALSE(d.stillOpen);
  // automatic login is written once the keyring has the password
  EXPECT_TRUE(PumpUntil([&] { return Ticks() == "true true"; })) << Ticks();
  // The first picture-size choice is stored as "1".
  EXPECT_EQ(GetSetting(file, kDeviceSection, u"videosize"), u"1");
  EXPECT_EQ(GetSetting(file, kDeviceSection, u"videodevice"), u"摄像头 A");
  EXPECT_EQ(GetSetting(file, kDeviceSection, u"audioinput"), u"麦克风 1");
  EXPECT_EQ(GetSetting(file, kDeviceSection, u"videofps"), u"10");
  EXPECT_EQ(GetSetting(file, kRecordSection, u"videoquality"), u"中");
  EXPECT_EQ(GetSetting(file, kRecordSection, u"videopath"), u"/srv/录像/");
  // The chosen folder also starts the folder history, written with its closing '*'.
  EXPECT_EQ(GetSetting(file, kRecordSection, u"videopathopt"), u"/srv/录像/*");
  EXPECT_EQ(GetSetting(file, kSystemSection, u"autostart"), u"0");
  // OK applies autostart once, off and under the program's name, because the stored value is 0.
  EXPECT_EQ(autoStart, std::vector<std::string>{"off TavoClient"});
  EXPECT_EQ(titles, std::vector<std::u16string>{u"请选择视频保存路径"});
  CUserSettingManage accounts;
  accounts.Load(file);
  std::u16string stored;
  bool remember = false, autoLogin = false;
  ASSERT_TRUE(accounts.GetLoginInfo(u"alice", stored, remember, autoLogin));
  EXPECT_EQ(stored, u"stored");
  EXPECT_TRUE(autoLogin);
  EXPECT_FALSE(accounts.GetShowPrompt(u"alice"));  // the tip box is stored inverted
  EXPECT_TRUE(boxes.empty());
}

// Automatic login logs in with the remembered password: set in the options,
// it remembers this login's password with it (in the keyring), as the login
// window's box does. Where no keyring runs the box is not offered.
TEST_F(OptionsTest, AutomaticLoginRemembersThePasswordWithIt) {
  struct Case {
    const char* what;
    bool keyring;
    bool ticked;        // the box shows ticked after the click
    const char* ticks;  // remember, automatic login, as saved
    const char* inKeyring;
  };
  const Case cases[] = {
      {"a keyring runs", true, true, "true true", kDigest},
      {"no keyring", false, false, "false false", ""},
  };
  ASSERT_TRUE(Keyring().Ready());
  for (const Case& c : cases) {
    // The record is reset for each case: empty password, nothing remembered, automatic login off.
    Write(file,
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config version=\"1.1.0.0\">\n"
          "<temp_path document=\"/tmp/d/\" image_transfer=\"/tmp/n/\"/>\n<login_info default_user=\"alice\">\n"
          "<user name=\"alice\" index=\"0\" password=\"\" remember_password=\"false\" "
          "auto_login=\"false\" show_prompt=\"true\"/>\n</login_info>\n</config>\n");
    // The keyring is started or stopped before the dialog opens, because the dialog asks about it
    // as it opens.
    if (c.keyring)
      ASSERT_TRUE(Keyring().StartKeyring());
    else
      Keyring().StopKeyring();
    Scripted<CDlgOptions> d(file);
    Prepare(d);
    d.steps = {[&](HWND h) {
                 duPlugin* box = Control(h, u"dlgoptions_checkbox_autologin");
                 ASSERT_NE(box, nullptr);
                 // the keyring is asked off this thread; without one the box goes
                 if (!c.keyring) PumpUntil([&] { return box->disable() != FALSE; });
                 // Without a keyring the box is disabled and says why in its tooltip, and a click
                 // leaves it unticked.
                 EXPECT_EQ(box->disable() != FALSE, !c.keyring) << c.what;
                 if (!c.keyring) {
                   ASSERT_NE(box->tooltip(), nullptr);
                   EXPECT_EQ(std::u16string(box->tooltip()), kNoSecretStoreTip);
                 }
                 Click(h, u"dlgoptions_checkbox_autologin");
                 EXPECT_EQ(Checked(h, u"dlgoptions_checkbox_autologin"), c.ticked) << c.what;
               },
               [&](HWND h) { Click(h, u"dlg_button_ok"); }};
    EXPECT_EQ(test_support::ShowAndServe(d, nullptr), kOptionsEnded);
    EXPECT_TRUE(PumpUntil([&] { return Ticks() == c.ticks; })) << c.what << ": " << Ticks();
    // Neither case may leave the digest in the file; with a keyring it is kept there instead.
    EXPECT_EQ(TempDir::read(file).find(kDigest), std::string::npos) << c.what << ": the password is in the file";
    // Started again so that the lookup works in the case without a keyring too; Clear leaves the
    // next case an empty keyring.
    ASSERT_TRUE(Keyring().StartKeyring());
    EXPECT_EQ(Keyring().Lookup("alice"), c.inKeyring) << c.what;
    Keyring().Clear("alice");
    // The stream after the check is evaluated only on failure, so front() is read only when
    // `boxes` has something in it.
    EXPECT_TRUE(boxes.empty()) << c.what << ": " << boxes.front();
  }
}

// A keyring that never answers (one whose unlock prompt stays up) is asked
// off the interface thread: the options open and take clicks at once, OK
// ends the dialog at once, and when the keyring is given up the user is told
// that automatic login was not kept, which the file never said it was.
TEST_F(OptionsTest, OverAKeyringThatNeverAnswersTheDialogAnswersAndTellsWhatWasNotKept) {
  constexpr int kWaitMs = 4000;
  setenv("LUMORA_KEYRING_WAIT_MS", std::to_string(kWaitMs).c_str(), 1);  // one process a case
  // A keyring that accepts requests but never answers them, on the private bus set up by the
  // helper.
  PrivateKeyring keyring(PrivateKeyring::kNeverAnswers);
  ASSERT_TRUE(keyring.Ready()) << "no private session bus (dbus-daemon)";
  keyring.UseInThisProcess();
  Write(file,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config version=\"1.1.0.0\">\n"
        "<temp_path document=\"/tmp/d/\" image_transfer=\"/tmp/n/\"/>\n<login_info default_user=\"alice\">\n"
        "<user name=\"alice\" index=\"0\" password=\"\" remember_password=\"false\" "
        "auto_login=\"false\" show_prompt=\"true\"/>\n</login_info>\n</config>\n");
  const auto opened = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration toFirstStep{}, toEnd{};
  Scripted<CDlgOptions> d(file);
  Prepare(d);
  d.steps = {[&](HWND h) {
               toFirstStep = std::chrono::steady_clock::now() - opened;
               duPlugin* box = Control(h, u"dlgoptions_checkbox_autologin");
               ASSERT_NE(box, nullptr);
               // The box is still offered while the answer is awaited; the wait does not disable
               // it.
               EXPECT_FALSE(box->disable()) << "offered while the keyring is asked";
               Click(h, u"dlgoptions_checkbox_autologin");
               EXPECT_TRUE(Checked(h, u"dlgoptions_checkbox_autologin"));
               Click(h, u"DlgOptionsSelectDevice1");
               EXPECT_TRUE(Checked(h, u"DlgOptionsSelectDevice1"));
             },
             [&](HWND h) { Click(h, u"dlg_button_ok"); }};
  EXPECT_EQ(test_support::ShowAndServe(d, nullptr), kOptionsEnded);
  toEnd = std::chrono::steady_clock::now() - opened;
  EXPECT_FALSE(d.stillOpen);
  // neither the opening nor OK waited for the keyring
  EXPECT_LT(toFirstStep, std::chrono::milliseconds(kWaitMs));
  EXPECT_LT(toEnd, std::chrono::milliseconds(kWaitMs));
  EXPECT_EQ(GetSetting(file, kDeviceSection, u"videosize"), u"1");
  // Other settings are already saved, but the ticks stay false false: the file never claims
  // automatic login.
  EXPECT_EQ(Ticks(), "false false");
  // One box, after the wait has run out, telling that the password and automatic login were not
  // kept.
  ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); })) << "never told";
  EXPECT_EQ(boxes, std::vector<std::string>{platform::utf16_to_utf8(kPasswordNotKeptSlowText)});
  EXPECT_EQ(Ticks(), "false false");
  StopKeyringJobs();
}

// Each picture-size choice reads as the size the camera then gives: what is
// saved with it is what the media code reads back.
TEST_F(OptionsTest, EachPictureSizeChoiceReadsAsTheSizeItStores) {
  // Each pass starts from the same file and saves after a single radio click.
  for (const char16_t* radio : {u"DlgOptionsSelectDevice1", u"DlgOptionsSelectDevice2"}) {
    Write(file, kAccounts);
    Scripted<CDlgOptions> d(file);
    Prepare(d);
    std::u16string label;
    d.steps = {[&](HWND h) {
                 Click(h, radio);
                 label = Text(h, radio);
               },
               [&](HWND h) { Click(h, u"dlg_button_ok"); }};
    EXPECT_EQ(test_support::ShowAndServe(d, nullptr), kOptionsEnded);
    int width = 0, height = 0;
    CDeviceSetting(file).GetVideoSize(width, height);
    // The label reads "W×H" and must match the size the device setting reads back from what was
    // saved.
    EXPECT_EQ(platform::utf16_to_utf8(label), std::to_string(width) + "×" + std::to_string(height))
        << platform::utf16_to_utf8(radio);
  }
}

TEST_F(OptionsTest, StoredValuesComeBackAndCloseSavesNothing) {
  Write(file, kAccounts);
  cameras.clear();
  // Values stored before opening: picture size 3 selects the second radio, FPS 15 and autostart
  // on.
  SetSetting(file, kDeviceSection, u"videosize", u"3");
  SetSetting(file, kDeviceSection, u"videofps", u"15");
  SetSetting(file, kSystemSection, u"autostart", u"1");
  SavePathHistory(file, u"photopathopt", PathHistory{u"/p1/", u"/p2/"});
  const std::string before = Read(file);
  Scripted<CDlgOptions> d(file);
  Prepare(d);
  d.steps = {[&](HWND h) {
    EXPECT_EQ(NameOf(h), u"选项设置") << "named by the caption it shows";
    EXPECT_TRUE(Checked(h, u"DlgOptionsSelectDevice2"));
    EXPECT_FALSE(Checked(h, u"DlgOptionsSelectDevice1"));
    EXPECT_EQ(Text(h, u"DlgOptionsComboboxFPS"), u"15");
    EXPECT_EQ(Text(h, u"DlgOptionsComboboxDevice"), u"");  // no camera
    EXPECT_TRUE(Checked(h, u"dlgoptions_checkbox_autowindows"));
    // The stored photo history is loaded in order.
    EXPECT_EQ(d.PhotoHistory()[1], u"/p2/");
    Click(h, u"DlgOptionsSelectDevice1");
    Click(h, u"Button");
  }};
  EXPECT_EQ(test_support::ShowAndServe(d, nullptr), kOptionsEnded);
  // After changing a radio, the click on the control named "Button" ends the dialog. The file is
  // byte for byte what it was, and autostart is never applied.
  EXPECT_EQ(Read(file), before);
  EXPECT_TRUE(autoStart.empty());
}

// In class, the speaker the options are saved with plays what the others say
// at once (the rest waits for the next speech, as the box says).
// With no camera the camera list says that there is none rather than open
// as an empty box; the camera box stays empty.
TEST_F(OptionsTest, TheCameraListOfAComputerWithoutCameraSaysSo) {
  Write(file, kAccounts);
  cameras.clear();
  Scripted<CDlgOptions> d(file);
  Prepare(d);
  // what the open list shows, read from inside its own loop
  static std::function<void()> inList;
  WNDCLASSEXW wc{};
  wc.lpszClassName = u"OptionsListStep";
  // A lambda without captures converts to a window procedure. std::exchange empties `inList`
  // before the step runs, so it runs at most once.
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m != kStep) return DefWindowProcW(h, m, w, l);
    if (auto step = std::exchange(inList, nullptr)) step();
    return 0;
  };
  RegisterClassExW(&wc);
  // A hidden 1 by 1 window. The drop list runs its own loop, which keeps the dialog's steps from
  // running while it is open, but that loop still dispatches a message posted to this window.
  HWND stepper = CreateWindowExW(0, u"OptionsListStep", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(stepper, nullptr);
  std::vector<std::u16string> rows;
  d.steps = {[&](HWND h) {
               duPlugin* box = Control(h, u"DlgOptionsComboboxDevice");
               ASSERT_NE(box, nullptr);
               inList = [&] {
                 RECT r{};
                 box->GetRect(&r);
                 // Five pixels inside the combo's left edge and five below its bottom, where the
                 // drop list opens.
                 POINT under{r.left + 5, r.bottom + 5};
                 ClientToScreen(h, &under);
                 HWND list = WindowFromPoint(under);
                 auto* listBox = dynamic_cast<duListBox*>(Control(list, u"combobox_popup_listbox"));
                 for (int i = 0; listBox && i < listBox->GetItemCount(); ++i) rows.push_back(listBox->GetItemText(i));
                 // Escape closes the list, which lets the click that opened it return.
                 platform::InjectKey(VK_ESCAPE, true);
                 platform::InjectKey(VK_ESCAPE, false);
               };
               // Posted before the click so that it waits in the queue until the list's loop picks
               // it up.
               PostMessageW(stepper, kStep, 0, 0);
               Click(h, u"DlgOptionsComboboxDevice");
               // Closing the list chooses nothing, so the camera box stays empty.
               EXPECT_EQ(Text(h, u"DlgOptionsComboboxDevice"), u"");
             },
             [&](HWND h) { Click(h, u"dlg_button_ok"); }};
  EXPECT_EQ(test_support::ShowAndServe(d, nullptr), kOptionsEnded);
  EXPECT_EQ(rows, std::vector<std::u16string>{u"没有找到摄像头"});
  EXPECT_EQ(GetSetting(file, kDeviceSection, u"videodevice"), u"");
  DestroyWindow(stepper);
}

TEST_F(OptionsTest, ASpeakerSavedInClassPlaysAtOnce) {
  // Synthetic audio lets the named speaker be selected without hardware.
  setenv("LUMORA_SYNTHETIC_AUDIO", "1", 1);
  Write(file, kAccounts);
  SetSetting(file, kDeviceSection, u"audiooutput", u"Lumora test speaker");
  // Points the device settings at the test file, so media code reads the saved speaker from it;
  // this is undone below.
  CDeviceSetting::UseFile(file);
  // Starts from the default device so that any change afterwards comes from OK.
  platform::audio::SelectPlaybackDevice("default");
  CClientMediaManager media;
  // The session's manager is set by hand and cleared after the check, before `media` goes out of
  // scope.
  CLocalMediaSession::GetInstance().manager = &media;
  const auto visit = MakeVisit(501, 0, 0);
  Scripted<CDlgOptions> d(file);
  d.SetSession([visit] { return visit; });
  Prepare(d);
  d.steps = {[&](HWND h) {
    EXPECT_EQ(Text(h, u"DlgOptionsComboboxOutputDevice"), u"Lumora test speaker");
    Click(h, u"dlg_button_ok");
  }};
  EXPECT_EQ(test_support::ShowAndServe(d, nullptr), kOptionsEnded);
  // The speaker is applied by OK itself, while still in class.
  EXPECT_EQ(platform::audio::SelectedPlaybackDevice(), platform::audio::kTestSpeaker);
  CLocalMediaSession::GetInstance().manager = nullptr;
  CDeviceSetting::UseFile({});
  platform::audio::SelectPlaybackDevice("default");
  unsetenv("LUMORA_SYNTHETIC_AUDIO");
}

TEST_F(OptionsTest, ChosenFoldersAreCheckedAndOnlyExistingFoldersOpen) {
  Write(file, kAccounts);
  struct Case {
    std::u16string chosen;
    const char* box;  // nullptr: kept
  };
  // 219 characters; with the '/' the check appends, 220.
  const std::u16string long220 = u"/" + std::u16string(218, u'x');
  const Case cases[] = {
      {long220, nullptr},
      {long220 + u"y", "您选择的保存路径太长，会引起图像保存异常，\r\n不能超过220个字符。"},
      {u"/tmp/a*b", "保存路径中不能含有“*”字符，请选择其他文件夹。"},
  };
  for (const Case& c : cases) {
    boxes.clear();
    chosen = c.chosen;
    Scripted<CDlgOptions> d(file);
    Prepare(d);
    std::u16string shown;
    d.steps = {[&](HWND h) {
      Click(h, u"DlgOptionsButtonSelectImagePath");
      shown = Text(h, u"DlgOptionsComboboxImagePath");
      Click(h, u"sys_button_close");
    }};
    // The result is not checked: every case ends through the window's close button.
    test_support::ShowAndServe(d, nullptr);
    if (c.box) {
      EXPECT_EQ(boxes, std::vector<std::string>{c.box});
      // A refused folder leaves the field with the default photo folder it opened with.
      EXPECT_EQ(shown, DefaultPhotoFolder(file)) << "the old text stays";
    } else {
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(shown, c.chosen + u"/");
    }
  }
  EXPECT_EQ(titles.back(), u"请选择截图保存路径");
  // A missing path and a path to a file both count as not found, and a relative path is refused.
  EXPECT_EQ(OpenFolder(platform::utf8_to_utf16((dir / "missing").string())), kOpenUrlFileNotFound);
  EXPECT_EQ(OpenFolder(platform::utf8_to_utf16(file.string())), kOpenUrlFileNotFound);
  EXPECT_EQ(OpenFolder(u"relative/dir"), kOpenUrlRefused);
  // The path becomes a file URL with the space, non-ASCII characters and '#' percent-encoded.
  EXPECT_EQ(FileUrlOfPath("/tmp/a b/录#"), "file:///tmp/a%20b/%E5%BD%95%23");
}

// 打开 beside a folder on a desktop where xdg-open finds no file manager:
// xdg-open runs, fails, and says so only by its exit status, after the
// click has returned. The user is told which folder could not be shown;
// a folder that is not there is told at once.
TEST_F(OptionsTest, AFolderThatNoProgramCanShowIsTold) {
  Write(file, kAccounts);
  const fs::path bin = dir / "bin", video = dir / "我的录像";
  fs::create_directories(bin);
  fs::create_directories(video);
  const fs::path asked = dir / "asked";
  Write(bin / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + asked.string() +
                              "'\necho 'xdg-open: no method available for opening' >&2\nexit 3\n");
  // Replaces all permissions with read, write and execute for the owner alone, which is enough for
  // the shell to run it.
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  Scripted<CDlgOptions> d(file);
  Prepare(d);
  // The real opener, with a callback for a failure that only shows up once the process has exited.
  d.openFolder = [](const std::u16string& f, std::function<void(int)> failed) { return OpenFolder(f, failed); };
  chosen = platform::utf8_to_utf16(video.string());
  d.steps = {[&](HWND h) {
               Click(h, u"DlgOptionsButtonSelectVideoPath");
               Click(h, u"DlgOptionsButtonOpenVideoPath");
             },
             [&](HWND) {
               // the failure comes back as a message from the thread that saw it
               const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
               MSG msg;
               // Waits up to 30 s for the failure message from the watching thread to be
               // dispatched and show its box.
               while (boxes.empty() && std::chrono::steady_clock::now() < end)
                 if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
             },
             [&](HWND h) {
               // The folder is removed, so the next open is refused at once without running
               // anything.
               fs::remove(video);
               Click(h, u"DlgOptionsButtonOpenVideoPath");
               Click(h, u"sys_button_close");
             }};
  test_support::ShowAndServe(d, nullptr);
  setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(boxes.size(), 2u);
  const std::string folder = platform::utf16_to_utf8(chosen) + "/";
  EXPECT_EQ(boxes[0], "无法打开文件夹“" + folder + "”：没有找到可以显示文件夹的程序（文件管理器）。");
  EXPECT_EQ(boxes[1], "文件夹“" + folder + "”不存在，请选择其他文件夹。");
  EXPECT_EQ(Read(asked), FileUrlOfPath(folder) + "\n") << "xdg-open was given the folder";
}

// The dialog lists the cameras capture opens: with the synthetic camera on
// (and no camera on the machine) it shows and saves that camera, and the
// saved name opens it.
TEST_F(OptionsTest, TheCameraListIsTheOneCaptureOpensBy) {
  // Runs only when the machine lists no camera, or lists the synthetic one first; the variable
  // that turns on the synthetic camera is set after this check.
  if (!ListCameraNames().empty() && ListCameraNames().front() != kSyntheticCameraName)
    GTEST_SKIP() << "this machine has a camera of its own";
  Write(file, kAccounts);
  setenv("LUMORA_SYNTHETIC_VIDEO", "1", 1);
  Scripted<CDlgOptions> d(file);
  // A copy of the dialog's own device hook, taken before Prepare replaces it; only cameras go to
  // it.
  auto real = d.devices;
  Prepare(d);
  d.devices = [&](CDlgOptions::DeviceKind k) {
    return k == CDlgOptions::DeviceKind::Camera ? real(k) : std::vector<std::u16string>{u"麦克风 1"};
  };
  std::vector<std::u16string> listed;
  d.steps = {[&](HWND h) {
               listed = d.devices(CDlgOptions::DeviceKind::Camera);
               EXPECT_EQ(Text(h, u"DlgOptionsComboboxDevice"), u"Lumora Test Camera");
             },
             [&](HWND h) { Click(h, u"dlg_button_ok"); }};
  EXPECT_EQ(test_support::ShowAndServe(d, nullptr), kOptionsEnded);
  unsetenv("LUMORA_SYNTHETIC_VIDEO");
  EXPECT_EQ(listed, std::vector<std::u16string>{u"Lumora Test Camera"});
  const std::u16string saved = GetSetting(file, kDeviceSection, u"videodevice");
  EXPECT_EQ(saved, u"Lumora Test Camera");
  // The saved name must open a camera, so the list and capture agree on names.
  EXPECT_NE(OpenCamera(platform::utf16_to_utf8(saved)), nullptr);
}

// A device name longer than its box ends in "…" within the box: its
// pixels are those of one of its beginnings with "…" after it, and that
// "…" is seen (the same beginning without it looks different). A name cut
// at the box's edge matches none.
TEST_F(OptionsTest, ADeviceNameTooLongForItsBoxEndsInAnEllipsis) {
  Write(file, kAccounts);
  const std::u16string name =
      u"USB 2.0 HD UVC WebCam 摄像头 of the second floor lecture room beside the library, west wing";
  cameras = {name};
  Scripted<CDlgOptions> d(file);
  Prepare(d);
  // the combo's own pixels with `text` in it
  auto render = [](HWND h, const std::u16string& text) {
    duPlugin* combo = Control(h, u"DlgOptionsComboboxDevice");
    combo->text(text.c_str());
    combo->Redraw(TRUE);
    Pump();
    platform::Image shot;
    EXPECT_TRUE(platform::SnapshotWindow(h, &shot));
    RECT r{};
    combo->GetRect(&r);
    std::vector<uint32_t> pixels;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) pixels.push_back(shot.Frame(0).Row(y)[x]);
    return pixels;
  };
  int matched = -1;
  d.steps = {[&](HWND h) {
    ASSERT_EQ(Text(h, u"DlgOptionsComboboxDevice"), name);
    const auto shown = render(h, name);
    EXPECT_NE(shown, render(h, u"")) << "the name is not drawn at all";
    // Stops at the shortest beginning that, with "…", draws exactly as the full name does. It must
    // also draw differently without the ellipsis, which proves the "…" is seen.
    for (size_t n = 1; n < name.size() && matched < 0; ++n) {
      const std::u16string start = name.substr(0, n);
      if (render(h, start + u"…") == shown && render(h, start) != shown) matched = static_cast<int>(n);
    }
    // Puts the full name back before any snapshot is written.
    render(h, name);
    if (const char* out = std::getenv("LUMORA_SNAPSHOT_DIR"))
      platform::SaveSnapshotPng(h, std::string(out) + "/options-long-camera.png");
  }};
  test_support::ShowAndServe(d, nullptr);
  // A match of three characters or fewer is not accepted.
  EXPECT_GT(matched, 3) << "the long name is not drawn as its beginning and an ellipsis";
}

TEST_F(OptionsTest, SavingWhileSpeakingInAClassSaysWhenItTakesEffect) {
  Write(file, kAccounts);
  const auto visit = MakeVisit(5, 77, kRoleStudent);
  // Alice is user 77, and 3 is the value the cases below use for a participant who is speaking.
  visit->Room().participants.push_back(std::make_unique<CUserListItem>(77, u"alice", kRoleStudent, 3, false));
  Scripted<CDlgOptions> d(file);
  d.SetSession([visit] { return visit; });
  Prepare(d);
  d.steps = {[&](HWND h) { Click(h, u"dlg_button_ok"); }};
  EXPECT_EQ(test_support::ShowAndServe(d, nullptr), kOptionsEnded);
  EXPECT_EQ(boxes, std::vector<std::string>{"您已进入教室中，本次设置将会在下次发言时生效"});
}

// The class is entered again (a link, a reconnection) or left while the
// dialog is open: the visit it was opened in ends under it, its memory freed
// (and scribbled over under MALLOC_PERTURB_). OK reads the visit of that
// moment, whose own speech decides the notice, and none when the class was
// left; the ended one is never reached.
TEST_F(OptionsTest, SavingAfterTheVisitEndedUnderTheDialogReadsTheVisitOfTheMoment) {
  struct Case {
    const char* name;
    bool speakingBefore;
    bool entryAfter;  // a new visit bound, else none
    bool speakingAfter;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {"entered again, speaking only before", true, true, false, {}},
      {"entered again, speaking only after", false, true, true, {"您已进入教室中，本次设置将会在下次发言时生效"}},
      {"left while speaking", true, false, false, {}},
  };
  auto visitOf = [](bool speaking) {
    auto visit = MakeVisit(501, 77, kRoleStudent);
    visit->Room().participants.push_back(
        std::make_unique<CUserListItem>(77, u"alice", kRoleStudent, speaking ? 3 : 1, false));
    return visit;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(file, kAccounts);
    boxes.clear();
    // what the main window holds: the only owner of the visit
    std::shared_ptr<CRoomSession> current = visitOf(c.speakingBefore);
    const std::weak_ptr<CRoomSession> opened = current;
    Scripted<CDlgOptions> d(file);
    // The hook reads `current` when it is called, so OK sees whatever visit is bound at that
    // moment, or none.
    d.SetSession([&current] { return current; });
    Prepare(d);
    d.steps = {[&](HWND) {
                 // A new visit or none; the one the dialog opened with is freed here, before OK.
                 current = c.entryAfter ? visitOf(c.speakingAfter) : nullptr;
                 EXPECT_TRUE(opened.expired()) << "the visit the dialog was opened in is gone";
               },
               [&](HWND h) { Click(h, u"dlg_button_ok"); }};
    EXPECT_EQ(test_support::ShowAndServe(d, nullptr), kOptionsEnded);
    EXPECT_FALSE(d.stillOpen);
    // Only a visit bound at OK and speaking then gives the notice.
    EXPECT_EQ(boxes, c.boxes);
  }
}

}  // namespace
