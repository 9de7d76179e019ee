/*
 * Applies the classroom server's messages to the classroom state of the bound session and tells
 * the owning views what changed. Find maps a window message to its handler in one static table;
 * Apply calls that handler with the message's WPARAM, and most handlers take the carried object
 * through Take, so it is freed when they return, while OnWithoutEffect frees it unread when no
 * session is bound. During the entry the hello sends the enter request, and the room information,
 * user, document and special lists each report a step to the entry view, the special list ending
 * it with EntryDone. Afterwards most handlers update the state and then stop before the panels
 * when the classroom window is absent. Bind starts a visit; the hello sets the clock base that
 * CurrentServerTime extends with local ticks.
 */
#include "classroom/RoomEvents.h"

#include <algorithm>
#include <memory>

#include "app/Logging.h"
#include "classroom/ClassroomLog.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "module/SocketLayerNetWork/RoomRequests.h"
#include "module/SocketLayerNetWork/SendRequest.h"
#include "classroom/RoomRecords.h"
#include "platform/Text.h"
#include "protocol/message_catalogue.h"

using namespace lum::room_server;

namespace {

// Takes over the object whose pointer the message's WPARAM carries: held as a unique_ptr, it is
// destroyed when the handler that took it returns.
template <class M>
std::unique_ptr<M> Take(WPARAM wParam) {
  return RoomMessageFromWParam<M>(wParam);
}

// Starting somebody's media, asking somebody to speak and handing over the
// board are the teacher's; the same notice from anybody else is dropped.
bool FromTeacher(const CClassroomState& room, int32_t fromUserId, const char* what) {
  // Only the exact teacher id counts here, unlike SentByTeacher, which also accepts a listed
  // participant whose role is teacher.
  if (fromUserId == room.teacher_id) return true;
  LOG4CPLUS_WARN(ClassroomLog(), what << " from " << fromUserId << ", who does not teach here, dropped");
  return false;
}

}  // namespace

// Turns one wire draw into the board's record by the same type numbers the board sends with (1
// text, 2 eraser, 100 line, 200 mark); a draw of any other type gives a record left
// default-constructed. The font size and the line width keep only their low byte: a size of 0x0112
// becomes 0x12, that is 18.
DocumentManager::CPageDraw ConvertPageDraw(const PageDraw& d) {
  DocumentManager::CPageDraw r;
  switch (d.draw_type) {
    case 1:
      r.SetText(platform::utf8_to_utf16(d.draw_text), platform::utf8_to_utf16(d.font_info.name),
                static_cast<uint8_t>(d.font_info.size & 0xFF), d.color_value, d.start_pos_x, d.start_pos_y, d.end_pos_x,
                d.end_pos_y);
      break;
    case 2:
      r.SetEraser(d.start_pos_x, d.start_pos_y, d.end_pos_x, d.end_pos_y);
      break;
    case 100:
      r.SetLine(d.transparency != 0, static_cast<uint8_t>(d.line_width & 0xFF), d.color_value, d.start_pos_x,
                d.start_pos_y, d.end_pos_x, d.end_pos_y);
      break;
    case 200:
      r.SetMark(d.start_pos_x, d.start_pos_y);
      break;
    default:
      break;
  }
  return r;
}

// A null clock means the system clock, so ticks_ is never null afterwards.
CRoomEvents::CRoomEvents(IRoomEntryView* entry, IRoomDocuments* documents, const platform::Clock* ticks)
    : entry_(entry), documents_(documents), ticks_(ticks ? ticks : &platform::system_clock()) {}

// Each new visit starts with no enter request sent and no lists awaited; the server time base is
// left for the next hello to set.
void CRoomEvents::Bind(std::shared_ptr<CRoomSession> session) {
  session_ = std::move(session);
  enterAsked_ = false;
  remaining_users_ = 0;
  remaining_documents_ = 0;
}

int64_t CRoomEvents::CurrentServerTime() const {
  // The hello's server time plus the whole seconds of local ticks since it came: with base 1000,
  // base tick 5000 ms and now 12500 ms, 7500 ms gives 7 s and the result 1007.
  return base_server_time_ + static_cast<int64_t>((ticks_->now_ms() - base_tick_ms_) / 1000);
}

void CRoomEvents::AddParticipant(const UserInfo& info) {
  // A list told again (a second list of the entry) names people already
  // listed: each is listed once, as told last.
  if (Room().participants.Remove(info.user_id))
    LOG4CPLUS_INFO(ClassroomLog(), "user " << info.user_id << " was listed already; the entry is told anew");
  Room().participants.push_back(CUserListItem::FromWire(info));
  // Only the local user's row sets the session's role, which ListenerPays, the grant tips and the
  // tutoring request read later.
  if (IsLocal(info.user_id)) session_->SetRole(Room().participants.back()->role);
}

bool CRoomEvents::ListenerPays() const {
  // Only a classroom that offers trial minutes has a trial to end, and only
  // for a listener who has not bought the lesson: the service ends trials by
  // the same rule, and a paying student of a classroom without a trial would
  // otherwise be told the trial is over at once.
  return Room().classroom_status == kStatusInClass && (Room().pay_type == 1 || Room().pay_type == 2) &&
         Room().test_duration_minutes > 0 && !Room().is_buy_order && session_->Role() == kRoleStudent;
}

int32_t CRoomEvents::SenderRole(int32_t userId) const {
  if (const CUserListItem* p = Room().FindUser(userId)) return p->role;
  // An unlisted sender counts as teacher only when it is the teacher's id, else 0; sender 0
  // unlisted also gives 0.
  return userId != 0 && userId == Room().teacher_id ? kRoleTeacher : 0;
}

bool CRoomEvents::SentByTeacher(int32_t userId, const char* what) const {
  // Sender 0, the service itself, never passes here, though SentWithAuthority accepts it.
  if (userId != 0 && (userId == Room().teacher_id || SenderRole(userId) == kRoleTeacher)) return true;
  LOG4CPLUS_WARN(ClassroomLog(), "the " << what << " from user " << userId << ", who does not teach here, is dropped");
  return false;
}

bool CRoomEvents::SentWithAuthority(int32_t userId, const char* what) const {
  // The service checks who may lock, unlock and hand the board on, and
  // relays only what it allowed: from itself (sender 0), the teacher, an
  // administrator, or an administrator who never entered. Only a notice that
  // names a listed student or guest as its sender is not believed.
  if (userId == 0 || userId == Room().teacher_id) return true;
  const CUserListItem* p = Room().FindUser(userId);
  if (p == nullptr || (p->role != kRoleStudent && p->role != kRoleGuest)) return true;
  LOG4CPLUS_WARN(ClassroomLog(), "the " << what << " from user " << userId << " (role " << p->role << ") is dropped");
  return false;
}

