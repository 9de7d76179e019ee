// Every drop-down list of the product, as its user reaches it under a private
// Xvfb with xdotool: the last entry can be chosen by the wheel, by the
// list's scroll bar and by the keyboard, and a list opens on the entry its
// box shows. The entries and the heights are those the product opens each
// list with; the list itself is the product skin's "combobox_popup_list".
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "PopupFixture.h"
#include "dialogs/CMenuWindow.h"
#include "platform/Spawn.h"
#include "uiengine/controls/duListBox.h"
#include "tests/support/Windows.h"

// (after the others: Xlib's macros would clash with their names)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace popup_test;

namespace {

void Xdotool(const std::string& args) {
  const std::string cmd = "xdotool " + args;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

std::vector<std::u16string> Range(int from, int to) {
  std::vector<std::u16string> out;
  for (int i = from; i <= to; ++i) out.push_back(platform::utf8_to_utf16(std::to_string(i)));
  return out;
}

std::vector<std::u16string> Numbers(std::initializer_list<int> values) {
  std::vector<std::u16string> out;
  for (int v : values) out.push_back(platform::utf8_to_utf16(std::to_string(v)));
  return out;
}

std::vector<std::u16string> FontFamilies() {
  std::vector<std::u16string> out;
  for (auto& f : platform::InstalledFontFamilies())
    if (!f.empty()) out.push_back(f);
  return out;
}

struct DropDown {
  const char16_t* control;  // the product skin's control that opens it
  std::vector<std::u16string> entries;
  int width;  // 0: the anchor's
  int height;
};

// Each drop-down as the product opens it (the classroom, the login and the
// options dialogs).
std::vector<DropDown> ProductDropDowns() {
  const std::vector<std::u16string> folders = {u"/home/li lei/视频", u"/home/li lei/Videos/class 1", u"/tmp/录像",
                                               u"/media/usb disk/lessons", u"/srv/share/高一 数学"};
  const std::vector<std::u16string> devices = {u"Integrated Camera", u"USB 2.0 Camera", u"Virtual Camera (v4l2)",
                                               u"Logitech C920"};
  return {
      {u"talk_combobox_font", FontFamilies(), 0, 124},
      {u"talk_combobox_fontsize", Range(8, 21), 0, 124},
      {u"dlgclassroom_button_talktools_userlist",
       {u"全部", u"王老师", u"小明", u"小红", u"小明", u"李雷", u"韩梅梅", u"张伟", u"Ouyang Xiaoming"},
       0,
       80},
      {u"dlgclassroom_combobox_tools14", Range(1, 23), 0, 140},
      {u"dlgclassroom_combobox_drawlinetype", {u"直线", u"水平线", u"画笔"}, 0, 140},
      {u"dlgclassroom_combobox_drawlinesize", Numbers({1, 3, 5, 8, 10, 12, 15, 18, 20, 25, 30, 40, 60, 80, 99}), 0,
       140},
      {u"dlgclassroom_combobox_interactivefont_font", FontFamilies(), 0, 140},
      {u"dlgclassroom_combobox_interactivefont_fontsize",
       Numbers({8, 9, 10, 12, 13, 14, 15, 18, 20, 25, 30, 40, 60, 80, 99}), 0, 140},
      {u"dlglogin_combobox_useranme", {u"teacher1", u"student1", u"li.lei@example.com", u"王芳", u"guest 7"}, 140, 80},
      {u"dlglogin_combobox_ISP", {u"自动", u"电信", u"联通"}, 80, 80},
      {u"DlgOptionsComboboxDevice", devices, 160, 80},
      {u"DlgOptionsComboboxFPS", {u"5", u"10", u"15"}, 160, 80},
      {u"DlgOptionsComboboxInputDevice",
       {u"Built-in Audio Analog Stereo", u"USB Headset Mono", u"Webcam Mic"},
       160,
       80},
      {u"DlgOptionsComboboxOutputDevice",
       {u"Built-in Audio Analog Stereo", u"USB Headset", u"HDMI / DisplayPort 1", u"Bluetooth Speaker"},
       160,
       80},
      {u"DlgOptionsComboboxSamplerate", {u"22050", u"44100", u"48000"}, 160, 80},
      {u"DlgOptionsComboboxQuality", {u"高", u"中", u"低"}, 160, 80},
      {u"DlgOptionsComboboxVideoPath", folders, 160, 80},
      {u"DlgOptionsComboboxImageFormat", {u"JPG", u"BMP", u"GIF", u"PNG"}, 160, 80},
      {u"DlgOptionsComboboxImagePath", folders, 160, 80},
  };
}

class DropDownsX11 : public PopupTest {
 protected:
  void SetUp() override {
    for (const char* tool : {"xdotool"})
      if (platform::find_on_path(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    ASSERT_EQ(platform::CurrentDisplayKind(), platform::DisplayKind::X11);
    PopupTest::SetUp();
    for (int i = 0; i < 200 && !platform::IsShownByDisplay(owner_); ++i) {
      WaitMessage();
      Pump();
    }
    ASSERT_TRUE(platform::IsShownByDisplay(owner_));
    ASSERT_TRUE(duWindowManager::Instance()->duAttach(owner_, u"lists_test"));
    anchor_ = Control(owner_, u"combo");
    ASSERT_NE(anchor_, nullptr);
  }
  void TearDown() override {
    duWindowManager::Instance()->duDetach(owner_);
    PopupTest::TearDown();
  }
  // Opens `d`'s list under the anchor, runs `drive` once it shows (with the
  // list's window and its list box) and returns the anchor's text after.
  std::u16string Choose(const DropDown& d, const std::function<void(HWND, duListBox*)>& drive,
                        const std::u16string& shown = u"") {
    anchor_->text(shown.c_str());
    CComboPopupList list(duWindowManager::Instance());
    for (const auto& e : d.entries) list.AddItem(e.c_str(), 0);
    bool drove = false;
    Steps({[&] {
      HWND popup = list.GetHWND();
      UpdateWindow(popup);
      // Input for the list waits until the server shows it.
      for (int i = 0; i < 200 && !platform::IsShownByDisplay(popup); ++i) {
        WaitMessage();
        Pump();
      }
      ASSERT_TRUE(platform::IsShownByDisplay(popup));
      auto* box = dynamic_cast<duListBox*>(Control(popup, u"combobox_popup_listbox"));
      ASSERT_NE(box, nullptr);
      drove = true;
      drive(popup, box);
    }});
    EXPECT_EQ(
        list.ShowList(owner_, anchor_, d.width, d.height, u"combobox_popup_list", u"combobox_popup_listbox", nullptr),
        0);
    EXPECT_TRUE(drove);
    return anchor_->text() ? anchor_->text() : u"";
  }
  // The screen point of the middle of the list box's last item shown whole.
  static POINT LastWholeItem(HWND popup, duListBox* box) {
    RECT r{};
    box->GetRect(&r);
    const int whole = (r.bottom - r.top) / 20;
    const int shown = std::min(whole, box->GetItemCount() - box->FirstVisible());
    POINT p{r.left + 20, r.top + (shown - 1) * 20 + 10};
    ClientToScreen(popup, &p);
    return p;
  }
  static std::string At(POINT p) { return std::to_string(p.x) + " " + std::to_string(p.y); }
  // A move onto `p` from beside it: a control under a pointer that has not
  // moved since the list appeared does not know it is there.
  static std::string MoveOnto(POINT p) { return "mousemove " + At(POINT{p.x + 3, p.y + 3}) + " mousemove " + At(p); }
  duPlugin* anchor_ = nullptr;
};

// The table holds every drop-down of the product skin.
TEST_F(DropDownsX11, TheTableCoversEveryDropDownOfTheProductSkin) {
  std::ifstream in(test_support::ProductSkinFile("config.xml"), std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(raw.size(), 2u);
  std::u16string wide;
  for (size_t i = 2; i + 1 < raw.size(); i += 2)
    wide.push_back(
        static_cast<char16_t>(static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8)));
  const std::string text = platform::utf16_to_utf8(wide);
  std::set<std::string> inSkin, inTable;
  const std::regex box("<(button|combobox) name=\"([^\"]*ombobox[^\"]*)\"");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), box); it != std::sregex_iterator(); ++it)
    inSkin.insert((*it)[2]);
  inSkin.erase("combo");
  for (const DropDown& d : ProductDropDowns()) inTable.insert(platform::utf16_to_utf8(d.control));
  for (const std::string& name : inSkin) EXPECT_EQ(inTable.count(name), 1u) << name << " has no row";
  EXPECT_GE(inSkin.size(), 18u);
}

TEST_F(DropDownsX11, TheWheelReachesTheLastEntry) {
  for (const DropDown& d : ProductDropDowns()) {
    SCOPED_TRACE(platform::utf16_to_utf8(d.control));
    ASSERT_FALSE(d.entries.empty());
    const std::u16string got = Choose(d, [&](HWND popup, duListBox* box) {
      RECT r{};
      box->GetRect(&r);
      POINT middle{(r.left + r.right) / 2 - 10, (r.top + r.bottom) / 2};
      ClientToScreen(popup, &middle);
      // Wheel clicks go first; the click lands where the last entry then is.
      const std::string turns = std::to_string(d.entries.size() + 2);
      const POINT last = LastWholeItem(popup, box);
      Xdotool("mousemove " + At(middle) + " click --repeat " + turns + " --delay 10 5 " + MoveOnto(last) +
              " sleep 0.2 click 1");
    });
    EXPECT_EQ(got, d.entries.back());
  }
}

TEST_F(DropDownsX11, TheScrollBarReachesTheLastEntry) {
  for (const DropDown& d : ProductDropDowns()) {
    SCOPED_TRACE(platform::utf16_to_utf8(d.control));
    const std::u16string got = Choose(d, [&](HWND popup, duListBox* box) {
      duPlugin* bar = box->GetVertScrollBar();
      ASSERT_NE(bar, nullptr) << "the skin's list has a scroll bar";
      std::string presses;
      if (bar->visible()) {
        RECT b{};
        bar->GetRect(&b);
        POINT down{(b.left + b.right) / 2, b.bottom - 4};  // the down arrow
        ClientToScreen(popup, &down);
        presses = MoveOnto(down) + " click --repeat " + std::to_string(2 * d.entries.size()) + " --delay 30 1 ";
      }
      Xdotool(presses + "sleep 0.2 " + MoveOnto(LastWholeItem(popup, box)) + " sleep 0.2 click 1");
    });
    EXPECT_EQ(got, d.entries.back());
  }
}

TEST_F(DropDownsX11, KeysReachEveryEntry) {
  for (const DropDown& d : ProductDropDowns()) {
    SCOPED_TRACE(platform::utf16_to_utf8(d.control));
    // End and Enter: the last entry.
    EXPECT_EQ(Choose(d, [&](HWND, duListBox*) { Xdotool("key --delay 30 End Return"); }), d.entries.back());
    // Page Down past the end, then up one: the entry before the last.
    if (d.entries.size() >= 2) {
      EXPECT_EQ(Choose(d,
                       [&](HWND, duListBox*) {
                         Xdotool("key --delay 30 Down Next Next Next Next Next Next Next Next Up Return");
                       }),
                d.entries[d.entries.size() - 2]);
    }
    // Home after all that: the first.
    EXPECT_EQ(Choose(d, [&](HWND, duListBox*) { Xdotool("key --delay 30 End Prior Home Return"); }), d.entries.front());
  }
}

TEST_F(DropDownsX11, AListOpensOnTheEntryItsBoxShows) {
  for (const DropDown& d : ProductDropDowns()) {
    SCOPED_TRACE(platform::utf16_to_utf8(d.control));
    const std::u16string& last = d.entries.back();
    const std::u16string got = Choose(
        d,
        [&](HWND, duListBox* box) {
          EXPECT_EQ(box->GetSelItem(), static_cast<int>(d.entries.size()) - 1);
          RECT r{};
          box->GetRect(&r);
          int bottom = r.top;
          for (int i = box->FirstVisible(); i < box->GetItemCount(); ++i) bottom += box->GetItemHeight(i);
          EXPECT_LE(bottom, r.bottom) << "the chosen entry shows whole";
          Xdotool("key Return");
        },
        last);
    EXPECT_EQ(got, last);
  }
}

// Type-to-find on the font sizes: "1" then "8" quickly is 18.
TEST_F(DropDownsX11, TypedDigitsFindTheEntry) {
  const DropDown sizes{u"talk_combobox_fontsize", Range(8, 21), 0, 124};
  EXPECT_EQ(Choose(sizes, [&](HWND, duListBox*) { Xdotool("key --delay 40 1 8 Return"); }), u"18");
}

// The look of each row shown whole, as the X server has it on the screen:
// the colour most of the row's pixels have (its text is the lesser part).
std::vector<unsigned long> RowLooks(HWND popup, duListBox* box) {
  RECT r{};
  box->GetRect(&r);
  POINT corner{r.left, r.top};
  ClientToScreen(popup, &corner);
  const int border = box->bordersize();
  const int width = r.right - r.left - 2 * border, rows = (r.bottom - r.top - 2 * border) / 20;
  std::vector<unsigned long> looks;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return looks;
  XImage* image = XGetImage(d, DefaultRootWindow(d), corner.x + border, corner.y + border, static_cast<unsigned>(width),
                            static_cast<unsigned>(rows * 20), AllPlanes, ZPixmap);
  for (int row = 0; image && row < rows && box->FirstVisible() + row < box->GetItemCount(); ++row) {
    std::map<unsigned long, int> count;
    for (int y = row * 20 + 2; y < row * 20 + 18; ++y)
      for (int x = 2; x < width - 2; ++x) ++count[XGetPixel(image, x, y) & 0xFFFFFF];
    auto most = count.begin();
    for (auto it = count.begin(); it != count.end(); ++it)
      if (it->second > most->second) most = it;
    looks.push_back(most == count.end() ? 0 : most->first);
  }
  if (image) XDestroyImage(image);
  XCloseDisplay(d);
  return looks;
}

// Handles what the server sends until the rows look as `wanted` says, or a
// generous while has passed; the rows as last seen.
std::vector<unsigned long> RowsOnceThey(HWND popup, duListBox* box,
                                        const std::function<bool(const std::vector<unsigned long>&)>& wanted) {
  std::vector<unsigned long> looks;
  for (int i = 0; i < 1000; ++i) {
    Pump();
    looks = RowLooks(popup, box);
    if (wanted(looks)) break;
    usleep(10000);
  }
  return looks;
}

// The pointer moved over an open list, without a press: the row under it
// takes the skin's hover look and the row it left gets its own look back
// (the chosen entry's, or the plain one); off the list, no row is hovered.
// Read from the screen, for the login's line box and the options' camera.
TEST_F(DropDownsX11, TheHoverFollowsThePointerOverTheList) {
  for (const DropDown& d : ProductDropDowns()) {
    const std::u16string name = d.control;
    if (name != u"dlglogin_combobox_ISP" && name != u"DlgOptionsComboboxDevice") continue;
    SCOPED_TRACE(platform::utf16_to_utf8(name));
    const std::u16string shown = d.entries[1];
    Xdotool(MoveOnto(ControlCentre(owner_, u"combo")));
    Choose(
        d,
        [&](HWND popup, duListBox* box) {
          const POINT anchor = ControlCentre(owner_, u"combo");
          // Before the pointer comes: the chosen entry is marked, the rest plain.
          const std::vector<unsigned long> before = RowsOnceThey(popup, box, [](const auto& looks) {
            return looks.size() >= 3 && looks[0] == looks[2] && looks[1] != looks[0];
          });
          ASSERT_GE(before.size(), 3u) << "rows shown whole";
          const unsigned long plain = before[0], chosen = before[1];
          ASSERT_NE(plain, chosen) << "the chosen entry is marked";
          std::set<unsigned long> hoverLooks;
          for (int row = 0; row < static_cast<int>(before.size()); ++row) {
            SCOPED_TRACE("row " + std::to_string(row));
            RECT r{};
            box->GetRect(&r);
            POINT at{(r.left + r.right) / 2, r.top + box->bordersize() + row * 20 + 10};
            ClientToScreen(popup, &at);
            Xdotool(MoveOnto(at));
            const std::vector<unsigned long> now = RowsOnceThey(popup, box, [&](const auto& looks) {
              if (looks.size() != before.size() || looks[row] == before[row]) return false;
              for (size_t other = 0; other < looks.size(); ++other)
                if (static_cast<int>(other) != row && looks[other] != before[other]) return false;
              return true;
            });
            ASSERT_EQ(now.size(), before.size());
            EXPECT_NE(now[row], before[row]) << "the row under the pointer looks as it did";
            EXPECT_NE(now[row], plain);
            for (size_t other = 0; other < now.size(); ++other) {
              if (static_cast<int>(other) == row) continue;
              EXPECT_EQ(now[other], before[other]) << "row " << other << " keeps a look it no longer has";
            }
            hoverLooks.insert(now[row]);
          }
          EXPECT_EQ(hoverLooks.size(), 1u) << "one hover look for every row";
          // Off the list (back on its box): every row as before.
          Xdotool(MoveOnto(anchor));
          EXPECT_EQ(RowsOnceThey(popup, box, [&](const auto& looks) { return looks == before; }), before);
          Xdotool("key Escape");
        },
        shown);
  }
}

}  // namespace
