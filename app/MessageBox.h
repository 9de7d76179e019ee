#pragma once
// The shell's message boxes. The program's skinned message box lives with the
// dialogs, which register it here at start-up; until then (and in tools
// without windows) a message is only logged and no button is reported.
//
// Every box of the program shows and returns at once (AskBox, TellBox, or
// OpenMessageBox for a box its caller keeps), and its answer comes later to a
// call, from the loop, never inside the call that opened it. The answer is
// bound to what the box was opened for (BoxFor): a box whose window or visit
// went before it was answered ends as cancelled and its call is not run.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/msg/WinTypes.h"

// Button ids of the message box.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// A box that answers at once and shows nothing (a test's): it is handed
// each box while no box that opens is set (SetOpenBoxHandler), and its
// answer comes from the loop as any other.
using MessageBoxHandler =
    std::function<int(const void* owner, const std::u16string& text, const std::u16string& caption, unsigned type)>;

// Replaces the box in use with `handler`, until a box that opens is set
// again; an empty handler returns to logging only (no button is reported).
void SetMessageBoxHandler(MessageBoxHandler handler);

// What a box or dialog is opened for: the window it belongs to and, in a
// classroom, the visit (a CRoomSession, held weakly: any shared or weak
// pointer to it will do). Its end acts only while both are still there: a
// window gone, or a visit ended (the classroom left, another one entered),
// and the box ends as cancelled, its call not run. The box stands over the
// window, or over `Over(owner)` (a box in front of it) and goes with it.
class BoxFor {
 public:
  BoxFor() = default;  // for nothing in particular: it always acts
  explicit BoxFor(HWND window) : window_(window) {}
  template <class T>
  BoxFor(HWND window, const std::shared_ptr<T>& visit) : window_(window), visit_(visit), hasVisit_(true) {}
  template <class T>
  BoxFor(HWND window, const std::weak_ptr<T>& visit) : window_(window), visit_(visit), hasVisit_(true) {}
  // The same, standing over `owner`.
  BoxFor Over(HWND owner) const {
    BoxFor b = *this;
    b.owner_ = owner;
    return b;
  }
  HWND Window() const { return window_; }
  HWND Owner() const { return owner_ ? owner_ : window_; }
  // The window given is still there, and the visit given has not ended (a
  // visit given empty has: the box is for no class at all).
  bool Holds() const;
  // `call` bound to what the box is for: it runs only while Holds(), and
  // says in the log what it dropped (`what`) otherwise.
  template <class... A>
  std::function<void(A...)> Bind(std::function<void(A...)> call, const char* what) const {
    return [self = *this, call = std::move(call), what](A... args) {
      if (!self.Holds()) {
        self.Dropped(what);
        return;
      }
      if (call) call(args...);
    };
  }
  void Dropped(const char* what) const;

 private:
  HWND window_ = nullptr;
  HWND owner_ = nullptr;
  std::weak_ptr<const void> visit_;
  bool hasVisit_ = false;
};

// A box that does not wait for its answer: it shows and returns at once, and
// the button pressed comes to `answered` later (kBoxGone when the box went
// with its owner first). The box goes with this object, answering nothing.
class IOpenMessageBox {
 public:
  virtual ~IOpenMessageBox() = default;
};
inline constexpr int kBoxGone = -2;
using BoxAnswered = std::function<void(int button)>;
// A box answered at once (nothing could show it, a test's box): `button`
// comes to `answered` from the loop, unless the object returned goes first.
std::unique_ptr<IOpenMessageBox> AnswerLater(BoxAnswered answered, int button);
using OpenBoxHandler = std::function<std::unique_ptr<IOpenMessageBox>(
    const void* owner, const std::u16string& text, const std::u16string& caption, unsigned type, BoxAnswered answered)>;
void SetOpenBoxHandler(OpenBoxHandler handler);
// Without a handler of its own the box of SetMessageBoxHandler answers (it
// runs no loop), and nothing is returned. `answered` never runs inside this
// call: an answer known at once comes from the loop (RunLater).
std::unique_ptr<IOpenMessageBox> OpenMessageBox(std::u16string_view text, unsigned type, const void* owner,
                                                const char16_t* caption, BoxAnswered answered);

// A question over `over.Owner()`, kept until it is answered: `answered` gets
// the button pressed while `over` holds, and is not run otherwise (the box
// went with its window, or its visit ended).
void AskBox(std::u16string_view text, unsigned type, const BoxFor& over, const char16_t* caption, BoxAnswered answered);
// A notice over `over.Owner()` (OK only), kept until it is closed; nothing
// waits for it.
void TellBox(std::u16string_view text, const BoxFor& over = {}, const char16_t* caption = nullptr);
// How many boxes AskBox and TellBox keep open now.
int KeptBoxes();
// Runs `then` from the loop once no box is kept any more (at once, from the
// loop, when none is): the program ends after what it told is read.
void WhenNoBoxKept(std::function<void()> then);
// Closes every kept box unanswered: the program's end.
void CloseKeptBoxes();

// String resources of the program.
inline constexpr unsigned kIdsSkinLoadFailed = 129;  // "皮肤未能载入"
inline constexpr unsigned kIdsProductTitle = 130;    // "Lumora"

// The text of string resource `id` (at most 2047 units); empty when the
// program has no such string.
std::u16string LoadResString(unsigned id);
