// Modal dialogs ended before they run, shown by DialogBoxParamW, what they
// hold of their owner while they run (input, activation), and the message
// loop's handlers removed while it runs.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/gui/Shell.h"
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

// ---- what a running modal dialog holds ------------------------------------

// The pointer messages a window was given.
std::vector<UINT> g_pointer;
LRESULT CountingProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if ((m >= WM_MOUSEMOVE && m <= WM_MBUTTONDBLCLK) || m == WM_KEYDOWN || m == WM_CHAR) g_pointer.push_back(m);
  return DefWindowProcW(hwnd, m, w, l);
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

void Click(int x, int y) {
  platform::InjectMouseMove(x, y);
  platform::InjectMouseButton(0, true);
  platform::InjectMouseButton(0, false);
  Pump();
}

// The dialog's own messages, and what the step run inside its loop saw.
struct Held {
  std::function<void(HWND dialog)> step;
  std::vector<UINT> dialogPointer;
};
Held g_held;

INT_PTR HoldingProc(HWND dialog, UINT m, WPARAM, LPARAM) {
  if (m == WM_INITDIALOG) {
    // beside the owner's child, which lies at (10,10)-(110,60) of the screen
    SetWindowPos(dialog, nullptr, 200, 100, 80, 60, SWP_NOZORDER | SWP_NOACTIVATE);
    PostMessageW(dialog, kLater, 0, 0);
    return TRUE;
  }
  if (m == WM_LBUTTONDOWN) g_held.dialogPointer.push_back(m);
  if (m == kLater) {
    if (g_held.step) g_held.step(dialog);
    EndDialog(dialog, 1);
    return TRUE;
  }
  return FALSE;
}