void CRoomEvents::ReclaimWhiteboard(int32_t userId) {
  // A leaver's board goes back to the teacher.
  if (Room().white_board_ower_id == userId) {
    Room().white_board_ower_id = Room().teacher_id;
    Room().white_board_optype = kBoardFullControl;
    // The board comes back with full control, so a local teacher gets tools, documents and writing
    // back.
    if (IsLocal(Room().teacher_id)) LockOwnBoard(false);
    if (auto* v = Participants()) v->ParticipantChanged(Room().teacher_id);
  }
}

// True greys out both the tools and the documents and makes the board read-only; false gives all
// three back.
void CRoomEvents::LockOwnBoard(bool locked) {
  if (auto* v = BoardTools()) {
    v->EnableBoardTools(locked, locked);
    v->SetBoardReadOnly(locked);
  }
}

// Ends every student's speaking and gives the board back to the teacher: each non-teacher who
// speaks is stopped in the student's place (action 2, the stop of OnMediaNotify) and set back to
// camera, and a local holder of the board has it locked.
void CRoomEvents::ResetWhiteboardOwner() {
  for (const auto& p : Room().participants) {
    if (p->user_id == Room().teacher_id) continue;
    if (p->media_state == kMediaSpeaking) {
      if (auto* v = Video()) v->UpdateMedia(false, p->user_id, 0, 2, 0, 0);
      p->media_state = kMediaCamera;
      if (auto* v = Video(); v && IsLocal(p->user_id)) v->SetSpeakButton(false);
    }
    if (p->user_id == Room().white_board_ower_id && IsLocal(p->user_id)) LockOwnBoard(true);
  }
  // The owner changes only after the loop, which needs the previous holder to lock a local one.
  Room().white_board_ower_id = Room().teacher_id;
  Room().white_board_optype = kBoardFullControl;
  if (IsLocal(Room().teacher_id)) LockOwnBoard(false);
  if (auto* v = Participants()) v->RefreshPanels();
}

void CRoomEvents::OnRoomHello(WPARAM w) {
  auto& s = Room();
  const CUserInfo& me = session_->User();
  auto m = Take<lum::MsgHelloNotify>(w);
  // Every hello, also outside the entry, resets the clock base that CurrentServerTime and the
  // keep-alive's trial reference count from.
  base_server_time_ = m->body.server_time;
  base_tick_ms_ = ticks_->now_ms();
  s.server_time_at_connect = s.server_time = m->body.server_time;
  s.server_time_tick_ms = base_tick_ms_;
  if (!Waiting()) return;
  // The entry is asked once a visit: a hello sent again asks nothing more.
  if (enterAsked_) {
    LOG4CPLUS_WARN(ClassroomLog(), "a second hello of the classroom server; the entry was asked already");
    return;
  }
  enterAsked_ = true;
  // The entry record says camera or no camera by the device count, and carries the hello's random
  // value back with the user's tickets and balances.
  session_->SetMediaState(Entry()->CameraCount() > 0 ? kMediaCamera : kMediaNoCamera);
  auto enter = EnterClassroomRecord(static_cast<int32_t>(m->body.server_random), me.user_id, me.session_key);
  enter.media_state = static_cast<int8_t>(session_->MediaState());
  enter.login_ticket = me.login_ticket;
  enter.password = me.web_ticket;
  enter.money_balance = me.money_balance;
  enter.score_balance = me.score_balance;
  enter.telecom_id = static_cast<int16_t>(session_->ServerIndex());
  Requests().SendEnterRoomReq(enter);
  if (auto* v = Entry()) v->EntryStep(u"连接教室服务器成功");
}

void CRoomEvents::OnEnterRoomRes(WPARAM w) {
  auto m = Take<lum::MsgEnterRoomRes>(w);
  // 200 shows nothing since the classroom information follows; 438 asks for the password, answered
  // in OnCheckRoomPasswordRes; any other code ends the entry with the network manager's text for
  // it.
  const int code = m->body.error_code;
  if (code == 200) return;  // the classroom follows
  if (code == 438) {
    if (auto* v = Entry()) v->EntryPasswordAsked();
    return;
  }
  if (auto* v = Entry()) v->EntryRefused(code, CNetworkManager::GetInstance()->GetErrorText(code));
}

void CRoomEvents::OnCheckRoomPasswordRes(WPARAM w) {
  auto m = Take<lum::MsgCheckRoomPasswordRes>(w);
  // Only a refusal is shown; an accepted password shows nothing here.
  if (auto* v = Entry(); v && m->body.error_code != 200) v->EntryFailed(u"密码错误");
}

void CRoomEvents::OnGetRoomInfoNotify(WPARAM w) {
  auto& s = Room();
  auto m = Take<lum::MsgGetRoomInfoNotify>(w);
  if (!Waiting()) return;
  s.FillFromClassroomInfo(m->body.classroom_info);
  if (auto* v = Entry()) v->EntryStep(u"获取教室信息成功");
  // The counts that the lists which follow subtract from: with 25 users online sent in lists of 20
  // and 5, the count goes 5, then 0, and the step is shown after the second.
  remaining_users_ = s.online_user_count;
  remaining_documents_ = s.document_count;
  if (auto* v = Entry()) v->ImageServices(s.image_service, s.screenshot_service);
}

void CRoomEvents::OnGetUserListNotify(WPARAM w) {
  auto m = Take<lum::MsgGetUserListNotify>(w);
  if (!Waiting()) return;
  // The count may go below zero when the lists name more users than the information said; the step
  // is still shown, and again for each later list.
  remaining_users_ -= static_cast<int32_t>(m->body.user_list.size());
  for (const auto& u : m->body.user_list) AddParticipant(u);
  if (auto* v = Entry(); v && remaining_users_ <= 0) v->EntryStep(u"获取用户列表成功");
}

void CRoomEvents::OnGetDocumentListNotify(WPARAM w) {
  auto& s = Room();
  auto m = Take<lum::MsgGetDocumentListNotify>(w);
  if (!Waiting()) return;
  remaining_documents_ -= static_cast<int32_t>(m->body.document_list.size());
  // Without a document store the lists are counted but not kept.
  if (auto* v = Documents())
    for (const auto& d : m->body.document_list)
      v->AddDocument(d.owner_id, d.document_id, d.page_count, d.current_page_id,
                     platform::utf8_to_utf16(d.document_file_path));
  // The room's current document is selected only once every announced document has come, since it
  // may be in a later list.
  if (remaining_documents_ <= 0) {
    if (auto* v = Entry()) v->EntryStep(u"获取文档列表成功");
    if (auto* v = Documents()) v->SetCurrentDocument(s.current_document_id);
  }
}

