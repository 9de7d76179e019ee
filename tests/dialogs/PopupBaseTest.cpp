// The popup window family: handler tables, subclassing, and the popup loop
// (closing on an outside press, Escape or lost activation; nothing it takes
// from the queue is lost; WM_QUIT passes through).
#include "PopupFixture.h"
#include "dialogs/CBODWindowBase.h"

using namespace popup_test;

namespace {

// A popup that counts presses and keys and shows itself.
class CountingPopup : public CBODNoActivePopupWindow {
 public:
  LRESULT OnCreate(WPARAM, LPARAM) override {
    SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    return 0;
  }
  LRESULT OnLButtonDown(WPARAM w, LPARAM l) override {
    ++presses;
    lastPress = POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    return CBODNoActivePopupWindow::OnLButtonDown(w, l);
  }
  int presses = 0;
  POINT lastPress{};
};

class FailingPopup : public CBODNoActivePopupWindow {
 public:
  LRESULT OnCreate(WPARAM, LPARAM) override { return -1; }
};

// A class with a map that links to a base map, for the lookup order.
class Base : public CBODWindowBase {
 public:
  LRESULT First(WPARAM, LPARAM) { return 1; }
  LRESULT Second(WPARAM, LPARAM) { return 2; }
  static const BODMessageMap* Map() {
    static const BODMessageMapEntry e[] = {{WM_USER + 1, static_cast<BODMessageHandler>(&Base::First)},
                                           {WM_USER + 2, static_cast<BODMessageHandler>(&Base::Second)},
                                           {0, nullptr}};
    static const BODMessageMap m{nullptr, e};
    return &m;
  }
  const BODMessageMap* GetMessageMap() override { return Map(); }
};
class Derived : public Base {
 public:
  LRESULT Third(WPARAM, LPARAM) { return 3; }
  const BODMessageMap* GetMessageMap() override {
    static const BODMessageMapEntry e[] = {{WM_USER + 2, static_cast<BODMessageHandler>(&Derived::Third)},
                                           {0, nullptr}};
    static const BODMessageMap m{&Base::Map, e};
    return &m;
  }
};

LRESULT CountingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 9) return 99;
  return DefWindowProcW(h, m, w, l);
}

class PopupBaseTest : public PopupTest {};

TEST_F(PopupBaseTest, HandlersAreFoundInTheClassMapThenItsBaseAndElseTheDefault) {
  Derived d;
  ASSERT_TRUE(d.CreateEx(nullptr, u"", 0, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr));
  EXPECT_EQ(CBODWindowBase::FromHandle(d.GetHWND()), &d);
  EXPECT_EQ(SendMessageW(d.GetHWND(), WM_USER + 1, 0, 0), 1);  // from the base map
  EXPECT_EQ(SendMessageW(d.GetHWND(), WM_USER + 2, 0, 0), 3);  // the class's own entry wins
  EXPECT_EQ(SendMessageW(d.GetHWND(), WM_USER + 3, 0, 0), 0);  // default procedure
  HWND h = d.GetHWND();
  DestroyWindow(h);
  EXPECT_EQ(CBODWindowBase::FromHandle(h), nullptr);
  EXPECT_EQ(d.GetHWND(), nullptr);

  // Without a map and a previous procedure every message has the default
  // handling; the object is forgotten when it goes.
  HWND plainHandle = nullptr;
  {
    CBODWindowBase plain;
    ASSERT_TRUE(plain.Create(nullptr, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr));
    plainHandle = plain.GetHWND();
    EXPECT_EQ(SendMessageW(plainHandle, WM_USER + 1, 0, 0), 0);
    SetWindowTextW(plainHandle, u"kept");
  }
  EXPECT_EQ(CBODWindowBase::FromHandle(plainHandle), nullptr);
  EXPECT_TRUE(IsWindow(plainHandle));  // the window is not the object's to destroy
  DestroyWindow(plainHandle);
}