class ModalHold : public DialogLoop {
 protected:
  void SetUp() override {
    DialogLoop::SetUp();
    static bool registered = [] {
      WNDCLASSEXW wc;
      wc.lpfnWndProc = CountingProc;
      wc.lpszClassName = u"DialogLoopCounting";
      return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    SetWindowPos(owner_, nullptr, 0, 0, 300, 200, SWP_NOZORDER);
    child_ = CreateWindowExW(0, u"DialogLoopCounting", u"", WS_CHILD | WS_VISIBLE, 10, 10, 100, 50, owner_, nullptr,
                             nullptr, nullptr);
    ASSERT_TRUE(child_);
    SetActiveWindow(owner_);
    g_pointer.clear();
    g_held = Held{};
  }
  HWND child_ = nullptr;
};

// As under a disabled owner of the desktop's own: a click and a key into a
// child window of the waiting owner reach nothing and leave the activation
// with the dialog, which still takes a click.
TEST_F(ModalHold, NothingInsideTheWaitingOwnerTakesInput) {
  bool activeAfter = false;
  HWND focusAfter = nullptr;
  g_held.step = [&](HWND dialog) {
    EXPECT_EQ(GetActiveWindow(), dialog);
    Click(40, 30);  // on the owner's child
    platform::InjectKey('A', true);
    platform::InjectKey('A', false);
    Pump();
    activeAfter = GetActiveWindow() == dialog;
    focusAfter = GetFocus();
    Click(240, 130);  // on the dialog
  };
  EXPECT_EQ(DialogBoxParamW(nullptr, u"", owner_, HoldingProc, 0), 1);
  EXPECT_TRUE(g_pointer.empty()) << g_pointer.size() << " messages reached the waiting owner's child, the first "
                                 << (g_pointer.empty() ? 0u : g_pointer.front());
  EXPECT_TRUE(activeAfter) << "the click activated the waiting owner";
  EXPECT_NE(focusAfter, child_);
  EXPECT_EQ(g_held.dialogPointer.size(), 1u) << "the dialog took no click";
  // the owner back, its child takes a click again
  Click(40, 30);
  EXPECT_FALSE(g_pointer.empty());
}

// A pop-up of the owner (shown beside it, as a hand-up notice is) is
// activated while the dialog runs and then goes: the activation comes back
// to the dialog, not to the waiting owner; so it does when the owner itself
// is asked to be active.
TEST_F(ModalHold, TheActivationGoesBackToTheDialogNotItsWaitingOwner) {
  enum How { kHide, kDestroy, kAskOwner };
  for (How how : {kHide, kDestroy, kAskOwner}) {
    HWND activeAfter = nullptr;
    HWND dialogSeen = nullptr;
    g_held.step = [&](HWND dialog) {
      dialogSeen = dialog;
      HWND popup =
          CreateWindowExW(0, u"DialogLoopCounting", u"", WS_POPUP, 400, 10, 50, 50, owner_, nullptr, nullptr, nullptr);
      ShowWindow(popup, SW_SHOWNA);
      SetActiveWindow(popup);  // a click on it
      ASSERT_EQ(GetActiveWindow(), popup);
      // a box about the owner goes over the dialog that holds it, not
      // over the pop-up the user clicked last
      EXPECT_EQ(platform::BoxOwnerFor(owner_), dialog) << "case " << how;
      if (how == kHide) ShowWindow(popup, SW_HIDE);
      if (how == kDestroy) DestroyWindow(popup);
      if (how == kAskOwner) SetActiveWindow(owner_);
      Pump();
      activeAfter = GetActiveWindow();
      if (IsWindow(popup)) DestroyWindow(popup);
    };
    EXPECT_EQ(DialogBoxParamW(nullptr, u"", owner_, HoldingProc, 0), 1);
    EXPECT_EQ(activeAfter, dialogSeen) << "case " << how
                                       << ": the waiting owner is active: " << (activeAfter == owner_);
    EXPECT_EQ(GetActiveWindow(), owner_) << "case " << how << ": the owner back after the dialog";
  }
}

// A second dialog of the same owner, opened while the first is answered,
// holds the first too: a click on the first reaches nothing and its
// activation goes to the second. When the second ends, the first is the
// active one again.
TEST_F(ModalHold, ABoxOverABoxHoldsTheOneBeneath) {
  HWND outer = nullptr, inner = nullptr;
  bool outerEnabledUnder = true;
  HWND activeAfterOuterAsked = nullptr, activeAfterInner = nullptr;
  size_t outerClicks = 0;
  g_held.step = [&](HWND dialog) {
    if (!outer) {
      outer = dialog;
      DialogBoxParamW(nullptr, u"", owner_, HoldingProc, 0);
      activeAfterInner = GetActiveWindow();
      return;
    }
    inner = dialog;
    outerEnabledUnder = IsWindowEnabled(outer) != FALSE;
    SetWindowPos(inner, nullptr, 200, 300, 80, 60, SWP_NOZORDER | SWP_NOACTIVATE);
    const size_t before = g_held.dialogPointer.size();
    Click(240, 130);  // on the first dialog
    outerClicks = g_held.dialogPointer.size() - before;
    SetActiveWindow(outer);
    activeAfterOuterAsked = GetActiveWindow();
  };
  EXPECT_EQ(DialogBoxParamW(nullptr, u"", owner_, HoldingProc, 0), 1);
  EXPECT_FALSE(outerEnabledUnder) << "the box beneath takes input";
  EXPECT_EQ(outerClicks, 0u);
  EXPECT_EQ(activeAfterOuterAsked, inner);
  EXPECT_EQ(activeAfterInner, outer);
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

// Only a window shown with the activation counts as the owner's last active
// pop-up: one shown beside it without (a notice, a video pop-up) does not,
// though a click gave it the activation since.
TEST_F(ModalHold, TheLastActivePopUpIsOneShownActive) {
  HWND popup =
      CreateWindowExW(0, u"DialogLoopCounting", u"", WS_POPUP, 400, 10, 50, 50, owner_, nullptr, nullptr, nullptr);
  ShowWindow(popup, SW_SHOWNA);
  SetWindowPos(popup, nullptr, 420, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetActiveWindow(popup);
  EXPECT_EQ(GetLastActivePopup(owner_), owner_);
  HWND shown =
      CreateWindowExW(0, u"DialogLoopCounting", u"", WS_POPUP, 400, 100, 50, 50, owner_, nullptr, nullptr, nullptr);
  ShowWindow(shown, SW_SHOW);
  // moved after it showed, as a box that centres itself is
  SetWindowPos(shown, nullptr, 420, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetActiveWindow(popup);
  SetActiveWindow(shown);
  EXPECT_EQ(GetLastActivePopup(owner_), shown);
  // Active in an earlier showing (as the skin shows a window it attaches),
  // then shown again beside its owner without the activation: no longer
  // the one to bring forward, nor the owner of a box about the owner.
  ShowWindow(shown, SW_HIDE);
  ShowWindow(shown, SW_SHOWNA);
  EXPECT_EQ(GetLastActivePopup(owner_), owner_);
  EXPECT_EQ(platform::BoxOwnerFor(owner_), owner_);
  DestroyWindow(shown);
  DestroyWindow(popup);
}

// ---- the keyboard given back ----------------------------------------------

INT_PTR PlainDialogProc(HWND, UINT m, WPARAM, LPARAM) { return m == WM_INITDIALOG ? TRUE : FALSE; }

INT_PTR EndAtOnceProc(HWND dialog, UINT m, WPARAM, LPARAM) {
  if (m == WM_INITDIALOG) PostMessageW(dialog, kLater, 0, 0);
  if (m == kLater) EndDialog(dialog, 1);
  return m == WM_INITDIALOG || m == kLater ? TRUE : FALSE;
}

// A control that keeps the characters typed into it.
std::map<HWND, std::u16string> g_typed;
LRESULT TypingProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CHAR) g_typed[hwnd] += static_cast<char16_t>(w);
  return DefWindowProcW(hwnd, m, w, l);
}
HWND MakeTypingControl(HWND parent, int y) {
  static bool registered = [] {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = TypingProc;
    wc.lpszClassName = u"DialogLoopTyping";
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExW(0, u"DialogLoopTyping", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, y, 200, 24, parent,
                         nullptr, nullptr, nullptr);
}
std::u16string TextOf(HWND control) { return g_typed[control]; }

// A dialog gives the keyboard back to the control that had it when it is
// active again: after a box it opened (in a loop, or shown without one,
// which holds the dialog before it shows), another window of the program, a
// minimise; typing goes on in that control. A dialog whose keyboard was its
// own (a skin's controls are no windows) keeps it so.
TEST_F(DialogLoop, ADialogGivesTheKeyboardBackToTheControlThatHadIt) {
  HWND dialog = CreateDialogParamW(nullptr, nullptr, nullptr, PlainDialogProc, 0);
  ASSERT_TRUE(dialog);
  SetWindowPos(dialog, nullptr, 100, 100, 300, 200, SWP_NOZORDER);
  g_typed.clear();
  HWND first = MakeTypingControl(dialog, 10);
  HWND input = MakeTypingControl(dialog, 50);
  ASSERT_TRUE(first && input);
  ShowWindow(dialog, SW_SHOW);
  SetFocus(input);
  Pump();
  const std::pair<const char*, std::function<void()>> away[] = {
      {"a box it opened", [&] { DialogBoxParamW(nullptr, u"", dialog, EndAtOnceProc, 0); }},
      {"a box shown without a loop, the dialog held before it shows",
       [&] {
         platform::WindowHold held(dialog, nullptr);
         HWND box = CreateDialogParamW(nullptr, nullptr, dialog, PlainDialogProc, 0);
         ASSERT_TRUE(box);
         held.SetHolder(box);
         ShowWindow(box, SW_SHOWNORMAL);
         Pump();
         ASSERT_EQ(GetActiveWindow(), box);
         // answered: the owner back first, then the box hides and goes
         held.Release();
         ShowWindow(box, SW_HIDE);
         DestroyWindow(box);
       }},
      {"another window",
       [&] {
         SetActiveWindow(owner_);
         Pump();
         SetActiveWindow(dialog);
       }},
      {"a minimise",
       [&] {
         ShowWindow(dialog, SW_MINIMIZE);
         Pump();
         ShowWindow(dialog, SW_RESTORE);
       }},
  };
  std::u16string typed;
  char16_t key = u'A';
  for (const auto& [what, step] : away) {
    step();
    Pump();
    EXPECT_EQ(GetActiveWindow(), dialog) << what;
    EXPECT_EQ(GetFocus(), input) << what;
    platform::InjectChar(key);
    Pump();
    typed += key++;
    EXPECT_EQ(TextOf(input), typed) << what;
  }
  // the keyboard on the dialog itself stays there
  SetFocus(dialog);
  SetActiveWindow(owner_);
  SetActiveWindow(dialog);
  Pump();
  EXPECT_EQ(GetFocus(), dialog);
  // a control gone or hidden meanwhile is not given the keyboard
  SetFocus(input);
  SetActiveWindow(owner_);
  ShowWindow(input, SW_HIDE);
  SetActiveWindow(dialog);
  Pump();
  EXPECT_EQ(GetFocus(), dialog);
  EXPECT_EQ(TextOf(first), u"");
  DestroyWindow(dialog);
}

}  // namespace
