#pragma once
// The boxes and dialogs the classroom window has open. None runs a loop of
// its own: each shows and returns at once, and what the class does at its
// end (the end of the class sent, the rating, the leave at the trial
// notice, a restored document) comes back to the window's loop as an end
// call bound to the visit and the window it was opened for. It runs only
// while the window still shows that visit. When the window goes (the class
// left, entered again, a kick), every box goes with it, answering nothing:
// nothing it asked is for a later classroom.
//
// Threads: the user-interface thread only. Ownership: the window owns this
// and it owns the boxes; a box never outlives it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "classroom/ClassDialogs.h"
#include "platform/msg/WinTypes.h"

class CDlgClassRoom;
class CRoomSession;

// A notice over `owner` with nothing to do at its end, which keeps itself: it
// goes when it is answered or when its owner goes. `caption`: the product's
// title when null (an empty one is the box's own "提示").
void TellOver(HWND owner, const std::u16string& text, const char16_t* caption = nullptr);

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
  // A window of the desktop that waits in a loop of its own (the file or
  // colour chooser, which holds the window meanwhile): `run` shows it and
  // returns its answer, which `then` takes up as a box's end is, bound alike.
  template <class Result>
  bool Run(const std::function<Result()>& run, std::function<void(Result)> then) {
    return Open<Result>(
        [&](std::function<void(Result)> ended) -> KeptOpen {
          ended(run());
          return nullptr;
        },
        std::move(then));
  }
  // A message box with the product's title over the window (OK, or OK and
  // Cancel when asking); `ok` runs when it was answered with OK.
  bool Tell(const std::u16string& text, std::function<void()> ok = {}, std::u16string key = {});
  bool Ask(const std::u16string& text, std::function<void()> yes);
  // Whether a box of `key` is up: until its end is taken up from the loop,
  // so that what was queued while it was up finds it up.
  bool IsOpen(const std::u16string& key) const;
  size_t OpenCount() const { return boxes_.size(); }
  // The window's WM_CLASSROOM_BOX_ENDED (wParam): box `id` ended.
  void Ended(uint64_t id);
  // The window goes: every box with it, answering nothing.
  void CloseAll();

 private:
  struct Box {
    KeptOpen kept;
    std::weak_ptr<CRoomSession> visit;  // opened in
    HWND window = nullptr;              // opened over
    std::u16string key;
    std::function<void()> then;  // with what it ended with, once it has
    bool ended = false;
  };
  // A new box's id, 0 when none may open.
  uint64_t Add(std::u16string key);
  bool Keep(uint64_t id, KeptOpen kept);
  void Finish(uint64_t id, std::function<void()> then);

  CDlgClassRoom& window_;
  std::map<uint64_t, Box> boxes_;
  uint64_t last_ = 0;
};

template <class Result>
bool CClassroomBoxes::Open(const std::function<KeptOpen(std::function<void(Result)> ended)>& open,
                           std::function<void(Result)> then, std::u16string key) {
  const uint64_t id = Add(std::move(key));
  if (id == 0) return false;
  // (the box never outlives this object: it may call back into it)
  KeptOpen kept = open([this, id, then = std::move(then)](Result result) {
    Finish(id, then ? std::function<void()>([then, result] { then(result); }) : std::function<void()>());
  });
  return Keep(id, std::move(kept));
}
