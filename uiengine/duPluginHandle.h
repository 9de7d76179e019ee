#pragma once
// A reference to a plugin that survives the plugin: an id plus a generation.
// Tables that outlive a single call (hooks, timers, hot keys, capture, hot and
// focus plugins) keep handles, so a removed plugin is never reached through
// them; Get() simply answers null once the plugin is gone.
#include <cstdint>

class duPlugin;

class duPluginHandle {
 public:
  duPluginHandle() = default;

  // Gives a live plugin a new handle; called once per plugin when its item is
  // attached. Thread-safe.
  static duPluginHandle Issue(duPlugin* plugin);
  // Ends the handle: every copy answers null from now on. Thread-safe.
  static void Retire(duPluginHandle handle);

  duPlugin* Get() const;
  bool IsNull() const { return value_ == 0; }
  std::uint64_t Value() const { return value_; }
  friend bool operator==(duPluginHandle a, duPluginHandle b) { return a.value_ == b.value_; }

 private:
  explicit duPluginHandle(std::uint64_t value) : value_(value) {}
  std::uint64_t value_ = 0;  // slot in the low 32 bits, generation in the high 32
};
