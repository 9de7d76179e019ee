// The class itself as the classroom window shows and drives it: state, time,
// title and price, hands, tips, network, balance, favourite, trial, errors.
// The rules are the functions of ClassStatus.h; this file puts their
// results into the window's controls.
#include <algorithm>

#include "app/CUserInfo.h"
#include "app/Logging.h"
#include "app/MessageBox.h"
#include "classroom/CClassroomState.h"
#include "classroom/CDlgClassRoom.h"
#include "classroom/CWndUserList.h"
#include "classroom/ClassDialogs.h"
#include "classroom/ClassStatus.h"
#include "classroom/CDlgClassOptions.h"
#include "classroom/CWndVideocontrolSlider.h"
#include "classroom/CLocalMediaSession.h"
#include "media/CClientMediaManager.h"
#include "platform/audio/AudioDevice.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "module/SocketLayerNetWork/SendRequest.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "app/skin/SkinGlobals.h"
#include "app/skin/ToolTips.h"
#include "uiengine/controls/duButton.h"
#include "uiengine/duDefs.h"
#include "uiengine/duImage.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duResManager.h"
#include "uiengine/duStyleGroup.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"

namespace {

constexpr char16_t kClassStateButton[] = u"dlgclassroom_button_classstate";
constexpr char16_t kHandsButton[] = u"dlgclassroom_button_talktools_hands";
// Used both as the hands button's tooltip and as the balloon text after a class that offers
// counselling.
constexpr char16_t kCounsellingHint[] = u"点击这个按钮可以申请一对一辅导";

CClassroomState& S() { return g_ClassroomState; }

bool IsOwnUser(int32_t id) { return id == g_UserInfo.user_id; }

// True when the logged-in user is the class's teacher.
bool OwnUserTeaches() { return IsOwnUser(S().teacher_id); }

// Prefers the user's entry in the room's user list and falls back to the login's media state when
// the user is not listed.
int32_t OwnMediaState() {
  if (const CUserListItem* me = S().FindUser(g_UserInfo.user_id)) return me->media_state;
  return g_UserInfo.media_state;
}

std::u16string Wide(const std::string& utf8) { return platform::utf8_to_utf16(utf8); }

}  // namespace

void CDlgClassRoom::OnClassStateButton() {
  const int32_t status = S().classroom_status;
  // The button shows the class state, whatever the click made of it.
  if (status >= 0 && status <= 5) SetPluginChecked(kClassStateButton, status >= kStatusInClass);
  // Status 1 asks to start the class. ClassStateRefusal returns minutes when the request is not
  // allowed yet, and then only the refusal message shows.
  if (status == 1) {
    if (const auto minutes = ClassStateRefusal(true, S())) {
      ShowMessage(ClassStateRefusalText(true, *minutes));
      return;
    }
    Requests().SendStartClassReq(g_UserInfo.room_to_enter, g_UserInfo.user_id);
  } else if (status == kStatusInClass) {
    if (const auto minutes = ClassStateRefusal(false, S())) {
      ShowMessage(ClassStateRefusalText(false, *minutes));
      return;
    }
    ClassEndChoice choice;
    if (!GetClassDialogs().finishTeacher(GetActiveWindow(), &choice)) return;
    // The price per minute goes out in ten-thousandths and is truncated, so 1.5 becomes 15000 and
    // 0.00005 becomes 0.
    Requests().SendEndClassReq(g_UserInfo.room_to_enter, g_UserInfo.user_id, choice.counselling,
                               static_cast<int32_t>(choice.pricePerMinute * 10000.0));
  }
}

void CDlgClassRoom::OnClassStarted() {
  if (!Exists()) return;
  // Class time is refreshed every 60 seconds while the class runs; OnClassEnded kills the same
  // timer.
  SetTimer(m_hWnd, kClassTimeTimer, 60000, nullptr);
  UpdateClassTimeText();
}

