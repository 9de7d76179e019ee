#pragma once
// The windows the classroom opens that live above it, with the dialogs and
// popups or with the shell: the end-of-class dialogs, the trial and guest
// notices, the menus, lists, emoticons, tips and video pop-ups, the
// document's wait, the line dialog and the user switch. Each registers itself here; until one has, a plain
// message box stands in for a question and nothing opens for the rest, so
// the class can still be started, ended and left. Tests put their own here,
// the status tip's too. User-interface thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classroom/CRoomSession.h"
#include "platform/msg/WinTypes.h"

class CClassroomState;
class CVideoPopup;
class duPlugin;

struct ClassEndChoice {
  bool counselling = false;
  double pricePerMinute = 0;  // yuan
};

struct ClassEvaluation {
  std::array<int16_t, 4> ratings{};  // the overall value and items 1 to 3
  std::u16string comment;
};

// The shell's wait for a document, a window of its own that the classroom
// runs while a document converts.
class IWaitDialog {
 public:
  virtual ~IWaitDialog() = default;
  // Its window while it is open, else null.
  virtual HWND Window() const = 0;
  virtual void SetText(const std::u16string& text) = 0;
  virtual void SetErrorText(const std::u16string& text) = 0;
  virtual std::u16string GetErrorText() const = 0;
  // Posts `message` with `value` to its window while it is open.
  virtual void Post(UINT message, WPARAM value) = 0;
  // The new text is shown at once.
  virtual void ShowProgress(const std::u16string& text) = 0;
  // Waits modally over `owner` for the document conversion under way; true
  // when it finished.
  virtual bool WaitForDocument(HWND owner) = 0;
};

// A tip window of the classroom shown beside a control of its skin.
class IClassTip {
 public:
  virtual ~IClassTip() = default;
  virtual HWND GetHWND() const = 0;
  virtual void ShowAt(HWND anchorWindow, duPlugin* anchor) = 0;
};

// The one-line notice tip.
class IClassNotice : public IClassTip {
 public:
  virtual void SetText(const std::u16string& text) = 0;
};

struct ClassDialogs {
  // The teacher's end of `room`'s class; false when the teacher did not
  // confirm.
  std::function<bool(HWND owner, const CClassroomState& room, ClassEndChoice* choice)> finishTeacher;
  // The student's evaluation of `evaluated`; false when not given.
  std::function<bool(HWND owner, int32_t evaluated, ClassEvaluation* evaluation)> finishStudent;
  // The trial notice with its text; true when the listener goes on. Its
  // "do not show again" is a setting of `account`, the visit's own.
  std::function<bool(HWND owner, const std::u16string& text, const std::u16string& account)> trialEnd;
  // What a guest is told when a command needs an account.
  std::function<void(HWND owner)> guestNotice;
  // Where the status tips go instead of the classroom's own tip window
  // (beside `beside`, in screen coordinates); empty: the tip window.
  std::function<void(HWND owner, const RECT& beside, const std::u16string& text)> statusTip;
  // The share dialog with the classroom's link, the options and the about
  // box; empty: the classroom shows the link in a message box and leaves
  // the others out.
  std::function<void(HWND owner, const std::u16string& link)> share;
  // The options read the visit the user is in when they save (`visitNow`;
  // null outside one, or when not given).
  std::function<void(HWND owner, VisitNow visitNow)> options;
  std::function<void(HWND owner)> about;

  // The skinned popup menu `skinWindow` at `x`, `y` (screen): the chosen
  // item's name, or empty. The check menu opens beside `anchor` and shows
  // the chat's send key ticked (Ctrl+Enter or Enter).
  std::function<std::u16string(HWND owner, int x, int y, const char16_t* skinWindow)> menu;
  std::function<std::u16string(HWND owner, int x, int y, const RECT& anchor, const char16_t* skinWindow,
                               bool ctrlEnter)>
      checkMenu;
  // The drop-down list of `items` under `anchor`, `height` high, opening on
  // `current`: 0 once closed (a choice is written into the anchor and its
  // row into `chosenRow`), -1 when it could not open.
  std::function<int(HWND owner, duPlugin* anchor, const std::vector<std::u16string>& items,
                    const std::u16string& current, int height, int* chosenRow)>
      dropDown;
  // The emoticon picker at `x`, `y` (screen): the chosen emoticon, or -1.
  std::function<int(HWND owner, int x, int y)> facePicker;
  // The notice tip and the account tip, made for the classroom window
  // `classroom`; null when none.
  std::function<std::shared_ptr<IClassNotice>(HWND classroom)> tipWindow;
  std::function<std::shared_ptr<IClassTip>(HWND classroom, std::weak_ptr<const CRoomSession> session)> accountTip;
  // A balloon with `text` pointing at `anchor` of `parent`'s skin, closing
  // itself.
  std::function<void(HWND parent, const std::u16string& text, duPlugin* anchor)> balloon;
  // A video pop-up, its window not yet made; null when none.
  std::function<std::shared_ptr<CVideoPopup>()> videoPopup;
  // The line choice over `owner`: it shows and returns; `applied` runs from
  // the loop once a new line is in force (the shell then enters the class
  // again over it, as its own line choice does).
  std::function<void(HWND owner, std::function<void()> applied)> lineChoice;
  // 菜单 → 切换用户: the shell asks, leaves the classroom and opens its login
  // window, as its own 切换 does; empty: the classroom is left.
  std::function<void()> switchUser;
  // The shell's document wait; null when the shell has none.
  IWaitDialog* wait = nullptr;
};

// The registered dialogs, with the stand-ins where none registered.
ClassDialogs& GetClassDialogs();
