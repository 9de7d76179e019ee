/*
 * Drives the floating pop-up that shows one participant's video. ProcessWindowMessage routes skin
 * notifications, the level timer, moves, resizes and close requests. Clicks are looked up by
 * control name in OnSkinClick and sent to the switch handlers. The window size is the video area
 * plus frame margins measured once in OnInitDialog, and SetDisplayMode, OnSizeSwitch and
 * OnFullScreenSwitch share x_, y_, mode_, zoomed_ and restore_. Two recorders are kept, recorderA_
 * for the teacher's own video with a classroom attached and recorderB_ otherwise; each is made on
 * first use. The floor handlers act only when the own user is the teacher, reached through the
 * weakly held session.
 */
#include "dialogs/CDlgVideoOutput.h"

#include <algorithm>

#include "app/CDeviceSetting.h"
#include "app/MessageBox.h"
#include "classroom/CRoomSession.h"
#include "classroom/CDlgClassRoom.h"
#include "classroom/CVideoPanel.h"
#include "classroom/CLocalMediaSession.h"
#include "classroom/VideoRecording.h"
#include "dialogs/DialogsLog.h"
#include "media/CVideoCapture.h"
#include "classroom/RoomRecords.h"
#include "module/SocketLayerNetWork/RoomRequests.h"
#include "platform/Text.h"
#include "platform/gfx/Gdi.h"
#include "platform/widgets/Tooltip.h"
#include "platform/gui/Window.h"
#include "app/Logging.h"
#include "uiengine/controls/duProgress.h"
#include "uiengine/duDefs.h"
#include "uiengine/duPlugin.h"

namespace {

// The student the teacher gave the floor stops speaking.
void TakeFloor(CRoomSession& session) {
  CClassroomState& room = session.Room();
  // Only a positive partner id is a student on the floor. The media request goes to that id before
  // both ids are cleared, so it still names the student.
  if (room.tutoring_partner_id <= 0) return;
  session.Requests().SendMediaReq(MediaRecord(room.tutoring_partner_id, 2));
  room.tutoring_partner_id = 0;
  room.speaking_student_id = 0;
}

// The pop-up shows the teacher's own video to the teacher.
bool OwnUserIsTeacher(const CRoomSession* session) {
  // False with no session or a user id of 0, so callers may dereference the session whenever this
  // returns true.
  return session && session->UserId() != 0 && session->IsOwnUser(session->Room().teacher_id);
}

// The skin control whose rectangle is the picture. The margins, the recording area and the resize
// math all measure from it.
constexpr char16_t kVideoArea[] = u"dlgvideo_static_default_popupvideobk";

}  // namespace

CDlgVideoOutput::CDlgVideoOutput() : CSkinDialog(u"DlgVideoOutput") {}

CDlgVideoOutput::~CDlgVideoOutput() {
  // The window goes while this object can still answer its messages; the
  // recorders stop before their windows go.
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
  // Only a recorder still in kRecording is stopped, so one that OnDestroy already stopped is not
  // stopped twice.
  if (recorderA_ && recorderA_->GetState() == CVideoCapture::kRecording) recorderA_->StopRecording();
  if (recorderB_ && recorderB_->GetState() == CVideoCapture::kRecording) recorderB_->StopRecording();
}

void CDlgVideoOutput::ResetAudioLevel() {
  // The cast gives null when the control is missing or is not a progress bar, and then nothing is
  // reset.
  if (auto* p = dynamic_cast<duProgress*>(Plugin(u"dlgvideo_progress_audio"))) {
    p->position(0);
    p->Redraw(FALSE);
  }
}

bool CDlgVideoOutput::ShowUserName() {
  // The name is shown in the control after the label, found as its next sibling. Without a sibling
  // or a name the text stays as it was, but the window is still repainted and true is returned.
  if (duPlugin* label = Plugin(u"dlgvideo_static_teachername")) {
    if (duPlugin* next = label->GetNextSibling())
      if (next->name()) SetPluginText(next->name(), userName);
  }
  if (m_hWnd) {
    UpdateWindow(m_hWnd);
    InvalidateRect(m_hWnd, nullptr, TRUE);
  }
  return true;
}

