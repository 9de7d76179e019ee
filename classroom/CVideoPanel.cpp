/*
 * Drives the classroom window's video side. The main area shows the teacher through the panel's
 * own show state (userId, size, fps, area). Pop-up 0 takes the teacher's video when it is moved
 * out, and pop-up 1 shows a speaking student or the latest raised hand. Room media notices enter
 * through UpdateMedia, which fills that state for the main area or for pop-up 1 and then starts
 * showing. The panel also owns the main area's recorder and the two volume sliders. It opens and
 * closes the local media session and hands device warnings to the status panel, which CheckDevices
 * keeps up to date. ReleaseVideoAreas stops every recording, keeps their notices in closingNotice_
 * and destroys the pop-ups.
 */
#include "classroom/CVideoPanel.h"

#include <algorithm>
#include <cstdio>

#include "app/CDeviceSetting.h"
#include "app/CUserInfo.h"
#include "app/MessageBox.h"
#include "classroom/ClassDialogs.h"
#include "classroom/CRoomSession.h"
#include "classroom/CDlgClassRoom.h"
#include "classroom/CLocalMediaSession.h"
#include "classroom/CStatusPanel.h"
#include "classroom/CWndVideocontrolSlider.h"
#include "classroom/ClassroomLog.h"
#include "classroom/ClassroomMessages.h"
#include "classroom/VideoPopup.h"
#include "classroom/SkinChoices.h"
#include "classroom/VideoRecording.h"
#include "media/CClientMediaManager.h"
#include "platform/audio/AudioDevice.h"
#include "media/CVideoCapture.h"
#include "module/DocumentManager/PageBoardView.h"
#include "platform/Text.h"
#include "platform/msg/WindowMessage.h"
#include "app/Logging.h"
#include "uiengine/controls/duProgress.h"
#include "uiengine/duPlugin.h"
#include "classroom/RoomRecords.h"
#include "module/SocketLayerNetWork/RoomRequests.h"

namespace {

// What the main area says while nobody is shown in it. The teacher waits
// for nobody: his own area keeps his name, as it has while he speaks.
std::u16string WaitingForTeacher(const CRoomSession& session) {
  const CClassroomState& room = session.Room();
  // When the own user is the teacher, the teacher's own name is returned, so the teacher's area
  // never shows the waiting text.
  if (session.IsOwnUser(room.teacher_id)) return platform::utf8_to_utf16(room.teacher_name);
  char text[192];
  std::snprintf(text, sizeof text, "等待%s老师中...", room.teacher_name.c_str());
  return platform::utf8_to_utf16(text);
}

constexpr char16_t kMainArea[] = u"dlgclassroom_static_default_popupvideobk";
constexpr char16_t kNoMicrophoneText[] = u"麦克风无法使用，其他人听不到您的声音。请在“选项设置”中选择可用的麦克风。";
constexpr char16_t kNoCameraText[] = u"摄像头无法使用，其他人看不到您的图像。请在“选项设置”中选择可用的摄像头。";
constexpr char16_t kNoSpeakerText[] = u"扬声器无法使用，您听不到其他人的声音。请在“选项设置”中选择可用的扬声器。";

// Returns true only for a guest, after showing the guest box. Every caller returns at that point,
// so a guest gets the box instead of the command.
bool GuestNotice(const CRoomSession& session, HWND owner) {
  if (!session.IsGuest()) return false;
  // the guest box, which offers the registration page
  GetClassDialogs().guestNotice(GetActiveWindow() ? GetActiveWindow() : owner);
  return true;
}

}  // namespace

CVideoPanel::CVideoPanel(CDlgClassRoom& window) : CClassroomPanel(window) {}

CVideoPanel::~CVideoPanel() = default;

void CVideoPanel::ResetAudioLevel() {
  // The audio level bar goes back to empty. If the skin has no such duProgress control, nothing
  // happens.
  if (auto* p = dynamic_cast<duProgress*>(Plugin(u"dlgclassroom_progress_audio"))) {
    p->position(0);
    p->Redraw(FALSE);
  }
}

bool CVideoPanel::ShowUserName() {
  std::u16string label;
  // With a video bound (userId not 0), the own user sees the teacher's name and others see the
  // bound user's name. With no video bound, the teacher's name is shown while mainVideoActive_ is
  // set, and the waiting text otherwise.
  if (userId != 0)
    label = ownUser ? platform::utf8_to_utf16(Room().teacher_name) : userName;
  else
    label = mainVideoActive_ ? platform::utf8_to_utf16(Room().teacher_name) : WaitingForTeacher(Visit());
  SetPluginText(u"dlgclassroom_static_teachername", label);
  // The main area's video controls are disabled exactly when no video is bound.
  SetVideoControls(userId == 0);
  return true;
}