void CRoomEvents::OnGetSpecialListNotify(WPARAM w) {
  auto& s = Room();
  auto m = Take<lum::MsgGetSpecialListNotify>(w);
  if (!Waiting()) return;
  // A special list replaces both lists whole: list type 1 goes to the black list, any other type
  // to the chat-ban list. EntryDone follows as the entry's last step.
  s.black_list.clear();
  s.forbid_chat_list.clear();
  for (const auto& e : m->body.special_user_list) {
    auto item = std::make_unique<CUserListItem>(e.user_id, platform::utf8_to_utf16(e.user_name), 0, 0, false);
    (e.list_type == 1 ? s.black_list : s.forbid_chat_list).push_back(std::move(item));
  }
  if (auto* v = Entry()) v->EntryDone();
}

void CRoomEvents::OnEnterRoomNotify(WPARAM w) {
  auto& s = Room();
  auto m = Take<lum::MsgEnterRoomNotify>(w);
  const auto& u = m->body.user_info;
  // A user already listed keeps its row: only media state, hand and device settings are updated,
  // and no arrival is shown.
  if (CUserListItem* p = s.FindUser(u.user_id)) {
    p->media_state = u.media_status;
    s.participants.SetHandUp(u.user_id, u.handup_flag);
    const auto& d = u.media_device_info;
    p->video_size_type = d.video_size_type;
    p->video_height = d.video_height;
    p->video_width = d.video_width;
    p->video_frame_rate = d.video_frame_rate;
    p->audio_sample_rate = d.audio_sample_rate;
    return;
  }
  AddParticipant(u);
  // Without the window the user is only added to the state; the teacher's arrival tip (10) and the
  // new row need the window.
  if (Window()) {
    if (auto* v = Status(); v && u.role_type == kRoleTeacher) v->ShowStatusTipToAll(10);
    if (auto* v = Participants()) v->ParticipantJoined(u.user_id);
  }
}

void CRoomEvents::OnLeaveRoomNotify(WPARAM w) {
  auto& s = Room();
  auto m = Take<lum::MsgLeaveRoomNotify>(w);
  const int32_t id = m->body.from_user_id;
  // This client leaves by closing its classroom, never by a notice: one that
  // names it while its connection lives leaves everything as it is.
  if (IsLocal(id)) {
    LOG4CPLUS_WARN(ClassroomLog(), "a leave notice names this user, who stays: dropped");
    return;
  }
  // The hand is lowered in the state even without the window; the rest of the leave waits for it.
  s.RemoveHandup(id);
  if (!Window()) return;
  if (auto* v = Video()) v->StopUserVideo(id);
  if (auto* v = Status(); v && id == s.teacher_id) v->ShowStatusTipToAll(9);
  // ParticipantLeaving is told while the row still exists and ParticipantLeft once RemoveUser has
  // let it go; the board then returns to the teacher if the leaver held it.
  if (auto* v = Participants()) v->ParticipantLeaving(id);
  s.RemoveUser(id);
  if (auto* v = Participants()) v->ParticipantLeft(id);
  ReclaimWhiteboard(id);
  // Every page image the leaver held loses one download.
  if (auto* v = Documents())
    for (const auto& page : m->body.page_image_download_list) v->PageDownloadCount(page.documnet_id, page.page_id, -1);
}

void CRoomEvents::OnKickUserNotify(WPARAM w) {
  auto& s = Room();
  auto m = Take<lum::MsgKickUserNotify>(w);
  const int32_t to = m->body.to_user_id;
  // A kick during the entry ends it with the kick's own reason (a guest in a
  // paid classroom, a locked classroom, no money...); one aimed at somebody
  // else does not concern this entry.
  if (Waiting() && !Window() && (IsLocal(to) || to <= 0))
    Entry()->EntryFailed(CNetworkManager::GetInstance()->GetKickTypeText(m->body.kick_type));
  // Once the window exists a kick removes its target the way a leave does, and the entry view
  // closes the classroom when the local user is the target or everybody is (0 or less).
  if (!Window()) return;
  if (auto* v = Video()) v->StopUserVideo(to);
  if (auto* v = Participants()) v->ParticipantLeaving(to);
  s.RemoveUser(to);
  if (auto* v = Participants()) v->ParticipantLeft(to);
  ReclaimWhiteboard(to);
  if (auto* v = Entry(); v && (IsLocal(to) || to <= 0)) v->Kicked(m->body.kick_type);
}

void CRoomEvents::OnChatNotify(WPARAM w) {
  auto m = Take<lum::MsgChatNotify>(w);
  if (auto* v = Chat()) v->ChatMessage(m->body);
}

void CRoomEvents::OnMediaNotify(WPARAM w) {
  auto& s = Room();
  CUserInfo& me = session_->User();
  auto m = Take<lum::MsgMediaNotify>(w);
  const auto& b = m->body;
  // Action 1 starts and 2 stops the target's media; only the teacher may start it, while a stop
  // from anybody is applied.
  if (b.action == 1 && !FromTeacher(Room(), b.from_user_id, "media start")) return;
  const bool toTeacher = b.to_user_id == s.teacher_id;
  // A target other than the teacher is a student: a start makes it the speaking student, and a
  // notice a user sends about itself clears the tutoring partner.
  if (!toTeacher) {
    if (b.action == 1) s.speaking_student_id = b.to_user_id;
    if (b.from_user_id == b.to_user_id) s.tutoring_partner_id = 0;
  }
  CUserListItem* from = s.FindUser(b.from_user_id);
  if (!Window() || from == nullptr) return;
  // The device values are kept on the sender's row, not the target's.
  const auto& d = b.media_device_info;
  from->audio_sample_rate = d.audio_sample_rate;
  from->video_frame_rate = d.video_frame_rate;
  from->video_size_type = d.video_size_type;
  // A local target starts or stops its own capture and the session's media state follows; a stop
  // also shows tip 1.
  if (IsLocal(b.to_user_id)) {
    if (b.action == 1) {
      if (auto* v = Video()) v->StartLocalMedia();
      session_->SetMediaState(kMediaSpeaking);
    } else if (b.action == 2) {
      if (auto* v = Video()) v->StopLocalMedia();
      if (auto* v = Status()) v->ShowStatusTip(1, me.user_id);
      session_->SetMediaState(kMediaCamera);
    }
  }
  if (auto* v = Video())
    v->UpdateMedia(toTeacher, b.to_user_id, d.video_size_type, b.action, d.video_frame_rate, d.audio_sample_rate);
  // Any action other than 1 sets the target's row back to camera.
  if (CUserListItem* to = s.FindUser(b.to_user_id)) to->media_state = b.action == 1 ? kMediaSpeaking : kMediaCamera;
  // When the local teacher has stopped a student's media while a tutoring partner is set, that
  // partner is asked to speak next.
  if (!toTeacher && b.from_user_id == s.teacher_id && b.action == 2 && session_->Role() == kRoleTeacher &&
      s.tutoring_partner_id > 0)
    Requests().SendForceMediaReq(ToUser<ProcessMediaReq>(s.tutoring_partner_id));
  // The speak button lights only for a local target that starts; any other change to a student
  // turns it off, and a change to the teacher leaves it.
  if (auto* v = Video()) {
    if (IsLocal(b.to_user_id) && b.action == 1)
      v->SetSpeakButton(true);
    else if (!toTeacher)
      v->SetSpeakButton(false);
  }
  if (auto* v = Participants()) v->ParticipantChanged(b.to_user_id);
}