void CDlgClassRoom::OnClassEnded(int32_t evaluatedUserId, bool counsellingOffered) {
  if (!Exists()) return;
  KillTimer(m_hWnd, kClassTimeTimer);
  // Only students rate the class, and only ratings confirmed in the dialog are sent, as four
  // numbers plus the UTF-8 comment.
  if (g_UserInfo.room_role == kRoleStudent) {
    ClassEvaluation evaluation;
    if (GetClassDialogs().finishStudent(GetActiveWindow(), evaluatedUserId, &evaluation)) {
      const auto& r = evaluation.ratings;
      Requests().SendEvaluateReq(g_UserInfo.room_to_enter, g_UserInfo.user_id, evaluatedUserId, r[0], r[1], r[2], r[3],
                                 platform::utf16_to_utf8(evaluation.comment));
    }
    // The evaluation is modal: the window may have been left meanwhile.
    if (!Exists()) return;
    // When counselling is offered, the hands button stays usable and gets the hint, with a balloon
    // only if the dialogs provide one. Otherwise the button is disabled.
    if (counsellingOffered) {
      SetPluginTooltip(kHandsButton, kCounsellingHint);
      duPlugin* hands = Plugin(kHandsButton);
      if (hands && GetClassDialogs().balloon) GetClassDialogs().balloon(m_hWnd, kCounsellingHint, hands);
    } else
      SetPluginDisabled(kHandsButton, true);
  }
  UpdateClassTimeText();
}

void CDlgClassRoom::UpdateClassTimeText() {
  // All three room-info controls must exist, or nothing changes at all.
  if (!Plugin(kClassStateButton) || !Plugin(u"dlgclassroom_static_roominfo") ||
      !Plugin(u"dlgclassroom_static_roominfo_minute"))
    return;
  const int32_t status = S().classroom_status;
  int64_t minutes = 0;
  if (status == kStatusInClass) {
    if (OwnUserTeaches()) SetPluginChecked(kClassStateButton, true);
    // ClassElapsedMinutes gets the local clock, the server time with its local tick, and the real
    // start time.
    minutes = ClassElapsedMinutes(platform::system_clock().now_ms(), S().server_time_tick_ms, S().server_time,
                                  S().real_start_time);
  } else if ((status == kStatusEnded || status == kStatusCounselling) && OwnUserTeaches()) {
    SetPluginDisabled(kClassStateButton, true);
  }
  const std::u16string text = ClassTimeText(status, minutes);
  // An empty text, or the text already shown, writes and logs nothing, so the minute timer only
  // touches the label when the text changes.
  if (text.empty() || PluginText(u"dlgclassroom_static_roominfo") == text) return;
  LOG_INFO("class time: " << platform::utf16_to_utf8(text));
  SetPluginText(u"dlgclassroom_static_roominfo", text);
}

void CDlgClassRoom::OnClassTimeReached() {
  // Acts once per window, only for the teacher and only while the status is 1.
  if (classTimeReached_ || !OwnUserTeaches() || S().classroom_status != 1) return;
  // A notice due at set-up waits until the window shows: a box inside the
  // set-up would stand alone on the screen and hold the entry up.
  if (!setUp_ && Exists()) {
    // classTimeReached_ stays unset here, so the posted message runs the same checks again once
    // set-up is over.
    PostMessageW(m_hWnd, WM_CLASSROOM_CLASS_TIME, 0, 0);
    return;
  }
  classTimeReached_ = true;
  ShowMessage(u"上课时间已到，请老师开始上课。");
  // The notice is followed by the same start request a click sends, refusal checks included.
  if (Exists()) OnClassStateButton();
}

void CDlgClassRoom::UpdateRoomTitle() {
  // The state text is stored before the window is told to show it.
  roomStateText_ = RoomStateText(S());
  if (Exists()) PostMessageW(m_hWnd, WM_CLASSROOM_ROOM_STATE, 0, 0);
  // The same title goes to the window caption and to the control after the title label, not to the
  // label itself.
  const std::u16string title = RoomTitleText(LoadResString(kIdsProductTitle), Wide(S().course_name),
                                             Wide(S().period_name), g_bTestVersion, Wide(g_UserInfo.user_name));
  if (Exists()) SetWindowTextW(m_hWnd, title.c_str());
  if (duPlugin* label = Plugin(u"dlgclassroom_static_roomtitle")) {
    if (duPlugin* shown = label->GetNextSibling()) {
      shown->text(title.c_str());
      Redraw(shown, false);
    }
  }
}