CVideoPopup* CVideoPanel::MadeVideoOutput(int index) const {
  // Returns only a pop-up that already exists and never makes one, so hiding or stopping never
  // creates windows.
  return index >= 0 && index < 2 ? videoOutputs_[static_cast<size_t>(index)].get() : nullptr;
}

CVideoPopup* CVideoPanel::VideoOutput(int index) {
  // Pop-ups are made on first use. The function returns null for an index outside 0 to 1 or before
  // the window exists.
  if (index < 0 || index >= 2 || !Hwnd()) return nullptr;
  auto& made = videoOutputs_[static_cast<size_t>(index)];
  if (made) return made.get();
  // The pop-up factory is optional in GetClassDialogs. Without it, every call returns null and
  // callers skip the pop-up.
  std::shared_ptr<CVideoPopup> popup = GetClassDialogs().videoPopup ? GetClassDialogs().videoPopup() : nullptr;
  if (!popup) {
    LOG4CPLUS_INFO(ClassroomLog(), "video pop-ups are not part of this build");
    return nullptr;
  }
  popup->SetMediaManager(CLocalMediaSession::GetInstance().manager);
  // Recording dialogs are owned by the window's parent, or by the window itself when it has no
  // parent.
  popup->recorderParent = GetParent(Hwnd()) ? GetParent(Hwnd()) : Hwnd();
  popup->session = window_.SessionRef();
  // Looked up at the click: the options dialog registers itself once the
  // program has its windows. They read the visit the user is in when they
  // save, whichever that is by then.
  popup->openOptions = [visitNow = window_.CurrentVisit()](HWND owner) {
    if (GetClassDialogs().options)
      GetClassDialogs().options(owner, visitNow);
    else
      LOG4CPLUS_INFO(ClassroomLog(), "the options dialog is not part of this build");
  };
  // When Open fails, the slot stays empty, so the next call tries again.
  if (!popup->Open(Hwnd())) {
    LOG4CPLUS_WARN(ClassroomLog(), "video pop-up " << index << " could not be made");
    return nullptr;
  }
  ShowWindow(popup->Window(), SW_HIDE);
  // Only pop-up 0, which shows the teacher, receives the teacher's buttons.
  if (index == 0) popup->ShowTeacherButtons(&window_);
  made = std::move(popup);
  return made.get();
}

POINT CVideoPanel::PopupOrigin() const {
  RECT r{};
  PluginRect(u"dlgclassroom_layout_whiteboard", &r);
  POINT p{r.left, r.top};
  ClientToScreen(Hwnd(), &p);
  return p;
}

void CVideoPanel::UpdateTeacherMedia(int32_t user, int sizeType, int action, int frameRate, int sampleRate) {
  LOG4CPLUS_INFO(ClassroomLog(), "media of user " << user << ": action " << action << ", size " << sizeType);
  int width = 0, height = 0;
  CLocalMediaSession::VideoSizeFromIndex(sizeType, width, height);
  if (user == Visit().UserId()) {
    // For the own user, the speak button's text follows the action: action 2 gives one text and
    // every other action gives the other.
    SetPluginText(u"dlgclassroom_button_usingmicrophone", action == 2 ? u"发言" : u"取消发言");
    RedrawPlugin(u"dlgclassroom_button_usingmicrophone");
  }
  // Action 1 binds the teacher's video to the main area. Any other action unbinds it, hides pop-up
  // 0 and hides the background photo.
  if (action == 1) {
    SetPluginVisible(u"dlgclassroom_popupvideobk_backgroud_photo", true);
    mainVideoActive_ = true;
    // A new binding replaces the old one at the media manager.
    if (userId != 0) CVideoShowBase::StopShow();
    SetMediaManager(CLocalMediaSession::GetInstance().manager);
    // userId is always set to the room's teacher, whoever `user` is; ownUser records whether the
    // notice was about the own user.
    userId = static_cast<uint32_t>(Room().teacher_id);
    ownUser = user == Visit().UserId();
    userName = platform::utf8_to_utf16(Room().teacher_name);
    videoWidth = width;
    videoHeight = height;
    RECT area{};
    // The area is read at this moment; PlaceMainVideo reads it again after a resize.
    PluginRect(kMainArea, &area);
    videoArea = area;
    displayRect = area;
    // A frame rate of 0 or less becomes 15, so -1 gives 15 and 25 stays 25.
    fps = frameRate > 0 ? frameRate : 15;
    audioSampleRate = sampleRate;
    ShowUserVideo();
    ResetDisplay();
  } else {
    mainVideoActive_ = false;
    CVideoShowBase::StopShow();
    HidePopup(MadeVideoOutput(0));
    SetPluginVisible(u"dlgclassroom_popupvideobk_backgroud_photo", false);
  }
  // The camera and sound switches start unchecked after every media change of the teacher.
  SetPluginChecked(u"dlgclassroom_videocontrol_camera", false);
  SetPluginChecked(u"dlgclassroom_videocontrol_sound", false);
}

