// The classroom window's chat panel: the talk view, the talk input and its
// font bar, sending and showing chat lines.
#include "classroom/CDlgClassRoom.h"

void CDlgClassRoom::InitTalkFormats() {}
void CDlgClassRoom::ShowTalkFontBar(bool) {}
void CDlgClassRoom::RefreshTalkFont() {}
int CDlgClassRoom::GetTalkFontEffects() const { return 0; }
void CDlgClassRoom::SendChat() {}
void CDlgClassRoom::OnSendButton() { SendChat(); }
void CDlgClassRoom::AddChatMessage(int32_t, int32_t, const std::string&, int, int, const std::string&, bool, bool,
                                   bool, uint32_t) {}
void CDlgClassRoom::OnSendHotkeyMenu() {}
void CDlgClassRoom::OnFaceButton() {}
void CDlgClassRoom::OnUserImageButton() {}
void CDlgClassRoom::OnSpeakButton() {}
int32_t CDlgClassRoom::GetChatTarget() const { return 0; }
std::u16string CDlgClassRoom::GetUserDisplayName(int32_t) const { return {}; }
std::u16string CDlgClassRoom::GetTimeText() { return {}; }