void CDlgClassRoom::UpdateHandsCaption() {
  const bool counselling = S().classroom_status == kStatusCounselling;
  // The counselling status swaps the hand-up word for the counselling word on the button and on
  // the hand-up tab.
  const std::u16string caption = counselling ? u"辅导" : u"举手";
  SetPluginText(kHandsButton, caption);
  // The hand-up panel's tab also counts the raised hands; it keeps its count
  // and only changes what it counts.
  if (CWndUserList* hands = UserList(kUserListHands); hands && hands->GetHostControl())
    hands->RefreshCaption();
  else
    SetPluginText(u"dlgclassroom_layout_userlisttab2", caption);
  if (counselling) {
    // In counselling, the room state shows the fee instead and replaces the text UpdateRoomTitle
    // stored.
    roomStateText_ = CounsellingFeeText(S().counselling_price);
    if (Exists()) PostMessageW(m_hWnd, WM_CLASSROOM_ROOM_STATE, 0, 0);
  }
  RedrawPlugin(kHandsButton);
}

void CDlgClassRoom::UpdateCounsellingState() { UpdateHandsCaption(); }

namespace {

// The hand-up button gives up the state its click gave it.
void Release(CDlgClassRoom& window, duPlugin* button) {
  // Clears only the checked and focus bits and keeps the other state bits. If the window's focus
  // is on the button, it is taken away too.
  if (!button) return;
  button->state(button->state() & ~DU_STATE_CHECKED & ~DU_STATE_FOCUS);
  if (duWindow* w = g_pSkinManager ? g_pSkinManager->duGetWindow(window.m_hWnd) : nullptr)
    if (w->GetFocusPlugin() == button) w->SetFocusPlugin(nullptr);
  button->Redraw(FALSE);
}

}  // namespace

void CDlgClassRoom::OnHandsButton() {
  duPlugin* button = Plugin(kHandsButton);
  const int32_t role = g_UserInfo.room_role;
  // The checks run in order: guests only get the guest notice, and students already speaking or
  // holding the whiteboard are told they need not raise a hand.
  if (role == kRoleGuest) {
    Release(*this, button);
    GetClassDialogs().guestNotice(m_hWnd);
    return;
  }
  if (role == kRoleStudent && (OwnMediaState() == kMediaSpeaking || IsOwnUser(S().white_board_ower_id))) {
    Release(*this, button);
    ShowMessage(u"您已经与老师互动，不用再举手。");
    return;
  }
  const bool counselling = S().classroom_status == kStatusCounselling;
  // During counselling, a balance short of the counselling price refuses the request before
  // anything is sent.
  if (counselling && CounsellingBalanceShort(g_UserInfo.money_balance, S().counselling_price)) {
    Release(*this, button);
    ShowMessage(u"余额不足");
    return;
  }
  const CUserListItem* me = S().FindUser(g_UserInfo.user_id);
  // The toggle follows the user's handup flag in the user list, not the caption. The hand and
  // counselling requests are sent, or cancelled, together.
  if (me && me->handup) {
    SetPluginText(kHandsButton, counselling ? u"辅导" : u"举手");
    Requests().SendCancelHandupReq(S().classroom_id, g_UserInfo.user_id);
    Requests().SendCancelCounsellingReq(S().classroom_id, g_UserInfo.user_id);
  } else {
    SetPluginText(kHandsButton, u"取消");
    Requests().SendHandupReq(S().classroom_id, g_UserInfo.user_id);
    Requests().SendCounsellingReq(S().classroom_id, g_UserInfo.user_id);
  }
}

void CDlgClassRoom::UpdateHandsButton() {
  // Puts back the state's word and releases the button, as after a refused click.
  SetPluginText(kHandsButton, S().classroom_status == kStatusCounselling ? u"辅导" : u"举手", false);
  Release(*this, Plugin(kHandsButton));
}

void CDlgClassRoom::ShowStatusTip(int code, int32_t userId) {
  // Tips go only to the logged-in user and only for codes that StatusTipShownTo allows for their
  // role.
  if (!IsOwnUser(userId) || !StatusTipShownTo(code, g_UserInfo.room_role)) return;
  const std::u16string text = StatusTipText(code, S());
  if (!text.empty()) LOG_INFO("status tip " << code << ": " << platform::utf16_to_utf8(text));
  ShowTip(text);
}

