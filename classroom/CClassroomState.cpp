/*
 * Holds the client's classroom record and its participant list, filled from wire records by
 * FromWire and FillFromClassroomInfo. The list keeps entries in arrival slots, an id map to each
 * id's first slot, and one SlotCounter tree per indexed role, each as long as the slots. A role's
 * counts and order therefore follow an arrival or a leave in steps of the tree's height. Holes
 * left by leavers are trimmed at the end and squeezed out by CloseUp, and the role index lists are
 * rebuilt lazily; Reset wipes the record but keeps share_address and the reset steps.
 */
#include "classroom/CClassroomState.h"

#include <algorithm>

#include "module/SocketLayerNetWork/NetworkManager.h"
#include "platform/Text.h"
#include "protocol/room_server_records.h"

// Only 0 and 4 change: 0 becomes 3 (platform administrator) and 4 becomes 1 (student); 2 and 9
// stay teacher and guest.
int32_t MapRoomRole(int32_t wire_role) {
  if (wire_role == 0) return kRolePlatformAdmin;
  if (wire_role == 4) return kRoleStudent;
  return wire_role;
}

CUserListItem::CUserListItem(int32_t userId, std::u16string userName, int32_t userRole, int32_t mediaState, bool handUp)
    : user_id(userId), name(std::move(userName)), role(userRole), media_state(mediaState), handup(handUp) {}

std::unique_ptr<CUserListItem> CUserListItem::FromWire(const lum::room_server::UserInfo& info) {
  auto item = std::make_unique<CUserListItem>(info.user_id, platform::utf8_to_utf16(info.user_name),
                                              MapRoomRole(info.role_type), info.media_status, info.handup_flag);
  item->feedback = info.feedback_result;
  const auto& d = info.media_device_info;
  item->video_size_type = d.video_size_type;
  item->video_height = d.video_height;
  item->video_width = d.video_width;
  item->video_frame_rate = d.video_frame_rate;
  item->audio_sample_rate = d.audio_sample_rate;
  return item;
}

CClassroomState::CClassroomState() : sharebrowse_url("about:blank") {}

void SlotCounter::Assign(const std::vector<int8_t>& values) {
  tree_.assign(values.begin(), values.end());
  // One upward pass: node i adds its finished sum into its parent i + lowbit(i), where ~i + 1 is
  // -i. Children lie below their parent, so a node is complete before it is passed on. Example
  // with values 1,1,1,1: the tree becomes 1,2,1,4.
  for (size_t i = 1; i <= tree_.size(); ++i) {
    const size_t parent = i + (i & (~i + 1));
    if (parent <= tree_.size()) tree_[parent - 1] += tree_[i - 1];
  }
}

void SlotCounter::Append(int32_t value, uint64_t* work) {
  // Node i covers the slots after i - lowbit(i) up to i: the nodes i - 1,
  // i - 2, i - 4... below its lowest bit already sum them.
  const size_t i = tree_.size() + 1;
  int32_t sum = value;
  // Example: a fourth node (lowbit 4) adds nodes 3 and 2, which cover slots 3 and 1 to 2. An odd
  // node covers only itself, and the loop does not run.
  for (size_t step = 1; step < (i & (~i + 1)); step <<= 1) {
    sum += tree_[i - step - 1];
    ++*work;
  }
  tree_.push_back(sum);
}

void SlotCounter::Add(size_t slot, int32_t delta, uint64_t* work) {
  // Slot is 0-based and its node is slot + 1. Example: slot 2 of eight nodes updates nodes 3, 4
  // and 8.
  for (size_t i = slot + 1; i <= tree_.size(); i += i & (~i + 1)) {
    tree_[i - 1] += delta;
    ++*work;
  }
}

int32_t SlotCounter::Before(size_t end, uint64_t* work) const {
  int32_t sum = 0;
  // Peels off lowest bits. Example: end 7 sums nodes 7, 6 and 4, which cover 7, 5 to 6 and 1 to 4.
  for (size_t i = std::min(end, tree_.size()); i > 0; i -= i & (~i + 1)) {
    sum += tree_[i - 1];
    ++*work;
  }
  return sum;
}