std::u16string CDlgVideoOutput::LabelText() const {
  // Uses the same label-then-sibling lookup as ShowUserName, and returns empty when any link is
  // missing.
  if (duPlugin* label = Plugin(u"dlgvideo_static_teachername"))
    if (duPlugin* next = label->GetNextSibling())
      if (next->name()) return PluginText(next->name());
  return {};
}

void CDlgVideoOutput::ShowTeacherButtons(CDlgClassRoom* classroom) {
  // A non-null classroom makes OnSizeSwitch read the classroom's size button. OnRecordSwitch and
  // OnClose also need it to treat the pop-up as the teacher's video.
  classroom_ = classroom;
  SetVisible(u"dlg_layout_sysbutton_teachers", true);
  SetVisible(u"dlg_layout_sysbutton_student", false);
}

void CDlgVideoOutput::EnableVideoControls(bool flag) {
  // With flag set, the floor buttons come up and the camera, sound and photo switches are
  // disabled. With it clear, the reverse happens and the background picture shows.
  SetVisible(u"dlgvideo_popupvideobk_mic_up", flag);
  SetVisible(u"dlgvideo_popupvideobk_mic_false", flag);
  SetVisible(u"dlgvideo_popupvideobk_backgroud_photo", !flag);
  for (const char16_t* name :
       {u"dlgvideo_videocontrol_camera", u"dlgvideo_videocontrol_sound", u"dlgvideo_videocontrol_photo"})
    SetDisabled(name, flag);
  // a recording that goes on is stopped by this switch: it stays in reach
  SetDisabled(u"dlgvideo_videocontrol_vcr", flag && !Recording());
}

void CDlgVideoOutput::SetDisplayMode(int mode, int x, int y) {
  x_ = x;
  y_ = y;
  mode_ = mode;
  // Position and mode are stored even before the window exists, so later switches reuse them. For
  // example, a 320x240 video with margins 10x60 gives 330x300 in mode 0 and 650x540 in mode 1.
  // Mode 2 fills the screen, and any other mode is only stored.
  if (!m_hWnd) return;
  int w = videoWidth, h = videoHeight;
  switch (mode) {
    case 0:
      // Mode 0 leaves size2 checked and mode 1 clears it, on both the pop-up's and the classroom's
      // buttons, so both bars agree.
      SetPluginChecked(u"dlgvideo_videocontrol_size2", true);
      SetPluginChecked(u"dlgclassroom_videocontrol_full", false);
      SetPluginChecked(u"dlgclassroom_videocontrol_size2", true);
      SetWindowPos(m_hWnd, HWND_NOTOPMOST, x, y, w + marginX_, h + marginY_, SWP_NOACTIVATE);
      // a raised hand or a student's video comes up beside the class: the
      // keys the user types stay where they go
      ShowWindow(m_hWnd, SW_SHOWNA);
      break;
    case 1:
      // Only the video is doubled; the margins are added unchanged.
      w *= 2;
      h *= 2;
      SetPluginChecked(u"dlgvideo_videocontrol_size2", false);
      SetPluginChecked(u"dlgclassroom_videocontrol_full", false);
      SetPluginChecked(u"dlgclassroom_videocontrol_size2", false);
      SetWindowPos(m_hWnd, HWND_NOTOPMOST, x, y, w + marginX_, h + marginY_, SWP_NOACTIVATE);
      ShowWindow(m_hWnd, SW_SHOWNA);
      break;
    case 2:
      SetPluginChecked(u"dlgvideo_videocontrol_size2", true);
      SetPluginChecked(u"dlgclassroom_videocontrol_full", true);
      SetPluginChecked(u"dlgclassroom_videocontrol_size2", true);
      // Full screen covers the classroom window: the video stays above it,
      // also when the classroom window is brought forward, never behind
      // where it could not be seen.
      SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 0);
      // Unlike the smaller modes, full screen is shown with SW_SHOW, which activates it.
      ShowWindow(m_hWnd, SW_SHOW);
      break;
    default:
      break;
  }
}

