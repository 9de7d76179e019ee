// The views' own behaviour on the null engine (headless): guest links on the
// lobby page, and which new windows a page may open.
#include <gtest/gtest.h>

#include "GuestLink.h"
#include "app/CSoftConfig.h"
#include "app/CUserInfo.h"
#include "app/StartParam.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"
#include "platform/web/WebView.h"
#include "tests/support/Windows.h"
#include "web/CBrowserView.h"
#include "web/CDownloadCoursewareBrowser.h"

namespace {

// Window class of the plain parent that each test's views are made inside; its procedure only
// passes messages to DefWindowProcW.
constexpr char16_t kParentClass[] = u"WebTestParent";

class BrowserViewTest : public ::testing::Test {
 protected:
  // Runs once for the suite, so the class is registered once, while each test makes its own parent
  // window from it in SetUp.
  static void SetUpTestSuite() {
    ASSERT_TRUE(test_support::StartHeadlessWindows());
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // A lambda without captures converts to the plain function pointer that lpfnWndProc needs.
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT { return DefWindowProcW(h, m, w, l); };
    wc.lpszClassName = kParentClass;
    RegisterClassExW(&wc);
  }
  void SetUp() override {
    parent_ = CreateWindowExW(0, kParentClass, u"main", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_TRUE(parent_);
    // Creating the view loads its first address at once, as the first test checks through
    // engine_->loaded.
    ASSERT_TRUE(view_.Create(parent_, RECT{1, 74, 799, 599}, u"about:blank"));
    // The cast gives null unless the view got the headless null engine, whose loaded list and
    // PageNavigates/PageOpensWindow calls the tests rely on.
    engine_ = dynamic_cast<platform::NullWebView*>(view_.Browser());
    ASSERT_TRUE(engine_) << "the headless display gives the null engine";
    // Logged out before each test, so a login made by an earlier test (see
    // AGuestLinkKeepsTheUserWhoIsLoggedIn) cannot carry over.
    CLoggedInUser::LogOut();
    // Only view_ feeds links_; views made inside a test add nothing here unless they are given
    // their own handler.
    view_.onGuestLink = [this](const StartParamFields& link) { links_.push_back(link); };
  }
  void TearDown() override { DestroyWindow(parent_); }

  // How many links went to the main window since the last look.
  int EnterRequests() {
    // Counts only the links since the last call: with three links and counted_ at 2, it returns 1
    // and moves counted_ to 3.
    const int n = static_cast<int>(links_.size() - counted_);
    counted_ = links_.size();
    return n;
  }

  std::vector<StartParamFields> links_;
  size_t counted_ = 0;
  HWND parent_ = nullptr;
  CBrowserView view_;
  platform::NullWebView* engine_ = nullptr;
};

TEST_F(BrowserViewTest, TheFirstAddressLoadsAndMarksTheViewNavigated) {
  EXPECT_EQ(engine_->loaded, std::vector<std::string>{"about:blank"});
  EXPECT_TRUE(view_.Navigated());
  view_.Navigate(u"http://127.0.0.1:9/lobby&userid=1");
  EXPECT_EQ(view_.LocationURL(), u"http://127.0.0.1:9/lobby&userid=1");
}

// Made hidden, the view stays hidden on its blank first address and shows
// when a page has come.
TEST_F(BrowserViewTest, AHiddenViewShowsWhenItsFirstPageHasCome) {
  // Made without WS_VISIBLE, unlike the fixture's view, so it starts hidden.
  CBrowserView hidden;
  ASSERT_TRUE(hidden.Create(parent_, RECT{1, 74, 799, 599}, u"about:blank", WS_CHILD));
  EXPECT_FALSE(IsWindowVisible(hidden.m_hWnd));
  hidden.Navigate(u"http://127.0.0.1:9/lobby&userid=1");
  EXPECT_TRUE(IsWindowVisible(hidden.m_hWnd));
}

TEST_F(BrowserViewTest, GuestLinksEnterOnlyWhenTheyHoldAGuestParameterFromTheMainFrame) {
  std::string body;
  // Gives -1 when none of the 400 rooms tried yields a body holding "+", "/" and "="; body then
  // holds the Base64 text without scheme or "/".
  const int room = web_test::RoomWithAwkwardLink(600, 7002, &body);
  ASSERT_GT(room, 0) << "openssl made no link";
  // Enciphered with the same key, so it deciphers but holds no guest parameter.
  const std::string other = web_test::EncipherGuestText("nothing of a start parameter here");
  ASSERT_FALSE(other.empty());
  // The flags of a user's click on a link in the main frame.
  const uint32_t top = platform::kWebMainFrame | platform::kWebLinkClick | platform::kWebUserGesture;
  struct Case {
    std::string address;
    uint32_t flags;
    bool enters;
    bool loads;  // the page goes there
  };
  const Case cases[] = {
      {"mireltry://" + body + "/", top, true, false},
      {"mireltry://" + body, top, true, false},        // without its closing "/"
      {"MIRELTRY://" + body + "/", top, true, false},  // the engine lower-cases schemes anyway
      {"mireltry://" + body + "/", platform::kWebLinkClick | platform::kWebUserGesture, false, false},  // sub-frame
      {"mireltry://" + body + "/", platform::kWebMainFrame, true, false},  // a script of the lobby page
      {"mireltry://!!not*base64!!/", top, false, false},
      {"mireltry://" + other + "/", top, false, false},
      {"mireltry:///", top, false, false},
      {"mirel://" + body + "/", top, false, true},
      {"http://127.0.0.1:9/course?x=mireltry://" + body, top, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // A load shows as growth of engine_->loaded, so each case is measured against the size before
    // it.
    const size_t loadedBefore = engine_->loaded.size();
    engine_->PageNavigates(c.address, c.flags);
    // EnterRequests is read once per case, so each row sees only its own link.
    EXPECT_EQ(EnterRequests(), c.enters ? 1 : 0);
    EXPECT_EQ(engine_->loaded.size() - loadedBefore, c.loads ? 1u : 0u);
    if (c.enters) {
      // The link just handed over is the last one recorded.
      const StartParamFields& link = links_.back();
      EXPECT_EQ(link.classroomId, room);
      ASSERT_EQ(link.addresses.size(), 2u);
      EXPECT_EQ(link.addresses[0].ip, "127.0.0.1");
      EXPECT_EQ(link.addresses[0].port, 7002);
      EXPECT_EQ(link.addresses[0].type, 1);
      EXPECT_FALSE(link.hasUser) << "a lobby link names no user";
    }
  }
}

TEST_F(BrowserViewTest, AGuestLinkKeepsTheUserWhoIsLoggedIn) {
  std::string body;
  ASSERT_GT(web_test::RoomWithAwkwardLink(700, 7002, &body), 0);
  CUserInfo user;
  user.user_id = 1001;
  user.session_key = "k";
  // Logged in before the link arrives; the checks after it show the link left g_UserInfo as it
  // was.
  CLoggedInUser::LogIn(user);
  engine_->PageNavigates("mireltry://" + body + "/", platform::kWebMainFrame);
  EXPECT_EQ(EnterRequests(), 1);
  EXPECT_EQ(g_UserInfo.user_id, 1001);
  EXPECT_EQ(g_UserInfo.session_key, "k");
}

// Records what would go to the desktop's browser.
class RecordingCourseware : public CDownloadCoursewareBrowser {
 public:
  std::vector<std::string> opened;

 protected:
  // Records the address instead of handing it on, and reports success.
  bool OpenInBrowser(const std::string& address) override {
    opened.push_back(address);
    return true;
  }
};

TEST_F(BrowserViewTest, OnlyTheFirstWindowOfAUserActionOpensAndOnlyInTheBrowser) {
  RecordingCourseware view;
  ASSERT_TRUE(view.Create(parent_, RECT{0, 0, 300, 200}, u"about:blank"));
  auto* engine = dynamic_cast<platform::NullWebView*>(view.Browser());
  ASSERT_TRUE(engine);
  struct Case {
    uint32_t flags;
    bool opens;
  };
  // Only rows that hold both kWebUserGesture and kWebFirst expect a window to open; either flag
  // alone, or none, opens nothing.
  const Case cases[] = {
      {0, false},
      {platform::kWebUserGesture, false},
      {platform::kWebFirst, false},
      {platform::kWebUserGesture | platform::kWebFirst, true},
      {platform::kWebUserGesture | platform::kWebFirst | platform::kWebLinkClick, true},
  };
  for (const Case& c : cases) {
    // Cleared per case so the count below is this case's alone.
    view.opened.clear();
    engine->PageOpensWindow("https://127.0.0.1/popup", c.flags);
    EXPECT_EQ(view.opened.size(), c.opens ? 1u : 0u) << "flags " << c.flags;
  }
  // what the desktop's browser is given: web addresses only
  for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "mireltry://x/", "data:text/html,x"})
    EXPECT_FALSE(CWebBrowser2::OpenInDesktopBrowser(address)) << address;
}

TEST_F(BrowserViewTest, TheCoursewareViewFollowsBackAndForwardAndNeverCancels) {
  CDownloadCoursewareBrowser view;
  ASSERT_TRUE(view.Create(parent_, RECT{0, 0, 300, 200}, u"about:blank"));
  auto* engine = dynamic_cast<platform::NullWebView*>(view.Browser());
  ASSERT_TRUE(engine);
  // Right after Create only about:blank is in the history, so there is nothing to go back to.
  EXPECT_FALSE(view.CanGoBack());
  view.Navigate(u"http://127.0.0.1/a");
  view.Navigate(u"http://127.0.0.1/b");
  EXPECT_TRUE(view.CanGoBack());
  EXPECT_FALSE(view.CanGoForward());
  engine->GoBack();
  EXPECT_TRUE(view.CanGoBack());
  EXPECT_TRUE(view.CanGoForward());
  engine->GoBack();
  EXPECT_FALSE(view.CanGoBack());
  EXPECT_EQ(view.LocationURL(), u"about:blank");
  // no scheme is held back: a guest link is just an address here
  engine->PageNavigates("mireltry://abc/", platform::kWebMainFrame);
  EXPECT_EQ(engine->loaded.back(), "mireltry://abc/");
  // This view has no onGuestLink handler and links_ is fed only by view_, so the count stays 0.
  EXPECT_EQ(EnterRequests(), 0);
}

// A view's window class is made on its first view; one that is gone since
// (unregistered) is made again for the next view, and so is the
// placeholder's, rather than each view failing from then on.
TEST_F(BrowserViewTest, ViewsAreMadeAgainAfterTheirClassesWereUnregistered) {
  // The class was registered when the fixture's view_ was made; unregistering it makes the next
  // Create register it again.
  ASSERT_TRUE(UnregisterClassW(u"LumoraBrowserView", nullptr));
  CBrowserView view;
  EXPECT_TRUE(view.Create(parent_, RECT{0, 0, 200, 100}, u"about:blank"));
  // The variable selects the placeholder engine for views created while it is set.
  setenv("LUMORA_WEB_ENGINE", "placeholder", 1);
  RecordingCourseware first;
  ASSERT_TRUE(first.Create(parent_, RECT{0, 0, 400, 300}, u"about:blank"));
  first.Navigate(u"https://127.0.0.1/a");
  // A child window is present under the view after the navigation.
  ASSERT_TRUE(GetWindow(first.m_hWnd, GW_CHILD));
  ASSERT_TRUE(UnregisterClassW(u"LumoraWebPlaceholder", nullptr));
  RecordingCourseware second;
  // The result is kept and the variable unset before asserting, so a failed Create does not leave
  // the variable set for later tests.
  const bool made = second.Create(parent_, RECT{0, 0, 400, 300}, u"about:blank") != nullptr;
  unsetenv("LUMORA_WEB_ENGINE");
  ASSERT_TRUE(made);
  second.Navigate(u"https://127.0.0.1/b");
  EXPECT_TRUE(GetWindow(second.m_hWnd, GW_CHILD)) << "the placeholder shows";
}

TEST_F(BrowserViewTest, WithoutTheHelperThePlaceholderOffersTheBrowser) {
  setenv("LUMORA_WEB_ENGINE", "placeholder", 1);
  RecordingCourseware view;
  // Same order as above: unset first, then assert, so a failed assertion cannot leak the variable.
  const bool made = view.Create(parent_, RECT{0, 0, 400, 300}, u"about:blank") != nullptr;
  unsetenv("LUMORA_WEB_ENGINE");
  ASSERT_TRUE(made);
  view.Navigate(u"https://127.0.0.1/course?id=1");
  EXPECT_EQ(view.Browser()->Kind(), platform::WebEngineKind::kPlaceholder);
  HWND placeholder = GetWindow(view.m_hWnd, GW_CHILD);
  ASSERT_TRUE(placeholder);
  EXPECT_TRUE(IsWindowVisible(placeholder));
  RECT r{};
  GetClientRect(placeholder, &r);
  // The placeholder's client area takes the whole 400 by 300 of the view.
  EXPECT_EQ(r.right, 400);
  EXPECT_EQ(r.bottom, 300);
  // a click beside the link does nothing, one on it opens the address
  SendMessageW(placeholder, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  EXPECT_TRUE(view.opened.empty());
  SendMessageW(placeholder, WM_LBUTTONUP, 0, MAKELPARAM(200, 164));
  EXPECT_EQ(view.opened, std::vector<std::string>{"https://127.0.0.1/course?id=1"});
  // it follows its view's size
  view.MoveTo(RECT{0, 0, 200, 100});
  GetClientRect(placeholder, &r);
  EXPECT_EQ(r.right, 200);
  EXPECT_EQ(r.bottom, 100);
}

}  // namespace
