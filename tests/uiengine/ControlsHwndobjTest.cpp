// Hosted windows: attaching subclasses a child window and keeps it on the
// plugin's rectangle with the plugin's visibility and state; a window is
// hosted by one plugin at a time, and a plugin hosts one window at a time.
#include "ControlFixture.h"

namespace {

std::vector<UINT>& ChildMessages() {
  static std::vector<UINT> m;
  return m;
}

LRESULT ChildProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  ChildMessages().push_back(m);
  return DefWindowProcW(hwnd, m, w, l);
}

class HwndObjTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    ChildMessages().clear();
  }
  HWND Child() {
    static bool registered = [] {
      WNDCLASSEXW wc;
      wc.lpfnWndProc = ChildProc;
      wc.lpszClassName = u"HostedChild";
      return RegisterClassExW(&wc) != 0;
    }();
    if (!registered) return nullptr;
    return CreateWindowExW(0, u"HostedChild", u"", WS_CHILD, 0, 0, 5, 5, host_, nullptr, nullptr, nullptr);
  }
  duWindow* BuildHosts() {
    return Build(
        "<static name=\"box\" left=\"10\" top=\"10\" width=\"200\" height=\"100\">"
        "  <hwndobj name=\"h\" left=\"5\" top=\"6\" width=\"50\" height=\"40\"/>"
        "  <hwndobj name=\"g\" left=\"60\" top=\"6\" width=\"50\" height=\"40\"/>"
        "</static>");
  }
  duHwndObj* H(const char16_t* n) { return C<duHwndObj>(n); }
  static WNDPROC ProcOf(HWND w) { return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(w, GWL_WNDPROC)); }
};

TEST_F(HwndObjTest, AttachSubclassesPlacesAndShows) {
  ASSERT_NE(BuildHosts(), nullptr);
  EXPECT_EQ(H(u"h")->Attach(nullptr), 0);
  HWND child = Child();
  ASSERT_NE(child, nullptr);
  const LONG_PTR old = H(u"h")->Attach(child);
  EXPECT_EQ(old, reinterpret_cast<LONG_PTR>(&ChildProc));
  EXPECT_EQ(GetPropW(child, u"duHWNDOBJ"), static_cast<HANDLE>(H(u"h")));
  EXPECT_EQ(ProcOf(child), &duHwndObj::HostedProc);
  EXPECT_EQ(H(u"h")->GetAttach(), child);
  RECT r{};
  GetWindowRect(child, &r);
  POINT tl{r.left, r.top};
  ScreenToClient(host_, &tl);
  EXPECT_EQ(tl.x, 15);
  EXPECT_EQ(tl.y, 16);
  EXPECT_EQ(r.right - r.left, 50);
  EXPECT_TRUE(IsWindowVisible(child));
  // Messages still reach the child's own procedure through the plugin.
  ChildMessages().clear();
  SendMessageW(child, WM_USER + 5, 0, 0);
  EXPECT_EQ(ChildMessages(), std::vector<UINT>{WM_USER + 5});

  // Visibility, disabling and layout follow the plugin.
  Get(u"box")->visible(FALSE);
  EXPECT_FALSE(IsWindowVisible(child));
  Get(u"box")->visible(TRUE);
  EXPECT_TRUE(IsWindowVisible(child));
  H(u"h")->disable(TRUE);
  EXPECT_FALSE(IsWindowEnabled(child));
  H(u"h")->disable(FALSE);
  EXPECT_TRUE(IsWindowEnabled(child));
  Get(u"box")->pos_left(30);
  Get(u"box")->Resize(nullptr);
  GetWindowRect(child, &r);
  tl = POINT{r.left, r.top};
  ScreenToClient(host_, &tl);
  EXPECT_EQ(tl.x, 35);
  H(u"h")->focus(TRUE);
  EXPECT_EQ(GetFocus(), child);

  // Detached, the child has its own procedure back and is still recorded.
  H(u"h")->Detach();
  EXPECT_EQ(GetPropW(child, u"duHWNDOBJ"), nullptr);
  EXPECT_EQ(ProcOf(child), &ChildProc);
  EXPECT_EQ(H(u"h")->GetAttach(), child);
}

// A window hosted by one plugin is refused by another, which neither records
// it nor can take the first one's property away.
TEST_F(HwndObjTest, AWindowHasOneHost) {
  ASSERT_NE(BuildHosts(), nullptr);
  HWND child = Child();
  ASSERT_NE(H(u"h")->Attach(child), 0);
  EXPECT_EQ(H(u"g")->Attach(child), 0);
  EXPECT_EQ(H(u"g")->GetAttach(), nullptr);
  H(u"g")->Detach();
  EXPECT_EQ(GetPropW(child, u"duHWNDOBJ"), static_cast<HANDLE>(H(u"h")));
  EXPECT_EQ(ProcOf(child), &duHwndObj::HostedProc);
  // The same plugin does not subclass its own window twice either.
  EXPECT_EQ(H(u"h")->Attach(child), 0);
  H(u"h")->Detach();
  EXPECT_EQ(ProcOf(child), &ChildProc);
}

// A plugin that let a window go never takes it back from its next host.
TEST_F(HwndObjTest, DetachRemovesOnlyItsOwnProperty) {
  ASSERT_NE(BuildHosts(), nullptr);
  HWND child = Child();
  ASSERT_NE(H(u"h")->Attach(child), 0);
  H(u"h")->Detach();
  ASSERT_NE(H(u"g")->Attach(child), 0);
  H(u"h")->Detach();
  window_->RemovePlugin(u"h");
  EXPECT_EQ(GetPropW(child, u"duHWNDOBJ"), static_cast<HANDLE>(H(u"g")));
  EXPECT_EQ(ProcOf(child), &duHwndObj::HostedProc);
  ChildMessages().clear();
  SendMessageW(child, WM_USER, 0, 0);
  EXPECT_EQ(ChildMessages(), std::vector<UINT>{WM_USER});
}

// A second window replaces the first, which gets its procedure back: left
// subclassed, it would call into the plugin after the plugin is gone.
TEST_F(HwndObjTest, ASecondWindowDetachesTheFirst) {
  ASSERT_NE(BuildHosts(), nullptr);
  HWND first = Child(), second = Child();
  ASSERT_NE(H(u"h")->Attach(first), 0);
  ASSERT_NE(H(u"h")->Attach(second), 0);
  EXPECT_EQ(GetPropW(first, u"duHWNDOBJ"), nullptr);
  EXPECT_EQ(ProcOf(first), &ChildProc);
  EXPECT_EQ(H(u"h")->GetAttach(), second);
  window_->RemovePlugin(u"h");
  ChildMessages().clear();
  SendMessageW(first, WM_USER, 0, 0);
  SendMessageW(second, WM_USER, 0, 0);
  EXPECT_EQ(ChildMessages(), (std::vector<UINT>{WM_USER, WM_USER}));
}

TEST_F(HwndObjTest, RemovedPluginLeavesTheWindowAliveAndUnhooked) {
  ASSERT_NE(BuildHosts(), nullptr);
  HWND child = Child();
  ASSERT_NE(H(u"h")->Attach(child), 0);
  window_->RemovePlugin(u"h");
  EXPECT_TRUE(IsWindow(child));
  EXPECT_EQ(GetPropW(child, u"duHWNDOBJ"), nullptr);
  EXPECT_EQ(ProcOf(child), &ChildProc);
}

}  // namespace