bool CDlgVideoOutput::OnSkinClick(const std::u16string& name) {
  using Handler = void (*)(CDlgVideoOutput&);
  struct Entry {
    const char16_t* name;
    Handler handler;
  };
  // The table is built once and searched in order; the first name that matches runs its handler.
  // An unknown name returns false so the caller sees the click as unhandled.
  static const Entry kEvents[] = {
      {u"dlgvideo_videocontrol_size2", [](CDlgVideoOutput& d) { d.OnSizeSwitch(); }},
      {u"dlgvideo_videocontrol_close", [](CDlgVideoOutput& d) { d.OnClose(); }},
      {u"dlgvideo_videocontrol_camera", [](CDlgVideoOutput& d) { d.OnCameraSwitch(); }},
      {u"dlgvideo_videocontrol_sound", [](CDlgVideoOutput& d) { d.OnSoundSwitch(); }},
      {u"dlgvideo_videocontrol_photo", [](CDlgVideoOutput& d) { d.OnSnapshot(); }},
      {u"dlgvideo_videocontrol_vcr", [](CDlgVideoOutput& d) { d.OnRecordSwitch(); }},
      {u"dlgvideo_videocontrol_seting",
       [](CDlgVideoOutput& d) {
         // openOptions may be unset; the click is then only logged.
         if (d.openOptions)
           d.openOptions(GetActiveWindow());
         else
           LOG4CPLUS_INFO(DialogsLog(), "the options dialog is not part of this build");
       }},
      {u"dlgclassroom_videocontrol_full", [](CDlgVideoOutput& d) { d.OnFullScreenSwitch(); }},
      {u"dlgclassroom_videocontrol_fixed", [](CDlgVideoOutput& d) { d.OnClose(); }},
      {u"dlgclassroom_videocontrol_size2", [](CDlgVideoOutput& d) { d.OnSizeSwitch(); }},
      {u"dlgvideo_popupvideobk_mic_false", [](CDlgVideoOutput& d) { d.OnEndFloor(); }},
      {u"dlgvideo_popupvideobk_mic_up", [](CDlgVideoOutput& d) { d.OnNextHand(); }},
      {u"dlgvideo_videocontrol_next", [](CDlgVideoOutput& d) { d.OnTakeAndGiveFloor(); }},
  };
  for (const Entry& e : kEvents)
    if (name == e.name) {
      e.handler(*this);
      return true;
    }
  return false;
}

void CDlgVideoOutput::OnCameraSwitch() {
  // Checked stops the local picture and unchecked starts it. The tooltip then names the opposite
  // action.
  if (IsPluginChecked(u"dlgvideo_videocontrol_camera")) {
    StopVideo();
    SetTip(u"dlgvideo_videocontrol_camera", u"开启视频");
  } else {
    StartVideo();
    SetTip(u"dlgvideo_videocontrol_camera", u"关闭视频");
  }
}

void CDlgVideoOutput::OnSoundSwitch() {
  if (IsPluginChecked(u"dlgvideo_videocontrol_sound")) {
    StopAudio();
    SetTip(u"dlgvideo_videocontrol_sound", u"取消静音");
  } else {
    StartAudio();
    SetTip(u"dlgvideo_videocontrol_sound", u"静音");
  }
}

void CDlgVideoOutput::OnFullScreenSwitch() {
  if (!m_hWnd) return;
  // zoomed_ and restore_ go together. The rectangle is saved just before going full screen and put
  // back on leaving, and HWND_NOTOPMOST undoes the topmost state.
  if (zoomed_) {
    zoomed_ = false;
    SetWindowPos(m_hWnd, HWND_NOTOPMOST, restore_.left, restore_.top, restore_.right - restore_.left,
                 restore_.bottom - restore_.top, 0);
    SetTip(u"dlgclassroom_videocontrol_full", u"全屏显示");
  } else {
    GetWindowRect(m_hWnd, &restore_);
    zoomed_ = true;
    SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 0);
    SetTip(u"dlgclassroom_videocontrol_full", u"退出全屏");
  }
}

void CDlgVideoOutput::OnSizeSwitch() {
  // Full screen is left first, so the window is back at its saved rectangle and zoomed_ is clear
  // before the size changes.
  if (zoomed_) OnFullScreenSwitch();
  const char16_t* control = classroom_ ? u"dlgclassroom_videocontrol_size2" : u"dlgvideo_videocontrol_size2";
  if (IsPluginChecked(control)) {
    SetDisplayMode(0, x_, y_);
    SetTip(control, u"扩大视频窗口");
  } else {
    SetDisplayMode(1, x_, y_);
    SetTip(control, u"缩小视频窗口");
  }
}

