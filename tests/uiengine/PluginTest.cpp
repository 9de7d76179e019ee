// The plugin model: building from the skin, declared and common attributes,
// tree and visibility, draw states, events up the tree to the host window,
// and plugin handles that removal invalidates.
#include <thread>

#include "EngineFixture.h"
#include "SkinFixture.h"
#include "uiengine/duPropertyGroup.h"
#include "uiengine/duWindowHost.h"

namespace {

// The tree nests a > b > c > d, with e and f as further children of a and an unknown tag holding a
// panel. d's values test lenient parsing: "12abc" gives 12, "TRUE" is not taken by the declared
// boolean, and "RGB(10,20)" gets blue 0. e's empty alpha leaves 255 and f's "abc" gives 0; f's 50%
// width of a's 180 is 90.
const char* kWindows =
    "<duwindow name=\"main\" width=\"200\" height=\"100\" style=\"\">"
    "  <panel name=\"a\" left=\"10\" top=\"10\" width=\"180\" height=\"80\">"
    "    <panel name=\"b\" left=\"5\" top=\"5\" width=\"100\" height=\"50\">"
    "      <panel name=\"c\" left=\"1\" top=\"1\" width=\"50\" height=\"20\">"
    "        <panel name=\"d\" width=\"10\" height=\"10\" count=\"12abc\" flag=\"TRUE\" tint=\"RGB(10,20)\""
    "               ratio=\"2.5\" icon=\"pic\"/>"
    "      </panel>"
    "    </panel>"
    "    <panel name=\"e\" left=\"center\" width=\"100\" height=\"10\" visible=\"FALSE\" alpha=\"\"/>"
    "    <panel name=\"f\" left=\"Center\" horzanchor=\"1\" width=\"50%\" height=\"10\" alpha=\"abc\"/>"
    "    <unknown name=\"skipped\"><panel name=\"inside\"/></unknown>"
    "  </panel>"
    "</duwindow>";

class PluginTest : public EngineTest {
 protected:
  // Each test gets a fresh skin folder holding only this template, attached as "main" to its own
  // host.
  void SetUp() override {
    EngineTest::SetUp();
    skin_.WriteConfig(SkinXml("", "<t type=\"duwindow\"/>", kWindows));
    ASSERT_NE(Open(skin_.Folder16()), nullptr);
    window_ = Attach(u"main", &host_);
    ASSERT_NE(window_, nullptr);
  }
  TempSkin skin_;
  duWindow* window_ = nullptr;
  HWND host_ = nullptr;
};

TEST_F(PluginTest, BuildsTheTreeLaysItOutAndReadsAttributes) {
  TestPanel* d = Panel(window_, u"d");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->count, 12);
  EXPECT_EQ(d->flag, 0);  // "TRUE" is not a declared boolean's word
  EXPECT_EQ(d->tint, RGB(10, 20, 0));
  EXPECT_FLOAT_EQ(d->ratio, 2.5f);
  EXPECT_EQ(std::u16string(d->icon), u"pic");
  // Five attributes were registered in OnCreate; index 5 is past the end, and the unknown type 7
  // is refused without changing the count.
  EXPECT_EQ(d->GetAttributeCount(), 5);
  EXPECT_EQ(std::u16string(d->GetAttributeName(0)), u"count");
  EXPECT_EQ(d->GetAttributeName(5), nullptr);
  EXPECT_EQ(d->RegisterAttribute(u"seven", 7, &d->count), 0);
  EXPECT_EQ(d->GetAttributeCount(), 5);

  RECT r;
  d->GetRect(&r);  // a(10,10) + b(5,5) + c(1,1) = 16,16
  EXPECT_EQ(r.left, 16);
  EXPECT_EQ(r.top, 16);
  EXPECT_EQ(r.right, 26);
  EXPECT_EQ(r.bottom, 26);
  EXPECT_EQ(window_->width(), 200);
  EXPECT_EQ(window_->height(), 100);

