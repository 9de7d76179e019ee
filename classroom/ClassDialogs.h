#pragma once
// The dialogs the class status opens whose windows live with the popups:
// the end-of-class dialogs, the trial notice and the guest notice. Each
// window registers itself here; until one has, a plain message box stands
// in for it, so the class can still be started, ended and left. Tests put
// their own here, the status tip's too. User-interface thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/msg/WinTypes.h"

struct ClassEndChoice {
  bool counselling = false;
  double pricePerMinute = 0;  // yuan
};

struct ClassEvaluation {
  std::array<int16_t, 4> ratings{};  // the overall value and items 1 to 3
  std::u16string comment;
};

struct ClassDialogs {
  // The teacher's end of class; false when the teacher did not confirm.
  std::function<bool(HWND owner, ClassEndChoice* choice)> finishTeacher;
  // The student's evaluation of `evaluated`; false when not given.
  std::function<bool(HWND owner, int32_t evaluated, ClassEvaluation* evaluation)> finishStudent;
  // The trial notice with its text; true when the listener goes on.
  std::function<bool(HWND owner, const std::u16string& text)> trialEnd;
  // What a guest is told when a command needs an account.
  std::function<void(HWND owner)> guestNotice;
  // Where the status tips go instead of the classroom's own tip window
  // (beside `beside`, in screen coordinates); empty: the tip window.
  std::function<void(HWND owner, const RECT& beside, const std::u16string& text)> statusTip;
  // The share dialog with the classroom's link, the options and the about
  // box; empty: the classroom shows the link in a message box and leaves
  // the others out.
  std::function<void(HWND owner, const std::u16string& link)> share;
  std::function<void(HWND owner)> options;
  std::function<void(HWND owner)> about;
};

// The registered dialogs, with the stand-ins where none registered.
ClassDialogs& GetClassDialogs();