void CDlgClassRoom::ShowTip(const std::u16string& text) {
  // Any earlier tip is hidden first, so an empty text only hides it.
  if (tipPopup_ && tipPopup_->GetHWND()) ShowWindow(tipPopup_->GetHWND(), SW_HIDE);
  duPlugin* splitter = Plugin(u"vert_splitter");
  if (text.empty() || !splitter) return;
  // When the dialogs provide a statusTip hook, it gets the splitter's rect in screen coordinates
  // and the built-in popup is not used.
  if (const auto& hook = GetClassDialogs().statusTip) {
    RECT beside{};
    splitter->GetRect(&beside);
    POINT topLeft{beside.left, beside.top}, bottomRight{beside.right, beside.bottom};
    ClientToScreen(m_hWnd, &topLeft);
    ClientToScreen(m_hWnd, &bottomRight);
    hook(m_hWnd, RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y}, text);
    return;
  }
  // A tip window of a window left earlier went with it.
  if (!tipPopup_ || !tipPopup_->GetHWND() || !IsWindow(tipPopup_->GetHWND())) {
    // The popup is made again when none exists or its window is gone; without a tipWindow factory
    // no tip shows.
    tipPopup_ = GetClassDialogs().tipWindow ? GetClassDialogs().tipWindow(m_hWnd) : nullptr;
    if (!tipPopup_) {
      LOG_WARN("the status tip window could not be made");
      return;
    }
  }
  tipPopup_->SetText(text);
  tipPopup_->ShowAt(m_hWnd, splitter);
}

void CDlgClassRoom::ShowStatusTipToAll(int code) {
  // StatusTipToAllReaches decides from the room, the role and the own media state whether the own
  // user sees the tip.
  if (StatusTipToAllReaches(S(), g_UserInfo.room_role, OwnMediaState())) ShowStatusTip(code, g_UserInfo.user_id);
}

void CDlgClassRoom::UpdateNetworkState() {
  auto* button = dynamic_cast<duButton*>(Plugin(u"dlgclassroom_button_networkstate"));
  duResManager* resources = g_pSkinManager ? g_pSkinManager->duGetResManager() : nullptr;
  if (!button || !resources) return;
  // Quality is clamped to 0..4, so 7 shows as level 4; a change of level is logged once.
  const int q = std::clamp(CNetworkManager::GetInstance()->GetNetworkQuality(), 0, 4);
  if (q != networkStateShown_) LOG_INFO("network state: " << q << " of 4");
  networkStateShown_ = q;
  const std::u16string name = NetworkStateResourceName(q);
  // Each level's picture is made and loaded from the skin folder the first time, then found in the
  // resource manager later.
  auto* image = dynamic_cast<duImage*>(resources->duGetResObj(name.c_str(), DU_RES_IMAGE));
  if (!image) {
    image = dynamic_cast<duImage*>(resources->duCreateResObj(name.c_str(), DU_RES_IMAGE));
    if (!image) return;
    const std::u16string file = g_SkinFolder + NetworkStateImageFile(q);
    if (!image->LoadFile(file.c_str()))
      LOG4CPLUS_WARN(g_Logger, "no network picture " << platform::utf16_to_utf8(file));
    // If the resource manager will not take the picture, it is destroyed and the button keeps its
    // old icon.
    if (!resources->duAddResObj(image)) {
      image->Destroy();
      return;
    }
  }
  button->icon(name.c_str());
  Redraw(button, false);
}

void CDlgClassRoom::UpdateBalanceText() {
  const std::u16string name = Wide(g_UserInfo.user_name);
  SetPluginText(u"dlgclassroom_static_username_charge", name);
  SetPluginText(u"dlgclassroom_static_welcome", u",欢迎回来!");
  // The welcome continues the name (",欢迎回来!"): it starts where the name
  // ends, not where the name's room ends, or it reads as a stray comma.
  duPlugin* label = Plugin(u"dlgclassroom_static_username_charge");
  duPlugin* welcome = Plugin(u"dlgclassroom_static_welcome");
  duWindowManager* manager = duWindowManager::Instance();
  duResManager* res = manager ? manager->duGetResManager() : nullptr;
  const char16_t* styleName = label ? label->style() : nullptr;
  // The name's width is measured in the label's own style group, so without the label's style
  // nothing moves.
  auto* group = res && styleName ? static_cast<duStyleGroup*>(res->duGetResObj(styleName, DU_RES_STYLEGROUP)) : nullptr;
  if (!welcome || !group) return;
  SIZE text{};
  group->CalcTextSize(DU_STATE_NORMAL, name.c_str(), &text);
  // the name's own room is the most it pushes the welcome along
  welcome->pos_left(label->pos_left() + std::clamp(static_cast<int>(text.cx), 0, label->pos_width()));
  welcome->Resize(nullptr);
  Redraw(welcome->GetParent() ? welcome->GetParent() : welcome, false);
}

