#pragma once
// The boxes and dialogs the classroom window keeps open: those whose end
// the class acts on (the end of the class sent, the rating, the leave at the
// trial notice, a restored document, a chosen file). Each shows and returns
// at once (app/MessageBox.h, app/skin/SkinDialog.h, the choosers of
// platform/widgets/Dialogs.h), and its end comes back from the loop as a
// call bound to the window and the visit it was opened for (BoxFor): it runs
// only while both are still there. When the window goes (the class left,
// entered again, a kick), every box goes with it, answering nothing: nothing
// it asked is for a later classroom. A box with nothing for the class to do
// at its end is a TellBox bound alike, and needs no keeping here.
//
// Threads: the user-interface thread only. Ownership: the window owns this
// and it owns the boxes; a box never outlives it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/MessageBox.h"
#include "classroom/ClassDialogs.h"
#include "platform/msg/WinTypes.h"

class CDlgClassRoom;

class CClassroomBoxes {
 public:
  explicit CClassroomBoxes(CDlgClassRoom& window) : window_(window) {}
  ~CClassroomBoxes();
  CClassroomBoxes(const CClassroomBoxes&) = delete;
  CClassroomBoxes& operator=(const CClassroomBoxes&) = delete;

  // Opens a box or dialog over the window: `open` is handed the end call to
  // give it and returns what keeps it up (null: it could not be shown).
  // `then` runs once with what it ended with, from the window's loop after
  // it has gone, while the window still shows the visit it was opened in.
  // With a `key`, nothing opens while a box of that key is up (false). False
  // too while the window does not exist, or when nothing could be shown.
  template <class Result>
  bool Open(const std::function<KeptOpen(std::function<void(Result)> ended)>& open, std::function<void(Result)> then,
            std::u16string key = {});
  // A message box with the product's title over the window (OK, or OK and
  // Cancel when asking); `ok` runs when it was answered with OK.
  bool Tell(const std::u16string& text, std::function<void()> ok = {}, std::u16string key = {});
  bool Ask(const std::u16string& text, std::function<void()> yes);
  // Whether a box of `key` is up: until its end is taken up from the loop,
  // so that what was queued while it was up finds it up.
  bool IsOpen(const std::u16string& key) const;
  size_t OpenCount() const { return boxes_.size(); }
  // Whether `window` is one a box of the classroom showed: such a box may
  // stand over another window (the lobby the user looks at) and is still
  // the classroom's.
  bool Shows(HWND window) const;
  // The window goes: every box with it, answering nothing.
  void CloseAll();

 private:
  struct Box {
    KeptOpen kept;
    std::vector<HWND> windows;  // the top-level windows it showed
    BoxFor over;                // the window and visit it was opened for
    std::u16string key;
    std::function<void()> then;  // with what it ended with, once it has
    bool ended = false;
  };
  // A new box's id, 0 when none may open.
  uint64_t Add(std::u16string key);
  bool Keep(uint64_t id, KeptOpen kept, const std::vector<HWND>& before);
  // This thread's top-level windows.
  static std::vector<HWND> TopWindows();
  // The box ended with `then` to run: it goes, and `then` runs, from the
  // loop, never inside the box's own handling.
  void Finish(uint64_t id, std::function<void()> then);
  void Ended(uint64_t id);

  CDlgClassRoom& window_;
  std::map<uint64_t, Box> boxes_;
  uint64_t last_ = 0;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);  // for the calls from the loop
};

template <class Result>
bool CClassroomBoxes::Open(const std::function<KeptOpen(std::function<void(Result)> ended)>& open,
                           std::function<void(Result)> then, std::u16string key) {
  const uint64_t id = Add(std::move(key));
  if (id == 0) return false;
  // (the box never outlives this object: it may call back into it)
  const std::vector<HWND> before = TopWindows();
  KeptOpen kept = open([this, id, then = std::move(then)](Result result) {
    Finish(id, then ? std::function<void()>([then, result] { then(result); }) : std::function<void()>());
  });
  return Keep(id, std::move(kept), before);
}