int ParticipantList::GroupOf(int32_t role) {
  // Roles outside kIndexedRoles give -1 and count in no group.
  for (size_t g = 0; g < kIndexedRoles.size(); ++g)
    if (kIndexedRoles[g] == role) return static_cast<int>(g);
  return -1;
}

void ParticipantList::Count(const CUserListItem& e, int sign) {
  const auto add = [sign](size_t& n, bool counts) {
    // The counters are unsigned, so an entry is taken away only with the fields it was added with.
    // A feedback of -1 counts in neither total.
    if (counts) n = sign > 0 ? n + 1 : n - 1;
  };
  add(handsUp_, e.handup);
  add(understood_, e.role == kRoleStudent && e.feedback == 1);
  add(notUnderstood_, e.role == kRoleStudent && e.feedback == 0);
}

template <class Change>
bool ParticipantList::ChangeCounted(int32_t userId, Change change) {
  CUserListItem* p = Find(userId);
  ++work_;
  if (p == nullptr) return false;
  // Uncounting before and recounting after keeps the totals right whatever field the change
  // touches.
  Count(*p, -1);
  change(*p);
  Count(*p, +1);
  return true;
}

bool ParticipantList::SetHandUp(int32_t userId, bool up) {
  return ChangeCounted(userId, [up](CUserListItem& p) { p.handup = up; });
}

void ParticipantList::LowerAllHands() {
  if (handsUp_ == 0) return;
  for (auto& p : slots_)
    if (p) p->handup = false;
  work_ += slots_.size();
  handsUp_ = 0;
}

bool ParticipantList::SetFeedback(int32_t userId, int32_t feedback) {
  return ChangeCounted(userId, [feedback](CUserListItem& p) { p.feedback = feedback; });
}

void ParticipantList::push_back(std::unique_ptr<CUserListItem> item) {
  const size_t slot = slots_.size();
  ++work_;
  Count(*item, +1);
  // A repeated id keeps its first entry's slot and only raises the count.
  auto [id, fresh] = ids_.try_emplace(item->user_id, Id{slot, 0});
  ++id->second.count;
  const int group = GroupOf(item->role);
  // Every group's tree gets the new slot, 1 in the own group and 0 elsewhere, so the trees stay as
  // long as slots_.
  for (size_t g = 0; g < groups_.size(); ++g) groups_[g].Append(static_cast<int>(g) == group ? 1 : 0, &work_);
  if (group >= 0) ++groupSizes_[static_cast<size_t>(group)];
  slots_.push_back(std::move(item));
  ++live_;
  roleListsStale_ = true;
}

void ParticipantList::Vacate(size_t slot, std::unordered_map<int32_t, Id>::iterator id) {
  ++work_;
  Count(*slots_[slot], -1);
  const int group = GroupOf(slots_[slot]->role);
  if (group >= 0) {
    groups_[static_cast<size_t>(group)].Add(slot, -1, &work_);
    --groupSizes_[static_cast<size_t>(group)];
  }
  slots_[slot].reset();
  --live_;
  roleListsStale_ = true;
  // If this slot was the one found and entries with the id remain, a later slot must hold one,
  // because first was the earliest.
  if (--id->second.count == 0) {
    ids_.erase(id);
  } else if (id->second.first == slot) {
    // The same id again later (a list that named somebody twice): the next
    // entry becomes the one found.
    size_t next = slot + 1;
    while (!slots_[next] || slots_[next]->user_id != id->first) {
      ++next;
      ++work_;
    }
    id->second.first = next;
  }
  // Trailing empties go with their tree nodes. A tree's leading nodes never depend on later ones,
  // so popping the last node leaves a valid tree.
  while (!slots_.empty() && !slots_.back()) {
    slots_.pop_back();
    for (auto& g : groups_) g.PopBack();
  }
  const size_t empty = slots_.size() - live_;
  // The list closes up only when at least 32 slots are empty and they outnumber the live ones.
  // Example: 30 live with 32 empty closes up; 10 live with 20 empty does not.
  if (empty >= 32 && empty > live_) CloseUp();
}

