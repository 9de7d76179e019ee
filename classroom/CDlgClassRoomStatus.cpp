// The class itself as the classroom window shows and drives it: state, time,
// title and price, hands, tips, network, balance, favourite, trial, errors.
#include "classroom/CDlgClassRoom.h"

void CDlgClassRoom::OnClassStateButton() {}
void CDlgClassRoom::OnClassStarted() {}
void CDlgClassRoom::OnClassEnded(int32_t, bool) {}
void CDlgClassRoom::UpdateClassTimeText() {}
void CDlgClassRoom::OnClassTimeReached() {}
void CDlgClassRoom::UpdateRoomTitle() {}
void CDlgClassRoom::UpdateHandsCaption() {}
void CDlgClassRoom::UpdateCounsellingState() {}
void CDlgClassRoom::OnHandsButton() {}
void CDlgClassRoom::UpdateHandsButton() {}
void CDlgClassRoom::ShowStatusTip(int, int32_t) {}
void CDlgClassRoom::ShowStatusTipToAll(int) {}
void CDlgClassRoom::UpdateNetworkState() {}
void CDlgClassRoom::UpdateBalanceText() {}
void CDlgClassRoom::SetFavoriteState(bool, bool) {}
void CDlgClassRoom::NavigateShareBrowse(const std::u16string&) {}
void CDlgClassRoom::OnTrialEnd(int) {}
void CDlgClassRoom::ShowErrorText(int) {}
