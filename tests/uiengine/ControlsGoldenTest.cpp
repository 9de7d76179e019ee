// Every control of the product skin's test window drawn headless in each of
// its states, compared with reviewed reference pictures in golden/controls/.
// A missing or changed reference leaves the new render in the build folder
// (golden-controls/) for review.
#include <filesystem>
#include <functional>

#include "ControlFixture.h"
#include "DrawFixture.h"
#include "ProductSkinWindow.h"
#include "platform/gfx/Image.h"

namespace {

// References are read from the source tree and renders are written under the build tree, so a test
// run never overwrites a reviewed picture.
const std::string kReferences = std::string(LUMORA_SOURCE_DIR) + "/tests/uiengine/golden/controls/";
const std::string kRenders = std::string(LUMORA_BINARY_DIR) + "/golden-controls/";
constexpr COLORREF kFace = RGB(0xf4, 0xf6, 0xf9);

class ControlGoldenTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The loaded style is used as the window manager that attaches the test window to the host
    // below. ListsGoldenTest later reaches the same manager through duWindowManager::Instance().
    auto* m = static_cast<duWindowManager*>(duLoadStyleW(ProductSkinFolder().c_str(), 1));
    ASSERT_NE(m, nullptr);
    host_ = MakeHost(WS_POPUP, 0);
    // The host is kept in the fixture's hosts_ list next to host_. ListsGoldenTest overwrites
    // host_, and the first host is still recorded there.
    hosts_.push_back(host_);
    ASSERT_TRUE(m->duAttach(host_, u"controls_test"));
    window_ = m->duGetWindow(host_);
    ASSERT_NE(window_, nullptr);
    // WritePng needs the folder to exist. create_directories does nothing when it is already
    // there.
    std::filesystem::create_directories(kRenders);
  }
  duPlugin* Get(const char16_t* name) { return window_->GetPluginByName(name); }

  // Draws the control once per state, side by side with 4 pixels between,
  // over the window's face colour, and compares the strip with its
  // reference picture.
  void CheckStrip(const std::string& file, const char16_t* name,
                  const std::vector<std::function<void(duPlugin*)>>& states) {
    duPlugin* p = Get(name);
    ASSERT_NE(p, nullptr) << file;
    RECT r{};
    p->GetRect(&r);
    // Each copy takes the control's width plus a 4 pixel gap. For a 60 pixel wide control with 3
    // states, step is 64 and the canvas is 64*3-4 = 188 wide. The last copy spans 128..188, so no
    // gap is left after it.
    const int w = r.right - r.left, h = r.bottom - r.top, step = w + 4;
    MemoryCanvas canvas(step * static_cast<int>(states.size()) - 4, h, kFace);
    for (size_t i = 0; i < states.size(); ++i) {
      // State, disable and focus are reset before each state is applied. Without this, a Focused
      // or Disabled copy would leak its flag into every copy drawn after it.
      p->state(DU_STATE_NORMAL);
      p->disable(FALSE);
      p->focus(FALSE);
      states[i](p);
      // Moving the origin's left edge by i*step puts copy i at canvas x = i*step. For example, the
      // third copy (i = 2) of a 60 wide control starts at x = 128.
      RECT origin{r.left - static_cast<int>(i) * step, r.top, r.right, r.bottom};
      p->DrawObject(canvas.dc(), &origin, canvas.bits());
    }
    // The control is left normal, enabled and unfocused, so later strips and the whole-window
    // tests see it in that state. Anything a state setter changed beyond these three flags, such
    // as a slider position or a tab scroll, is not undone.
    p->state(DU_STATE_NORMAL);
    p->disable(FALSE);
    p->focus(FALSE);
    auto pixel = [&](int x, int y) { return canvas.At(x, y); };
    const std::string render = kRenders + file + ".png";
    // The render is written before the reference is read. A missing reference therefore still
    // leaves a picture to review.
    ASSERT_TRUE(WritePng(canvas.width(), canvas.height(), pixel, render));
    duPicture expected;
    ASSERT_TRUE(ReadPng(kReferences + file + ".png", &expected)) << "no reference; review " << render;
    // A negative count means the sizes differ. Up to 12 differing pixels pass.
    const int differing = CountDiffering(expected, canvas.width(), canvas.height(), pixel);
    EXPECT_GE(differing, 0) << file << ": size changed; review " << render;
    EXPECT_LE(differing, 12) << file << ": differs from the reference; review " << render;
  }

  // Each helper returns a setter that CheckStrip runs after its reset. Focused and Disabled add
  // only their one flag on top of the given state.
  static std::function<void(duPlugin*)> State(int s) {
    return [s](duPlugin* p) { p->state(s); };
  }
  static std::function<void(duPlugin*)> Focused(int s) {
    return [s](duPlugin* p) {
      p->state(s);
      p->focus(TRUE);
    };
  }
  static std::function<void(duPlugin*)> Disabled(int s) {
    return [s](duPlugin* p) {
      p->state(s);
      p->disable(TRUE);
    };
  }

  // host_ and window_ are the targets of Get and CheckStrip. ListsGoldenTest replaces both after
  // this SetUp, so its tests draw from the second window.
  HWND host_ = nullptr;
  duWindow* window_ = nullptr;
};

