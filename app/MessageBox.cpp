/*
 * Routes each message box either to the open-box handler, which shows a box and returns it, or,
 * without one, to the plain handler (or to nothing) whose button arrives later from the loop
 * through AnswerLater. AskBox and TellBox keep the returned box in a map under a rising id. Its
 * answer schedules its own removal with RunLater, and once the map empties, the calls queued by
 * WhenNoBoxKept run. Both handlers sit behind one mutex and are copied out before being called.
 */
#include "app/MessageBox.h"

#include "app/Logging.h"
#include "app/RunLater.h"
#include "platform/Text.h"
#include "platform/gui/Window.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace {

std::mutex g_handlerLock;
MessageBoxHandler g_handler;   // guarded by g_handlerLock
OpenBoxHandler g_openHandler;  // guarded by g_handlerLock

// The boxes AskBox and TellBox keep until they are answered (interface
// thread). An answered box goes from the loop, out of its own window's
// procedure.
std::map<uint64_t, std::unique_ptr<IOpenMessageBox>>& Kept() {
  static std::map<uint64_t, std::unique_ptr<IOpenMessageBox>> kept;
  return kept;
}
// Ids start at 1 and are never reused, so a late BoxGone for a box that CloseKeptBoxes already
// dropped erases nothing.
uint64_t g_lastKept = 0;
std::vector<std::function<void()>>& AfterLastBox() {
  static std::vector<std::function<void()>> calls;
  return calls;
}

void BoxGone(uint64_t id) {
  Kept().erase(id);
  if (!Kept().empty()) return;
  // The queue is moved out before its calls run, so a call that keeps a new box and queues again
  // lands in a fresh list rather than the one being walked.
  auto calls = std::move(AfterLastBox());
  AfterLastBox().clear();
  for (auto& call : calls) call();
}

void Keep(std::u16string_view text, unsigned type, const BoxFor& over, const char16_t* caption, BoxAnswered answered) {
  const uint64_t id = ++g_lastKept;
  BoxAnswered bound = over.Bind(std::move(answered), "the answer of a box");
  // Removal is scheduled rather than done here, since erasing now would destroy the box inside its
  // own answer; `bound` then runs the caller's call only while `over` holds.
  auto box = OpenMessageBox(text, type, over.Owner(), caption, [id, bound = std::move(bound)](int button) {
    RunLater([id] { BoxGone(id); });
    bound(button);
  });
  // A null box from the open handler is not kept and not counted by KeptBoxes.
  if (box) Kept()[id] = std::move(box);
}

}  // namespace

namespace {

class AnsweredLater final : public IOpenMessageBox {
 public:
  // Exists only so the scheduled answer can tell, through a weak_ptr, whether this box was
  // destroyed before the loop reached it.
  std::shared_ptr<int> life = std::make_shared<int>(0);
};

}  // namespace

std::unique_ptr<IOpenMessageBox> AnswerLater(BoxAnswered answered, int button) {
  auto box = std::make_unique<AnsweredLater>();
  if (answered)
    RunLater([life = std::weak_ptr<int>(box->life), answered = std::move(answered), button] {
      if (!life.expired()) answered(button);
    });
  return box;
}

bool BoxFor::Holds() const {
  // A null window is not checked; with no visit given, only the window decides.
  if (window_ && !IsWindow(window_)) return false;
  return !hasVisit_ || !visit_.expired();
}

void BoxFor::Dropped(const char* what) const {
  LOG4CPLUS_INFO(AppLog(), what << " came after " << (window_ && !IsWindow(window_) ? "its window" : "its visit")
                                << " went: ended as cancelled, nothing done");
}

void AskBox(std::u16string_view text, unsigned type, const BoxFor& over, const char16_t* caption,
            BoxAnswered answered) {
  Keep(text, type, over, caption, std::move(answered));
}

void TellBox(std::u16string_view text, const BoxFor& over, const char16_t* caption) {
  // Type 0 and no call: Bind wraps the empty call and skips it when the answer comes.
  Keep(text, 0, over, caption, nullptr);
}

int KeptBoxes() { return static_cast<int>(Kept().size()); }

void WhenNoBoxKept(std::function<void()> then) {
  if (Kept().empty()) {
    // Even with no box kept, `then` waits for the loop instead of running inside this call.
    RunLater(std::move(then));
    return;
  }
  AfterLastBox().push_back(std::move(then));
}

void CloseKeptBoxes() {
  // each goes answering nothing
  auto kept = std::move(Kept());
  Kept().clear();
  kept.clear();
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(g_handlerLock);
  g_handler = std::move(handler);
  // Clearing the open handler lets the plain one take effect at once.
  g_openHandler = nullptr;
}

void SetOpenBoxHandler(OpenBoxHandler handler) {
  std::lock_guard<std::mutex> lock(g_handlerLock);
  g_openHandler = std::move(handler);
}

std::unique_ptr<IOpenMessageBox> OpenMessageBox(std::u16string_view text, unsigned type, const void* owner,
                                                const char16_t* caption, BoxAnswered answered) {
  OpenBoxHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_handlerLock);
    // The handler is copied out and called without the lock, so it may set handlers or open
    // another box itself.
    handler = g_openHandler;
  }
  if (!handler) {
    // the box of SetMessageBoxHandler (a test's; without one, the log) runs
    // no loop where no box opens without one
    MessageBoxHandler plain;
    {
      std::lock_guard<std::mutex> lock(g_handlerLock);
      plain = g_handler;
    }
    LOG4CPLUS_INFO(AppLog(), "message box: " << platform::utf16_to_utf8(text));
    // Without a plain handler the button is 0, which is neither kIdOk nor kIdCancel.
    const int button =
        plain ? plain(owner, std::u16string(text), caption ? std::u16string(caption) : std::u16string(), type) : 0;
    return AnswerLater(std::move(answered), button);
  }
  LOG4CPLUS_INFO(AppLog(), "message box: " << platform::utf16_to_utf8(text));
  return handler(owner, std::u16string(text), caption ? std::u16string(caption) : std::u16string(), type,
                 std::move(answered));
}

std::u16string LoadResString(unsigned id) {
  switch (id) {
    case kIdsSkinLoadFailed:
      return u"皮肤未能载入";
    case kIdsProductTitle:
      return u"Lumora";
    default:
      return {};
  }
}