void CVideoPanel::UpdateStudentMedia(int32_t user, int sizeType, int action, int frameRate, int sampleRate) {
  // Any action other than 1 hides pop-up 1, if it exists, and stops its video and its recording.
  if (action != 1) {
    HidePopup(MadeVideoOutput(1));
    return;
  }
  CVideoPopup* second = VideoOutput(1);
  if (!second) return;
  int width = 0, height = 0;
  CLocalMediaSession::VideoSizeFromIndex(sizeType, width, height);
  // The previous binding is stopped before the new user is set, as in the main area.
  if (second->userId != 0) second->StopShow();
  second->SetMediaManager(CLocalMediaSession::GetInstance().manager);
  second->userId = static_cast<uint32_t>(user);
  second->ownUser = user == Visit().UserId();
  const CUserListItem* p = Room().FindUser(user);
  // A user missing from the room state gets an empty name.
  second->userName = p ? p->name : std::u16string();
  second->videoWidth = width;
  second->videoHeight = height;
  second->fps = frameRate > 0 ? frameRate : 15;
  second->audioSampleRate = sampleRate;
  second->ShowUserVideo();
  second->ResetDisplay();
  // A speaking student's pop-up has its video controls disabled; the hand-up pop-up from
  // ShowLatestHandUp enables them.
  second->EnableVideoControls(false);
  const POINT o = PopupOrigin();
  // Display mode 0, 100 pixels right of and below the whiteboard's top-left corner, in screen
  // coordinates.
  second->SetDisplayMode(0, o.x + 100, o.y + 100);
}

void CVideoPanel::StopUserVideo(int32_t user) {
  const CUserListItem* p = Room().FindUser(user);
  if (!p) return;
  // Only a speaking user has video bound. Anyone else can only have the hand-up pop-up that names
  // them closed.
  if (p->media_state != kMediaSpeaking) {
    // The latest hand-up pop-up names a participant who shows no video yet:
    // once that participant is gone, so is the pop-up with its buttons.
    CVideoPopup* second = MadeVideoOutput(1);
    if (second && second->userId == static_cast<uint32_t>(user) && second->Window() &&
        IsWindowVisible(second->Window()))
      HidePopup(second);
    return;
  }
  // The teacher's video is in the main area and pop-up 0. Any other speaker's video is in pop-up
  // 1, whoever that pop-up shows.
  if (user == Room().teacher_id) {
    CVideoShowBase::StopShow();
    HidePopup(MadeVideoOutput(0));
    SetPluginVisible(u"dlgclassroom_popupvideobk_backgroud_photo", false);
  } else {
    HidePopup(MadeVideoOutput(1));
  }
}

void CVideoPanel::HidePopup(CVideoPopup* popup) {
  if (!popup) return;
  // The recording stops before the video, and the text it returns is shown after the window is
  // hidden. An empty text means there is nothing to tell.
  const std::u16string said = popup->StopRecording();
  popup->StopShow();
  if (popup->Window()) ShowWindow(popup->Window(), SW_HIDE);
  if (!said.empty()) ShowMessage(said);
}

bool CVideoPanel::MainRecording() const { return recorder_ && recorder_->GetState() == CVideoCapture::kRecording; }

void CVideoPanel::ClassEnded() {
  if (MainRecording()) {
    recorder_->StopRecording();
    recorderState_ = recorder_->GetState();
    SetPluginChecked(u"dlgclassroom_videocontrol_vcr", false);
    RedrawPlugin(u"dlgclassroom_videocontrol_vcr");
    // With no video bound, the switch is disabled again after the stop, as SetVideoControls leaves
    // it once recording has ended.
    if (!userId) SetPluginDisabled(u"dlgclassroom_videocontrol_vcr", true);
    LOG4CPLUS_INFO(ClassroomLog(), "the recording stopped: the class ended ("
                                       << (recorder_->LastRecordingWritten() ? "saved" : "not saved") << ")");
  }
  // Recordings in the pop-ups stop as well, but their texts go only to the log.
  for (auto& popup : videoOutputs_)
    if (popup && !popup->StopRecording().empty())
      LOG4CPLUS_INFO(ClassroomLog(), "the recording of a video pop-up stopped: the class ended");
}

