// The classroom window's skinned controls: one dispatcher and its table.
#include "classroom/CDlgClassRoom.h"

#include "uiengine/duPlugin.h"

LRESULT CDlgClassRoom::OnSkinNotify(duPlugin*, int, int, int) { return 0; }

void CDlgClassRoom::SwitchView(int) {}

void CDlgClassRoom::SelectDocumentTab() {}

void CDlgClassRoom::OnBoardToolChanged(int) {}

void CDlgClassRoom::ReclaimWhiteboard(int32_t) {}

void CDlgClassRoom::EnableBoardTools(bool, bool) {}

void CDlgClassRoom::OnExitButton() {}

void CDlgClassRoom::UpdateIspButton() {}

void CDlgClassRoom::CheckToolButton(const char16_t*) {}

void CDlgClassRoom::ApplyLineType() {}

void CDlgClassRoom::OnFeedbackMenu() {}