void CRoomEvents::OnForceMediaReq(WPARAM w) {
  auto& s = Room();
  CUserInfo& me = session_->User();
  auto m = Take<lum::MsgForceMediaReq>(w);
  // Only a request aimed at the local user, sent by the teacher while the window exists, is
  // answered; a user already speaking sends no answer.
  if (!IsLocal(m->body.to_user_id) || !Window()) return;
  if (!FromTeacher(Room(), m->body.from_user_id, "request to speak")) return;
  const CUserListItem* self = s.FindUser(me.user_id);
  if (self != nullptr && self->media_state == kMediaSpeaking) return;
  // 1 accepts when the local row is in camera state; anything else, a missing row included,
  // answers -1.
  const int16_t result = self != nullptr && self->media_state == kMediaCamera ? 1 : -1;
  // Without a camera the answer is a refusal, and nothing is sent.
  if (auto* v = Video(); v && result == 1) v->StartLocalMedia();
  auto answer = ToUser<ProcessMediaRes>(m->body.from_user_id);
  answer.result = result;
  auto& device = answer.media_device_info;
  // The answer carries the local device settings whatever the result.
  if (auto* v = Video()) v->MediaSettings(device.video_size_type, device.video_frame_rate, device.audio_sample_rate);
  Requests().SendForceMediaRes(answer);
}

void CRoomEvents::OnForceMediaNotify(WPARAM w) {
  auto& s = Room();
  CUserInfo& me = session_->User();
  auto m = Take<lum::MsgForceMediaNotify>(w);
  const auto& b = m->body;
  // The notice is the answer of the user in from_user_id; its device values are kept on that
  // user's row.
  CUserListItem* from = s.FindUser(b.from_user_id);
  if (!Window() || from == nullptr) return;
  const auto& d = b.media_device_info;
  from->audio_sample_rate = d.audio_sample_rate;
  from->video_frame_rate = d.video_frame_rate;
  from->video_size_type = d.video_size_type;
  if (b.result < 0) {
    // A refusal (no camera): the participant does not speak, and keeps a
    // raised hand.
    LOG4CPLUS_INFO(ClassroomLog(), "user " << b.from_user_id << " could not speak (" << b.result << ")");
    if (auto* v = Participants()) v->ParticipantChanged(b.from_user_id);
    return;
  }
  // The answer goes to the teacher who asked, but the place follows who now
  // speaks: the teacher's area for the teacher, the student's place for
  // anybody else, so the teacher's own video stays where it is.
  const bool teacherSpeaks = b.from_user_id == s.teacher_id;
  if (auto* v = Video())
    v->UpdateMedia(teacherSpeaks, b.from_user_id, d.video_size_type, 1, d.video_frame_rate, d.audio_sample_rate);
  if (b.to_user_id != s.teacher_id && IsLocal(s.teacher_id)) s.RemoveHandup(b.from_user_id);
  // A local speaker's raised hand is withdrawn at the service with a cancel request.
  if (IsLocal(b.from_user_id)) {
    session_->SetMediaState(kMediaSpeaking);
    Requests().SendCancelHandupReq({});
  }
  from->media_state = kMediaSpeaking;
  // Tip 0 and a lit button are for a local speaker only; for anybody else the button goes off.
  if (IsLocal(b.from_user_id)) {
    if (auto* v = Video()) v->SetSpeakButton(true);
    if (auto* v = Status()) v->ShowStatusTip(0, me.user_id);
  } else {
    if (auto* v = Video()) v->SetSpeakButton(false);
  }
  if (auto* v = Participants()) v->ParticipantChanged(b.from_user_id);
}

void CRoomEvents::OnGrantWhiteboardNotify(WPARAM w) {
  auto& s = Room();
  auto m = Take<lum::MsgGrantWhiteboardNotify>(w);
  const auto& b = m->body;
  if (!SentWithAuthority(b.from_user_id, "whiteboard grant")) return;
  // The board mode is stored as soon as the grant is believed, even before the window exists.
  s.white_board_optype = b.op_type;
  if (!Window()) return;
  // kBoardWithTeacher gives the board to the teacher whoever the target; pen-only and full control
  // give it to the target and select the document tab; any other mode leaves the owner as it was.
  if (b.op_type == kBoardWithTeacher) {
    s.white_board_ower_id = s.teacher_id;
  } else if (b.op_type == kBoardPenOnly || b.op_type == kBoardFullControl) {
    s.white_board_ower_id = b.to_user_id;
    if (auto* v = ClassroomWindow()) v->SelectDocumentTab();
  }
  // A local owner gets the tools, with documents still greyed for pen-only, and tip 2 (pen only)
  // or 3 (full control).
  if (IsLocal(s.white_board_ower_id)) {
    s.board_grantee_id = b.to_user_id;
    if (auto* v = BoardTools()) v->EnableBoardTools(false, b.op_type == kBoardPenOnly);
    if (auto* v = Status()) v->ShowStatusTip(b.op_type == kBoardPenOnly ? 2 : 3, s.white_board_ower_id);
    if (auto* v = BoardTools()) v->SetBoardReadOnly(false);
  } else {
    if (auto* v = BoardTools()) v->EnableBoardTools(true, true);
    // board_grantee_id is set only after this tip, so tip 4 names the user who held the grant
    // before this one.
    if (auto* v = Status(); v && session_->Role() != kRoleTeacher) v->ShowStatusTip(4, s.board_grantee_id);
    s.board_grantee_id = b.to_user_id;
    if (auto* v = BoardTools()) v->SetBoardReadOnly(true);
  }
  if (auto* v = Participants()) v->RefreshPanels();
}

void CRoomEvents::OnRealtimeFeedbackNotify(WPARAM w) {
  auto& s = Room();
  auto m = Take<lum::MsgRealtimeFeedbackNotify>(w);
  if (!Window()) return;
  s.participants.SetFeedback(m->body.from_user_id, m->body.feedback_result);
  // A result of -1 updates the row but shows no tip.
  if (auto* v = Status(); v && m->body.feedback_result != -1) v->ShowStatusTip(11, s.teacher_id);
  if (auto* v = Participants()) v->ParticipantChanged(m->body.from_user_id);
}

