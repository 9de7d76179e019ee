#include "platform/msg/WindowTable.h"

#include "platform/msg/MessageQueue.h"

namespace platform {
namespace {

// Class names compare without regard to ASCII letter case.
std::u16string FoldName(LPCWSTR name) {
  std::u16string out;
  for (; name && *name; ++name) {
    char16_t c = *name;
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    out.push_back(c);
  }
  return out;
}

}  // namespace

WindowTable& WindowTable::Instance() {
  static auto* table = new WindowTable();  // lives until exit: thread ends may still consult it
  return *table;
}

std::shared_ptr<WindowRecord> WindowTable::Find(HWND hwnd) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(reinterpret_cast<std::uintptr_t>(hwnd));
  return it == windows_.end() ? nullptr : it->second;
}

HWND WindowTable::Insert(std::shared_ptr<WindowRecord> record) {
  std::lock_guard lock(mutex_);
  // Even numbers well above the special handle values; never handed out twice.
  std::uintptr_t value = nextHandle_;
  nextHandle_ += 2;
  HWND hwnd = reinterpret_cast<HWND>(value);
  record->hwnd = hwnd;
  windows_.emplace(value, std::move(record));
  return hwnd;
}

void WindowTable::Remove(HWND hwnd) {
  std::lock_guard lock(mutex_);
  windows_.erase(reinterpret_cast<std::uintptr_t>(hwnd));
}

std::vector<HWND> WindowTable::WindowsOfThread(DWORD threadId) {
  std::lock_guard lock(mutex_);
  std::vector<HWND> out;
  for (auto& [value, rec] : windows_)
    if (rec->queue->ThreadId() == threadId) out.push_back(rec->hwnd);
  return out;
}

std::vector<HWND> WindowTable::TopLevelWindows() {
  std::lock_guard lock(mutex_);
  std::vector<HWND> out;
  for (auto& [value, rec] : windows_)
    if (rec->parent.load() == nullptr && !rec->messageOnly) out.push_back(rec->hwnd);
  return out;
}

ATOM WindowTable::RegisterClass(const WNDCLASSEXW& wc, bool keepExisting) {
  if (!wc.lpszClassName || !*wc.lpszClassName || !wc.lpfnWndProc || wc.cbWndExtra < 0) return 0;
  std::lock_guard lock(mutex_);
  std::u16string key = FoldName(wc.lpszClassName);
  if (auto it = classes_.find(key); it != classes_.end()) return keepExisting ? it->second->atom : 0;
  auto cls = std::make_shared<WindowClass>();
  cls->name = wc.lpszClassName;
  cls->style = wc.style;
  cls->proc = wc.lpfnWndProc;
  cls->cbWndExtra = wc.cbWndExtra;
  cls->instance = wc.hInstance;
  cls->icon = wc.hIcon;
  cls->cursor = wc.hCursor;
  cls->background = wc.hbrBackground;
  cls->atom = nextAtom_++;
  classes_.emplace(std::move(key), cls);
  return cls->atom;
}

bool WindowTable::UnregisterClass(LPCWSTR name) {
  std::lock_guard lock(mutex_);
  return classes_.erase(FoldName(name)) > 0;
}

std::shared_ptr<const WindowClass> WindowTable::FindClass(LPCWSTR name) {
  std::lock_guard lock(mutex_);
  auto it = classes_.find(FoldName(name));
  return it == classes_.end() ? nullptr : it->second;
}

}  // namespace platform