void CDlgClassRoom::SetFavoriteState(bool success, bool showMessage) {
  constexpr char16_t kFavorite[] = u"sys_button_favorite";
  if (!Plugin(kFavorite)) return;
  // Guests are never shown as having a favourite; they get the guest notice instead.
  if (g_UserInfo.room_role == kRoleGuest) {
    SetPluginChecked(kFavorite, false);
    GetClassDialogs().guestNotice(GetActiveWindow());
    return;
  }
  // The check and tooltip follow the result, and the message only shows when asked for.
  SetPluginChecked(kFavorite, success);
  SetPluginTooltip(kFavorite, success ? u"取消收藏" : u"点击收藏本教室");
  if (showMessage) ShowMessage(success ? u"收藏成功" : u"收藏失败");
}

void CDlgClassRoom::NavigateShareBrowse(const std::u16string& address) {
  // Only web pages are shown from a shared address: anything else would
  // have every participant's view open a local file or start a program.
  if (!IsWebAddress(address)) {
    LOG4CPLUS_WARN(g_Logger, "a shared address that is no web page is not followed: "
                                 << platform::utf16_to_utf8(address.substr(0, 64)));
    return;
  }
  constexpr char16_t kAddress[] = u"dlgclassroom_button_connivebrowse_url";
  // The address the browser already shows is not loaded again. Without a browser only the address
  // box changes.
  if (shareBrowser_ && shareBrowser_->LocationURL() == address) return;
  SetPluginText(kAddress, address);
  RedrawPlugin(kAddress);
  if (!shareBrowser_) return;
  LOG_INFO("shared web page: " << platform::utf16_to_utf8(address));
  shareBrowser_->Navigate(address);
}

void CDlgClassRoom::OnTrialEnd(int type) {
  // Once the notice is accepted, later ones are skipped. trialNoticeBusy_ keeps a second one from
  // opening while the modal one runs.
  if (S().trial_notice_accepted || trialNoticeBusy_ || !Exists()) return;
  trialNoticeBusy_ = true;
  // type 1 uses the trial-end title and any other type the fee notice.
  const bool goOn = GetClassDialogs().trialEnd(m_hWnd, type == 1 ? u"试听结束" : u"扣费提示");
  trialNoticeBusy_ = false;
  if (goOn) {
    S().trial_notice_accepted = true;
    return;
  }
  // Declining clears the acceptance and closes the room.
  S().trial_notice_accepted = false;
  LOG4CPLUS_INFO(g_Logger, "the listener leaves at the trial notice");
  CloseRoom();
}

void CDlgClassRoom::ShowErrorText(int code) {
  // While an error box is open, code 427 is not shown again but other codes still open nested
  // boxes. Only the outermost call clears errorBoxOpen_.
  if (errorBoxOpen_ && code == 427) return;
  const bool first = !errorBoxOpen_;
  errorBoxOpen_ = true;
  ShowMessage(CNetworkManager::GetInstance()->GetErrorText(code));
  if (first) errorBoxOpen_ = false;
}

void CDlgClassRoom::OnClassOptionsButton() {
  CDlgClassOptions options;
  options.DoModal(GetActiveWindow());
}

void CDlgClassRoom::ShowUserInfoTip(duPlugin* control) {
  if (!Exists() || !control) return;
  // A tip of a window left earlier went with it.
  if (!userInfo_ || !userInfo_->GetHWND() || !IsWindow(userInfo_->GetHWND())) {
    userInfo_ = GetClassDialogs().accountTip ? GetClassDialogs().accountTip(m_hWnd) : nullptr;
    if (!userInfo_) {
      LOG_WARN("the account tip window could not be made");
      return;
    }
  }
  userInfo_->ShowAt(m_hWnd, control);
}

void CDlgClassRoom::ShowVolumeSlider(int kind, duPlugin* control) {
  if (!Exists() || kind < 0 || kind > 1 || !control) return;
  // One popup per kind, 0 or 1, is kept and reused until its window is gone.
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
        // Other kinds set the microphone, and only while the local media session has a manager.
        if (CClientMediaManager* m = CLocalMediaSession::GetInstance().manager) m->SetMicrophoneVolume(percent);
      }
    });
    if (!slider->CreatePopup(m_hWnd)) {
      LOG4CPLUS_WARN(g_Logger, "the volume popup could not be made");
      // A popup that failed is dropped so the next call tries again.
      slider.reset();
      return;
    }
  }
  slider->ShowForControl(m_hWnd, control);
}