void CRoomEvents::OnAddDocumentNotify(WPARAM w) {
  auto& s = Room();
  auto m = Take<lum::MsgAddDocumentNotify>(w);
  const auto& b = m->body;
  if (!Window()) return;
  // the next id this client gives must lie beyond every id in use, also
  // when ids were skipped
  s.max_document_id = std::max(s.max_document_id, b.document_id);
  IRoomDocuments* store = Documents();
  if (store == nullptr) return;
  store->AddDocument(b.from_user_id, b.document_id, b.page_count, b.current_page_id,
                     platform::utf8_to_utf16(b.document_file_path));
  store->SetCurrentDocument(b.document_id);
  // The next page's image (page id + 1) is passed on ahead, then the current page is set with no
  // scroll, no cursor (-1, -1), no draws and no downloads.
  store->TransferPageImage(b.next_page_image_file, b.document_id, b.current_page_id + 1);
  store->SetDocumentPage(b.document_id, b.current_page_id, 0, 0, -1, -1, 0, b.current_page_image_file, 0);
}

void CRoomEvents::OnRemoveDocumentNotify(WPARAM w) {
  auto m = Take<lum::MsgRemoveDocumentNotify>(w);
  if (!Window()) return;
  if (auto* v = Documents()) {
    // The current document is switched to the one the notice names before the removed one goes.
    v->SetCurrentDocument(m->body.current_document_id);
    v->RemoveDocument(m->body.document_id);
  }
}

void CRoomEvents::OnGetDocumentPageNotify(WPARAM w) {
  auto m = Take<lum::MsgGetDocumentPageNotify>(w);
  if (!Window()) return;
  const auto& b = m->body;
  const auto& p = b.page;
  // A page not kept (outside its document) is asked for no further: the
  // service would refuse each request, and every refusal is shown.
  IRoomDocuments* store = Documents();
  if (store == nullptr ||
      !store->SetDocumentPage(b.document_id, p.page_id, p.scroll_pos_x, p.scroll_pos_y, p.cursor_pos_x, p.cursor_pos_y,
                              p.draws_count, p.page_image_file, p.page_image_download_count))
    return;
  store->TransferPageImage(p.next_page_image_file, b.document_id, p.page_id + 1);
  // Draws are asked for only when the page has some; they come back as the page draw list.
  if (p.draws_count != 0) {
    GetPageDrawListReq draws;
    draws.document_id = b.document_id;
    draws.page_id = p.page_id;
    Requests().SendGetPageDrawListReq(draws);
  }
  if (auto* v = ClassroomWindow()) v->PageInfoArrived();
}

void CRoomEvents::OnChangeDocumentPageNotify(WPARAM w) {
  auto m = Take<lum::MsgChangeDocumentPageNotify>(w);
  if (auto* v = Documents(); v && Window()) v->ChangeDocumentPage(m->body.document_id, m->body.page_id);
}

void CRoomEvents::OnChangePageScrollPosNotify(WPARAM w) {
  auto m = Take<lum::MsgChangePageScrollPosNotify>(w);
  const auto& b = m->body;
  // A scroll the local user sent is not applied again; a cursor notice, below, is applied whoever
  // sent it.
  if (auto* v = Documents(); v && Window() && !IsLocal(b.from_user_id))
    v->SetPageScrollPos(b.document_id, b.page_id, b.scroll_pos_x, b.scroll_pos_y);
}

void CRoomEvents::OnChangePageCursorPosNotify(WPARAM w) {
  auto m = Take<lum::MsgChangePageCursorPosNotify>(w);
  const auto& b = m->body;
  if (auto* v = Documents(); v && Window())
    v->SetPageCursorPos(b.document_id, b.page_id, b.cursor_pos_x, b.cursor_pos_y);
}

void CRoomEvents::OnGetPageDrawListNotify(WPARAM w) {
  auto m = Take<lum::MsgGetPageDrawListNotify>(w);
  if (!Window()) return;
  if (auto* v = Documents())
    for (const auto& d : m->body.page_draw_list)
      v->AddPageDraw(m->body.document_id, m->body.page_id, ConvertPageDraw(d).Bytes());
}

void CRoomEvents::OnAddPageDrawNotify(WPARAM w) {
  auto m = Take<lum::MsgAddPageDrawNotify>(w);
  if (auto* v = Documents(); v && Window())
    v->AddPageDraw(m->body.document_id, m->body.page_id, ConvertPageDraw(m->body.page_draw).Bytes());
}

void CRoomEvents::OnClearPageDrawNotify(WPARAM w) {
  auto m = Take<lum::MsgClearPageDrawNotify>(w);
  if (auto* v = Documents(); v && Window()) v->ClearPageDraws(m->body.document_id, m->body.page_id);
}

void CRoomEvents::OnDownloadCompletePageImageNotify(WPARAM w) {
  auto m = Take<lum::MsgDownloadCompletePageImageNotify>(w);
  if (auto* v = Documents(); v && Window()) v->PageDownloadCount(m->body.document_id, m->body.page_id, 1);
}

void CRoomEvents::OnKeepAliveRes(WPARAM w) {
  auto& s = Room();
  auto m = Take<lum::MsgKeepAliveRes>(w);
  // Server time is taken from every answer, with the window or not; the trial is then counted from
  // the latest of the planned start, the real start and the server time at connection.
  s.server_time = m->body.current_time_res;
  s.server_time_tick_ms = ticks_->now_ms();
  if (!Window()) return;
  if (auto* v = Status()) v->UpdateNetworkState();
  const int64_t reference = std::max({s.plan_start_time, s.real_start_time, s.server_time_at_connect});
  if (ListenerPays()) {
    // With a 30-minute trial, 10 minutes used before and the reference 1140 s back, 19 + 10 = 29
    // reaches 30 - 1 and ends the trial; at 1080 s, 18 + 10 = 28 does not.
    const int64_t minutes = (s.server_time - reference) / 60;
    if (minutes + s.sum_test_duration >= s.test_duration_minutes - 1) EndTrial(1);
  }
  // Told at every keep-alive from the planned start on, not once.
  if (auto* v = Status(); v && s.server_time >= s.plan_start_time) v->OnClassTimeReached();
}

void CRoomEvents::OnUserLessonInfoNotify(WPARAM w) {
  auto& s = Room();
  auto m = Take<lum::MsgUserLessonInfoNotify>(w);
  // The lesson information comes during the entry, before the classroom
  // window exists: what the listener bought and the trial minutes used are
  // kept for the keep-alive's trial rule all the same.
  s.is_buy_order = m->body.is_buy_order != 0;
  s.sum_test_duration = m->body.sum_test_duration;
  if (!Window()) return;
  if (auto* v = Status(); v && m->body.is_favorite != 0) v->SetFavoriteState(true, false);
  // Trial minutes already used up end the trial here at once, with kind 2 instead of the
  // keep-alive's 1.
  if (ListenerPays() && s.sum_test_duration >= s.test_duration_minutes) EndTrial(2);
}

