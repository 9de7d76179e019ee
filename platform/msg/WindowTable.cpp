/*
 * Keeps the process's map from window handles to records, and its class registry, both under one
 * mutex. Insert hands out handles, and Remove erases them and bumps a removal counter. Find looks
 * up under the lock, except on the one thread that claimed the cache, which goes through
 * FindCached instead. That thread is the first to install a window system or insert a window. The
 * cache is a small ring of weak references, and each entry counts only while the removal counter
 * is unchanged.
 */
#include "platform/msg/WindowTable.h"

#include <pthread.h>

#include "platform/msg/MessageQueue.h"

namespace platform {
namespace {

// Class names compare without regard to ASCII letter case.
std::u16string FoldName(LPCWSTR name) {
  std::u16string out;
  // A null name folds to the empty string, as an empty name does.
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
  const auto value = reinterpret_cast<std::uintptr_t>(hwnd);
  // A null handle skips the cache and takes the locked lookup.
  if (value != 0 && cacheThread_.load(std::memory_order_relaxed) == pthread_self()) return FindCached(value);
  std::lock_guard lock(mutex_);
  auto it = windows_.find(value);
  return it == windows_.end() ? nullptr : it->second;
}

std::shared_ptr<WindowRecord> WindowTable::FindCached(std::uintptr_t value) {
  // A removal after this load makes the record found one looked up before
  // it went, as with the lock; one before it makes every entry stale.
  const std::uint64_t removals = removals_.load(std::memory_order_acquire);
  // A hit needs the same handle, the same removal count, and a record that is still alive.
  for (const Cached& c : cache_)
    if (c.value == value && c.removals == removals)
      if (auto record = c.record.lock()) return record;
  std::shared_ptr<WindowRecord> found;
  std::uint64_t seen;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(value);
    if (it == windows_.end()) return nullptr;
    found = it->second;
    // Read under the lock, so it matches the map state just seen, since Remove bumps it under the
    // same mutex.
    seen = removals_.load(std::memory_order_relaxed);
  }
  cache_[cacheNext_] = Cached{value, found, seen};
  // Round-robin replacement over the eight slots: after slot 7 the next entry goes to slot 0.
  cacheNext_ = (cacheNext_ + 1) % cache_.size();
  return found;
}

HWND WindowTable::Insert(std::shared_ptr<WindowRecord> record) {
  std::lock_guard lock(mutex_);
  // Even numbers well above the special handle values; never handed out twice.
  std::uintptr_t value = nextHandle_;
  // Handles run 0x10000, 0x10002, 0x10004, and so on.
  nextHandle_ += 2;
  HWND hwnd = reinterpret_cast<HWND>(value);
  record->hwnd = hwnd;
  windows_.emplace(value, std::move(record));
  ClaimCache();
  return hwnd;
}

void WindowTable::ClaimCache() {
  unsigned long none = 0;
  // Succeeds only while no thread has claimed the cache; later calls leave the first claimant.
  cacheThread_.compare_exchange_strong(none, pthread_self(), std::memory_order_relaxed);
}

void WindowTable::SetWindowSystem(WindowSystem* system) {
  if (system != nullptr) ClaimCache();
  system_.store(system);
}

void WindowTable::Remove(HWND hwnd) {
  std::lock_guard lock(mutex_);
  // Erasing an unknown handle leaves the counter alone, so cached entries stay valid.
  if (windows_.erase(reinterpret_cast<std::uintptr_t>(hwnd)) != 0) removals_.fetch_add(1, std::memory_order_release);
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
  // A duplicate name is found regardless of ASCII case.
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
  // One atom per class from 0xC000 up; unregistering does not give it back.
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