TEST_F(PopupBaseTest, SubclassingTwiceKeepsTheFirstAndUnknownMessagesReachThePreviousProcedure) {
  WNDCLASSEXW wc{};
  wc.lpfnWndProc = CountingProc;
  wc.lpszClassName = u"PopupTestCounting";
  RegisterClassExW(&wc);
  HWND a = CreateWindowExW(0, u"PopupTestCounting", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND b = CreateWindowExW(0, u"PopupTestCounting", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  Base s;
  ASSERT_TRUE(s.SubclassWindow(a));
  EXPECT_FALSE(s.SubclassWindow(b));
  EXPECT_EQ(s.GetHWND(), a);
  EXPECT_EQ(SendMessageW(a, WM_USER + 1, 0, 0), 1);   // the object's map
  EXPECT_EQ(SendMessageW(a, WM_USER + 9, 0, 0), 99);  // the previous procedure
  EXPECT_EQ(SendMessageW(b, WM_USER + 1, 0, 0), 0);   // untouched
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST_F(PopupBaseTest, PressesInsideKeepThePopupAndAPressOnTheOwnerOutsideClosesIt) {
  CountingPopup p;
  Steps({[&] { Click(220, 220); },  // inside the popup at (200,200) 100x80
         [&] {
           EXPECT_EQ(p.presses, 1);
           EXPECT_EQ(p.lastPress.x, 20);
           EXPECT_EQ(p.lastPress.y, 20);
           EXPECT_FALSE(p.GetCloseFlag());
           EXPECT_EQ(GetActiveWindow(), owner_);  // never activated
           Click(500, 450);                       // on the owner, outside
         }});
  EXPECT_EQ(p.Create(owner_, 200, 200, 100, 80, nullptr, u"popup"), 0);
  EXPECT_EQ(p.presses, 2);
  // the press on the owner arrived in the popup's coordinates
  EXPECT_EQ(p.lastPress.x, 300);
  EXPECT_EQ(p.lastPress.y, 250);
  EXPECT_EQ(p.GetHWND(), nullptr);  // destroyed
}

TEST_F(PopupBaseTest, EscapeClosesThePopup) {
  CountingPopup p;
  Steps({[&] {
    platform::InjectKey(VK_ESCAPE, true);
    platform::InjectKey(VK_ESCAPE, false);
  }});
  EXPECT_EQ(p.Create(owner_, 200, 200, 100, 80, nullptr, u"popup"), 0);
  EXPECT_EQ(p.presses, 0);
}

TEST_F(PopupBaseTest, APostedRoomEventIsDeliveredWhenThePopupClosesWithoutLookingAtIt) {
  // The owner is not active: the popup ends at once. A room event already
  // queued stays queued for the program's own loop instead of being taken
  // and dropped.
  HWND other = CreateWindowExW(0, u"PopupTestOwner", u"other", WS_POPUP | WS_VISIBLE, 700, 500, 50, 50, nullptr,
                               nullptr, nullptr, nullptr);
  SetActiveWindow(other);
  Pump();
  PostMessageW(owner_, kRoomEvent, 0, 0);
  CountingPopup p;
  EXPECT_EQ(p.Create(owner_, 200, 200, 100, 80, nullptr, u"popup"), 0);
  Pump();
  EXPECT_EQ(RoomEvents(), 1);
  DestroyWindow(other);
}

TEST_F(PopupBaseTest, ARoomEventQueuedBehindTheClosingPressIsDeliveredAfterwards) {
  CountingPopup p;
  Steps({[&] {
    Click(500, 450);
    PostMessageW(owner_, kRoomEvent, 0, 0);
  }});
  EXPECT_EQ(p.Create(owner_, 200, 200, 100, 80, nullptr, u"popup"), 0);
  Pump();
  EXPECT_EQ(RoomEvents(), 1);
}

TEST_F(PopupBaseTest, QuitWhileOpenClosesThePopupAndStillEndsTheProgramLoop) {
  CountingPopup p;
  Steps({[&] { PostQuitMessage(7); }});
  EXPECT_EQ(p.Create(owner_, 200, 200, 100, 80, nullptr, u"popup"), 0);
  MSG m{};
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), 0);  // the quit was posted again
  EXPECT_EQ(m.wParam, 7u);
}

TEST_F(PopupBaseTest, NoOwnerOrAFailedCreationGivesMinusOneAndNoLoop) {
  CountingPopup p;
  EXPECT_EQ(p.Create(nullptr, 0, 0, 10, 10, nullptr, u""), -1);
  HWND gone = CreateWindowExW(0, u"PopupTestOwner", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(gone);
  EXPECT_EQ(p.Create(gone, 0, 0, 10, 10, nullptr, u""), -1);
  FailingPopup f;
  EXPECT_EQ(f.Create(owner_, 0, 0, 10, 10, nullptr, u""), -1);
}

TEST_F(PopupBaseTest, RichEditOfTheFamilyLeavesItsBackgroundAlone) {
  CBODRichEdit edit;
  ASSERT_TRUE(edit.Create(u"RichEdit20W", u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 40, owner_, nullptr, nullptr));
  EXPECT_EQ(SendMessageW(edit.GetHWND(), WM_ERASEBKGND, 0, 0), 1);
  DestroyWindow(edit.GetHWND());
}

}  // namespace
