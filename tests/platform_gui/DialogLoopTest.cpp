// Modal dialogs ended before they run, shown by DialogBoxParamW, and the
// message loop's handlers removed while it runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/Window.h"

namespace {

class DialogLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::InitWindowSystem(platform::DisplayKind::Headless));
    static bool registered = [] {
      WNDCLASSEXW wc;
      wc.lpfnWndProc = DefWindowProcW;
      wc.lpszClassName = u"DialogLoopOwner";
      return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    owner_ = CreateWindowExW(0, u"DialogLoopOwner", u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_TRUE(owner_);
  }
  void TearDown() override {
    DestroyWindow(owner_);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    platform::ShutdownWindowSystem();
  }
  HWND owner_ = nullptr;
};

struct DialogRun {
  int mode;            // what the dialog does
  bool shownInLoop;    // seen visible once its loop ran
  int messagesInLoop;  // messages the dialog handled after WM_INITDIALOG
};
DialogRun g_run;

constexpr UINT kLater = WM_USER + 20;

INT_PTR EndingProc(HWND dialog, UINT m, WPARAM, LPARAM l) {
  if (m == WM_INITDIALOG) {
    g_run.mode = static_cast<int>(l);
    if (g_run.mode == 1) EndDialog(dialog, 42);  // decided at once, as an automatic login does
    if (g_run.mode == 2) {
      EndDialog(dialog, 43);
      PostMessageW(dialog, kLater, 0, 0);  // must not keep the dialog open
    }
    if (g_run.mode == 3) PostMessageW(dialog, kLater, 0, 0);
    return TRUE;
  }
  if (m == kLater) {
    ++g_run.messagesInLoop;
    g_run.shownInLoop = IsWindowVisible(dialog) != FALSE;
    EndDialog(dialog, 44);
    return TRUE;
  }
  return FALSE;
}

TEST_F(DialogLoop, EndDialogDuringInitialisationEndsItUnshown) {
  struct Case {
    int mode;
    INT_PTR result;
    bool ranLoop;
  } cases[] = {
      {1, 42, false}, {2, 43, false}, {3, 44, true},  // an ordinary dialog: shown, ends from its loop
  };
  for (const Case& c : cases) {
    g_run = DialogRun{};
    EXPECT_EQ(DialogBoxParamW(nullptr, u"", owner_, EndingProc, c.mode), c.result) << "mode " << c.mode;
    EXPECT_EQ(g_run.messagesInLoop > 0, c.ranLoop) << "mode " << c.mode;
    if (c.ranLoop) {
      EXPECT_TRUE(g_run.shownInLoop) << "DialogBoxParamW shows the dialog";
    }
    EXPECT_TRUE(IsWindowEnabled(owner_)) << "mode " << c.mode;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
}

TEST_F(DialogLoop, HandlersRemovedWhileTheLoopRunsNeverRunAgain) {
  platform::MessageLoop loop;
  std::vector<const char*> calls;
  int second = 0;
  int idle = 0;
  // The first filter removes the second (as a window does when it closes)
  // while the loop is going through the filters for the same message.
  loop.AddMessageFilter([&](MSG* m) {
    if (m->message != kLater) return false;
    calls.push_back("first");
    EXPECT_TRUE(loop.RemoveMessageFilter(second));
    return false;
  });
  second = loop.AddMessageFilter([&](MSG* m) {
    if (m->message == kLater) calls.push_back("second");
    return false;
  });
  int idleCalls = 0;
  idle = loop.AddIdleHandler([&] {
    ++idleCalls;
    loop.RemoveIdleHandler(idle);  // runs once only
    PostQuitMessage(3);
  });
  PostMessageW(owner_, kLater, 0, 0);
  EXPECT_EQ(loop.Run(), 3);
  EXPECT_EQ(idleCalls, 1);
  ASSERT_EQ(calls.size(), 1u) << "the removed filter ran";
  EXPECT_EQ(calls[0], std::string("first"));
  EXPECT_FALSE(loop.RemoveMessageFilter(second)) << "already removed";
  EXPECT_FALSE(loop.RemoveIdleHandler(idle));
}

}  // namespace
