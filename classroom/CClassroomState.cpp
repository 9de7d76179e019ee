#include "classroom/CClassroomState.h"

#include <algorithm>

#include "module/SocketLayerNetWork/NetworkManager.h"
#include "platform/Text.h"
#include "protocol/room_server_records.h"

CClassroomState g_ClassroomState;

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

void ParticipantList::push_back(std::unique_ptr<CUserListItem> item) {
  first_.emplace(item->user_id, items_.size());
  items_.push_back(std::move(item));
}

void ParticipantList::pop_back() {
  items_.pop_back();
  Reindex();
}

ParticipantList::const_iterator ParticipantList::erase(const_iterator at) {
  const auto index = at - items_.begin();
  items_.erase(at);
  Reindex();
  return items_.begin() + index;
}

void ParticipantList::clear() {
  items_.clear();
  first_.clear();
}

void ParticipantList::Reindex() {
  first_.clear();
  for (size_t i = 0; i < items_.size(); ++i) first_.emplace(items_[i]->user_id, i);
}

CUserListItem* ParticipantList::Find(int32_t userId) const {
  const auto it = first_.find(userId);
  return it == first_.end() ? nullptr : items_[it->second].get();
}

CUserListItem* CClassroomState::FindUser(int32_t userId) const { return participants.Find(userId); }

bool CClassroomState::RemoveUser(int32_t userId) {
  const auto it =
      std::find_if(participants.begin(), participants.end(), [userId](const auto& p) { return p->user_id == userId; });
  if (it == participants.end()) return false;
  participants.erase(it);
  return true;
}

void CClassroomState::AddHandup(int32_t userId) {
  if (std::find(handup_list.begin(), handup_list.end(), userId) == handup_list.end()) handup_list.push_back(userId);
}

void CClassroomState::RemoveHandup(int32_t userId) {
  const auto it = std::find(handup_list.begin(), handup_list.end(), userId);
  if (it != handup_list.end()) handup_list.erase(it);
}

void CClassroomState::ClearHandups() { handup_list.clear(); }

void CClassroomState::RebuildRoleIndexLists() {
  for (auto& list : role_index_lists) list.clear();
  for (size_t i = participants.size(); i-- > 0;) {
    const auto role = participants[i]->role;
    for (size_t r = 0; r < kIndexedRoles.size(); ++r)
      if (kIndexedRoles[r] == role) role_index_lists[r].push_back(static_cast<int32_t>(i));
  }
}

void CClassroomState::IndexNewestParticipant() {
  if (participants.empty()) return;
  const size_t newest = participants.size() - 1;
  const auto role = participants[newest]->role;
  for (size_t r = 0; r < kIndexedRoles.size(); ++r)
    if (kIndexedRoles[r] == role) role_index_lists[r].insert(role_index_lists[r].begin(), static_cast<int32_t>(newest));
}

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
  auto steps = std::move(reset_steps_);
  auto share = std::move(share_address);
  *this = CClassroomState();
  teacher_id = 0;
  sharebrowse_url.clear();
  share_address = std::move(share);
  reset_steps_ = std::move(steps);
  for (const auto& step : reset_steps_) step();
  CNetworkManager::GetInstance()->SetUserAndClassroom(0, 0);
}
