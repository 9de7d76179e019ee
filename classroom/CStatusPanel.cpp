#include "classroom/CStatusPanel.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/CIspManage.h"
#include "app/CSoftConfig.h"
#include "app/CUserInfo.h"
#include "app/CUserSettingManage.h"
#include "app/CrashHandler.h"
#include "app/Logging.h"
#include "app/MessageBox.h"
#include "app/ShellHelpers.h"
#include "app/StartParam.h"
#include "app/TextHelpers.h"
#include "classroom/CRoomSession.h"
#include "classroom/CDlgClassRoom.h"
#include "classroom/CUsersPanel.h"
#include "classroom/CWndUserList.h"
#include "classroom/ClassDialogs.h"
#include "classroom/ClassStatus.h"
#include "classroom/ClassroomLog.h"
#include "classroom/SkinChoices.h"
#include "classroom/CDlgClassOptions.h"
#include "classroom/CWndVideocontrolSlider.h"
#include "classroom/CLocalMediaSession.h"
#include "media/CClientMediaManager.h"
#include "platform/audio/AudioDevice.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "classroom/RoomRecords.h"
#include "module/SocketLayerNetWork/RoomRequests.h"
#include "platform/Clock.h"
#include "platform/msg/MessageClock.h"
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
constexpr char16_t kCounsellingHint[] = u"点击这个按钮可以申请一对一辅导";

bool OwnUserTeaches(const CRoomSession& session) { return session.IsOwnUser(session.Room().teacher_id); }

int32_t OwnMediaState(const CRoomSession& session) {
  if (const CUserListItem* me = session.Room().FindUser(session.UserId())) return me->media_state;
  return session.MediaState();
}

std::u16string Wide(const std::string& utf8) { return platform::utf8_to_utf16(utf8); }

// The feedback to the teacher: 1 understood, 0 not understood, -1 none.
void SendFeedback(IRoomRequests& requests, int16_t result) {
  lum::room_server::RealtimeFeedbackReq feedback;
  feedback.feedback_result = result;
  requests.SendRealtimeFeedbackReq(feedback);
}

}  // namespace

CStatusPanel::CStatusPanel(CDlgClassRoom& window) : CClassroomPanel(window) {}

CStatusPanel::~CStatusPanel() = default;

void CStatusPanel::OnClassStateButton() {
  const int32_t status = Room().classroom_status;
  // The button shows the class state, whatever the click made of it.
  if (status >= 0 && status <= 5) ShowClassState(status >= kStatusInClass);
  if (status == 1) {
    if (const auto minutes = ClassStateRefusal(true, Room())) {
      ShowMessage(ClassStateRefusalText(true, *minutes));
      return;
    }
    Requests().SendStartClassReq({});
  } else if (status == kStatusInClass) {
    if (const auto minutes = ClassStateRefusal(false, Room())) {
      ShowMessage(ClassStateRefusalText(false, *minutes));
      return;
    }
    // Over the window the teacher looks at; the end is sent for the class
    // the dialog was opened in, and the dialog goes with its classroom.
    Boxes().Open<std::optional<ClassEndChoice>>(
        [&](std::function<void(std::optional<ClassEndChoice>)> ended) {
          return GetClassDialogs().finishTeacher(GetActiveWindow(), Room(), std::move(ended));
        },
        [this](std::optional<ClassEndChoice> choice) {
          if (!choice) return;
          lum::room_server::EndClassReq end;
          end.is_counselling = choice->counselling ? 1 : 0;
          end.counselling_price = static_cast<int32_t>(choice->pricePerMinute * 10000.0);
          Requests().SendEndClassReq(end);
        });
  }
}

void CStatusPanel::OnClassStarted(int32_t) {
  if (!Exists()) return;
  SetTimer(Hwnd(), kClassTimeTimer, 60000, nullptr);
  UpdateClassTimeText();
}