// userId is narrowed to 32 bits, the width the room ids use in this file.
void CDlgVideoOutput::OnSnapshot() { CLocalMediaSession::GetInstance().RequestPicture(static_cast<int32_t>(userId)); }

bool CDlgVideoOutput::Recording() const {
  return (recorderA_ && recorderA_->GetState() == CVideoCapture::kRecording) ||
         (recorderB_ && recorderB_->GetState() == CVideoCapture::kRecording);
}

// Converts the video area's client rectangle to screen coordinates corner by corner. When false is
// returned, out holds whatever PluginRect left in it.
bool CDlgVideoOutput::ScreenArea(RECT* out) const {
  if (!PluginRect(kVideoArea, out)) return false;
  POINT a{out->left, out->top}, b{out->right, out->bottom};
  ClientToScreen(m_hWnd, &a);
  ClientToScreen(m_hWnd, &b);
  *out = RECT{a.x, a.y, b.x, b.y};
  return true;
}

void CDlgVideoOutput::OnRecordSwitch() {
  const auto visit = session.lock();
  // recorderA_ is used only for the teacher's own video with a classroom attached and a live
  // session; every other case uses recorderB_.
  const bool teacher = classroom_ && visit && userId != 0 && static_cast<int32_t>(userId) == visit->Room().teacher_id;
  std::unique_ptr<CVideoCapture>& recorder = teacher ? recorderA_ : recorderB_;
  // The recorder is created once per slot. Its write-failure handler keeps the raw recorder
  // pointer, which stays valid because the slot is never reset in this file. After a failure it
  // stops that recorder and updates the button and the message from the result.
  if (!recorder) {
    recorder = std::make_unique<CVideoCapture>();
    CVideoCapture* stopped = recorder.get();
    recorder->SetWriteFailedHandler([this, stopped] {
      const RecordSwitchResult r = StopAfterWriteFailure(*stopped);
      SetPluginChecked(u"dlgvideo_videocontrol_vcr", r.checked);
      ShowText(r.message, r.titleCaption);
    });
  }
  RECT area{};
  ScreenArea(&area);
  // ToggleRecorder starts or stops according to the recorder's state. It records the on-screen
  // area under recorderParent, or the pop-up if that is unset, into the settings' video folder.
  // The button follows r.checked, and a message appears only when non-empty.
  const RecordSwitchResult r = ToggleRecorder(*recorder, recorderParent ? recorderParent : m_hWnd, area,
                                              CDeviceSetting().GetVideoPath(), recorderMicrophone);
  SetPluginChecked(u"dlgvideo_videocontrol_vcr", r.checked);
  if (!r.message.empty()) ShowText(r.message, r.titleCaption);
}

std::u16string CDlgVideoOutput::StopRecording() {
  std::u16string said;
  // Each recorder still recording is toggled off. said is overwritten on each pass, so when both
  // record only recorderB_'s message is returned.
  for (auto* recorder : {recorderA_.get(), recorderB_.get()}) {
    if (!recorder || recorder->GetState() != CVideoCapture::kRecording) continue;
    RECT area{};
    ScreenArea(&area);
    // what the switch does to a recording: stopped, and said how it went
    said = ToggleRecorder(*recorder, recorderParent ? recorderParent : m_hWnd, area, CDeviceSetting().GetVideoPath(),
                          recorderMicrophone)
               .message;
  }
  // The button is reset only while a window exists.
  if (m_hWnd) SetPluginChecked(u"dlgvideo_videocontrol_vcr", false);
  return said;
}

std::u16string CDlgVideoOutput::StopRecordingAtClose() {
  std::u16string said;
  for (auto* recorder : {recorderA_.get(), recorderB_.get()})
    if (recorder && recorder->GetState() == CVideoCapture::kRecording)
      said += (said.empty() ? u"" : u"\r\n") + ::StopRecordingAtClose(*recorder);
  if (m_hWnd) SetPluginChecked(u"dlgvideo_videocontrol_vcr", false);
  return said;
}

