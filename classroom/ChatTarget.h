#pragma once
// Whom a chat line goes to, as chosen from the chat target list. The choice
// is kept as the participant's user id, never as the name shown: two
// participants may share a name, and a name may reappear on somebody else,
// and a private line must not reach either of them by mistake. UI thread
// only.
#include <cstdint>
#include <string>
#include <vector>

#include "classroom/CClassroomState.h"

struct ChatTargetEntry {
  int32_t user_id = 0;  // 0: everybody
  std::u16string text;
};

class CChatTarget {
 public:
  // What the list offers: everybody ("全部"), then every participant in
  // arrival order.
  static std::vector<ChatTargetEntry> Entries(const CClassroomState& state);

  // Remembers the entry chosen (0: everybody).
  void Choose(int32_t userId) { userId_ = userId; }
  // The chosen participant while he is in the classroom; 0 (everybody)
  // when nobody was chosen or the chosen one has left.
  int32_t Id(const CClassroomState& state) const;
  // What the target control shows for the choice.
  std::u16string Text(const CClassroomState& state) const;

 private:
  int32_t userId_ = 0;
};