void CStatusPanel::OnClassEnded(int32_t evaluatedUserId, bool counsellingOffered) {
  if (!Exists()) return;
  KillTimer(Hwnd(), kClassTimeTimer);
  if (Visit().Role() == kRoleStudent) {
    // Over the window the student looks at (the lobby, say). The rating is
    // for the class that ended and goes over its classroom's connection: the
    // evaluation goes with its classroom, and a rating given after a later
    // entry (a link, a reconnection) reaches no class at all.
    const auto afterwards = [this, evaluatedUserId, counsellingOffered](std::optional<ClassEvaluation> evaluation) {
      if (evaluation) {
        const auto& r = evaluation->ratings;
        auto rating = ToUser<lum::room_server::EvaluateReq>(evaluatedUserId);
        rating.evaluate_value = r[0];
        rating.evaluate_item1 = r[1];
        rating.evaluate_item2 = r[2];
        rating.evaluate_item3 = r[3];
        rating.evaluate_content = platform::utf16_to_utf8(evaluation->comment);
        Requests().SendEvaluateReq(rating);
      }
      if (counsellingOffered) {
        SetPluginTooltip(kHandsButton, kCounsellingHint);
        duPlugin* hands = Plugin(kHandsButton);
        if (hands && GetClassDialogs().balloon) GetClassDialogs().balloon(Hwnd(), kCounsellingHint, hands);
      } else {
        SetPluginDisabled(kHandsButton, true);
      }
    };
    LOG4CPLUS_INFO(ClassroomLog(), "the class of " << evaluatedUserId << " ended: the student is asked to rate it");
    if (!Boxes().Open<std::optional<ClassEvaluation>>(
            [&](std::function<void(std::optional<ClassEvaluation>)> ended) {
              // with another program in front there is no active window of
              // ours: the box stands over the classroom, never alone behind it
              HWND over = GetActiveWindow();
              if (!over) over = GetAncestor(Hwnd(), GA_ROOT);
              return GetClassDialogs().finishStudent(over, evaluatedUserId, std::move(ended));
            },
            afterwards))
      afterwards(std::nullopt);
  }
  UpdateClassTimeText();
}

void CStatusPanel::ShowClassState(bool started) {
  SetPluginChecked(kClassStateButton, started);
  // The skin's button carries one text: once the class has started its
  // click ends the class, and it says so.
  const std::u16string text = started ? u"下课" : u"上课";
  if (PluginText(kClassStateButton) != text) SetPluginText(kClassStateButton, text);
}

void CStatusPanel::UpdateClassTimeText() {
  if (!Plugin(kClassStateButton) || !Plugin(u"dlgclassroom_static_roominfo") ||
      !Plugin(u"dlgclassroom_static_roominfo_minute"))
    return;
  const int32_t status = Room().classroom_status;
  int64_t minutes = 0;
  if (status == kStatusInClass) {
    if (OwnUserTeaches(Visit())) ShowClassState(true);
    minutes = ClassElapsedMinutes(platform::system_clock().now_ms(), Room().server_time_tick_ms, Room().server_time,
                                  Room().real_start_time);
  } else if ((status == kStatusEnded || status == kStatusCounselling) && OwnUserTeaches(Visit())) {
    SetPluginDisabled(kClassStateButton, true);
  }
  const std::u16string text = ClassTimeText(status, minutes);
  if (text.empty() || PluginText(u"dlgclassroom_static_roominfo") == text) return;
  LOG4CPLUS_INFO(ClassroomLog(), "class time: " << platform::utf16_to_utf8(text));
  SetPluginText(u"dlgclassroom_static_roominfo", text);
}

void CStatusPanel::OnClassTimeReached() {
  if (classTimeReached_ || !OwnUserTeaches(Visit()) || Room().classroom_status != 1) return;
  // A notice due at set-up waits until the window shows: a box inside the
  // set-up would stand alone on the screen and hold the entry up.
  if (!window_.IsSetUp() && Exists()) {
    PostMessageW(Hwnd(), WM_CLASSROOM_CLASS_TIME, 0, 0);
    return;
  }
  classTimeReached_ = true;
  // The start is asked of the classroom the notice spoke of: one left while
  // the notice was up is not started, nor the one entered after it.
  ShowMessage(u"上课时间已到，请老师开始上课。", [this] { OnClassStateButton(); });
}

void CStatusPanel::UpdateRoomTitle() {
  roomStateText_ = RoomStateText(Room());
  if (Exists()) PostMessageW(Hwnd(), WM_CLASSROOM_ROOM_STATE, 0, 0);
  const std::u16string title = RoomTitleText(LoadResString(kIdsProductTitle), Wide(Room().course_name),
                                             Wide(Room().period_name), g_bTestVersion, Wide(Visit().User().user_name));
  if (Exists()) SetWindowTextW(Hwnd(), title.c_str());
  if (duPlugin* label = Plugin(u"dlgclassroom_static_roomtitle")) {
    if (duPlugin* shown = label->GetNextSibling()) {
      shown->text(title.c_str());
      Redraw(shown, false);
    }
  }
}