void CDlgVideoOutput::OnClose() {
  SetPluginChecked(u"dlgvideo_videocontrol_close", true);
  SetPluginChecked(u"dlgclassroom_videocontrol_fixed", true);
  // While recording, closing is refused with a message and the pop-up stays as it is.
  if (Recording()) {
    ShowText(u"正在录制视频，请勿调整窗口大小。", true);
    return;
  }
  // The shown id is kept from before StopShow, and the comparisons below use this copy.
  const int32_t shown = static_cast<int32_t>(userId);
  StopShow();
  const auto visit = session.lock();
  // A teacher closing a student's pop-up ends that student's floor without hiding, because hiding
  // happens below.
  if (OwnUserIsTeacher(visit.get()) && shown != visit->Room().teacher_id) OnEndFloor(false);
  // Closing the teacher's own video turns the controls off in both windows and reapplies the
  // teacher's media to the classroom's video. If the teacher is missing from the list, this
  // returns before the pop-up is hidden.
  if (visit && shown == visit->Room().teacher_id && classroom_) {
    EnableVideoControls(false);
    classroom_->Video().SetVideoControls(false);
    const CUserListItem* teacher = visit->Room().FindUser(visit->Room().teacher_id);
    if (!teacher) return;
    classroom_->Video().UpdateTeacherMedia(teacher->user_id, teacher->video_size_type, 1, teacher->video_frame_rate,
                                           teacher->audio_sample_rate);
  }
  if (m_hWnd) {
    // The pop-up is dropped from topmost and shrunk to zero size at 0,0 before it is hidden.
    SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE);
    ShowWindow(m_hWnd, SW_HIDE);
  }
}

void CDlgVideoOutput::OnNextHand() {
  const auto visit = session.lock();
  // Only the head of the raised-hand queue is used. A student with no camera is removed, and this
  // call does nothing more.
  if (!OwnUserIsTeacher(visit.get()) || visit->Room().handup_list.empty()) return;
  const int32_t first = visit->Room().handup_list.front();
  const CUserListItem* p = visit->Room().FindUser(first);
  if (p && p->media_state == kMediaNoCamera) {
    visit->Room().handup_list.erase(visit->Room().handup_list.begin());
    return;
  }
  // The student gets the forced media request and becomes the tutoring partner, but stays at the
  // head of the queue.
  visit->Requests().SendForceMediaReq(ToUser<lum::room_server::ProcessMediaReq>(first));
  visit->Room().tutoring_partner_id = first;
}

void CDlgVideoOutput::OnTakeAndGiveFloor() {
  const auto visit = session.lock();
  if (!OwnUserIsTeacher(visit.get())) return;
  // With no raised hand, the pop-up hides and the user is told over its parent. TakeFloor still
  // ends the current floor, and OnNextHand then returns at once on the empty queue.
  if (visit->Room().handup_list.empty()) {
    if (m_hWnd) ShowWindow(m_hWnd, SW_HIDE);
    ShowText(u"当前已经无举手学生。", true, m_hWnd ? GetParent(m_hWnd) : nullptr);
  }
  TakeFloor(*visit);
  OnNextHand();
}

void CDlgVideoOutput::OnEndFloor(bool hide) {
  const auto visit = session.lock();
  if (!OwnUserIsTeacher(visit.get())) return;
  TakeFloor(*visit);
  // The whole queue is emptied, not only the current student. Passing hide as false lets OnClose
  // do its own hiding.
  visit->Room().handup_list.clear();
  if (hide && m_hWnd) ShowWindow(m_hWnd, SW_HIDE);
}

void CDlgVideoOutput::OnLevelTimer() {
  // The level is clamped to 0..100 for both the control and the painted bar, so 130 shows as 100
  // and -5 as 0.
  const int level = std::clamp(AudioLevel(), 0, 100);
  if (auto* p = dynamic_cast<duProgress*>(Plugin(u"dlgvideo_progress_audio"))) p->position(static_cast<float>(level));
  PaintLevelBar(u"dlgvideo_progress_audio", level, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)),
                static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH)), &levelBar_);
}

