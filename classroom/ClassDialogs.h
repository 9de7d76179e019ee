#pragma once
// The windows the classroom opens that live above it, with the dialogs and
// popups or with the shell: the end-of-class dialogs, the trial and guest
// notices, the menus, lists, emoticons, tips and video pop-ups, the
// document's wait, the line dialog, the user switch and the entry by
// address. Each registers itself here; until one has, a plain message box
// stands in for a question and nothing opens for the rest, so the class can
// still be started, ended and left. Tests put their own here, the status
// tip's too. None of the boxes and dialogs runs a loop of its own: each shows
// and returns at once. User-interface thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// What keeps a box or dialog up that shows and returns at once: the box
// stays while this lives, and closes, reporting nothing, when it goes. Null
// when nothing could be shown. Every box of the classroom is kept by its
// window (CClassroomBoxes), so none outlives the classroom it was opened for.
using KeptOpen = std::shared_ptr<void>;

// The shell's wait for one document's conversion, a window of its own: each
// conversion has its own wait, shown over the classroom while it runs.
class IDocumentWait {
 public:
  virtual ~IDocumentWait() = default;
  // Shows the wait over `owner` and returns at once; `ended` gets whether
  // the document was converted (Done), once, as the wait hides: false when
  // it failed (Fail), was cancelled, or went with its owner. Nothing comes
  // once this object has gone. False when it could not be shown.
  virtual bool Show(HWND owner, std::function<void(bool converted)> ended) = 0;
  // The progress line.
  virtual void ShowProgress(const std::u16string& text) = 0;
  // The conversion ended: finished, or failed with `text` (the wait ends in
  // turn, from its loop).
  virtual void Done() = 0;
  virtual void Fail(const std::u16string& text) = 0;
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
  // The boxes that ask: each shows over `owner` and returns at once, what
  // keeps it up in hand, and tells its answer to `ended` once as it hides
  // (the "no" answer when it went with its owner), never once it was let go.
  //
  // The teacher's end of `room`'s class: the choice, or none when the
  // teacher did not confirm.
  std::function<KeptOpen(HWND owner, const CClassroomState& room,
                         std::function<void(std::optional<ClassEndChoice>)> ended)>
      finishTeacher;
  // The student's evaluation of `evaluated`, or none when not given.
  std::function<KeptOpen(HWND owner, int32_t evaluated, std::function<void(std::optional<ClassEvaluation>)> ended)>
      finishStudent;
  // The trial notice with its text: whether the listener goes on. Its "do
  // not show again" is a setting of `account`, the visit's own.
  std::function<KeptOpen(HWND owner, const std::u16string& text, const std::u16string& account,
                         std::function<void(bool goOn)> ended)>
      trialEnd;
  // The windows that only tell or set, with nothing for the class to do at
  // their end, keep themselves: each shows over `owner`, returns at once,
  // and goes when it is closed or its owner goes.
  //
  // What a guest is told when a command needs an account.
  std::function<void(HWND owner)> guestNotice;
  // Where the status tips go instead of the classroom's own tip window
  // (beside `beside`, in screen coordinates); empty: the tip window.
  std::function<void(HWND owner, const RECT& beside, const std::u16string& text)> statusTip;
  // The share dialog with the classroom's link, the options and the about
  // box (one of each at a time: asked for again, the open one comes to the
  // front); empty: the classroom shows the link in a message box and leaves
  // the others out.
  std::function<void(HWND owner, const std::u16string& link)> share;
  // The options read the visit the user is in when they save (`visitNow`;
  // null outside one, or when not given).
  std::function<void(HWND owner, VisitNow visitNow)> options;
  std::function<void(HWND owner)> about;

  // The pop-ups below hold the pointer while they are up (a press outside
  // closes them) and return the choice: gestures, not boxes.
  //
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
  // 菜单 → 进入教室: the shell's box for a classroom's address, over
  // `owner`; the link typed goes to the entry as its own menu's does (in
  // class: asked about first). Empty: the menu offers no such item.
  std::function<void(HWND owner)> enterByAddress;
  // A wait for one document's conversion; empty, or null made, when the
  // shell has none.
  std::function<std::unique_ptr<IDocumentWait>()> documentWait;
};

// The registered dialogs, with the stand-ins where none registered.
ClassDialogs& GetClassDialogs();
