#include "classroom/ClassroomBoxes.h"

#include "app/Logging.h"
#include "app/MessageBox.h"
#include "classroom/CDlgClassRoom.h"
#include "classroom/ClassroomLog.h"
#include "classroom/ClassroomMessages.h"
#include "classroom/LoopTasks.h"
#include "platform/msg/WindowMessage.h"

namespace {

constexpr unsigned kOkOnly = 0, kOkCancel = 1;

}  // namespace

void TellOver(HWND owner, const std::u16string& text, const char16_t* caption) {
  const std::u16string title = caption ? std::u16string(caption) : LoadResString(kIdsProductTitle);
  auto kept = std::make_shared<KeptOpen>();
  // let go from the loop once answered, out of the box's own handling
  *kept = OpenMessageBox(text, kOkOnly, owner, title.c_str(), [kept](int) { RunFromLoop([kept] { kept->reset(); }); });
}

CClassroomBoxes::~CClassroomBoxes() { CloseAll(); }

uint64_t CClassroomBoxes::Add(std::u16string key) {
  if (!window_.Exists()) {
    LOG4CPLUS_INFO(ClassroomLog(), "a box for a classroom window that is gone is not shown");
    return 0;
  }
  if (!key.empty() && IsOpen(key)) return 0;
  const uint64_t id = ++last_;
  Box& box = boxes_[id];
  box.visit = window_.SessionRef();
  box.window = window_.m_hWnd;
  box.key = std::move(key);
  return id;
}

bool CClassroomBoxes::Keep(uint64_t id, KeptOpen kept) {
  const auto it = boxes_.find(id);
  if (it == boxes_.end()) return false;
  if (!kept && !it->second.ended) {
    // nothing was shown, and nothing will end
    LOG4CPLUS_WARN(ClassroomLog(), "a box of the classroom could not be shown");
    boxes_.erase(it);
    return false;
  }
  // (one answered at once, with no box left to keep, ends from the loop all
  // the same)
  it->second.kept = std::move(kept);
  return true;
}

void CClassroomBoxes::Finish(uint64_t id, std::function<void()> then) {
  const auto it = boxes_.find(id);
  if (it == boxes_.end() || it->second.ended) return;
  it->second.ended = true;
  it->second.then = std::move(then);
  // Taken up from the loop, once the box's own handling is over: a box is
  // never let go inside it. A window that is going takes its boxes along
  // (CloseAll) and is posted nothing.
  PostMessageW(it->second.window, WM_CLASSROOM_BOX_ENDED, static_cast<WPARAM>(id), 0);
}

void CClassroomBoxes::Ended(uint64_t id) {
  const auto it = boxes_.find(id);
  if (it == boxes_.end() || !it->second.ended) return;
  Box box = std::move(it->second);
  boxes_.erase(it);
  box.kept.reset();
  if (!box.then) return;
  const std::shared_ptr<CRoomSession> visit = box.visit.lock();
  if (!window_.Exists() || window_.m_hWnd != box.window || !visit || window_.SessionRef().lock() != visit) {
    LOG4CPLUS_INFO(ClassroomLog(), "a box ended after its classroom had gone: nothing is done");
    return;
  }
  box.then();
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
