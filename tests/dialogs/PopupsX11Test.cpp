// The popups under a private Xvfb, driven by xdotool like a user: the message
// box answers the clicked button and looks like its reviewed pictures on the
// server, a popup menu closes on a click outside (on our window or on another
// program's), the drop-down list and the emoticon picker hand back what was
// clicked, and the tips show. Screenshots of each are left in the build
// folder (popups-x11/) for review.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "../uiengine/ProductSkinWindow.h"
#include "PopupFixture.h"
#include "tests/classroom/TestVisit.h"
#include "classroom/CClassroomState.h"
#include "dialogs/CFaceWindow.h"
#include "dialogs/CMenuWindow.h"
#include "dialogs/CMessageBox.h"
#include "dialogs/CTips.h"
#include "platform/Spawn.h"
#include "platform/gui/Shell.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/RichEdit.h"

// Xlib last: its macros would otherwise clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace popup_test;

namespace {

const std::string kShots = std::string(LUMORA_BINARY_DIR) + "/popups-x11/";

void Xdotool(const std::string& args) {
  const std::string cmd = "xdotool " + args;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The pointer moves onto the point first: a control under a pointer that
// has not moved since the window appeared does not know it is there.
void ClickAt(POINT p) {
  const std::string x = std::to_string(p.x), y = std::to_string(p.y);
  Xdotool("mousemove " + std::to_string(p.x + 3) + " " + std::to_string(p.y + 3) + " mousemove " + x + " " + y +
          " click 1");
}

void Shot(const std::string& name) {
  std::filesystem::create_directories(kShots);
  const std::string cmd = "xwd -root -silent | convert xwd:- " + kShots + name + ".png";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

class PopupsX11 : public PopupTest {
 protected:
  void SetUp() override {
    for (const char* tool : {"xdotool", "xwd", "convert"})
      if (platform::find_on_path(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    ASSERT_EQ(platform::CurrentDisplayKind(), platform::DisplayKind::X11);
    PopupTest::SetUp();
    // The server shows the owner before the popups open over it.
    for (int i = 0; i < 200 && !platform::IsShownByDisplay(owner_); ++i) {
      MsgWaitForInput();
    }
    ASSERT_TRUE(platform::IsShownByDisplay(owner_));
  }
  static void MsgWaitForInput() {
    WaitMessage();
    Pump();
  }
};

TEST_F(PopupsX11, MessageBoxAnswersTheClickedButtonAndShowsOnTheServerAsReviewed) {
  struct Case {
    unsigned type;
    const char16_t* button;
    int expected;
  } cases[] = {{MB_YESNO | 0x20, u"button_2", 7},
               {MB_OKCANCEL, u"button_1", 1},
               {0x02 | 0x10, u"button_2", 4},
               {MB_YESNOCANCEL | 0x30, u"button_3", 2},
               {0x05, u"button_1", 4},
               {MB_OK, u"button_close", 1},
               {0x06, u"button_1", 0}};
  int n = 0;
  for (const Case& c : cases) {
    Steps({[&] {
      HWND box = CMessageBox::Current();
      ASSERT_TRUE(box);
      UpdateWindow(box);
      // the server takes a click where it shows the box: once it shows it
      for (int i = 0; i < 100 && !platform::IsShownByDisplay(box); ++i) MsgWaitForInput();
      Shot("msgbox_type" + std::to_string(n));
      ClickAt(ControlCentre(box, c.button));
    }});
    EXPECT_EQ(ShowBox(owner_, u"要保存对课件的修改吗？", u"Lumora", c.type), c.expected) << c.type;
    ++n;
  }
  // What the server shows of a short and a long text matches the reviewed
  // pictures the headless tests compare with.
  for (const auto& [text, file] : {std::pair<std::u16string, std::string>{u"文件已保存。", "msgbox_short.png"},
                                   {u"您当前已经在教室中，进入新教室需要先退出当前所在的教室，您确定现在就要退出当前"
                                    u"教室吗？请在退出之前保存好您的笔记和课件，以免丢失。",
                                    "msgbox_long.png"}}) {
    Steps({[&, &file = file] {
      HWND box = CMessageBox::Current();
      UpdateWindow(box);
      platform::Image shown;
      bool got = false;
      for (int i = 0; i < 100 && !(got = platform::IsShownByDisplay(box) && platform::SnapshotFromDisplay(box, &shown));
           ++i)
        MsgWaitForInput();
      ASSERT_TRUE(got);
      duPicture expected;
      ASSERT_TRUE(ReadPng(std::string(LUMORA_SOURCE_DIR) + "/tests/dialogs/golden/" + file, &expected));
      const int differing = CountDiffering(expected, shown.Width(), shown.Height(), [&](int x, int y) {
        const uint32_t p = shown.Frame(0).Row(y)[x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
      });
      EXPECT_GE(differing, 0) << file;
      EXPECT_LE(differing, 40) << file;
      ClickAt(ControlCentre(box, u"button_1"));
    }});
    EXPECT_EQ(ShowBox(owner_, text.c_str(), nullptr, MB_OK | 0x40), 1);
  }
}

TEST_F(PopupsX11, MenuGivesTheClickedItemAndAClickOnTheOwnerOutsideGivesNothing) {
  RECT o{};
  GetWindowRect(owner_, &o);
  CMenuWindow menu;
  menu.SetSkinWindowName(u"wnd_popupmenu_mainmenu");
  Steps({[&] {
    UpdateWindow(menu.GetHWND());
    Shot("menu_main");
    ClickAt(ControlCentre(menu.GetHWND(), u"menu_item2"));
  }});
  EXPECT_EQ(menu.Create(owner_, o.left + 40, o.top + 40, 0, 0, nullptr, u""), 0);
  EXPECT_EQ(menu.GetResult(), u"menu_item2");

  CMenuWindow outside;
  outside.SetSkinWindowName(u"wnd_popupmenu_tray");
  Steps({[&] { ClickAt(POINT{o.right - 30, o.bottom - 30}); }});
  EXPECT_EQ(outside.Create(owner_, o.left + 40, o.top + 40, 0, 0, nullptr, u""), 0);
  EXPECT_TRUE(outside.GetResult().empty());
}

TEST_F(PopupsX11, AClickOnAnotherProgramClosesTheMenu) {
  if (platform::find_on_path("xlogo").empty()) GTEST_SKIP() << "xlogo is not installed";
  const pid_t logo = fork();
  if (logo == 0) {
    execlp("xlogo", "xlogo", "-geometry", "120x120+860+600", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(logo, 0);
  Xdotool("search --sync --onlyvisible --name xlogo > /dev/null");
  CMenuWindow menu;
  menu.SetSkinWindowName(u"wnd_popupmenu_tray");
  RECT o{};
  GetWindowRect(owner_, &o);
  Steps({[&] { ClickAt(POINT{920, 660}); }});
  EXPECT_EQ(menu.Create(owner_, o.left + 40, o.top + 40, 0, 0, nullptr, u""), 0);
  EXPECT_TRUE(menu.GetResult().empty());
  kill(logo, SIGTERM);
  waitpid(logo, nullptr, 0);
}

TEST_F(PopupsX11, DropDownListWritesTheClickedItemIntoItsComboBox) {
  ASSERT_TRUE(duWindowManager::Instance()->duAttach(owner_, u"DlgISPChoose"));
  duPlugin* anchor = Control(owner_, u"DlgISPChooseTelcom");
  ASSERT_NE(anchor, nullptr);
  CComboPopupList list(duWindowManager::Instance());
  for (const char16_t* t : {u"自动", u"电信", u"联通"}) list.AddItem(t, 0);
  Steps({[&] {
    RECT r{};
    GetWindowRect(list.GetHWND(), &r);
    EXPECT_EQ(r.bottom - r.top, 65);
    UpdateWindow(list.GetHWND());
    Shot("dropdown");
    ClickAt(POINT{r.left + 20, r.top + 1 + 40 + 10});  // the third item
  }});
  EXPECT_EQ(list.ShowList(owner_, anchor, 120, 124, u"combobox_popup_list", u"combobox_popup_listbox", nullptr), 0);
  EXPECT_EQ(std::u16string(anchor->text()), u"联通");
  duWindowManager::Instance()->duDetach(owner_);
}

TEST_F(PopupsX11, PickedEmoticonGoesIntoTheRichTextBox) {
  HWND edit = CreateWindowExW(0, platform::kRichEditClassName, u"", WS_CHILD | WS_VISIBLE, 20, 300, 400, 60, owner_,
                              nullptr, nullptr, nullptr);
  ASSERT_TRUE(edit);
  SendMessageW(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"你好"));
  RECT e{};
  GetWindowRect(edit, &e);
  CFaceWindow picker;
  Steps({[&] {
    UpdateWindow(picker.GetHWND());
    Shot("face_picker");
    ClickAt(ControlCentre(picker.GetHWND(), u"12_face"));
  }});
  const int chosen = picker.ShowFacePicker(owner_, e.left + 200, e.top, 0, 0, nullptr);
  ASSERT_EQ(chosen, 12);
  const std::u16string file = SkinFolder() + u"face/12.bmp";
  auto bmp = static_cast<HBITMAP>(LoadImageW(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  ASSERT_TRUE(bmp);
  EXPECT_EQ(InsertRichEditBitmap(edit, bmp, static_cast<uint64_t>(chosen)), 1);
  platform::RichObjects* objects = nullptr;
  ASSERT_TRUE(SendMessageW(edit, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&objects)));
  ASSERT_EQ(objects->GetObjectCount(), 1);
  platform::RichObject o;
  ASSERT_TRUE(objects->GetObject(0, &o));
  EXPECT_EQ(o.value, 12u);
  EXPECT_EQ(o.cp, 2);
  UpdateWindow(owner_);
  Pump();
  Shot("rich_text_with_face");
  DeleteObject(bmp);
}

TEST_F(PopupsX11, TipsShowBesideTheirControlAndTheBalloonGoesAfterThreeSeconds) {
  ASSERT_TRUE(duWindowManager::Instance()->duAttach(owner_, u"DlgISPChoose"));
  duPlugin* anchor = Control(owner_, u"DlgISPChooseTelcom");
  const auto visit = MakeVisit(501, 1001, kRoleTeacher, NetworkRoomRequests(), "teacher1");
  CClassroomState& room = visit->Room();
  room.classroom_name = "高一数学（三）函数与图像";
  room.real_start_time = 1700000000;
  room.teacher_fullname = "王老师";
  room.pay_type = 2;
  room.time_price = 80000;
  CUserInfoWindow::SetServerClock([] { return int64_t{1700000000 + 45 * 60}; });
  CUserInfoWindow account;
  ASSERT_TRUE(account.CreateTip(owner_));
  account.SetSession(visit);
  DlgSpecialMessage notice;
  ASSERT_TRUE(notice.CreateTip(owner_));
  notice.SetText(u"老师把白板交给了你");
  account.ShowForControl(owner_, anchor);
  notice.ShowAt(owner_, Control(owner_, u"DlgISPChooseAuto"));
  platform::MessageClock::UseManual(5000000);
  HWND balloon = ShowToolTip(owner_, u"点击这个按钮可以申请一对一辅导", Control(owner_, u"dlg_button_ok"));
  ASSERT_TRUE(balloon);
  for (HWND w : {account.GetHWND(), notice.GetHWND(), balloon}) {
    UpdateWindow(w);
    for (int i = 0; i < 100 && !platform::IsShownByDisplay(w); ++i) MsgWaitForInput();
    EXPECT_TRUE(platform::IsShownByDisplay(w));
  }
  EXPECT_EQ(GetActiveWindow(), owner_);
  Shot("tips");
  platform::MessageClock::Advance(2999);
  Pump();
  EXPECT_TRUE(IsWindow(balloon));
  platform::MessageClock::Advance(1);
  Pump();
  EXPECT_FALSE(IsWindow(balloon));
  platform::MessageClock::UseReal();
  DestroyWindow(account.GetHWND());
  DestroyWindow(notice.GetHWND());
  CUserInfoWindow::SetServerClock(nullptr);
  duWindowManager::Instance()->duDetach(owner_);
}

// Watches the server's top-level windows through a connection of its own,
// as another program would see them: where each one was when the server
// first mapped it.
class MapWatch {
 public:
  MapWatch() : d_(XOpenDisplay(nullptr)) {
    if (!d_) return;
    XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
    XSync(d_, False);
  }
  ~MapWatch() {
    if (d_) XCloseDisplay(d_);
  }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  bool Ready() const { return d_ != nullptr; }

  // The window's rectangle on the screen when it was first mapped, if the
  // server has mapped it since the watch began.
  std::optional<RECT> FirstMapped(HWND hwnd) {
    Read();
    auto it = firstMapped_.find(platform::DisplayWindowId(hwnd));
    if (it == firstMapped_.end()) return std::nullopt;
    return it->second;
  }

 private:
  void Read() {
    XSync(d_, False);
    while (XPending(d_) > 0) {
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type == CreateNotify) {
        const XCreateWindowEvent& c = e.xcreatewindow;
        at_[c.window] = RECT{c.x, c.y, c.x + c.width, c.y + c.height};
      } else if (e.type == ConfigureNotify) {
        const XConfigureEvent& c = e.xconfigure;
        at_[c.window] = RECT{c.x, c.y, c.x + c.width, c.y + c.height};
      } else if (e.type == MapNotify) {
        const auto known = at_.find(e.xmap.window);
        if (known != at_.end()) firstMapped_.emplace(e.xmap.window, known->second);
      }
    }
  }

  Display* d_;
  std::map<unsigned long, RECT> at_;
  std::map<unsigned long, RECT> firstMapped_;
};

// Once the server shows the pop-up, it was first mapped where it is now: the
// user never saw it anywhere else (at the screen's corner, say) on the way.
void ExpectFirstMappedWhereItStays(MapWatch& watch, HWND popup, const std::string& what) {
  ASSERT_TRUE(popup) << what;
  for (int i = 0; i < 200 && !platform::IsShownByDisplay(popup); ++i) {
    WaitMessage();
    Pump();
  }
  ASSERT_TRUE(platform::IsShownByDisplay(popup)) << what;
  RECT now{};
  GetWindowRect(popup, &now);
  const std::optional<RECT> first = watch.FirstMapped(popup);
  ASSERT_TRUE(first.has_value()) << what << ": the server never reported mapping it";
  EXPECT_EQ(std::pair(first->left, first->top), std::pair(now.left, now.top)) << what;
  EXPECT_EQ(std::pair(first->right - first->left, first->bottom - first->top),
            std::pair(now.right - now.left, now.bottom - now.top))
      << what;
}

// The engine's attach would show a window at its template's place; each
// pop-up its owner places is mapped only there, never first at the corner.
TEST_F(PopupsX11, PopupsAreFirstMappedWhereTheyStay) {
  MapWatch watch;
  ASSERT_TRUE(watch.Ready());
  RECT o{};
  GetWindowRect(owner_, &o);

  CFaceWindow picker;
  Steps({[&] {
    ExpectFirstMappedWhereItStays(watch, picker.GetHWND(), "emoticon picker");
    ClickAt(ControlCentre(picker.GetHWND(), u"12_face"));
  }});
  ASSERT_EQ(picker.ShowFacePicker(owner_, o.left + 400, o.top + 300, 0, 0, nullptr), 12);

  CMenuWindow menu;
  menu.SetSkinWindowName(u"wnd_popupmenu_mainmenu");
  Steps({[&] {
    ExpectFirstMappedWhereItStays(watch, menu.GetHWND(), "menu");
    ClickAt(ControlCentre(menu.GetHWND(), u"menu_item2"));
  }});
  EXPECT_EQ(menu.Create(owner_, o.left + 40, o.top + 40, 0, 0, nullptr, u""), 0);

  ASSERT_TRUE(duWindowManager::Instance()->duAttach(owner_, u"DlgISPChoose"));
  duPlugin* anchor = Control(owner_, u"DlgISPChooseTelcom");
  ASSERT_NE(anchor, nullptr);
  CComboPopupList list(duWindowManager::Instance());
  for (const char16_t* t : {u"自动", u"电信", u"联通"}) list.AddItem(t, 0);
  Steps({[&] {
    ExpectFirstMappedWhereItStays(watch, list.GetHWND(), "drop-down list");
    RECT r{};
    GetWindowRect(list.GetHWND(), &r);
    ClickAt(POINT{r.left + 20, r.top + 1 + 10});
  }});
  EXPECT_EQ(list.ShowList(owner_, anchor, 120, 124, u"combobox_popup_list", u"combobox_popup_listbox", nullptr), 0);

  Steps({[&] {
    HWND box = CMessageBox::Current();
    ExpectFirstMappedWhereItStays(watch, box, "message box");
    ClickAt(ControlCentre(box, u"button_1"));
  }});
  EXPECT_EQ(ShowBox(owner_, u"文件已保存。", nullptr, MB_OK | 0x40), 1);

  const auto visit = MakeVisit(501, 1001, kRoleTeacher, NetworkRoomRequests(), "teacher1");
  visit->Room().classroom_name = "高一数学（三）函数与图像";
  visit->Room().real_start_time = 1700000000;
  CUserInfoWindow::SetServerClock([] { return int64_t{1700000000 + 45 * 60}; });
  CUserInfoWindow account;
  ASSERT_TRUE(account.CreateTip(owner_));
  account.SetSession(visit);
  DlgSpecialMessage notice;
  ASSERT_TRUE(notice.CreateTip(owner_));
  notice.SetText(u"老师把白板交给了你");
  account.ShowForControl(owner_, anchor);
  notice.ShowAt(owner_, Control(owner_, u"DlgISPChooseAuto"));
  ExpectFirstMappedWhereItStays(watch, account.GetHWND(), "account tip");
  ExpectFirstMappedWhereItStays(watch, notice.GetHWND(), "notice tip");
  DestroyWindow(account.GetHWND());
  DestroyWindow(notice.GetHWND());
  CUserInfoWindow::SetServerClock(nullptr);
  duWindowManager::Instance()->duDetach(owner_);
}

// What the server shows on the screen where a window is: pixels that are
// the zeroed black of a bitmap nobody painted, and pixels near `colour` (text
// of the skin). The screen's own pixels are read, so a shaped window counts
// with what shows through it.
struct Seen {
  int black = 0, near = 0, total = 0;
};

Seen LookAt(HWND w, COLORREF colour, const RECT* within = nullptr) {
  Seen seen;
  RECT r{};
  GetWindowRect(w, &r);
  if (within) IntersectRect(&r, &r, within);
  Display* d = XOpenDisplay(nullptr);
  if (!d) return seen;
  XImage* image = XGetImage(d, DefaultRootWindow(d), r.left, r.top, static_cast<unsigned>(r.right - r.left),
                            static_cast<unsigned>(r.bottom - r.top), AllPlanes, ZPixmap);
  for (int y = 0; image && y < r.bottom - r.top; ++y)
    for (int x = 0; x < r.right - r.left; ++x) {
      const unsigned long p = XGetPixel(image, x, y) & 0xFFFFFF;
      const int red = static_cast<int>((p >> 16) & 0xFF), green = static_cast<int>((p >> 8) & 0xFF),
                blue = static_cast<int>(p & 0xFF);
      seen.black += p == 0;
      seen.near += std::abs(red - GetRValue(colour)) < 60 && std::abs(green - GetGValue(colour)) < 60 &&
                   std::abs(blue - GetBValue(colour)) < 60;
      ++seen.total;
    }
  if (image) XDestroyImage(image);
  XCloseDisplay(d);
  return seen;
}

// Each tip shown alone on a server without a compositing manager: no pixel
// is black and its text is there (the notice's brown, the account's grey,
// the balloon's violet).
TEST_F(PopupsX11, TipsAreReadableWithoutACompositingManager) {
  ASSERT_TRUE(duWindowManager::Instance()->duAttach(owner_, u"DlgISPChoose"));
  duPlugin* anchor = Control(owner_, u"DlgISPChooseTelcom");
  const auto visit = MakeVisit(501, 1001, kRoleTeacher, NetworkRoomRequests(), "teacher1");
  visit->Room().teacher_fullname = "王老师";
  auto shown = [](HWND w) {
    UpdateWindow(w);
    // (a loaded machine maps windows slowly)
    for (int i = 0; i < 1000 && !platform::IsShownByDisplay(w); ++i) {
      Pump();
      usleep(10000);
    }
    // what the window uncovered or reshaped is painted again
    for (int i = 0; i < 20; ++i) {
      Pump();
      usleep(10000);
    }
    return platform::IsShownByDisplay(w);
  };

  DlgSpecialMessage notice;
  ASSERT_TRUE(notice.CreateTip(owner_));
  notice.SetText(u"有1个学生举手，您可以右键列表中举手学生做出响应。");
  notice.ShowAt(owner_, anchor);
  ASSERT_TRUE(shown(notice.GetHWND()));
  Shot("tip_notice");
  Seen n = LookAt(notice.GetHWND(), RGB(120, 80, 20));
  EXPECT_EQ(n.total, 260 * 28);
  EXPECT_EQ(n.black, 0);
  EXPECT_GT(n.near, 20) << "the notice's text";
  ShowWindow(notice.GetHWND(), SW_HIDE);

  CUserInfoWindow account;
  ASSERT_TRUE(account.CreateTip(owner_));
  account.SetSession(visit);
  // the pointer rests on the control, as a hover has it: the tip stays
  const POINT centre = ControlCentre(owner_, u"DlgISPChooseTelcom");
  Xdotool("mousemove " + std::to_string(centre.x) + " " + std::to_string(centre.y));
  account.ShowForControl(owner_, anchor);
  ASSERT_TRUE(shown(account.GetHWND()));
  Shot("tip_account");
  Seen a = LookAt(account.GetHWND(), RGB(51, 51, 51));
  EXPECT_EQ(a.black, 0);
  EXPECT_GT(a.near, 20) << "the account's values";
  ShowWindow(account.GetHWND(), SW_HIDE);

  HWND balloon = ShowToolTip(owner_, u"点击这个按钮可以申请一对一辅导", Control(owner_, u"dlg_button_ok"));
  ASSERT_TRUE(balloon);
  ASSERT_TRUE(shown(balloon));
  Shot("tip_balloon");
  // (it reaches above the owner, over the screen's own black)
  RECT ownerRect{};
  GetWindowRect(owner_, &ownerRect);
  Seen b = LookAt(balloon, RGB(0x7B, 0x64, 0xFF), &ownerRect);
  EXPECT_EQ(b.black, 0);
  EXPECT_GT(b.near, 20) << "the balloon's text";
  DestroyWindow(balloon);
  DestroyWindow(account.GetHWND());
  DestroyWindow(notice.GetHWND());
  duWindowManager::Instance()->duDetach(owner_);
  Pump();
}

}  // namespace