BOOL CDlgVideoOutput::OnInitDialog() {
  // without its skin window the pop-up stays empty
  if (!SkinAttached()) return TRUE;
  CenterWindow();
  parentWindow = m_hWnd;
  SetVisible(u"dlg_layout_sysbutton_teachers", false);
  SetVisible(u"dlg_layout_sysbutton_student", true);
  SetTip(u"dlgclassroom_videocontrol_size2", u"扩大视频窗口");
  SetTip(u"dlgclassroom_videocontrol_full", u"全屏显示");
  SetTip(u"dlgclassroom_videocontrol_fixed", u"收回视频窗口");
  SetTip(u"dlgvideo_videocontrol_camera", u"关闭视频");
  SetTip(u"dlgvideo_videocontrol_sound", u"静音");
  SetTip(u"dlgvideo_videocontrol_photo", u"拍照");
  SetTip(u"dlgvideo_videocontrol_vcr", u"录像");
  SetTip(u"dlgvideo_videocontrol_close", u"关闭视频窗口");
  SetTip(u"dlgvideo_videocontrol_next", u"对下一个举手学生上麦");
  RECT area{}, window{};
  PluginRect(kVideoArea, &area);
  GetWindowRect(m_hWnd, &window);
  videoArea = area;
  displayRect = area;
  // Each margin is the window's size less the video area's. For example, a 340x320 window around a
  // 320x240 area gives 20 and 80, which SetDisplayMode adds back and OnSize takes off.
  marginX_ = (window.right - window.left) - (area.right - area.left);
  marginY_ = (window.bottom - window.top) - (area.bottom - area.top);
  // Every 100 ms, WM_TIMER runs OnLevelTimer.
  SetTimer(m_hWnd, kLevelTimer, 100, nullptr);
  tooltip_ = platform::CreateWindowTooltip(m_hWnd);
  // The pop-up starts with the floor buttons hidden and the media switches enabled.
  EnableVideoControls(false);
  ResetAudioLevel();
  return TRUE;
}

void CDlgVideoOutput::OnDestroy() {
  // The timer and tooltip are removed while the handle is still valid. tooltip_ is cleared so
  // ProcessWindowMessage stops relaying to it.
  KillTimer(m_hWnd, kLevelTimer);
  if (tooltip_ && IsWindow(tooltip_)) DestroyWindow(tooltip_);
  tooltip_ = nullptr;
  StopShow();
  for (auto* r : {recorderA_.get(), recorderB_.get()})
    if (r && r->GetState() == CVideoCapture::kRecording) r->StopRecording();
}

void CDlgVideoOutput::OwnerMoved(int dx, int dy) {
  // A missing, hidden or full-screen pop-up is not moved.
  if (!m_hWnd || !IsWindowVisible(m_hWnd) || mode_ == 2) return;
  RECT r{};
  GetWindowRect(m_hWnd, &r);
  // The current corner is shifted by the classroom's move in the same mode, so a pop-up at 100,50
  // with dx 20 and dy -10 goes to 120,40.
  SetDisplayMode(mode_, r.left + dx, r.top + dy);
  LOG4CPLUS_INFO(DialogsLog(),
                 "video pop-up of user " << userId << " follows the classroom to " << r.left + dx << "," << r.top + dy);
}

void CDlgVideoOutput::OnMove() {
  // recorderB_ wins when both record, and the capture rectangle follows the video area to its new
  // place on screen.
  CVideoCapture* r = recorderB_ && recorderB_->GetState() == CVideoCapture::kRecording   ? recorderB_.get()
                     : recorderA_ && recorderA_->GetState() == CVideoCapture::kRecording ? recorderA_.get()
                                                                                         : nullptr;
  RECT area{};
  if (r && ScreenArea(&area)) r->SetCaptureRect(area.left, area.top, area.right, area.bottom);
}

void CDlgVideoOutput::OnSize(int width, int height) {
  // While recording, a resize is refused with a message and the video area is left as it was.
  if (Recording()) {
    ShowText(u"正在录制视频，不允许调整窗口大小", true);
    return;
  }
  if (userId == 0) return;
  RECT area{};
  if (!PluginRect(kVideoArea, &area)) return;
  // The window's size less the frame around the video area.
  RECT window{};
  GetWindowRect(m_hWnd, &window);
  (void)width;
  (void)height;
  // The area keeps its client top-left and takes the window rectangle less the margins, floored at
  // 0, rather than the message's width and height. For example, a 660x540 window with margins
  // 20x80 gives 640x460.
  videoArea.left = area.left;
  videoArea.top = area.top;
  videoArea.right = area.left + std::max(0, int(window.right - window.left) - marginX_);
  videoArea.bottom = area.top + std::max(0, int(window.bottom - window.top) - marginY_);
  CVideoShowBase::SetDisplayMode(1);
}