  TestPanel* e = Panel(window_, u"e");
  EXPECT_EQ(e->pos_left(), DU_POS_CENTER);
  e->GetRect(&r);
  // Centred in a's 180 columns: 10 + (180 - 100) / 2 = 50.
  EXPECT_EQ(r.left, 10 + (180 - 100) / 2);
  EXPECT_EQ(e->visible(), 0);  // "FALSE": the common attribute ignores case
  EXPECT_EQ(e->alpha(), 255);
  TestPanel* f = Panel(window_, u"f");
  EXPECT_EQ(f->pos_left(), 0);
  EXPECT_EQ(f->pos_width(), 50);
  f->GetRect(&r);
  EXPECT_EQ(r.right - r.left, 90);
  EXPECT_EQ(f->alpha(), 0);

  EXPECT_EQ(window_->GetPluginByName(u"skipped"), nullptr);
  EXPECT_EQ(window_->GetPluginByName(u"inside"), nullptr);
  EXPECT_EQ(Panel(window_, u"a")->GetChildCount(), 3);  // b, e and f; the unknown tag is skipped
}

TEST_F(PluginTest, InitRunsOnceForEveryPluginAndNamesFindAcrossBranches) {
  for (const char16_t* n : {u"a", u"b", u"c", u"d", u"e", u"f"})
    EXPECT_EQ(Panel(window_, n)->inits, 1) << platform::utf16_to_utf8(n);
  // Neither the unknown tag nor the panel inside it is counted.
  EXPECT_EQ(window_->GetPluginCount(), 7);
  duPlugin* d = window_->GetPluginByName(u"d");
  // A lookup through d reaches e in another branch, so names resolve across the whole window, not
  // just d's subtree.
  EXPECT_EQ(d->GetPluginByName(u"e"), window_->GetPluginByName(u"e"));
  EXPECT_EQ(window_->GetPluginByName(u""), nullptr);
}

TEST_F(PluginTest, SaveAttributesWritesCurrentFieldsBack) {
  TestPanel* d = Panel(window_, u"d");
  d->count = 5;
  d->flag = 1;
  // The element is rewritten from the current fields: the boolean as "true", the colour in full
  // RGB form with its defaulted blue 0.
  ASSERT_EQ(d->SaveAttributes(), 1);
  TiXmlElement* element = d->GetItemBase()->GetPropertyGroup()->GetElement();
  EXPECT_STREQ(element->Attribute("count"), "5");
  EXPECT_STREQ(element->Attribute("flag"), "true");
  EXPECT_STREQ(element->Attribute("tint"), "RGB(10,20,0)");
}

TEST_F(PluginTest, EventsClimbTheTreeThenReachTheHostOnce) {
  duPlugin* d = window_->GetPluginByName(u"d");
  // The event passes c, b and a in that order through OnMessage, then the host once, and FireEvent
  // returns the host's 77.
  LRESULT result = d->FireEvent(d, 1, 5, 6);
  EXPECT_EQ(result, 77);
  EXPECT_EQ(TestPanel::Observed(), (std::vector<std::u16string>{u"c<d:1", u"b<d:1", u"a<d:1"}));
  ASSERT_EQ(Notices().size(), 1u);
  EXPECT_EQ(Notices()[0].sender, d);
  EXPECT_EQ(Notices()[0].code, 1);
  EXPECT_EQ(Notices()[0].first, 5);
  EXPECT_EQ(Notices()[0].second, 6);

  // Arguments are pointer-sized: a plugin travels whole.
  Notices().clear();
  d->FireEvent(d, 2, reinterpret_cast<LPARAM>(window_), -1);
  ASSERT_EQ(Notices().size(), 1u);
  EXPECT_EQ(Notices()[0].first, reinterpret_cast<LPARAM>(window_));
  EXPECT_EQ(Notices()[0].second, -1);
}