void CVideoPanel::ShowLatestHandUp() {
  // Only the teacher sees hand-ups, and only while at least one hand is up. The latest hand is the
  // back of handup_list.
  if (Visit().UserId() != Room().teacher_id || Room().handup_list.empty()) return;
  CVideoPopup* second = VideoOutput(1);
  // A pop-up 1 that is already visible, with a speaking student or an earlier hand-up, is not
  // replaced.
  if (!second || (second->Window() && IsWindowVisible(second->Window()))) return;
  const int32_t latest = Room().handup_list.back();
  second->userId = static_cast<uint32_t>(latest);
  const CUserListItem* p = Room().FindUser(latest);
  second->userName = p ? p->name : std::u16string();
  // No media notice gave this user a size, so 176 × 144 is set and only the name is shown
  // (ShowUserName, not ShowUserVideo).
  second->videoHeight = 144;
  second->videoWidth = 176;
  second->ShowUserName();
  second->EnableVideoControls(true);
  const POINT o = PopupOrigin();
  second->SetDisplayMode(0, o.x + 100, o.y + 100);
}

void CVideoPanel::SetVideoControls(bool disabled) {
  // With disabled true: full and fixed are checked, size2 and auto_fix are unchecked, and all four
  // are disabled. With false, the checks are reversed and all four are enabled.
  SetPluginDisabled(u"dlgclassroom_videocontrol_full", disabled);
  SetPluginChecked(u"dlgclassroom_videocontrol_full", disabled);
  SetPluginDisabled(u"dlgclassroom_videocontrol_size2", disabled);
  SetPluginChecked(u"dlgclassroom_videocontrol_size2", !disabled);
  SetPluginChecked(u"dlgclassroom_videocontrol_fixed", disabled);
  SetPluginDisabled(u"dlgclassroom_videocontrol_fixed", disabled);
  SetPluginChecked(u"dlgclassroom_videocontrol_auto_fix", !disabled);
  SetPluginDisabled(u"dlgclassroom_videocontrol_auto_fix", disabled);
  for (const char16_t* name :
       {u"dlgclassroom_videocontrol_camera", u"dlgclassroom_videocontrol_sound", u"dlgclassroom_videocontrol_photo"})
    SetPluginDisabled(name, disabled);
  // A recording that goes on after its video ended is stopped by the same
  // switch: it stays in reach.
  SetPluginDisabled(u"dlgclassroom_videocontrol_vcr", disabled && !MainRecording());
}

void CVideoPanel::SetSpeakButton(bool maySpeak) {
  // The teacher's speak button is left as it is here; UpdateTeacherMedia sets its text.
  if (Visit().UserId() == Room().teacher_id) return;
  SetPluginDisabled(u"dlgclassroom_button_usingmicrophone", !maySpeak);
  SetPluginText(u"dlgclassroom_button_usingmicrophone", u"取消发言");
  RedrawPlugin(u"dlgclassroom_button_usingmicrophone");
}

void CVideoPanel::OnUserListAction(int32_t user) {
  // Clicking a user in the list shows that user in pop-up 1 as action 1, with the size and rates
  // stored in the room state.
  if (const CUserListItem* p = Room().FindUser(user))
    UpdateStudentMedia(user, p->video_size_type, 1, p->video_frame_rate, p->audio_sample_rate);
}

void CVideoPanel::InitVideoAreas() {
  parentWindow = Hwnd();
  // The main area starts with no user before the speaking participants are replayed.
  userId = 0;
  SetMediaManager(CLocalMediaSession::GetInstance().manager);
  SetPluginText(u"dlgclassroom_static_teachername", WaitingForTeacher(Visit()));
  // Speaking participants are replayed: the teacher goes to the main area, and the first speaking
  // student goes to pop-up 1. Later students are skipped once pop-up 1 has a user.
  for (const auto& p : Room().participants) {
    if (p->media_state != kMediaSpeaking) continue;
    if (p->user_id == Room().teacher_id)
      UpdateTeacherMedia(p->user_id, p->video_size_type, 1, p->video_frame_rate, p->audio_sample_rate);
    else if (!MadeVideoOutput(1) || MadeVideoOutput(1)->userId == 0)
      UpdateStudentMedia(p->user_id, p->video_size_type, 1, p->video_frame_rate, p->audio_sample_rate);
  }
}