void CStatusPanel::OnRoomStateText() { SetPluginText(u"dlgclassroom_static_roomstate", roomStateText_); }

void CStatusPanel::UpdateHandsCaption() {
  const bool counselling = Room().classroom_status == kStatusCounselling;
  const std::u16string caption = counselling ? u"辅导" : u"举手";
  SetPluginText(kHandsButton, caption);
  // The hand-up panel's tab also counts the raised hands; it keeps its count
  // and only changes what it counts.
  if (CWndUserList* hands = window_.Users().UserList(kUserListHands); hands && hands->GetHostControl())
    hands->RefreshCaption();
  else
    SetPluginText(u"dlgclassroom_layout_userlisttab2", caption);
  if (counselling) {
    roomStateText_ = CounsellingFeeText(Room().counselling_price);
    if (Exists()) PostMessageW(Hwnd(), WM_CLASSROOM_ROOM_STATE, 0, 0);
  }
  RedrawPlugin(kHandsButton);
}

void CStatusPanel::UpdateCounsellingState() { UpdateHandsCaption(); }

namespace {

// The hand-up button gives up the state its click gave it.
void Release(HWND window, duPlugin* button) {
  if (!button) return;
  button->state(button->state() & ~DU_STATE_CHECKED & ~DU_STATE_FOCUS);
  if (duWindow* w = g_pSkinManager ? g_pSkinManager->duGetWindow(window) : nullptr)
    if (w->GetFocusPlugin() == button) w->SetFocusPlugin(nullptr);
  button->Redraw(FALSE);
}

}  // namespace

void CStatusPanel::OnHandsButton() {
  duPlugin* button = Plugin(kHandsButton);
  const int32_t role = Visit().Role();
  if (role == kRoleGuest) {
    Release(Hwnd(), button);
    GetClassDialogs().guestNotice(Hwnd());
    return;
  }
  if (role == kRoleStudent && (OwnMediaState(Visit()) == kMediaSpeaking || IsOwnUser(Room().white_board_ower_id))) {
    Release(Hwnd(), button);
    ShowMessage(u"您已经与老师互动，不用再举手。");
    return;
  }
  const bool counselling = Room().classroom_status == kStatusCounselling;
  if (counselling && CounsellingBalanceShort(Visit().User().money_balance, Room().counselling_price)) {
    Release(Hwnd(), button);
    ShowMessage(u"余额不足");
    return;
  }
  const CUserListItem* me = Room().FindUser(Visit().UserId());
  if (me && me->handup) {
    SetPluginText(kHandsButton, counselling ? u"辅导" : u"举手");
    Requests().SendCancelHandupReq({});
    Requests().SendCancelCounsellingReq({});
  } else {
    SetPluginText(kHandsButton, u"取消");
    Requests().SendHandupReq({});
    Requests().SendCounsellingReq({});
  }
}

void CStatusPanel::UpdateHandsButton() {
  SetPluginText(kHandsButton, Room().classroom_status == kStatusCounselling ? u"辅导" : u"举手", false);
  Release(Hwnd(), Plugin(kHandsButton));
}

void CStatusPanel::ShowStatusTip(int code, int32_t userId) {
  if (!IsOwnUser(userId) || !StatusTipShownTo(code, Visit().Role())) return;
  if (code == 11 || code == 12) {
    // ten thousand hands raised are one tip, not ten thousand
    countTip_ = code;
    // posted once to this window (one left before took its message with it)
    if (countTipPostedTo_ != Hwnd() && Exists())
      countTipPostedTo_ = PostMessageW(Hwnd(), WM_CLASSROOM_COUNT_TIP, 0, 0) ? Hwnd() : nullptr;
    if (countTipPostedTo_) return;
    countTip_ = -1;
  }
  TellStatusTip(code);
}

void CStatusPanel::OnCountTip() {
  countTipPostedTo_ = nullptr;
  const int code = countTip_;
  countTip_ = -1;
  if (code >= 0) TellStatusTip(code);
}

void CStatusPanel::TellStatusTip(int code) {
  const std::u16string text = StatusTipText(code, Room());
  if (!text.empty()) LOG4CPLUS_INFO(ClassroomLog(), "status tip " << code << ": " << platform::utf16_to_utf8(text));
  ShowTip(text);
}