TEST_F(PluginTest, RegisterEventRefusesCommonAndRepeatedCodes) {
  duPlugin* d = window_->GetPluginByName(u"d");
  struct {
    int code;
    const char16_t* name;
    BOOL expected;
  } cases[] = {
      {0xF05, u"Down", 0}, {0xF0A, u"Free", 1}, {0xF0A, u"Again", 0}, {1, u"Click", 0},
      {2, u"", 0},         {3, nullptr, 0},     {4, u"Four", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(d->RegisterEvent(c.code, c.name, DU_VT_INT, DU_VT_EMPTY), c.expected) << c.code;
  // Common events can be looked up by code without any plugin registering them.
  const duEventDesc* common = d->GetItemBase()->FindEvent(0xF11);
  ASSERT_NE(common, nullptr);
  EXPECT_EQ(std::u16string(common->name), u"KillFocus");
  EXPECT_EQ(common->firstType, DU_VT_OBJECT);
}

TEST_F(PluginTest, VisibilityFollowsAncestorsAndAlwaysNotifies) {
  duPlugin* a = window_->GetPluginByName(u"a");
  duPlugin* d = window_->GetPluginByName(u"d");
  // Hiding an ancestor makes d report hidden even though d's own flag was never changed.
  a->visible(0);
  EXPECT_EQ(d->visible(), 0);
  a->visible(1);
  EXPECT_EQ(d->visible(), 1);
  Notices().clear();
  d->visible(1);  // unchanged, still raises ShowControl
  ASSERT_EQ(Notices().size(), 1u);
  EXPECT_EQ(Notices()[0].code, DU_EVENT_SHOWCONTROL);
  EXPECT_EQ(Notices()[0].first, 1);
}

TEST_F(PluginTest, DrawStatesAreDerivedFromFlags) {
  duPlugin* d = window_->GetPluginByName(u"d");
  struct {
    int stored;
    BOOL disabled;
    BOOL focused;
    int expected;
  } cases[] = {
      {DU_STATE_CHECKED, 1, 0, DU_STATE_CHECKEDDISABLE},
      {DU_STATE_CHECKED, 0, 1, DU_STATE_CHECKEDFOCUS},
      {DU_STATE_CHECKEDOVER, 0, 1, DU_STATE_CHECKEDOVER},
      {DU_STATE_OVER, 0, 1, DU_STATE_OVER},
      {DU_STATE_NORMAL, 0, 1, DU_STATE_FOCUS},
      {DU_STATE_PRESS, 1, 1, DU_STATE_DISABLE},
  };
  for (const auto& c : cases) {
    d->disable(0);
    d->GetItemBase()->focus(0);
    d->state(c.stored);
    d->disable(c.disabled);
    if (c.focused) d->GetItemBase()->focus(1);
    EXPECT_EQ(d->state(), c.expected) << c.stored;
  }
  d->disable(0);
  d->state(DU_STATE_OVER);
  // Storing a derived state is ignored, so the stored OVER remains.
  d->state(DU_STATE_DISABLE);  // derived states are never stored
  d->GetItemBase()->focus(0);
  EXPECT_EQ(d->state(), DU_STATE_OVER);
}

TEST_F(PluginTest, GeometryPutsTouchOnlyTheRectangle) {
  duPlugin* d = window_->GetPluginByName(u"d");
  RECT r{10, 0, 20, 10};
  d->SetRect(&r);
  // The width put moves the right edge to 10 + 50 = 60 while the skin-given width stays 10.
  d->width(50);
  EXPECT_EQ(d->right(), 60);
  EXPECT_EQ(d->pos_width(), 10);
  d->SetParent(window_);  // a second parent is ignored
  EXPECT_EQ(d->GetParent(), window_->GetPluginByName(u"c"));
  // Alpha is clamped to 255.
  d->alpha(256);
  EXPECT_EQ(d->alpha(), 255);
}

TEST_F(PluginTest, RemovedPluginsAreNeverReachedThroughTables) {
  duPlugin* b = window_->GetPluginByName(u"b");
  duPlugin* d = window_->GetPluginByName(u"d");
  duPluginHandle handle = d->GetHandle();
  // Every per-window table is filled for d (timer, hook, capture, focus, hot) so removal can be
  // checked to clear each one.
  ASSERT_EQ(handle.Get(), d);
  EXPECT_EQ(d->SetTimer(42, 1000), 1);
  // Timer ids are unique per window: b cannot take 42 while d holds it.
  EXPECT_EQ(b->SetTimer(42, 1000), 0);  // the id is taken
  d->HookWindowMessages();
  // Hooking twice still leaves a single entry.
  d->HookWindowMessages();
  EXPECT_EQ(window_->HookPlugins().size(), 1u);
  EXPECT_EQ(d->SetCapture(), d);
  d->focus(1);
  EXPECT_EQ(window_->GetFocusPlugin(), d);
  window_->SetHotPlugin(d);

  EXPECT_EQ(window_->RemovePlugin(u"b"), 1);  // b, c and d go
  EXPECT_EQ(handle.Get(), nullptr);
  EXPECT_EQ(window_->TimerPlugin(42), nullptr);
  EXPECT_TRUE(window_->HookPlugins().empty());
  EXPECT_EQ(window_->GetCapturePlugin(), nullptr);
  EXPECT_EQ(window_->GetFocusPlugin(), nullptr);
  EXPECT_EQ(window_->GetHotPlugin(), nullptr);
  EXPECT_EQ(window_->GetPluginByName(u"c"), nullptr);
  // Seven plugins minus the removed b, c and d leave four.
  EXPECT_EQ(window_->GetPluginCount(), 4);
  EXPECT_EQ(window_->GetPluginByName(u"a")->GetChildCount(), 2);

  // A new plugin may reuse the slot; the old handle still finds nothing.
  duPlugin* fresh = duWindowManager::Instance()->CreatePluginInWindow(u"panel", u"g", window_, TRUE);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(handle.Get(), nullptr);
  EXPECT_EQ(window_->GetPluginByName(u"g"), fresh);
  // A second plugin named "g" is refused.
  EXPECT_EQ(duWindowManager::Instance()->CreatePluginInWindow(u"panel", u"g", window_, TRUE), nullptr);
  // The freed timer id can be taken again.
  EXPECT_EQ(fresh->SetTimer(42, 1000), 1);
  EXPECT_EQ(window_->TimerPlugin(42), fresh);
  EXPECT_EQ(fresh->KillTimer(42), 1);
  // A second kill of the same id fails.
  EXPECT_EQ(fresh->KillTimer(42), 0);
}

// Two plugins share a name: the registry knows the first; removing by that
// name removes one of them and leaves no plugin found by it.
class PluginNames : public EngineTest {};

TEST_F(PluginNames, RemovingASharedNameLeavesNoPluginByThatName) {
  TempSkin skin;
  skin.WriteConfig(SkinXml("", "<t type=\"duwindow\"/>",
                           "<duwindow name=\"main\" width=\"200\" height=\"100\" style=\"\">"
                           "  <panel name=\"twin\" width=\"50\" height=\"50\"/>"
                           "  <panel name=\"box\" width=\"50\" height=\"50\">"
                           "    <panel name=\"twin\" width=\"10\" height=\"10\"/>"
                           "  </panel>"
                           "</duwindow>"));
  ASSERT_NE(Open(skin.Folder16()), nullptr);
  duWindow* window = Attach(u"main");
  ASSERT_NE(window, nullptr);
  ASSERT_NE(window->GetPluginByName(u"twin"), nullptr);
  const int count = window->GetPluginCount();
  // Only one of the two twins is removed, as the count falling by exactly one shows.
  EXPECT_EQ(window->RemovePlugin(u"twin"), 1);
  EXPECT_EQ(window->GetPluginCount(), count - 1);
  EXPECT_EQ(window->GetPluginByName(u"twin"), nullptr);
  EXPECT_NE(window->GetPluginByName(u"box"), nullptr);
}

TEST_F(PluginTest, RedrawFromAnotherThreadOnlyInvalidates) {
  auto* d = Panel(window_, u"d");
  ShowWindow(host_, SW_SHOW);
  RECT update{};
  // Clearing the update region first means any update area found later comes from the worker's
  // redraw.
  ValidateRect(host_, nullptr);
  int before = d->draws;
  std::thread worker([&] { d->Redraw(0); });
  worker.join();
  EXPECT_EQ(d->draws, before);  // nothing drawn off the host's thread
  EXPECT_TRUE(GetUpdateRect(host_, &update, FALSE));
  EXPECT_GT(update.right, update.left);
  // On the host's thread the plugin draws itself.
  d->Redraw(0);
  EXPECT_EQ(d->draws, before + 1);
  // A hidden plugin is not redrawn at all.
  Panel(window_, u"a")->visible(0);
  d->Redraw(0);
  EXPECT_EQ(d->draws, before + 1);
}

// While its owner sets the window up, a redraw marks the plugin's part for
// the paint to come instead of drawing it; afterwards it draws at once again.
TEST_F(PluginTest, RedrawWhileTheWindowIsSetUpWaitsForItsPaint) {
  auto* d = Panel(window_, u"d");
  ShowWindow(host_, SW_SHOW);
  ValidateRect(host_, nullptr);
  const int before = d->draws;
  const int paints = window_->Paints();
  window_->DeferRedraws(true);
  d->Redraw(0);
  EXPECT_EQ(d->draws, before);
  EXPECT_EQ(window_->Paints(), paints);
  RECT update{}, own{};
  d->GetRect(&own);
  ASSERT_TRUE(GetUpdateRect(host_, &update, FALSE)) << "left for the paint";
  // A plugin's deferred redraw marks exactly its own rectangle.
  EXPECT_TRUE(EqualRect(&update, &own));
  d->Redraw(1);  // the whole window: marked whole
  ASSERT_TRUE(GetUpdateRect(host_, &update, FALSE));
  RECT client{};
  GetClientRect(host_, &client);
  EXPECT_TRUE(EqualRect(&update, &client));
  EXPECT_EQ(d->draws, before);
  window_->DeferRedraws(false);
  // The marked area is cleared so the final redraw shows an immediate draw, not a leftover paint.
  ValidateRect(host_, nullptr);
  d->Redraw(0);
  EXPECT_EQ(d->draws, before + 1);
}

// A control that hosts a child window, as "hwndobj" and "edit" do.
class HostedPanel : public TestPanel, public duHostedWindowSource {
 public:
  // The child window this control reports as hosted; the test sets it after the tree is built.
  HWND GetHostedWindow() override { return child; }
  HWND child = nullptr;
};

// Like TestPanelFactory, ignores the type name and always succeeds.
int HostedFactory(const char16_t*, duPlugin** out) {
  *out = new HostedPanel();
  return 1;
}

TEST_F(EngineTest, HidingAContainerHidesHostedWindowsAndShowingRespectsTheirOwnFlags) {
  TempSkin skin;
  skin.WriteConfig(SkinXml("", "<t type=\"duwindow\"/>",
                           "<duwindow name=\"w\" width=\"100\" height=\"100\"><panel name=\"box\">"
                           "<hwndobj name=\"shown\"/><panel><hwndobj name=\"hidden\" visible=\"false\"/></panel>"
                           "</panel></duwindow>"));
  duWindowManager* m = Open(skin.Folder16());
  ASSERT_NE(m, nullptr);
  // "hwndobj" must be registered before Attach builds the tree, since Open only registers "panel".
  m->duAddPlugin(u"hwndobj", HostedFactory);
  HWND host = nullptr;
  duWindow* w = Attach(u"w", &host);
  ASSERT_NE(w, nullptr);
  auto* shown = dynamic_cast<HostedPanel*>(w->GetPluginByName(u"shown"));
  auto* hidden = dynamic_cast<HostedPanel*>(w->GetPluginByName(u"hidden"));
  ASSERT_TRUE(shown && hidden);
  for (HostedPanel* p : {shown, hidden}) {
    p->child =
        CreateWindowExW(0, u"SkinHost", u"child", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, host, nullptr, nullptr, nullptr);
    // IsWindowVisible also requires the parent to be visible, so a child of a still hidden host
    // counts as fine.
    ASSERT_TRUE(IsWindowVisible(p->child) || !IsWindowVisible(host));
  }
  ShowWindow(host, SW_SHOW);
  duPlugin* box = w->GetPluginByName(u"box");
  box->visible(0);
  // Hiding a container hides hosted windows at any depth below it.
  EXPECT_FALSE(IsWindowVisible(shown->child));
  EXPECT_FALSE(IsWindowVisible(hidden->child));
  box->visible(1);
  EXPECT_TRUE(IsWindowVisible(shown->child));
  // On showing, "hidden" stays hidden because its own visible flag is false.
  EXPECT_FALSE(IsWindowVisible(hidden->child));
}

}  // namespace