void CRoomEvents::OnStartClassNotify(WPARAM w) {
  auto& s = Room();
  auto m = Take<lum::MsgStartClassNotify>(w);
  if (!SentByTeacher(m->body.from_user_id, "start of class")) return;
  if (!Window()) return;
  s.classroom_status = kStatusInClass;
  // The real start is the server time now, so the keep-alive counts the trial from it when it is
  // the latest reference.
  s.real_start_time = CurrentServerTime();
  if (auto* v = Status()) v->OnClassStarted(m->body.from_user_id);
}

void CRoomEvents::OnEndClassNotify(WPARAM w) {
  auto& s = Room();
  auto m = Take<lum::MsgEndClassNotify>(w);
  if (!SentByTeacher(m->body.from_user_id, "end of class")) return;
  if (!Window()) return;
  const bool counselling = m->body.is_counselling != 0;
  s.real_end_time = CurrentServerTime();
  // A class that ends into counselling keeps the counselling status and price; the board and
  // speakers are reset after the status is set, before the video panel stops its recording.
  s.classroom_status = counselling ? kStatusCounselling : kStatusEnded;
  s.counselling_price = m->body.counselling_price;
  s.counselling_end_flag = counselling;
  if (auto* v = Status(); v && counselling) v->UpdateCounsellingState();
  ResetWhiteboardOwner();
  if (auto* v = Video()) v->ClassEnded();
  if (auto* v = Status()) v->OnClassEnded(m->body.from_user_id, counselling);
}

void CRoomEvents::OnSwitchViewNotify(WPARAM w) {
  auto& s = Room();
  auto m = Take<lum::MsgSwitchViewNotify>(w);
  if (!Window()) return;
  s.view_type = m->body.view_type;
  if (auto* v = ClassroomWindow()) v->SwitchView(m->body.view_type);
}

void CRoomEvents::OnShareBrowseNotify(WPARAM w) {
  auto& s = Room();
  auto m = Take<lum::MsgShareBrowseNotify>(w);
  if (!Window()) return;
  s.sharebrowse_url = m->body.url;
  if (auto* v = Web()) v->NavigateShareBrowse(platform::utf8_to_utf16(m->body.url));
}

void CRoomEvents::OnBalanceChangeNotify(WPARAM w) {
  CUserInfo& me = session_->User();
  auto m = Take<lum::MsgBalanceChangeNotify>(w);
  if (IsLocal(m->body.from_user_id)) {
    me.money_balance = m->body.money_balance;
    me.score_balance = m->body.score_balance;
    if (auto* v = Status()) v->UpdateBalanceText();
  }
}

void CRoomEvents::OnAddFavoriteRes(WPARAM w) {
  auto m = Take<lum::MsgAddFavoriteRes>(w);
  if (auto* v = Status()) v->SetFavoriteState(m->body.error_code == 200, true);
}

void CRoomEvents::OnLockClassroomNotify(WPARAM w) {
  auto& s = Room();
  CUserInfo& me = session_->User();
  auto m = Take<lum::MsgLockClassroomNotify>(w);
  if (!SentWithAuthority(m->body.from_user_id, "lock")) return;
  s.is_locked = true;
  if (!Window()) return;
  if (auto* v = Video()) {
    v->UpdateMedia(true, s.teacher_id, 0, 2, 0, 0);
    v->UpdateMedia(false, me.user_id, 0, 2, 0, 0);
  }
  if (auto* v = Video(); v && !IsLocal(s.teacher_id)) v->SetSpeakButton(false);
  for (const auto& p : s.participants)
    if (p->media_state == kMediaSpeaking) p->media_state = kMediaCamera;
  if (auto* v = Participants()) v->RefreshPanels();
  LockOwnBoard(true);
  if (auto* v = Status()) v->OnLocked();
}

void CRoomEvents::OnUnlockClassroomNotify(WPARAM w) {
  auto& s = Room();
  auto m = Take<lum::MsgUnlockClassroomNotify>(w);
  if (!SentWithAuthority(m->body.from_user_id, "unlock")) return;
  s.is_locked = false;
  if (!Window()) return;
  if (s.white_board_optype == kBoardWithTeacher)
    s.white_board_ower_id = s.teacher_id;
  else if (auto* v = ClassroomWindow();
           v && (s.white_board_optype == kBoardPenOnly || s.white_board_optype == kBoardFullControl))
    v->SelectDocumentTab();
  const bool other = !IsLocal(s.white_board_ower_id);
  if (auto* v = BoardTools()) {
    v->EnableBoardTools(other, other || s.white_board_optype == kBoardPenOnly);
    v->SetBoardReadOnly(other);
  }
  if (auto* v = Participants()) v->RefreshPanels();
  if (auto* v = Status()) v->OnUnlocked();
}

// Raise, cancel and clear share one path: the state's hand list and the rows change first, with
// the window or not; then tip 12 is shown each time, the hands button follows a cancel or clear, a
// clear redraws all rows, and a raise shows the latest hand.
void CRoomEvents::HandsChanged(UINT message, int32_t id) {
  auto& s = Room();
  if (message == WM_ROOM_HANDUP_NOTIFY) {
    s.AddHandup(id);
    s.participants.SetHandUp(id, true);
  } else if (message == WM_ROOM_CANCEL_HANDUP_NOTIFY) {
    s.RemoveHandup(id);
    s.participants.SetHandUp(id, false);
  } else {
    s.ClearHandups();
    s.participants.LowerAllHands();
  }
  if (!Window()) return;
  if (auto* v = Status()) v->ShowStatusTip(12, s.teacher_id);
  if (auto* v = Status(); v && message != WM_ROOM_HANDUP_NOTIFY) v->UpdateHandsButton();
  if (auto* v = Participants()) {
    if (message == WM_ROOM_CLEAR_HANDUP_LIST_NOTIFY)
      v->RefreshPanels();
    else
      v->ParticipantChanged(id);
  }
  if (auto* v = Video(); v && message == WM_ROOM_HANDUP_NOTIFY) v->ShowLatestHandUp();
}

void CRoomEvents::OnHandupNotify(WPARAM w) {
  HandsChanged(WM_ROOM_HANDUP_NOTIFY, Take<lum::MsgHandupNotify>(w)->body.from_user_id);
}