void CStatusPanel::ShowDeviceWarning(const std::u16string& text) {
  deviceWarning_ = text;
  deviceWarningUntil_ = platform::MessageClock::Now() + kDeviceWarningMs;
  LOG4CPLUS_INFO(ClassroomLog(), "device warning: " << platform::utf16_to_utf8(text));
  ShowTip(text);
}

void CStatusPanel::DeviceWarningChanged(const std::u16string& text) {
  if (!text.empty()) {
    ShowDeviceWarning(text);
    return;
  }
  const std::u16string ended = std::exchange(deviceWarning_, std::u16string());
  LOG4CPLUS_INFO(ClassroomLog(), "device warning ended");
  if (!ended.empty() && tipShown_ == ended) ShowTip(u"");
}

void CStatusPanel::ShowTip(const std::u16string& tip) {
  // A device warning still kept stays under the tip that comes.
  if (!deviceWarning_.empty() && platform::MessageClock::Now() >= deviceWarningUntil_) deviceWarning_.clear();
  const std::u16string text = deviceWarning_.empty() || tip == deviceWarning_ ? tip
                              : tip.empty()                                   ? deviceWarning_
                                                                              : tip + u"\r\n" + deviceWarning_;
  tipShown_ = text;
  const HWND shown = tipPopup_ ? tipPopup_->GetHWND() : nullptr;
  duPlugin* splitter = Plugin(u"vert_splitter");
  const auto& hook = GetClassDialogs().statusTip;
  // A tip on screen takes a new text where it is, without leaving the
  // screen and coming back: it is hidden only when it goes.
  if (shown && (text.empty() || !splitter || hook)) ShowWindow(shown, SW_HIDE);
  if (text.empty() || !splitter) return;
  if (hook) {
    RECT beside{};
    splitter->GetRect(&beside);
    POINT topLeft{beside.left, beside.top}, bottomRight{beside.right, beside.bottom};
    ClientToScreen(Hwnd(), &topLeft);
    ClientToScreen(Hwnd(), &bottomRight);
    hook(Hwnd(), RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y}, text);
    return;
  }
  // A tip window of a window left earlier went with it.
  if (!tipPopup_ || !tipPopup_->GetHWND() || !IsWindow(tipPopup_->GetHWND())) {
    tipPopup_ = GetClassDialogs().tipWindow ? GetClassDialogs().tipWindow(Hwnd()) : nullptr;
    if (!tipPopup_) {
      LOG4CPLUS_WARN(ClassroomLog(), "the status tip window could not be made");
      return;
    }
  }
  tipPopup_->SetText(text);
  tipPopup_->ShowAt(Hwnd(), splitter);
}

void CStatusPanel::HideTip() {
  if (tipPopup_ && tipPopup_->GetHWND()) ShowWindow(tipPopup_->GetHWND(), SW_HIDE);
}

void CStatusPanel::ShowStatusTipToAll(int code) {
  if (StatusTipToAllReaches(Room(), Visit().Role(), OwnMediaState(Visit()))) ShowStatusTip(code, Visit().UserId());
}

void CStatusPanel::UpdateNetworkState() {
  auto* button = dynamic_cast<duButton*>(Plugin(u"dlgclassroom_button_networkstate"));
  duResManager* resources = g_pSkinManager ? g_pSkinManager->duGetResManager() : nullptr;
  if (!button || !resources) return;
  const int q = std::clamp(CNetworkManager::GetInstance()->GetNetworkQuality(), 0, 4);
  if (q != networkStateShown_) LOG4CPLUS_INFO(ClassroomLog(), "network state: " << q << " of 4");
  networkStateShown_ = q;
  const std::u16string name = NetworkStateResourceName(q);
  auto* image = dynamic_cast<duImage*>(resources->duGetResObj(name.c_str(), DU_RES_IMAGE));
  if (!image) {
    image = dynamic_cast<duImage*>(resources->duCreateResObj(name.c_str(), DU_RES_IMAGE));
    if (!image) return;
    const std::u16string file = g_SkinFolder + NetworkStateImageFile(q);
    if (!image->LoadFile(file.c_str()))
      LOG4CPLUS_WARN(ClassroomLog(), "no network picture " << platform::utf16_to_utf8(file));
    if (!resources->duAddResObj(image)) {
      image->Destroy();
      return;
    }
  }
  button->icon(name.c_str());
  Redraw(button, false);
}

