// The classroom window's video places: the teacher's main area (the window
// itself), the two pop-up video windows, the audio level and the label.
#include "classroom/CDlgClassRoom.h"

void CDlgClassRoom::ResetAudioLevel() {}
bool CDlgClassRoom::ShowUserName() { return true; }
void CDlgClassRoom::UpdateTeacherMedia(int32_t, int, int, int, int) {}
void CDlgClassRoom::UpdateStudentMedia(int32_t, int, int, int, int) {}
void CDlgClassRoom::StopUserVideo(int32_t) {}
void CDlgClassRoom::ShowLatestHandUp() {}
void CDlgClassRoom::SetVideoControls(bool) {}
void CDlgClassRoom::SetSpeakButton(bool) {}
void CDlgClassRoom::OnUserListAction(int32_t) {}
void CDlgClassRoom::InitVideoAreas() {}
