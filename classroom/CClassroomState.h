#pragma once
// What the client knows about the classroom it is in: the classroom's
// description, its participants and lists, and the whiteboard holder. A
// plain record without locks, owned by the visit's CRoomSession: the
// room-event handlers, the classroom window and its panels read and write it
// on the user-interface thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace lum::room_server {
class ClassRoomInfo;
class UserInfo;
}  // namespace lum::room_server

// Role codes of a participant (local codes, after the wire mapping).
inline constexpr int32_t kRoleStudent = 1;
inline constexpr int32_t kRoleTeacher = 2;
inline constexpr int32_t kRolePlatformAdmin = 3;
inline constexpr int32_t kRoleClassroomAdmin = 5;
inline constexpr int32_t kRoleGuest = 9;

// Media states.
inline constexpr int32_t kMediaNoCamera = 1;
inline constexpr int32_t kMediaCamera = 2;
inline constexpr int32_t kMediaSpeaking = 3;

// How the whiteboard is held.
inline constexpr int32_t kBoardWithTeacher = 1;
inline constexpr int32_t kBoardPenOnly = 2;
inline constexpr int32_t kBoardFullControl = 3;

// Classroom status values that mean something; the others: not started.
inline constexpr int32_t kStatusInClass = 2;
inline constexpr int32_t kStatusEnded = 3;
inline constexpr int32_t kStatusCounselling = 4;

// The kick that keeps a guest out of a paid classroom.
inline constexpr int32_t kKickGuest = 14;

// The wire's role_type as a local role: 0 is a platform administrator and
// 4 a student; every other value stays as it is.
int32_t MapRoomRole(int32_t wire_role);

// One participant (or one entry of the black and forbid-chat lists, which
// carry only id and name).
class CUserListItem {
 public:
  CUserListItem(int32_t userId, std::u16string userName, int32_t userRole, int32_t mediaState, bool handUp);
  // A participant entry from the wire: role mapped, name widened, feedback
  // and the media device fields taken over.
  static std::unique_ptr<CUserListItem> FromWire(const lum::room_server::UserInfo& info);

  int32_t user_id = 0;
  std::u16string name;
  std::u16string text1;  // always empty
  std::u16string text2;  // always empty
  int32_t role = 0;
  int32_t media_state = 0;
  // Of a listed participant, changed through ParticipantList (SetHandUp,
  // SetFeedback), which counts them.
  bool handup = false;
  int32_t feedback = 1;  // 1 understood, 0 not understood, -1 none
  int32_t video_size_type = 0;
  int32_t video_height = 0;
  int32_t video_width = 0;
  int32_t video_frame_rate = 0;
  int32_t audio_sample_rate = 0;
};

using UserList = std::vector<std::unique_ptr<CUserListItem>>;

// How many entries of one kind lie before a place of the participant list
// (a binary indexed tree over its slots): the row of one participant is
// found in steps of the tree's height, not by walking the class.
class SlotCounter {
 public:
  void Clear() { tree_.clear(); }
  // Counts for `values` (one per slot), built in one pass.
  void Assign(const std::vector<int8_t>& values);
  // A new last slot counting `value`.
  void Append(int32_t value, uint64_t* work);
  // Forgets the last slot (whose count must be 0 by then).
  void PopBack() { tree_.pop_back(); }
  void Add(size_t slot, int32_t delta, uint64_t* work);
  // The sum over the slots before `end`.
  int32_t Before(size_t end, uint64_t* work) const;

 private:
  std::vector<int32_t> tree_;  // node i (1-based) at i - 1
};

// The participants in arrival order, their ids indexed and their places in
// the role groups counted, so that an arrival, a leave or a change costs its
// own entry, not a walk of the class. A leaver's slot stays empty (the slots
// of the others keep their numbers) until as many slots are empty as are in
// use; then the list closes up once.
class ParticipantList {
 public:
  // The roles that have a group of their own (lists 0 to 4).
  static constexpr std::array<int32_t, 5> kIndexedRoles = {kRolePlatformAdmin, kRoleClassroomAdmin, kRoleTeacher,
                                                           kRoleStudent, kRoleGuest};
  static constexpr size_t kNoSlot = SIZE_MAX;

