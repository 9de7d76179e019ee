#pragma once
// What the client knows about the classroom it is in: the classroom's
// description, its participants and lists, and the whiteboard holder. A
// plain record without locks: the room-event handlers, the classroom window
// and its panels read and write it on the user-interface thread only.
#include <array>
#include <cstdint>
#include <functional>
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
  bool handup = false;
  int32_t feedback = 1;  // 1 understood, 0 not understood, -1 none
  int32_t video_size_type = 0;
  int32_t video_height = 0;
  int32_t video_width = 0;
  int32_t video_frame_rate = 0;
  int32_t audio_sample_rate = 0;
};

using UserList = std::vector<std::unique_ptr<CUserListItem>>;

// The participants in arrival order, their ids indexed: every notice of a
// class of hundreds looks somebody up. An entry's id is fixed once it is in.
class ParticipantList {
 public:
  using const_iterator = UserList::const_iterator;

  void push_back(std::unique_ptr<CUserListItem> item);
  void pop_back();
  const_iterator erase(const_iterator at);
  void clear();
  void reserve(size_t n) { items_.reserve(n); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const std::unique_ptr<CUserListItem>& operator[](size_t i) const { return items_[i]; }
  const std::unique_ptr<CUserListItem>& back() const { return items_.back(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  // The first entry with this id, or null.
  CUserListItem* Find(int32_t userId) const;

 private:
  void Reindex();

  UserList items_;
  std::unordered_map<int32_t, size_t> first_;  // id -> index of its first entry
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
  // Indexes into `participants` for the roles 3, 5, 2, 1 and 9, in this order.
  std::array<std::vector<int32_t>, 5> role_index_lists;
  std::vector<int32_t> handup_list;  // oldest first, no duplicates
  std::u16string share_address;
  bool is_buy_order = false;
  int64_t sum_test_duration = 0;
  int32_t speaking_student_id = 0;
  int32_t tutoring_partner_id = 0;

  static constexpr std::array<int32_t, 5> kIndexedRoles = {kRolePlatformAdmin, kRoleClassroomAdmin, kRoleTeacher,
                                                           kRoleStudent, kRoleGuest};

  CUserListItem* FindUser(int32_t userId) const;
  // Removes and deletes the participant; false when there was none.
  bool RemoveUser(int32_t userId);
  void AddHandup(int32_t userId);
  void RemoveHandup(int32_t userId);
  void ClearHandups();
  // Walks the participants from the last to the first, so every list holds
  // its indexes in descending order (newest first).
  void RebuildRoleIndexLists();
  // The same for one participant just added at the end: an arrival in a
  // class of hundreds does not walk the whole class.
  void IndexNewestParticipant();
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

extern CClassroomState g_ClassroomState;