void CVideoPanel::ReleaseVideoAreas() {
  mainVideoActive_ = false;
  std::u16string notice;
  // The notices of every recording stopped here are joined by CRLF (two give "a\r\nb") and kept in
  // closingNotice_ rather than shown here.
  if (MainRecording()) notice = StopRecordingAtClose(*recorder_);
  for (auto& popup : videoOutputs_)
    if (popup) {
      const std::u16string said = popup->StopRecordingAtClose();
      if (!said.empty()) notice += (notice.empty() ? u"" : u"\r\n") + said;
    }
  closingNotice_ = notice;
  CVideoShowBase::StopShow();
  for (auto& popup : videoOutputs_) {
    // Windows are destroyed before their pointers are reset. IsWindow passes over a window that is
    // already gone.
    if (popup && popup->Window() && IsWindow(popup->Window())) DestroyWindow(popup->Window());
    popup.reset();
  }
  recorder_.reset();
  recorderState_ = 1;
}

void CVideoPanel::MoveTeacherVideoOut(int mode) {
  if (userId == 0) {
    LOG4CPLUS_INFO(ClassroomLog(), "no video in the main area to move out");
    return;
  }
  // Only a move in mode 0 is refused while the main recording runs; modes 1 and 2 go ahead.
  if (mode == 0 && recorder_ && recorder_->GetState() == CVideoCapture::kRecording) {
    ShowMessage(u"正在录像，不能移动视频窗口。");
    return;
  }
  CVideoPopup* first = VideoOutput(0);
  if (!first) return;
  SetVideoControls(true);
  // The main area's values are copied before it stops showing and are handed to pop-up 0, which
  // takes over the teacher's video.
  const int height = videoHeight, width = videoWidth, rate = fps, sample = audioSampleRate;
  const bool own = ownUser;
  CVideoShowBase::StopShow();
  if (first->userId != 0) first->StopShow();
  first->videoHeight = height;
  first->videoWidth = width;
  first->SetMediaManager(CLocalMediaSession::GetInstance().manager);
  first->userId = static_cast<uint32_t>(Room().teacher_id);
  first->ownUser = own;
  first->userName = platform::utf8_to_utf16(Room().teacher_name);
  first->fps = rate;
  first->audioSampleRate = sample;
  first->ShowUserVideo();
  first->ResetDisplay();
  const POINT o = PopupOrigin();
  // The mode comes from OnMainVideoCommand: 2 for full, 1 for size2, 0 for fixed. The origin is
  // the whiteboard's top-left corner.
  first->SetDisplayMode(mode, o.x, o.y);
  LOG4CPLUS_INFO(ClassroomLog(), "the video of user " << first->userId << " moved out to its pop-up, mode " << mode
                                                      << (IsWindowVisible(first->Window()) ? "" : ", not shown"));
}

void CVideoPanel::OnMainVideoCommand(const std::u16string& name) {
  if (name == u"dlgclassroom_videocontrol_full" || name == u"dlgclassroom_videocontrol_size2" ||
      name == u"dlgclassroom_videocontrol_fixed") {
    if (GuestNotice(Visit(), Hwnd())) return;
    MoveTeacherVideoOut(name == u"dlgclassroom_videocontrol_full"    ? 2
                        : name == u"dlgclassroom_videocontrol_size2" ? 1
                                                                     : 0);
  } else if (name == u"dlgclassroom_videocontrol_camera") {
    if (GuestNotice(Visit(), Hwnd())) return;
    // The switch's checked state chooses between stop and start, and the tooltip then names the
    // opposite action.
    if (IsPluginChecked(u"dlgclassroom_videocontrol_camera")) {
      StopVideo();
      SetPluginTooltip(u"dlgclassroom_videocontrol_camera", u"开启视频");
    } else {
      StartVideo();
      SetPluginTooltip(u"dlgclassroom_videocontrol_camera", u"关闭视频");
    }
  } else if (name == u"dlgclassroom_videocontrol_sound") {
    if (GuestNotice(Visit(), Hwnd())) return;
    if (IsPluginChecked(u"dlgclassroom_videocontrol_sound")) {
      StopAudio();
      SetPluginTooltip(u"dlgclassroom_videocontrol_sound", u"取消静音");
    } else {
      StartAudio();
      SetPluginTooltip(u"dlgclassroom_videocontrol_sound", u"静音");
    }
  } else if (name == u"dlgclassroom_videocontrol_photo") {
    if (GuestNotice(Visit(), Hwnd())) return;
    // A picture of the bound user. Its result comes back through photoTaken as WM_CLASSROOM_PHOTO.
    CLocalMediaSession::GetInstance().RequestPicture(static_cast<int32_t>(userId));
  } else if (name == u"dlgclassroom_videocontrol_vcr") {
    OnMainRecordSwitch();
  } else if (name == u"dlgclassroom_videocontrol_localsound" || name == u"dlgclassroom_videocontrol_localmicrophone") {
    if (GuestNotice(Visit(), Hwnd())) return;
    const bool speaker = name == u"dlgclassroom_videocontrol_localsound";
    const bool muted = IsPluginChecked(name.c_str());
    // The speaker's slider is the second, the microphone's the first; a
    // slider never shown yet leaves the device at full volume or silent.
    const auto& slider = sliders_[speaker ? 1 : 0];
    // When a live slider exists, muting goes through it; otherwise the device is set directly to 0
    // or 100.
    if (slider && slider->m_hWnd && IsWindow(slider->m_hWnd)) {
      slider->SetMuted(muted);
    } else if (CClientMediaManager* m = CLocalMediaSession::GetInstance().manager) {
      if (speaker)
        m->SetSpeakerVolume(muted ? 0 : 100);
      else
        m->SetMicrophoneVolume(muted ? 0 : 100);
    }
    SetPluginTooltip(name.c_str(), speaker ? (muted ? u"恢复本地扬声器" : u"本地扬声器静音")
                                           : (muted ? u"恢复本地麦克风" : u"本地麦克风静音"));
  }
}