TEST_F(ControlGoldenTest, Buttons) {
  // There are five copies of the "ok" button: normal, hover, pressed, focused and disabled.
  CheckStrip("button", u"ok",
             {State(DU_STATE_NORMAL), State(DU_STATE_OVER), State(DU_STATE_PRESS), Focused(DU_STATE_NORMAL),
              Disabled(DU_STATE_NORMAL)});
  CheckStrip("button_gray", u"off", {State(DU_STATE_NORMAL), Disabled(DU_STATE_NORMAL)});
}

TEST_F(ControlGoldenTest, CheckBoxAndRadio) {
  CheckStrip("checkbox", u"remember",
             {State(DU_STATE_NORMAL), State(DU_STATE_OVER), State(DU_STATE_PRESS), Focused(DU_STATE_NORMAL),
              State(DU_STATE_CHECKED), State(DU_STATE_CHECKEDOVER), Focused(DU_STATE_CHECKED),
              Disabled(DU_STATE_NORMAL), Disabled(DU_STATE_CHECKED)});
  CheckStrip("radio", u"two",
             {State(DU_STATE_NORMAL), State(DU_STATE_OVER), State(DU_STATE_CHECKED), State(DU_STATE_CHECKEDOVER),
              Disabled(DU_STATE_NORMAL), Disabled(DU_STATE_CHECKED)});
  CheckStrip("static", u"note", {State(DU_STATE_NORMAL)});
}

TEST_F(ControlGoldenTest, TabButtons) {
  CheckStrip("tabbutton", u"tab_b",
             {State(DU_STATE_NORMAL), State(DU_STATE_OVER), State(DU_STATE_PRESS), State(DU_STATE_CHECKED),
              State(DU_STATE_CHECKEDOVER), State(DU_STATE_CHECKEDPRESS)});
}

TEST_F(ControlGoldenTest, PanelsAndSplitter) {
  // This strip varies the group panel's header state. The plugin state itself stays normal from
  // CheckStrip's reset.
  auto head = [](int s) { return [s](duPlugin* p) { dynamic_cast<duGroupPanel*>(p)->headstate(s); }; };
  CheckStrip("grouppanel", u"group", {head(DU_STATE_NORMAL), head(DU_STATE_OVER), head(DU_STATE_CHECKED)});
  CheckStrip("impanelnode", u"node", {State(DU_STATE_NORMAL), State(DU_STATE_OVER), State(DU_STATE_CHECKED)});
  CheckStrip("splitter", u"split", {State(DU_STATE_NORMAL)});
  CheckStrip("hwndobj", u"native", {State(DU_STATE_NORMAL)});
}

TEST_F(ControlGoldenTest, SliderAndProgress) {
  auto at = [](int pos) { return [pos](duPlugin* p) { dynamic_cast<duSlider*>(p)->pos(pos); }; };
  // The slider is drawn at positions 0, 4 and 10. The position is not reset between strips, so the
  // slider stays at 10 afterwards.
  CheckStrip("slider", u"volume", {at(0), at(4), at(10)});
  auto fill = [](float v, int direction) {
    return [v, direction](duPlugin* p) {
      dynamic_cast<duProgress*>(p)->position(v);
      dynamic_cast<duProgress*>(p)->directiontype(direction);
    };
  };
  // All four fills use direction 0. The last one passes a negative position.
  CheckStrip("progress", u"busy", {fill(0, 0), fill(50, 0), fill(100, 0), fill(-1, 0)});
}