void ParticipantList::pop_back() {
  if (slots_.empty()) return;
  const size_t slot = slots_.size() - 1;  // the last slot is never empty
  Vacate(slot, ids_.find(slots_[slot]->user_id));
}

bool ParticipantList::Remove(int32_t userId) {
  const auto id = ids_.find(userId);
  ++work_;
  if (id == ids_.end()) return false;
  Vacate(id->second.first, id);
  return true;
}

void ParticipantList::CloseUp() {
  UserList kept;
  kept.reserve(live_);
  for (auto& p : slots_)
    if (p) kept.push_back(std::move(p));
  work_ += slots_.size();
  slots_ = std::move(kept);
  // The ids stay as they are but for where each first comes now: made
  // again, the map's entries cost an allocation each, and a class leaving
  // closes up again and again.
  for (auto& [user, id] : ids_) id.first = kNoSlot;
  work_ += ids_.size();
  std::array<std::vector<int8_t>, 5> members;
  for (auto& m : members) m.assign(slots_.size(), 0);
  for (size_t slot = 0; slot < slots_.size(); ++slot) {
    Id& id = ids_.find(slots_[slot]->user_id)->second;
    if (id.first == kNoSlot) id.first = slot;
    if (const int group = GroupOf(slots_[slot]->role); group >= 0) members[static_cast<size_t>(group)][slot] = 1;
  }
  // Each tree is rebuilt in one pass from a 0/1 membership vector rather than by appends.
  for (size_t g = 0; g < groups_.size(); ++g) groups_[g].Assign(members[g]);
  work_ += slots_.size() * (groups_.size() + 1);
  roleListsStale_ = true;
}

void ParticipantList::clear() {
  slots_.clear();
  ids_.clear();
  for (auto& g : groups_) g.Clear();
  groupSizes_ = {};
  for (auto& l : roleLists_) l.clear();
  live_ = 0;
  handsUp_ = understood_ = notUnderstood_ = 0;
  roleListsStale_ = false;
}

CUserListItem* ParticipantList::Find(int32_t userId) const {
  const auto it = ids_.find(userId);
  return it == ids_.end() ? nullptr : slots_[it->second.first].get();
}

size_t ParticipantList::SlotOf(int32_t userId) const {
  const auto it = ids_.find(userId);
  return it == ids_.end() ? kNoSlot : it->second.first;
}

const std::vector<int32_t>& ParticipantList::RoleIndexList(size_t group) const {
  // Rebuilt after any arrival, leave or close-up. The returned list is a member that the next
  // rebuild overwrites.
  if (roleListsStale_) {
    // Walked from the last slot to the first: each list newest first.
    for (auto& l : roleLists_) l.clear();
    for (size_t slot = slots_.size(); slot-- > 0;) {
      if (!slots_[slot]) continue;
      if (const int g = GroupOf(slots_[slot]->role); g >= 0)
        roleLists_[static_cast<size_t>(g)].push_back(static_cast<int32_t>(slot));
    }
    work_ += slots_.size();
    roleListsStale_ = false;
  }
  static const std::vector<int32_t> none;
  return group < roleLists_.size() ? roleLists_[group] : none;
}

size_t ParticipantList::RoleCount(int32_t role) const {
  const int group = GroupOf(role);
  return group < 0 ? 0 : groupSizes_[static_cast<size_t>(group)];
}

size_t ParticipantList::NewerOfItsRole(size_t slot) const {
  const CUserListItem* p = AtSlot(slot);
  const int group = p ? GroupOf(p->role) : -1;
  if (group < 0) return 0;
  const size_t g = static_cast<size_t>(group);
  // The group's entries minus those at or before the slot. Example: a group of 5 with 3 up to this
  // slot gives 2.
  return groupSizes_[g] - static_cast<size_t>(groups_[g].Before(slot + 1, &work_));
}