void CVideoPanel::OnMainRecordSwitch() {
  // A guest only sees the switch unchecked again; no recorder is made.
  if (Visit().IsGuest()) {
    SetPluginChecked(u"dlgclassroom_videocontrol_vcr", false);
    RedrawPlugin(u"dlgclassroom_videocontrol_vcr");
    return;
  }
  if (!recorder_) {
    // The recorder is made once, on first use. Its handler runs when writing fails: it stops the
    // recording, updates the switch and shows the message.
    recorder_ = std::make_unique<CVideoCapture>();
    recorder_->SetWriteFailedHandler([this] {
      const RecordSwitchResult r = StopAfterWriteFailure(*recorder_);
      recorderState_ = recorder_->GetState();
      SetPluginChecked(u"dlgclassroom_videocontrol_vcr", r.checked);
      RedrawPlugin(u"dlgclassroom_videocontrol_vcr");
      ShowMessage(r.message);
    });
  }
  RECT area{};
  PluginRect(kMainArea, &area);
  // The main area's corners are converted to screen coordinates. For example, client
  // (10,20)-(330,260) with the client origin on screen at (100,100) gives (110,120)-(430,360).
  POINT a{area.left, area.top}, b{area.right, area.bottom};
  ClientToScreen(Hwnd(), &a);
  ClientToScreen(Hwnd(), &b);
  const RECT screen{a.x, a.y, b.x, b.y};
  const RecordSwitchResult r = ToggleRecorder(*recorder_, GetParent(Hwnd()) ? GetParent(Hwnd()) : Hwnd(), screen,
                                              CDeviceSetting().GetVideoPath(), recorderMicrophone);
  recorderState_ = recorder_->GetState();
  SetPluginChecked(u"dlgclassroom_videocontrol_vcr", r.checked);
  // stopped with no video left to record: out of reach again, as the rest
  if (userId == 0 && !MainRecording()) SetPluginDisabled(u"dlgclassroom_videocontrol_vcr", true);
  RedrawPlugin(u"dlgclassroom_videocontrol_vcr");
  if (!r.message.empty()) {
    // titleCaption chooses the short message; otherwise the text goes into a box owned by the
    // window.
    if (r.titleCaption)
      ShowMessage(r.message);
    else
      TellBox(r.message, BoxFor(Hwnd(), window_.SessionRef()), u"");
  }
}

void CVideoPanel::OwnerMoved(int dx, int dy) {
  // Each pop-up that has been made moves by the same dx, dy as the window.
  for (size_t i = 0; i < videoOutputs_.size(); ++i)
    if (CVideoPopup* popup = MadeVideoOutput(static_cast<int>(i))) popup->OwnerMoved(dx, dy);
}

void CVideoPanel::PlaceMainVideo() {
  RECT area{};
  // Without the area, the previous placement stays.
  if (!PluginRect(kMainArea, &area)) return;
  videoArea = area;
  displayRect = area;
  PlaceDisplay();
}

void CVideoPanel::CloseMediaSession() {
  CLocalMediaSession::GetInstance().Close();
  SetMediaManager(nullptr);
}