// This helper and the ones below it do nothing, or answer false or empty, when the skin has no
// control of that name.
void CDlgVideoOutput::SetTip(const char16_t* name, const char16_t* text) {
  if (duPlugin* p = Plugin(name)) p->tooltip(text);
}

std::u16string CDlgVideoOutput::Tooltip(const char16_t* name) const {
  duPlugin* p = Plugin(name);
  return p && p->tooltip() ? std::u16string(p->tooltip()) : std::u16string();
}

void CDlgVideoOutput::SetVisible(const char16_t* name, bool visible) {
  if (duPlugin* p = Plugin(name)) {
    p->visible(visible ? TRUE : FALSE);
    p->Redraw(TRUE);
  }
}

void CDlgVideoOutput::SetDisabled(const char16_t* name, bool disabled) {
  if (duPlugin* p = Plugin(name)) {
    p->disable(disabled ? TRUE : FALSE);
    p->Redraw(FALSE);
  }
}

bool CDlgVideoOutput::IsVisible(const char16_t* name) const {
  duPlugin* p = Plugin(name);
  return p && p->visible();
}

bool CDlgVideoOutput::IsDisabled(const char16_t* name) const {
  duPlugin* p = Plugin(name);
  return p && p->disable();
}

void CDlgVideoOutput::ShowText(const std::u16string& text, bool titleCaption, HWND owner) {
  // The product title becomes the caption only when asked for. The box goes over owner, or over
  // the pop-up when none is given.
  const std::u16string caption = titleCaption ? LoadResString(kIdsProductTitle) : std::u16string();
  TellBox(text, BoxFor(owner ? owner : m_hWnd, session), caption.c_str());
}

bool CDlgVideoOutput::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // Tooltip mouse messages are relayed and then still handled normally, since false is returned.
  if (tooltip_ && platform::IsTooltipMessage(message)) {
    platform::RelayToTooltip(tooltip_, m_hWnd, message, wParam, lParam);
    return false;
  }
  switch (message) {
    case WM_SKIN_NOTIFY: {
      const auto* e = reinterpret_cast<const duEventInfo*>(lParam);
      auto* control = reinterpret_cast<duPlugin*>(wParam);
      const std::u16string name = control && control->name() ? std::u16string(control->name()) : std::u16string();
      result = 0;
      if (!e) return true;
      // One tool, keyed on the window, takes the hovered control's tooltip on hover. On leave it
      // takes an empty string, which clears the tip. tip lives until SendMessageW returns.
      if (e->code == DU_EVENT_MOUSEHOVER || e->code == DU_EVENT_MOUSELEAVE) {
        if (tooltip_) {
          TOOLINFOW tool{};
          tool.hwnd = m_hWnd;
          tool.uId = reinterpret_cast<UINT_PTR>(m_hWnd);
          std::u16string tip =
              e->code == DU_EVENT_MOUSEHOVER && control && control->tooltip() ? control->tooltip() : u"";
          tool.lpszText = tip.data();
          SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
        }
        return true;
      }
      // Event code 1 is a click. Every other code is still reported as handled.
      if (e->code == 1) OnSkinClick(name);
      return true;
    }
    case WM_TIMER:
      // Other timer ids are also reported as handled.
      if (wParam == kLevelTimer) OnLevelTimer();
      return true;
    case WM_MOVE:
      OnMove();
      // Moves and resizes return false so default processing still runs.
      return false;
    case WM_SIZE:
      OnSize(LOWORD(lParam), HIWORD(lParam));
      return false;
    case WM_CLOSE:
      // The close request is consumed, so OnClose hides or keeps the pop-up and never destroys it.
      OnClose();
      result = 0;
      return true;
    default:
      return false;
  }
}