void CStatusPanel::ShowNetworkStateAnew() {
  networkStateShown_ = -1;
  UpdateNetworkState();
}

void CStatusPanel::UpdateBalanceText() {
  const std::u16string name = Wide(Visit().User().user_name);
  SetPluginText(u"dlgclassroom_static_username_charge", name);
  SetPluginText(u"dlgclassroom_static_welcome", u",欢迎回来!");
  // The welcome continues the name (",欢迎回来!"): it starts where the name
  // ends, not where the name's room ends, or it reads as a stray comma.
  duPlugin* label = Plugin(u"dlgclassroom_static_username_charge");
  duPlugin* welcome = Plugin(u"dlgclassroom_static_welcome");
  duWindowManager* manager = duWindowManager::Instance();
  duResManager* res = manager ? manager->duGetResManager() : nullptr;
  const char16_t* styleName = label ? label->style() : nullptr;
  auto* group = res && styleName ? static_cast<duStyleGroup*>(res->duGetResObj(styleName, DU_RES_STYLEGROUP)) : nullptr;
  if (!welcome || !group) return;
  SIZE text{};
  group->CalcTextSize(DU_STATE_NORMAL, name.c_str(), &text);
  // the name's own room is the most it pushes the welcome along
  welcome->pos_left(label->pos_left() + std::clamp(static_cast<int>(text.cx), 0, label->pos_width()));
  welcome->Resize(nullptr);
  Redraw(welcome->GetParent() ? welcome->GetParent() : welcome, false);
}

void CStatusPanel::OnFavoriteButton() {
  if (TellGuestNeedsAccount(Visit(), Hwnd())) {
    SetPluginChecked(u"sys_button_favorite", false);
    return;
  }
  const bool on = IsPluginChecked(u"sys_button_favorite");
  if (on) {
    lum::room_server::AddFavoriteReq favorite;
    favorite.course_id = Room().course_id;
    favorite.period_id = Room().period_id;
    Requests().SendAddFavoriteReq(favorite);
  } else {
    lum::room_server::RemoveFavoriteReq favorite;
    favorite.course_id = Room().course_id;
    favorite.period_id = Room().period_id;
    Requests().SendRemoveFavoriteReq(favorite);
  }
  SetPluginTooltip(u"sys_button_favorite", on ? u"取消收藏" : u"点击收藏本教室");
}

void CStatusPanel::SetFavoriteState(bool success, bool showMessage) {
  constexpr char16_t kFavorite[] = u"sys_button_favorite";
  if (!Plugin(kFavorite)) return;
  if (Visit().Role() == kRoleGuest) {
    SetPluginChecked(kFavorite, false);
    GetClassDialogs().guestNotice(GetActiveWindow());
    return;
  }
  SetPluginChecked(kFavorite, success);
  SetPluginTooltip(kFavorite, success ? u"取消收藏" : u"点击收藏本教室");
  if (showMessage) ShowMessage(success ? u"收藏成功" : u"收藏失败");
}

void CStatusPanel::OnTrialEnd(int type) {
  // one notice at a time, and none once the listener went on
  if (Room().trial_notice_accepted) return;
  Boxes().Open<bool>(
      [&](std::function<void(bool)> ended) {
        return GetClassDialogs().trialEnd(Hwnd(), type == 1 ? u"试听结束" : u"扣费提示", Visit().User().login_account,
                                          std::move(ended));
      },
      [this](bool goOn) {
        Room().trial_notice_accepted = goOn;
        if (goOn) return;
        LOG4CPLUS_INFO(ClassroomLog(), "the listener leaves at the trial notice");
        window_.CloseRoom();
      },
      u"trial notice");
}

void CStatusPanel::ShowErrorText(int code) {
  // A burst of requests refused alike is one box: while a box of the code
  // is up, the same refusal again shows nothing more.
  const std::u16string key = u"refusal " + platform::utf8_to_utf16(std::to_string(code));
  if (Boxes().IsOpen(key)) {
    LOG4CPLUS_INFO(ClassroomLog(), "refusal " << code << " again while its box is open: not shown twice");
    return;
  }
  Boxes().Tell(CNetworkManager::GetInstance()->GetErrorText(code), {}, key);
}

void CStatusPanel::OnClassOptionsButton() {
  Boxes().Open<INT_PTR>(
      [&](std::function<void(INT_PTR)> ended) -> KeptOpen {
        auto options = std::make_shared<CDlgClassOptions>(window_.SessionRef());
        return options->Show(Hwnd(), std::move(ended)) ? options : nullptr;
      },
      {}, u"class options");
}

