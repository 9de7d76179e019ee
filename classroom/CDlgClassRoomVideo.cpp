// The classroom window's video places: the teacher's main area (the window
// itself), the two pop-up video windows, the audio level and the label.
#include <cstdio>

#include "app/CUserInfo.h"
#include "classroom/CClassroomState.h"
#include "classroom/CDlgClassRoom.h"
#include "platform/Text.h"
#include "uiengine/duPlugin.h"

namespace {

CClassroomState& S() { return g_ClassroomState; }

// Builds the label shown while no user's video fills the main area, with the teacher's name put
// into the format; snprintf cuts off a name longer than the 192-byte buffer holds.
std::u16string WaitingForTeacher() {
  char text[192];
  std::snprintf(text, sizeof text, "等待%s老师中...", S().teacher_name.c_str());
  return platform::utf8_to_utf16(text);
}

}  // namespace

void CDlgClassRoom::ResetAudioLevel() {
  if (duPlugin* p = Plugin(u"dlgclassroom_progress_audio")) p->Redraw(FALSE);
}

// With a user shown (userId not 0), the label is the teacher's name when ownUser is set and
// userName otherwise. With none, it is the teacher's name once the main video is active and the
// waiting text before that. The video controls are disabled exactly when no user is shown.
bool CDlgClassRoom::ShowUserName() {
  std::u16string label;
  if (userId != 0)
    label = ownUser ? platform::utf8_to_utf16(S().teacher_name) : userName;
  else
    label = mainVideoActive_ ? platform::utf8_to_utf16(S().teacher_name) : WaitingForTeacher();
  SetPluginText(u"dlgclassroom_static_teachername", label);
  SetVideoControls(userId == 0);
  return true;
}

// The speak button's text changes only for this client's own user: action 2 gives one text, any
// other action the other.
void CDlgClassRoom::UpdateTeacherMedia(int32_t user, int, int action, int, int) {
  if (user == g_UserInfo.user_id) {
    SetPluginText(u"dlgclassroom_button_usingmicrophone", action == 2 ? u"发言" : u"取消发言");
  }
  // Showing the teacher's picture comes with the video panels; the flag
  // and the label follow the teacher's media already.
  mainVideoActive_ = action == 1;
  // The background photo follows action 1, as the flag does, and camera and sound are unchecked on
  // every update.
  SetPluginVisible(u"dlgclassroom_popupvideobk_backgroud_photo", action == 1);
  SetPluginChecked(u"dlgclassroom_videocontrol_camera", false);
  SetPluginChecked(u"dlgclassroom_videocontrol_sound", false);
  // Runs last so that the label reads the mainVideoActive_ value just set.
  ShowUserName();
}

void CDlgClassRoom::UpdateStudentMedia(int32_t, int, int, int, int) {}

void CDlgClassRoom::StopUserVideo(int32_t) {}

void CDlgClassRoom::ShowLatestHandUp() {}

// With disabled true, full and fixed are checked and size2 and auto_fix unchecked; false reverses
// each check.
void CDlgClassRoom::SetVideoControls(bool disabled) {
  SetPluginDisabled(u"dlgclassroom_videocontrol_full", disabled);
  SetPluginChecked(u"dlgclassroom_videocontrol_full", disabled);
  SetPluginDisabled(u"dlgclassroom_videocontrol_size2", disabled);
  SetPluginChecked(u"dlgclassroom_videocontrol_size2", !disabled);
  SetPluginChecked(u"dlgclassroom_videocontrol_fixed", disabled);
  SetPluginDisabled(u"dlgclassroom_videocontrol_fixed", disabled);
  SetPluginChecked(u"dlgclassroom_videocontrol_auto_fix", !disabled);
  SetPluginDisabled(u"dlgclassroom_videocontrol_auto_fix", disabled);
  for (const char16_t* name : {u"dlgclassroom_videocontrol_camera", u"dlgclassroom_videocontrol_sound",
                               u"dlgclassroom_videocontrol_photo", u"dlgclassroom_videocontrol_vcr"})
    SetPluginDisabled(name, disabled);
}

void CDlgClassRoom::SetSpeakButton(bool maySpeak) {
  // The teacher's own button is left untouched.
  if (g_UserInfo.user_id == S().teacher_id) return;
  SetPluginDisabled(u"dlgclassroom_button_usingmicrophone", !maySpeak);
  SetPluginText(u"dlgclassroom_button_usingmicrophone", u"取消发言");
}

void CDlgClassRoom::OnUserListAction(int32_t user) {
  // A user FindUser does not know is ignored; a known one is passed on with action 1 and its
  // stored size, frame rate and sample rate.
  if (const CUserListItem* p = S().FindUser(user))
    UpdateStudentMedia(user, p->video_size_type, 1, p->video_frame_rate, p->audio_sample_rate);
}

void CDlgClassRoom::InitVideoAreas() {
  parentWindow = m_hWnd;
  // userId 0 makes ShowUserName take its no-user branch.
  userId = 0;
  SetPluginText(u"dlgclassroom_static_teachername", WaitingForTeacher());
}