  // The entries in arrival order (empty slots passed over).
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::unique_ptr<CUserListItem>;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;
    const_iterator() = default;
    const_iterator(const UserList* slots, size_t at, uint64_t* work) : slots_(slots), at_(at), work_(work) { Skip(); }
    reference operator*() const { return (*slots_)[at_]; }
    pointer operator->() const { return &(*slots_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      ++*work_;  // a walk of the class is work like any other
      Skip();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const const_iterator& o) const { return at_ == o.at_; }

   private:
    void Skip() {
      while (slots_ && at_ < slots_->size() && !(*slots_)[at_]) ++at_;
    }
    const UserList* slots_ = nullptr;
    size_t at_ = 0;
    uint64_t* work_ = nullptr;
  };

  void push_back(std::unique_ptr<CUserListItem> item);
  // Removes the newest entry.
  void pop_back();
  // Removes the first entry with this id; false when there is none.
  bool Remove(int32_t userId);
  void clear();
  void reserve(size_t n) { slots_.reserve(n); }
  size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }
  const std::unique_ptr<CUserListItem>& back() const { return slots_.back(); }
  const_iterator begin() const { return const_iterator(&slots_, 0, &work_); }
  const_iterator end() const { return const_iterator(&slots_, slots_.size(), &work_); }
  // The first entry with this id, or null.
  CUserListItem* Find(int32_t userId) const;

  // Slots: an entry's place, fixed while it is in, though the list may close
  // up after a change (which renumbers every slot).
  size_t SlotCount() const { return slots_.size(); }
  // The entry at `slot`, or null for an empty or unknown slot.
  const CUserListItem* AtSlot(size_t slot) const { return slot < slots_.size() ? slots_[slot].get() : nullptr; }
  // The slot of the first entry with this id, or kNoSlot.
  size_t SlotOf(int32_t userId) const;
  // The slots of list `group` (a role of kIndexedRoles), newest first; made
  // again, once, when asked for after the class changed.
  const std::vector<int32_t>& RoleIndexList(size_t group) const;
  // How many entries have this role (0 for a role without a group).
  size_t RoleCount(int32_t role) const;
  // How many entries of the same group as the one at `slot` arrived after it.
  size_t NewerOfItsRole(size_t slot) const;
  // Raised hands and the students' feedback, counted as entries come,
  // change and go, so the teacher's tips that tell them walk nobody. A
  // change goes to the first entry with the id; false when there is none.
  bool SetHandUp(int32_t userId, bool up);
  void LowerAllHands();
  bool SetFeedback(int32_t userId, int32_t feedback);
  size_t HandsUp() const { return handsUp_; }
  // Students (role 1) who understood (feedback 1) and who did not (0).
  size_t StudentsWhoUnderstood() const { return understood_; }
  size_t StudentsWhoDidNot() const { return notUnderstood_; }

  // Entries visited, moved or counted since the list was made: what its
  // changes cost, for the checks that a burst costs one step per entry.
  uint64_t Work() const { return work_; }

 private:
  struct Id {
    size_t first;    // the slot of the first entry with the id
    uint32_t count;  // entries with the id
  };
  static int GroupOf(int32_t role);
  // Empties `slot`, which holds an entry with this id record.
  void Vacate(size_t slot, std::unordered_map<int32_t, Id>::iterator id);
  // Adds (+1) or takes away (-1) what `e` counts for.
  void Count(const CUserListItem& e, int sign);
  // Applies `change` to the first entry with the id, recounting it.
  template <class Change>
  bool ChangeCounted(int32_t userId, Change change);
  void CloseUp();

  UserList slots_;
  size_t live_ = 0;
  std::unordered_map<int32_t, Id> ids_;
  std::array<SlotCounter, 5> groups_;
  std::array<size_t, 5> groupSizes_{};
  mutable std::array<std::vector<int32_t>, 5> roleLists_;
  mutable bool roleListsStale_ = false;
  size_t handsUp_ = 0;
  size_t understood_ = 0;
  size_t notUnderstood_ = 0;
  mutable uint64_t work_ = 0;
};