CUserListItem* CClassroomState::FindUser(int32_t userId) const { return participants.Find(userId); }

bool CClassroomState::RemoveUser(int32_t userId) {
  // Recorded before the list deletes the entry, which takes the name with it.
  if (const CUserListItem* p = FindUser(userId)) departed_names[userId] = p->name;
  return participants.Remove(userId);
}

void CClassroomState::AddHandup(int32_t userId) {
  // The linear search keeps out duplicates and keeps the order of first raise.
  if (std::find(handup_list.begin(), handup_list.end(), userId) == handup_list.end()) handup_list.push_back(userId);
}

void CClassroomState::RemoveHandup(int32_t userId) {
  const auto it = std::find(handup_list.begin(), handup_list.end(), userId);
  if (it != handup_list.end()) handup_list.erase(it);
}

void CClassroomState::ClearHandups() { handup_list.clear(); }

void CClassroomState::FillFromClassroomInfo(const lum::room_server::ClassRoomInfo& info) {
  classroom_id = info.classroom_id;
  classroom_name = info.classroom_name;
  classroom_type = info.classroom_type;
  teacher_id = info.teacher_id;
  teacher_name = info.teacher_name;
  teacher_fullname = info.teacher_fullname;
  school_id = info.school_id;
  school_name = info.school_name;
  max_user_count = info.max_user_count;
  online_user_count = info.online_user_count;
  white_board_ower_id = info.white_board_ower_id;
  white_board_optype = info.white_board_optype;
  board_grantee_id = info.white_board_ower_id;
  max_document_id = info.max_document_id;
  document_count = info.document_count;
  current_document_id = info.current_document_id;
  classroom_status = info.classroom_status;
  // 16-bit ports on the wire, sign-extended as they are.
  video_service = {info.video_service_ip, info.video_service_port};
  audio_service = {info.audio_service_ip, info.audio_service_port};
  image_service = {info.image_service_ip, info.image_service_port};
  screenshot_service = {info.screenshot_service_ip, info.screenshot_service_port};
  view_type = info.view_type;
  sharebrowse_url = info.sharebrowse_url;
  plan_start_time = info.plan_start_time;
  plan_end_time = info.plan_end_time;
  real_start_time = info.real_start_time;
  real_end_time = info.real_end_time;
  counselling_learner_id = info.counselling_learner_id;
  course_id = info.course_id;
  course_name = info.course_name;
  period_id = info.period_id;
  period_name = info.period_name;
  pay_type = info.pay_type;
  price_unitname = info.price_unitname;
  // pay_type 1 takes the wire price; any other pay type takes the time price as the price.
  price = pay_type == 1 ? info.price : info.time_price;
  time_price = info.time_price;
  test_duration_minutes = info.test_duration_minutes;
  is_public_text = info.is_public_text != 0;
  is_password = info.is_password != 0;
  is_locked = info.is_locked != 0;
  close_delay_seconds = static_cast<int64_t>(info.close_delay_seconds);
  start_class_error_seconds = static_cast<int64_t>(info.start_class_error_seconds);
  end_class_error_seconds = static_cast<int64_t>(info.end_class_error_seconds);
  counselling_price = static_cast<double>(info.counselling_price);
}

void CClassroomState::AddResetStep(std::function<void()> step) { reset_steps_.push_back(std::move(step)); }

void CClassroomState::Reset() {
  // The steps and the share address are moved out before the assignment wipes them, then put back.
  auto steps = std::move(reset_steps_);
  auto share = std::move(share_address);
  *this = CClassroomState();
  // The constructor's defaults are overwritten too. The fresh participant list starts its Work()
  // count at 0.
  teacher_id = 0;
  sharebrowse_url.clear();
  share_address = std::move(share);
  reset_steps_ = std::move(steps);
  for (const auto& step : reset_steps_) step();
  CNetworkManager::GetInstance()->SetUserAndClassroom(0, 0);
}
