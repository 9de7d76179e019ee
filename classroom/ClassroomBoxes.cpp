/*
 * Keeps each open box of the classroom window in a map by id, from when it opens until its end has
 * run. Open registers the entry through Add, shows the box, and through Keep records what holds
 * the box up and the top-level windows it brought up. The box's end call goes to Finish, which
 * marks it ended and defers Ended to the loop. Ended removes the entry and hands the result on
 * through its BoxFor binding. CloseAll and the destructor drop every entry without running any
 * result.
 */
#include "classroom/ClassroomBoxes.h"

#include <algorithm>

#include "app/Logging.h"
#include "app/MessageBox.h"
#include "classroom/CDlgClassRoom.h"
#include "classroom/ClassroomLog.h"
#include "platform/msg/WindowMessage.h"
#include "app/RunLater.h"

namespace {

constexpr unsigned kOkOnly = 0, kOkCancel = 1;

}  // namespace

CClassroomBoxes::~CClassroomBoxes() { CloseAll(); }

uint64_t CClassroomBoxes::Add(std::u16string key) {
  if (!window_.Exists()) {
    LOG4CPLUS_INFO(ClassroomLog(), "a box for a classroom window that is gone is not shown");
    // Id 0 tells Open that nothing opened; ids start at 1.
    return 0;
  }
  // The entry exists before the box is shown, so a box of the same key asked for meanwhile is
  // refused.
  if (!key.empty() && IsOpen(key)) return 0;
  const uint64_t id = ++last_;
  Box& box = boxes_[id];
  box.over = BoxFor(window_.m_hWnd, window_.SessionRef());
  box.key = std::move(key);
  return id;
}

std::vector<HWND> CClassroomBoxes::TopWindows() {
  std::vector<HWND> windows;
  // Collects every top-level window of this thread; Keep compares the list from before the box
  // opened with the one after.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

bool CClassroomBoxes::Shows(HWND window) const {
  if (!window || !IsWindow(window)) return false;
  for (const auto& [id, box] : boxes_)
    if (!box.ended && std::find(box.windows.begin(), box.windows.end(), window) != box.windows.end()) return true;
  return false;
}

bool CClassroomBoxes::Keep(uint64_t id, KeptOpen kept, const std::vector<HWND>& before) {
  const auto it = boxes_.find(id);
  if (it == boxes_.end()) return false;
  // A box that ended at once may give no keeper; its entry stays so that Ended still runs its
  // result from the loop.
  if (!kept && !it->second.ended) {
    // nothing was shown, and nothing will end
    LOG4CPLUS_WARN(ClassroomLog(), "a box of the classroom could not be shown");
    boxes_.erase(it);
    return false;
  }
  // (one answered at once, with no box left to keep, ends from the loop all
  // the same)
  it->second.kept = std::move(kept);
  for (HWND w : TopWindows())
    if (std::find(before.begin(), before.end(), w) == before.end()) it->second.windows.push_back(w);
  return true;
}

void CClassroomBoxes::Finish(uint64_t id, std::function<void()> then) {
  const auto it = boxes_.find(id);
  if (it == boxes_.end() || it->second.ended) return;
  it->second.ended = true;
  it->second.then = std::move(then);
  // A box is never let go inside its own handling. (A window that goes
  // takes its boxes along first: CloseAll.)
  RunLater([life = std::weak_ptr<int>(life_), this, id] {
    if (!life.expired()) Ended(id);
  });
}

void CClassroomBoxes::Ended(uint64_t id) {
  const auto it = boxes_.find(id);
  if (it == boxes_.end() || !it->second.ended) return;
  // The entry is moved out and erased before its result runs, so the result may open a new box,
  // even one of the same key.
  Box box = std::move(it->second);
  boxes_.erase(it);
  box.kept.reset();
  // The binding runs the result only while the window and the visit it was opened for remain.
  if (box.then) box.over.Bind(std::function<void()>(std::move(box.then)), "the end of a box of the classroom")();
}

bool CClassroomBoxes::IsOpen(const std::u16string& key) const {
  for (const auto& [id, box] : boxes_)
    if (box.key == key) return true;
  return false;
}

void CClassroomBoxes::CloseAll() {
  if (boxes_.empty()) return;
  LOG4CPLUS_INFO(ClassroomLog(), boxes_.size() << " box(es) of the classroom go with it");
  // (a box that goes may not call back: none does once let go)
  std::map<uint64_t, Box> closing = std::move(boxes_);
  boxes_.clear();
  closing.clear();
}

bool CClassroomBoxes::Tell(const std::u16string& text, std::function<void()> ok, std::u16string key) {
  const HWND over = window_.m_hWnd;
  std::function<void(int)> then;
  if (ok)
    then = [ok = std::move(ok)](int button) {
      if (button == kIdOk) ok();
    };
  return Open<int>(
      [&](std::function<void(int)> ended) -> KeptOpen {
        return OpenMessageBox(text, kOkOnly, over, LoadResString(kIdsProductTitle).c_str(), std::move(ended));
      },
      std::move(then), std::move(key));
}

bool CClassroomBoxes::Ask(const std::u16string& text, std::function<void()> yes) {
  const HWND over = window_.m_hWnd;
  return Open<int>(
      [&](std::function<void(int)> ended) -> KeptOpen {
        return OpenMessageBox(text, kOkCancel, over, LoadResString(kIdsProductTitle).c_str(), std::move(ended));
      },
      [yes = std::move(yes)](int button) {
        if (button == kIdOk) yes();
      });
}
