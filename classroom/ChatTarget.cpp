/*
 * Offers the chat targets and maps the remembered user id back to the participant who is in the
 * room now, falling back to everybody once that participant is gone.
 */
#include "classroom/ChatTarget.h"

namespace {
constexpr const char16_t* kEverybody = u"全部";
}

std::vector<ChatTargetEntry> CChatTarget::Entries(const CClassroomState& state) {
  std::vector<ChatTargetEntry> out{{0, kEverybody}};
  for (const auto& p : state.participants) out.push_back({p->user_id, p->name});
  return out;
}

int32_t CChatTarget::Id(const CClassroomState& state) const {
  // Ids of 0 or below count as everybody, as do ids that are no longer found.
  return userId_ > 0 && state.FindUser(userId_) != nullptr ? userId_ : 0;
}

std::u16string CChatTarget::Text(const CClassroomState& state) const {
  const CUserListItem* p = userId_ > 0 ? state.FindUser(userId_) : nullptr;
  return p != nullptr ? p->name : kEverybody;
}
