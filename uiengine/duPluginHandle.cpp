/*
 * Keeps one process-wide, mutex-guarded table of slots that maps handle values to plugins. Issue
 * fills a slot, Retire clears it and queues it for reuse, and Get looks a value up.
 */
#include "uiengine/duPluginHandle.h"

#include <mutex>
#include <vector>

namespace {

struct Slot {
  duPlugin* plugin = nullptr;
  std::uint32_t generation = 0;
};

// Slot 0 is never used, so the value 0 is the null handle.
struct Table {
  std::mutex mutex;
  std::vector<Slot> slots{1};
  std::vector<std::uint32_t> free;
};

Table& TheTable() {
  static Table table;
  return table;
}

}  // namespace

duPluginHandle duPluginHandle::Issue(duPlugin* plugin) {
  if (plugin == nullptr) return {};
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::uint32_t index;
  if (!t.free.empty()) {
    index = t.free.back();
    t.free.pop_back();
  } else {
    index = static_cast<std::uint32_t>(t.slots.size());
    t.slots.emplace_back();
  }
  Slot& s = t.slots[index];
  s.plugin = plugin;
  // Each reuse bumps the generation, so a stale copy misses. Slot 3, first issued as (1 << 32) |
  // 3, comes back as (2 << 32) | 3, and the old value then fails Get's check.
  ++s.generation;
  return duPluginHandle((static_cast<std::uint64_t>(s.generation) << 32) | index);
}

void duPluginHandle::Retire(duPluginHandle handle) {
  if (handle.IsNull()) return;
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto index = static_cast<std::uint32_t>(handle.value_ & 0xFFFFFFFFu);
  auto generation = static_cast<std::uint32_t>(handle.value_ >> 32);
  // Stale, out-of-range or already-retired handles return early, so a double Retire cannot push
  // one index onto the free list twice.
  if (index >= t.slots.size() || t.slots[index].generation != generation || t.slots[index].plugin == nullptr) {
    return;
  }
  t.slots[index].plugin = nullptr;
  t.free.push_back(index);
}

duPlugin* duPluginHandle::Get() const {
  if (IsNull()) return nullptr;
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto index = static_cast<std::uint32_t>(value_ & 0xFFFFFFFFu);
  auto generation = static_cast<std::uint32_t>(value_ >> 32);
  if (index >= t.slots.size() || t.slots[index].generation != generation) return nullptr;
  return t.slots[index].plugin;
}