// The whole window as the host shows it.
TEST_F(ControlGoldenTest, WholeWindow) {
  // Sizing the host to the window's own width and height makes the snapshot cover the whole
  // window.
  SetWindowPos(host_, HWND_TOP, 0, 0, window_->width(), window_->height(), SWP_SHOWWINDOW);
  window_->Redraw(1);
  // The edit windows paint themselves.
  UpdateWindow(host_);
  // Pending messages are processed, including the paint messages from UpdateWindow, before the
  // snapshot is taken.
  PumpMessages();
  platform::Image shot;
  ASSERT_TRUE(platform::SnapshotWindow(host_, &shot));
  auto pixel = [&](int x, int y) {
    std::uint32_t p = shot.Row(y)[x];
    // Each snapshot pixel holds red, green and blue in bits 16..23, 8..15 and 0..7. RGB repacks
    // them into a COLORREF, so 0x00102030 becomes RGB(0x10, 0x20, 0x30).
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  };
  const std::string render = kRenders + "window.png";
  ASSERT_TRUE(WritePng(shot.Width(), shot.Height(), pixel, render));
  duPicture expected;
  ASSERT_TRUE(ReadPng(kReferences + "window.png", &expected)) << "no reference; review " << render;
  const int differing = CountDiffering(expected, shot.Width(), shot.Height(), pixel);
  EXPECT_GE(differing, 0);
  // A whole window may differ from its reference by up to 40 pixels.
  EXPECT_LE(differing, 40) << "differs from the reference; review " << render;
}

// The second test window: lists with their scroll bars, combo boxes, a menu
// bar and a tab strip, filled as a classroom window would fill them.
class ListsGoldenTest : public ControlGoldenTest {
 protected:
  void SetUp() override {
    ControlGoldenTest::SetUp();
    // If the base SetUp's ASSERTs failed, it stopped early and window_ may be null. Returning here
    // avoids using it.
    if (HasFatalFailure()) return;
    host_ = MakeHost(WS_POPUP, 0);
    hosts_.push_back(host_);
    // The skin was already loaded by the base SetUp, so the same manager attaches "lists_test" to
    // a second host.
    duWindowManager* m = duWindowManager::Instance();
    ASSERT_TRUE(m->duAttach(host_, u"lists_test"));
    window_ = m->duGetWindow(host_);
    ASSERT_NE(window_, nullptr);
    auto* list = dynamic_cast<duListBox*>(Get(u"list"));
    ASSERT_NE(list, nullptr);
    // Eight items are appended at the end (index -1). Selecting 2 then marks "Chemistry" and hot 1
    // marks "Physics".
    for (const char16_t* line :
         {u"Mathematics", u"Physics", u"Chemistry", u"Biology", u"History", u"Geography", u"Music", u"Art"})
      list->InsertItem(-1, line);
    list->SetSelItem(2);
    list->SetHotItem(1);
    menu_ = CreateMenu();
    // The menu bar gets four top-level entries, each a popup holding one "Open" item with id 1.
    for (const char16_t* title : {u"Class", u"Documents", u"View", u"Help"}) {
      HMENU sub = CreatePopupMenu();
      AppendMenuW(sub, MF_STRING, 1, u"Open");
      AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), title);
    }
    bar_ = dynamic_cast<duMenuBar*>(Get(u"menu"));
    ASSERT_NE(bar_, nullptr);
    bar_->hmenu(menu_);
    tabs_ = dynamic_cast<duTabCtrl*>(Get(u"tabs"));
    ASSERT_NE(tabs_, nullptr);
    // Five tabs are inserted into the strip, which the test later expects to overflow.
    for (const char16_t* title : {u"Chat", u"Documents", u"Whiteboard", u"Members", u"Settings"})
      ASSERT_TRUE(tabs_->InsertTab(-1, title, TRUE, 14, 26, 0, 0, nullptr, 0, 0, 0, 0, nullptr, FALSE, TRUE));
    // This selects the second tab, "Documents".
    ASSERT_TRUE(tabs_->SetSelTab(1));
    auto* listex = dynamic_cast<duListBoxEx*>(Get(u"listex"));
    ASSERT_NE(listex, nullptr);
    // This list takes plugins as its rows rather than text items.
    listex->SetSelItem(Get(u"row_b"));
    listex->SetHotItem(Get(u"row_c"));
  }
  HMENU menu_ = nullptr;
  duMenuBar* bar_ = nullptr;
  duTabCtrl* tabs_ = nullptr;
};

