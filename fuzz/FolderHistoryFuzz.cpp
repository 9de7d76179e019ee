// A folder history as the settings file may hold it after anyone edited the
// file: any text. What is read back holds at most ten non-empty folders
// without the separator, and writing it and reading it again gives the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dialogs/OptionsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  const options::PathHistory history = options::SplitPathHistory(text);
  bool ended = false;
  for (const auto& entry : history) {
    if (entry.find(u'*') != std::u16string::npos) __builtin_trap();
    if (entry.empty())
      ended = true;
    else if (ended)
      __builtin_trap();  // no gap before a folder
  }
  if (options::SplitPathHistory(options::JoinPathHistory(history)) != history) __builtin_trap();
  options::PathHistory moved = history;
  options::UpdatePathHistory(moved, history[0].empty() ? std::u16string(u"/x/") : history[0]);
  if (options::SplitPathHistory(options::JoinPathHistory(moved)) != moved) __builtin_trap();
  return 0;
}