void CRoomEvents::OnCancelHandupNotify(WPARAM w) {
  HandsChanged(WM_ROOM_CANCEL_HANDUP_NOTIFY, Take<lum::MsgCancelHandupNotify>(w)->body.from_user_id);
}

void CRoomEvents::OnClearHandupListNotify(WPARAM w) {
  HandsChanged(WM_ROOM_CLEAR_HANDUP_LIST_NOTIFY, Take<lum::MsgClearHandupListNotify>(w)->body.from_user_id);
}

void CRoomEvents::SpecialAdded(bool black, int32_t to, const std::string& name) {
  auto& s = Room();
  UserList& list = black ? s.black_list : s.forbid_chat_list;
  bool present = false;
  // A user already on the list is not added twice; the tip (5 on adding, 6 on removal) is for the
  // local user and only on the chat-ban list.
  for (const auto& e : list) present = present || e->user_id == to;
  if (!present) list.push_back(std::make_unique<CUserListItem>(to, platform::utf8_to_utf16(name), 0, 0, false));
  if (!Window()) return;
  if (auto* v = Status(); v && !black && IsLocal(to)) v->ShowStatusTip(5, to);
  if (auto* v = Participants()) v->RefreshPanels();
}

void CRoomEvents::SpecialRemoved(bool black, int32_t to) {
  auto& s = Room();
  UserList& list = black ? s.black_list : s.forbid_chat_list;
  // Only the first row with the id is erased; an id not listed changes nothing.
  for (auto it = list.begin(); it != list.end(); ++it)
    if ((*it)->user_id == to) {
      list.erase(it);
      break;
    }
  if (!Window()) return;
  if (auto* v = Status(); v && !black && IsLocal(to)) v->ShowStatusTip(6, to);
  if (auto* v = Participants()) v->RefreshPanels();
}

void CRoomEvents::OnAddBlackListNotify(WPARAM w) {
  auto m = Take<lum::MsgAddBlackListNotify>(w);
  SpecialAdded(true, m->body.to_user_id, m->body.to_user_name);
}

void CRoomEvents::OnRemoveBlackListNotify(WPARAM w) {
  SpecialRemoved(true, Take<lum::MsgRemoveBlackListNotify>(w)->body.to_user_id);
}

void CRoomEvents::OnAddForbidChatListNotify(WPARAM w) {
  auto m = Take<lum::MsgAddForbidChatListNotify>(w);
  SpecialAdded(false, m->body.to_user_id, m->body.to_user_name);
}

void CRoomEvents::OnRemoveForbidChatListNotify(WPARAM w) {
  SpecialRemoved(false, Take<lum::MsgRemoveForbidChatListNotify>(w)->body.to_user_id);
}

void CRoomEvents::StartEndAnswered(bool start, const StartEndClassRes& b) {
  // An accepted request is followed by the start or end notice; only a
  // refusal is told, by the minutes left when it is early and by the
  // server's reason otherwise.
  if (b.error_code == 200) return;
  // With the planned time 600 s ahead of the server's, the refusal says 10 minutes; a gap of 1 s
  // or less, or a planned time past, goes to RequestFailed with the server's code, and a gap under
  // a minute shows 0.
  const int64_t d = (start ? b.plan_start_time : b.plan_end_time) - b.server_current_time;
  if (d > 1) {
    if (auto* v = Status()) v->StartEndRefused(start, d / 60);
  } else if (auto* v = Entry()) {
    v->RequestFailed(b.error_code);
  }
}

void CRoomEvents::OnStartClassRes(WPARAM w) { StartEndAnswered(true, Take<lum::MsgStartClassRes>(w)->body); }

void CRoomEvents::OnEndClassRes(WPARAM w) { StartEndAnswered(false, Take<lum::MsgEndClassRes>(w)->body); }

void CRoomEvents::OnRequestFailed(WPARAM w) {
  // WM_NET_RESULT carries the code itself in WPARAM, not an object, so nothing is taken or freed.
  const int code = static_cast<int>(static_cast<LPARAM>(w));
  auto* v = Entry();
  if (!v) return;
  // Once the window exists, every failure goes to RequestFailed.
  if (Window()) {
    v->RequestFailed(code);
    return;
  }
  // Before the classroom window the only answer that comes as a bare code is
  // the classroom server's greeting refusing the connection: the entry ends
  // at once with its reason, not when the wait runs out.
  if (Waiting() && code != 200) v->EntryRefused(code, CNetworkManager::GetInstance()->GetErrorText(code));
}

void CRoomEvents::OnRoomDisconnected(WPARAM) {
  if (auto* v = Entry()) v->RoomDisconnected();
}

// The network side has set the quality to its worst already.
void CRoomEvents::OnKeepAliveMissed(WPARAM) {
  if (auto* v = Status()) v->UpdateNetworkState();
}

void CRoomEvents::OnSubscribeMedia(WPARAM w) {
  // The network side hands these over like every other object and keeps no
  // pointer to them: left here, each speaker's subscription leaked.
  delete reinterpret_cast<SL_Rpc_MessageBase*>(w);
}

void CRoomEvents::OnWithoutEffect(WPARAM w) {
  // Freed through the object's virtual destructor.
  delete reinterpret_cast<SL_Rpc_MessageBase*>(w);
}