struct ServiceAddress {
  std::string host;
  int32_t port = 0;
};

class CClassroomState {
 public:
  CClassroomState();

  int32_t classroom_id = 0;
  std::string classroom_name;
  int32_t classroom_type = 0;
  int32_t teacher_id = 1;
  std::string teacher_name;
  std::string teacher_fullname;
  int32_t school_id = 0;
  std::string school_name;
  int32_t max_user_count = 0;
  int32_t online_user_count = 0;
  int32_t white_board_ower_id = 0;
  int32_t white_board_optype = 0;
  int32_t board_grantee_id = 0;
  int32_t max_document_id = 0;
  int32_t document_count = 0;
  int32_t current_document_id = 0;
  int32_t classroom_status = 0;
  ServiceAddress video_service;
  ServiceAddress audio_service;
  ServiceAddress image_service;
  ServiceAddress screenshot_service;
  int32_t view_type = 0;
  std::string sharebrowse_url;
  int64_t plan_start_time = 0;
  int64_t plan_end_time = 0;
  int64_t start_class_error_seconds = 0;
  int64_t end_class_error_seconds = 0;
  int64_t real_start_time = 0;
  int64_t real_end_time = 0;
  int64_t server_time_at_connect = 0;
  int64_t server_time = 0;
  // The local tick (ms) when server_time arrived, so the class time runs on
  // from the newest server time and never counts the same seconds twice.
  uint64_t server_time_tick_ms = 0;
  int64_t close_delay_seconds = 0;
  int32_t counselling_learner_id = 0;
  int32_t course_id = 0;
  std::string course_name;
  int32_t period_id = 0;
  std::string period_name;
  int32_t pay_type = 0;
  std::string price_unitname;
  int32_t price = 0;
  int32_t time_price = 0;
  int32_t test_duration_minutes = 0;
  double counselling_price = 0;  // ten-thousandths of a yuan per hour
  bool is_public_text = false;
  bool is_password = false;
  bool is_locked = false;
  bool trial_notice_accepted = false;
  ParticipantList participants;  // in arrival order
  UserList black_list;
  UserList forbid_chat_list;
  bool counselling_end_flag = false;
  std::vector<int32_t> course_schedule;  // nothing fills it
  std::vector<int32_t> block_list;       // users whose chat lines are hidden here
  std::vector<int32_t> handup_list;      // oldest first, no duplicates
  std::u16string share_address;
  bool is_buy_order = false;
  int64_t sum_test_duration = 0;
  int32_t speaking_student_id = 0;
  int32_t tutoring_partner_id = 0;
  // The names of participants who left, as the list last showed them: a
  // chat line of theirs that comes after they went is still theirs.
  std::map<int32_t, std::u16string> departed_names;

  CUserListItem* FindUser(int32_t userId) const;
  // Removes and deletes the participant, keeping their name; false when
  // there was none.
  bool RemoveUser(int32_t userId);
  void AddHandup(int32_t userId);
  void RemoveHandup(int32_t userId);
  void ClearHandups();
  void FillFromClassroomInfo(const lum::room_server::ClassRoomInfo& info);
  // Back to empty when the classroom window goes: numbers 0 (teacher_id
  // too), texts empty, lists emptied; the session client's user and
  // classroom ids become 0 (the keep-alive stops) and what registered with
  // AddResetStep (the document store, the local media session) resets too.
  // share_address is kept.
  void Reset();
  // A step of Reset for a subsystem that keeps classroom data of its own.
  void AddResetStep(std::function<void()> step);

 private:
  std::vector<std::function<void()>> reset_steps_;
};