void CStatusPanel::ShowUserInfoTip(duPlugin* control) {
  if (!Exists() || !control) return;
  // A tip of a window left earlier went with it.
  if (!userInfo_ || !userInfo_->GetHWND() || !IsWindow(userInfo_->GetHWND())) {
    userInfo_ = GetClassDialogs().accountTip ? GetClassDialogs().accountTip(Hwnd(), window_.SessionRef()) : nullptr;
    if (!userInfo_) {
      LOG4CPLUS_WARN(ClassroomLog(), "the account tip window could not be made");
      return;
    }
  }
  userInfo_->ShowAt(Hwnd(), control);
}

void CStatusPanel::OnUserImageButton() {
  const std::u16string address = g_SoftConfig.BuildTicketUrl(Visit().User(), g_SoftConfig.account_page);
  if (OpenUrl(address, 0) <= 32)
    LOG4CPLUS_WARN(ClassroomLog(), "account page not opened: " << platform::utf16_to_utf8(address));
}

void CStatusPanel::OnIspButton() {
  if (GetClassDialogs().lineChoice) GetClassDialogs().lineChoice(Hwnd(), [this] { UpdateIspButton(); });
}

void CStatusPanel::UpdateIspButton() {
  SetPluginText(u"sys_button_mainisp",
                CIspManage::GetInstance()->LineButtonText(Visit().UserId() > 0, Visit().ServerIndex()));
  RedrawPlugin(u"sys_button_mainisp");
}

void CStatusPanel::ComposeShareAddress() {
  std::vector<RoomServerAddress> servers;
  for (const auto& s : Visit().Entry().servers) servers.push_back(s);
  Room().share_address = BuildShareUrl(Visit().ClassroomId(), servers, g_SoftConfig.start_param_key);
  // A restart after a crash comes back here through the guest-kind share
  // link: it names only the classroom and its servers, never a ticket, and
  // may be seen by anybody on the command line of the restarted program.
  SetCrashShareLink(platform::utf16_to_utf8(Room().share_address));
  const std::u16string title =
      RoomTitleText(LoadResString(kIdsProductTitle), Wide(Room().course_name), Wide(Room().period_name), false, {});
  g_SoftConfig.SetShareUrl(platform::utf8_to_utf16(UrlEncode(platform::utf16_to_utf8(title))),
                           platform::utf8_to_utf16(UrlEncode(platform::utf16_to_utf8(Room().share_address))));
}

void CStatusPanel::OnShareButton() {
  if (GetClassDialogs().share) return GetClassDialogs().share(Hwnd(), Room().share_address);
  // without the share dialog the link itself is what it would show
  ShowMessage(u"教室链接：\r\n" + Room().share_address);
}

void CStatusPanel::OnFeedbackMenu() {
  if (TellGuestNeedsAccount(Visit(), Hwnd())) return;
  const RECT r = ControlScreenRect(Hwnd(), Plugin(u"dlgclassroom_button_talktools_feedback"));
  const std::u16string item = ChooseMenuItem(Hwnd(), r.left, r.bottom, u"wnd_popupmenu_feedback");
  if (item.empty()) return;
  SendFeedback(Requests(), item == u"menu_item1" ? 1 : 0);
  SetTimer(Hwnd(), kFeedbackTimer, 60000, nullptr);
}

void CStatusPanel::OnFeedbackTimer() {
  KillTimer(Hwnd(), kFeedbackTimer);
  SendFeedback(Requests(), -1);  // withdrawn
}

bool CStatusPanel::ShowPrompt() const {
  // the settings of the account the visit was made with, not of a login
  // made since
  const std::u16string& account = Visit().User().login_account;
  return account.empty() || g_UserSetting.GetShowPrompt(account);
}

void CStatusPanel::StartEndRefused(bool start, int64_t minutes) {
  const char* format = start ? "离上课时间还有:%d分钟,现在不能上课。" : "离下课时间还有:%d分钟,现在不能下课。";
  char text[128];
  std::snprintf(text, sizeof text, format, static_cast<int>(minutes));
  ShowMessage(platform::utf8_to_utf16(text));
}

void CStatusPanel::OnLocked() { ShowStatusTip(7, Visit().UserId()); }

void CStatusPanel::OnUnlocked() { ShowStatusTip(8, Visit().UserId()); }