// The one table of the room events: every message routed to the events is
// here, with its handler.
#define ROOM_EVENT(message, handler) \
  { message, &CRoomEvents::handler, #handler }

// A linear search over one static table made on the first call; the first row with the message
// wins, and an unknown message gives null.
const CRoomEvents::Row* CRoomEvents::Find(UINT message) {
  static const Row kRows[] = {
      ROOM_EVENT(WM_NET_RESULT, OnRequestFailed),
      ROOM_EVENT(WM_ROOM_ADD_BLACK_LIST_NOTIFY, OnAddBlackListNotify),
      ROOM_EVENT(WM_ROOM_ADD_DOCUMENT_NOTIFY, OnAddDocumentNotify),
      ROOM_EVENT(WM_ROOM_ADD_FAVORITE_RES, OnAddFavoriteRes),
      ROOM_EVENT(WM_ROOM_ADD_FORBID_CHAT_NOTIFY, OnAddForbidChatListNotify),
      ROOM_EVENT(WM_ROOM_ADD_PAGE_DRAW_NOTIFY, OnAddPageDrawNotify),
      ROOM_EVENT(WM_ROOM_BALANCE_CHANGE_NOTIFY, OnBalanceChangeNotify),
      ROOM_EVENT(WM_ROOM_CANCEL_COUNSELLING_NOTIFY, OnWithoutEffect),
      ROOM_EVENT(WM_ROOM_CANCEL_HANDUP_NOTIFY, OnCancelHandupNotify),
      ROOM_EVENT(WM_ROOM_CHANGE_PAGE_NOTIFY, OnChangeDocumentPageNotify),
      ROOM_EVENT(WM_ROOM_CHAT_NOTIFY, OnChatNotify),
      ROOM_EVENT(WM_ROOM_CHECK_PASSWORD_RES, OnCheckRoomPasswordRes),
      ROOM_EVENT(WM_ROOM_CLASSROOM_SET_NOTIFY, OnWithoutEffect),
      ROOM_EVENT(WM_ROOM_CLEAR_HANDUP_LIST_NOTIFY, OnClearHandupListNotify),
      ROOM_EVENT(WM_ROOM_CLEAR_PAGE_DRAW_NOTIFY, OnClearPageDrawNotify),
      ROOM_EVENT(WM_ROOM_COUNSELLING_END_NOTIFY, OnWithoutEffect),
      ROOM_EVENT(WM_ROOM_COUNSELLING_NOTIFY, OnWithoutEffect),
      ROOM_EVENT(WM_ROOM_COUNSELLING_START_NOTIFY, OnWithoutEffect),
      ROOM_EVENT(WM_ROOM_COURSE_SCHEDULE_NOTIFY, OnWithoutEffect),
      ROOM_EVENT(WM_ROOM_CURSOR_POS_NOTIFY, OnChangePageCursorPosNotify),
      ROOM_EVENT(WM_ROOM_DISCONNECTED, OnRoomDisconnected),
      ROOM_EVENT(WM_ROOM_DOCUMENT_LIST_NOTIFY, OnGetDocumentListNotify),
      ROOM_EVENT(WM_ROOM_DOCUMENT_PAGE_NOTIFY, OnGetDocumentPageNotify),
      ROOM_EVENT(WM_ROOM_END_CLASS_NOTIFY, OnEndClassNotify),
      ROOM_EVENT(WM_ROOM_END_CLASS_RES, OnEndClassRes),
      ROOM_EVENT(WM_ROOM_ENTER_NOTIFY, OnEnterRoomNotify),
      ROOM_EVENT(WM_ROOM_ENTER_RES, OnEnterRoomRes),
      ROOM_EVENT(WM_ROOM_FORCE_MEDIA_NOTIFY, OnForceMediaNotify),
      ROOM_EVENT(WM_ROOM_FORCE_MEDIA_REQ, OnForceMediaReq),
      ROOM_EVENT(WM_ROOM_GRANT_WHITEBOARD_NOTIFY, OnGrantWhiteboardNotify),
      ROOM_EVENT(WM_ROOM_HANDUP_NOTIFY, OnHandupNotify),
      ROOM_EVENT(WM_ROOM_HELLO, OnRoomHello),
      ROOM_EVENT(WM_ROOM_INFO_NOTIFY, OnGetRoomInfoNotify),
      ROOM_EVENT(WM_ROOM_KEEPALIVE_RES, OnKeepAliveRes),
      ROOM_EVENT(WM_ROOM_KEEPALIVE_MISSED, OnKeepAliveMissed),
      ROOM_EVENT(WM_ROOM_KICK_USER_NOTIFY, OnKickUserNotify),
      ROOM_EVENT(WM_ROOM_LEAVE_NOTIFY, OnLeaveRoomNotify),
      ROOM_EVENT(WM_ROOM_LOCK_NOTIFY, OnLockClassroomNotify),
      ROOM_EVENT(WM_ROOM_MEDIA_DEVICE_SETTING_NOTIFY, OnWithoutEffect),
      ROOM_EVENT(WM_ROOM_MEDIA_NOTIFY, OnMediaNotify),
      ROOM_EVENT(WM_ROOM_PAGE_DRAW_LIST_NOTIFY, OnGetPageDrawListNotify),
      ROOM_EVENT(WM_ROOM_PAGE_IMAGE_DOWNLOADED_NOTIFY, OnDownloadCompletePageImageNotify),
      ROOM_EVENT(WM_ROOM_PROMPT_NOTIFY, OnWithoutEffect),
      ROOM_EVENT(WM_ROOM_REALTIME_FEEDBACK_NOTIFY, OnRealtimeFeedbackNotify),
      ROOM_EVENT(WM_ROOM_REMOVE_BLACK_LIST_NOTIFY, OnRemoveBlackListNotify),
      ROOM_EVENT(WM_ROOM_REMOVE_DOCUMENT_NOTIFY, OnRemoveDocumentNotify),
      ROOM_EVENT(WM_ROOM_REMOVE_FORBID_CHAT_NOTIFY, OnRemoveForbidChatListNotify),
      ROOM_EVENT(WM_ROOM_SCROLL_POS_NOTIFY, OnChangePageScrollPosNotify),
      ROOM_EVENT(WM_ROOM_SHARE_BROWSE_NOTIFY, OnShareBrowseNotify),
      ROOM_EVENT(WM_ROOM_SPECIAL_LIST_NOTIFY, OnGetSpecialListNotify),
      ROOM_EVENT(WM_ROOM_START_CLASS_NOTIFY, OnStartClassNotify),
      ROOM_EVENT(WM_ROOM_START_CLASS_RES, OnStartClassRes),
      ROOM_EVENT(WM_ROOM_SUBSCRIBE_MEDIA_REQ, OnSubscribeMedia),
      ROOM_EVENT(WM_ROOM_SUBSCRIBE_MEDIA_RES, OnSubscribeMedia),
      ROOM_EVENT(WM_ROOM_SWITCH_VIEW_NOTIFY, OnSwitchViewNotify),
      ROOM_EVENT(WM_ROOM_UNLOCK_NOTIFY, OnUnlockClassroomNotify),
      ROOM_EVENT(WM_ROOM_USER_LESSON_INFO_NOTIFY, OnUserLessonInfoNotify),
      ROOM_EVENT(WM_ROOM_USER_LIST_NOTIFY, OnGetUserListNotify),
  };
  for (const Row& row : kRows)
    if (row.message == message) return &row;
  return nullptr;
}

#undef ROOM_EVENT

// The handler's name as written in the table, or null for a message not in it.
const char* CRoomEvents::Name(UINT message) {
  const Row* row = Find(message);
  return row != nullptr ? row->name : nullptr;
}

// False only for a message not in the table, left to the caller; true means the handler ran or the
// object was freed.
bool CRoomEvents::Apply(UINT message, WPARAM w) {
  const Row* row = Find(message);
  if (row == nullptr) return false;
  // Without a visit a room message has nothing to change: what it carries
  // is freed. The connection's own reports need none.
  const bool report =
      message == WM_NET_RESULT || message == WM_ROOM_DISCONNECTED || message == WM_ROOM_KEEPALIVE_MISSED;
  if (session_ == nullptr && !report)
    OnWithoutEffect(w);
  else
    (this->*row->handler)(w);
  return true;
}