TEST_F(ListsGoldenTest, ListMenuBarComboAndTabStrip) {
  // Item states: normal, hot, selected (drawn at "focus").
  CheckStrip("listbox", u"list", {State(DU_STATE_NORMAL)});
  CheckStrip("scrollbar", u"list_bar", {State(DU_STATE_NORMAL)});
  CheckStrip("combobox", u"combo",
             {State(DU_STATE_NORMAL), State(DU_STATE_OVER), State(DU_STATE_PRESS), Disabled(DU_STATE_NORMAL)});
  // The setter ignores the plugin it is handed and works on bar_'s items. It first sets every item
  // back to normal, so only one is marked at a time. An index of -1 leaves all of them normal, and
  // the state argument is then unused.
  auto item = [this](int index, int state) {
    return [this, index, state](duPlugin*) {
      for (const auto& i : bar_->Items()) i->state = DU_STATE_NORMAL;
      if (index >= 0) bar_->Items()[static_cast<size_t>(index)]->state = state;
    };
  };
  // The three copies are: no item marked, the second item hovered, and the first item pressed.
  CheckStrip("menubar", u"menu", {item(-1, 0), item(1, DU_STATE_OVER), item(0, DU_STATE_PRESS)});
  // The strip overflows, so the next button is enabled; the selected tab
  // shows its close button.
  EXPECT_TRUE(tabs_->GetNextButtonEnabled());
  // The setter moves the pointer to a point computed from tabs_. With click set, it also presses
  // and releases there, then sends a leave at (0, 0) so no hover remains for the drawing.
  auto pointer = [this](POINT (*where)(duTabCtrl*), bool click) {
    return [this, where, click](duPlugin*) {
      POINT p = where(tabs_);
      tabs_->OnMouseMove(&p);
      if (!click) return;
      tabs_->OnMouseLDown(&p);
      tabs_->OnMouseLUp(&p);
      POINT away{0, 0};
      tabs_->OnMouseLeave(&away);
    };
  };
  auto selectedClose = [](duTabCtrl* t) {
    RECT r{};
    t->GetCloseButtonRect(t->GetSelTab(), &r);
    // The point is 3 pixels inside the top-left corner of the selected tab's close button, which
    // keeps it inside the button.
    return POINT{r.left + 3, r.top + 3};
  };
  auto thirdTab = [](duTabCtrl* t) {
    RECT r{};
    t->GetTabRect(2, &r);
    return POINT{r.left + 10, r.top + 10};
  };
  auto nextButton = [](duTabCtrl* t) {
    RECT r{};
    t->GetNextButtonRect(&r);
    return POINT{r.left + 4, r.top + 10};
  };
  // As shown; the selected tab's close button under the pointer; another
  // tab under it; scrolled on by one tab with the next button.
  CheckStrip(
      "tabctrl", u"tabs",
      {State(DU_STATE_NORMAL), pointer(selectedClose, false), pointer(thirdTab, false), pointer(nextButton, true)});
  // The next-button click is the last copy because CheckStrip's reset does not undo scrolling. One
  // click moves the first shown tab on by one, to 1.
  EXPECT_EQ(tabs_->GetFirstShownTab(), 1);
}

TEST_F(ListsGoldenTest, WholeWindow) {
  SetWindowPos(host_, HWND_TOP, 0, 0, window_->width(), window_->height(), SWP_SHOWWINDOW);
  window_->Redraw(1);
  UpdateWindow(host_);
  PumpMessages();
  platform::Image shot;
  ASSERT_TRUE(platform::SnapshotWindow(host_, &shot));
  auto pixel = [&](int x, int y) {
    std::uint32_t p = shot.Row(y)[x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  };
  // This is the same capture and comparison as ControlGoldenTest.WholeWindow, done for the second
  // window with its own reference file.
  const std::string render = kRenders + "lists_window.png";
  ASSERT_TRUE(WritePng(shot.Width(), shot.Height(), pixel, render));
  duPicture expected;
  ASSERT_TRUE(ReadPng(kReferences + "lists_window.png", &expected)) << "no reference; review " << render;
  const int differing = CountDiffering(expected, shot.Width(), shot.Height(), pixel);
  EXPECT_GE(differing, 0);
  // The same 40 pixel tolerance applies as for the first window.
  EXPECT_LE(differing, 40) << "differs from the reference; review " << render;
}

}  // namespace