void CVideoPanel::StartLocalMedia() {
  // Said where the speaker looks, not only in the log: the others would
  // otherwise wait for a voice or a picture that never comes.
  const CLocalMediaSession::Started started = CLocalMediaSession::GetInstance().Start();
  // The microphone is flagged when it was not heard and the camera when it failed. A warning is
  // shown only when the text is not empty.
  devices_.microphone = !started.heard;
  devices_.camera = started.cameraFailed;
  warned_ = DevicesWarning();
  if (!warned_.empty()) window_.Status().ShowDeviceWarning(warned_);
}
void CVideoPanel::StopLocalMedia() {
  CLocalMediaSession::GetInstance().Stop();
  // Microphone and camera flags are cleared but the speaker's is kept, so warned_ may still hold
  // the speaker's text.
  devices_.microphone = devices_.camera = false;
  window_.Status().EndDeviceWarning();
  warned_ = DevicesWarning();
}

std::u16string CVideoPanel::DevicesWarning() const {
  std::u16string warning;
  // Lines are joined by CRLF in the fixed order microphone, camera, speaker.
  auto add = [&](const char16_t* text) { warning += (warning.empty() ? u"" : u"\r\n") + std::u16string(text); };
  if (devices_.microphone) add(kNoMicrophoneText);
  if (devices_.camera) add(kNoCameraText);
  if (devices_.speaker) add(kNoSpeakerText);
  return warning;
}

void CVideoPanel::CheckDevices() {
  // A speaker that does not play is told as the microphone is: the user
  // would hear nothing and not know why. A device chosen in the options
  // that works now ends its warning.
  auto& session = CLocalMediaSession::GetInstance();
  const bool speaker = session.SpeakerFailed();
  // Here a microphone warning can only be kept or ended, never started, because it needs
  // devices_.microphone already set.
  const bool microphone = devices_.microphone && session.MicrophoneFailed();
  if (speaker == devices_.speaker && microphone == devices_.microphone) return;
  devices_.speaker = speaker;
  devices_.microphone = microphone;
  const std::u16string warning = DevicesWarning();
  // Two early returns: no flag changed, or the composed text equals what was last told, so the tip
  // is not redrawn.
  if (warning == warned_) return;
  warned_ = warning;
  window_.Status().DeviceWarningChanged(warning);
}

void CVideoPanel::MediaSettings(int16_t& sizeIndex, int16_t& frameRate, int32_t& sampleRate) const {
  CDeviceSetting settings;
  int w = 0, h = 0, index = 0;
  settings.GetVideoSize(w, h);
  // The size index is looked up from the configured width and height.
  CLocalMediaSession::VideoSizeIndexFromWidth(index, w, h);
  sizeIndex = static_cast<int16_t>(index);
  frameRate = static_cast<int16_t>(settings.GetVideoFps());
  sampleRate = settings.GetAudioCodeRate();
}

void CVideoPanel::StartMediaSession() {
  auto& session = CLocalMediaSession::GetInstance();
  // The callbacks are set only when the session is first created; later calls keep them.
  if (!session.Created()) {
    // Snapshots are announced from the render thread: the visit's ids go
    // with the record, copied, to requests that take calls from any thread.
    const CUserInfo& me = Visit().User();
    lum::room_server::AddScreenShotReq record;
    record.classroom_id = Visit().ClassroomId();
    record.from_user_id = me.user_id;
    record.from_user_name = me.user_name;
    record.client_ip = me.client_ip;
    record.client_mac = me.machine_id;
    // The record is copied into the lambda, and the visit's request sink is captured by reference.
    session.announceSnapshot = [&requests = Visit().Sink(), record](const std::string& file) {
      auto announced = record;
      announced.file_name = file;
      requests.SendAddScreenShotReq(announced);
    };
    // A photo is told where it went, or why it went nowhere, beside the
    // talk panel (a photo of a pop-up's participant too).
    static const bool released = platform::RegisterPostedMessageRelease(
        WM_CLASSROOM_PHOTO, WM_CLASSROOM_PHOTO,
        [](UINT, WPARAM, LPARAM text) { delete reinterpret_cast<std::u16string*>(text); });
    (void)released;
    session.photoTaken = [window = Hwnd()](const CLocalMediaSession::PhotoTaken& photo) {
      auto* text = new std::u16string(PhotoTakenText(photo));
      // When the post fails, the text is freed here; otherwise the message carries it.
      if (!platform::PostOwnedMessage(window, WM_CLASSROOM_PHOTO, 0, reinterpret_cast<LPARAM>(text))) delete text;
    };
  }
  session.EnsureCreated(Visit().UserId());
  // Without a manager, no servers are set and the main area stays unbound.
  if (!session.manager) return;
  // The ports travel as signed 16-bit numbers: 65534 arrives as -2.
  if (!Room().video_service.host.empty())
    session.manager->SetVideoServer(Room().video_service.host.c_str(),
                                    static_cast<uint16_t>(Room().video_service.port & 0xFFFF));
  if (!Room().audio_service.host.empty())
    session.manager->SetAudioServer(Room().audio_service.host.c_str(),
                                    static_cast<uint16_t>(Room().audio_service.port & 0xFFFF));
  LOG4CPLUS_INFO(ClassroomLog(), "media relays: video " << Room().video_service.host << ":"
                                                        << (Room().video_service.port & 0xFFFF) << ", audio "
                                                        << Room().audio_service.host << ":"
                                                        << (Room().audio_service.port & 0xFFFF));
  SetMediaManager(session.manager);
}

void CVideoPanel::OnSpeakButton() {
  // A locked room refuses the request before anything is sent.
  if (Room().is_locked) {
    ShowMessage(u"教室已经被管理员锁定，无法做此操作。");
    return;
  }
  // The request names the camera and sound the session really opens, so
  // every video place is made at the size of the pictures that arrive.
  int16_t size = 0, fps = 0;
  int32_t rate = 0;
  MediaSettings(size, fps, rate);
  if (Visit().UserId() == Room().teacher_id) {
    // The teacher asks for action 2 while mainVideoActive_ is set and 1 otherwise, so pressing the
    // button alternates, as UpdateTeacherMedia binds on 1. Students always send 2.
    Requests().SendMediaReq(MediaRecord(Visit().UserId(), mainVideoActive_ ? 2 : 1, size, fps, rate));
  } else {
    Requests().SendMediaReq(MediaRecord(Visit().UserId(), 2, size, fps, rate));
    // The local tutoring partner is cleared as soon as a student sends the request.
    Room().tutoring_partner_id = 0;
  }
}

void CVideoPanel::ShowVolumeSlider(int kind, duPlugin* control) {
  // Kind 0 is the microphone and kind 1 the speaker. Any other kind, or a null control, does
  // nothing.
  if (!Exists() || kind < 0 || kind > 1 || !control) return;
  auto& slider = sliders_[static_cast<size_t>(kind)];
  // A popup of a window left earlier went with it.
  if (!slider || !slider->m_hWnd || !IsWindow(slider->m_hWnd)) {
    slider = std::make_shared<CWndVideocontrolSlider>();
    slider->SetKind(kind);
    slider->SetVolumeSink([](int which, uint32_t percent) {
      if (which == kSliderSound) {
        // The playback mixer is one per process: the same gain the media
        // manager sets, percent x 655 on both sides.
        const uint64_t level = std::min<uint64_t>(uint64_t{percent} * 655u, 65535u);
        platform::audio::SetOutputVolume(static_cast<uint16_t>(level), static_cast<uint16_t>(level));
      } else {
        if (CClientMediaManager* m = CLocalMediaSession::GetInstance().manager) m->SetMicrophoneVolume(percent);
      }
    });
    // When the popup cannot be made, the slot is reset, so the next click tries again.
    if (!slider->CreatePopup(Hwnd())) {
      LOG4CPLUS_WARN(ClassroomLog(), "the volume popup could not be made");
      slider.reset();
      return;
    }
  }
  slider->ShowForControl(Hwnd(), control);
}
void CVideoPanel::OnAutoFixButton() {
  // For a guest, the auto-fix switch is unchecked again.
  if (TellGuestNeedsAccount(Visit(), Hwnd())) SetPluginChecked(u"dlgclassroom_videocontrol_auto_fix", false);
}

void CVideoPanel::OnSettingsButton() {
  // Without the options dialog, the click is only logged.
  if (GetClassDialogs().options) return GetClassDialogs().options(Hwnd(), window_.CurrentVisit());
  LOG4CPLUS_INFO(ClassroomLog(), "the options dialog is not part of this build");
}

void CVideoPanel::UpdateMedia(bool teacher, int32_t userId, int sizeType, int action, int frameRate, int sampleRate) {
  // Teacher notices go to the main area; all others go to pop-up 1.
  if (teacher)
    UpdateTeacherMedia(userId, sizeType, action, frameRate, sampleRate);
  else
    UpdateStudentMedia(userId, sizeType, action, frameRate, sampleRate);
}
