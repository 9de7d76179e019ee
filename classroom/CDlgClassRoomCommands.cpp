// The classroom window's skinned controls: one dispatcher and its table.
#include <cstdio>
#include <string>
#include <vector>

#include "app/CUserInfo.h"
#include "app/CSoftConfig.h"
#include "app/CIspManage.h"
#include "app/MessageBox.h"
#include "app/ProgramInfo.h"
#include "app/ShellHelpers.h"
#include "classroom/CClassroomState.h"
#include "classroom/CDlgClassRoom.h"
#include "classroom/ClassDialogs.h"
#include "classroom/ClassroomText.h"
#include "module/DocumentManager/CDocumentManager.h"
#include "module/DocumentManager/PageBoardView.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "module/SocketLayerNetWork/SendRequest.h"
#include "platform/Text.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/Menu.h"
#include "platform/gui/Shell.h"
#include "app/skin/SkinGlobals.h"
#include "app/skin/ToolTips.h"
#include "app/Logging.h"
#include "uiengine/duAttribute.h"
#include "uiengine/duDefs.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindowManager.h"
#include "web/CDownloadCoursewareBrowser.h"

using DocumentManager::CDocumentManager;
using PageBoardView::CDocumentPageBoardView;

namespace {

CClassroomState& S() { return g_ClassroomState; }

bool IsOwnUser(int32_t id) { return id == g_UserInfo.user_id; }

// The control's rectangle on the screen.
RECT ScreenRect(HWND window, duPlugin* control) {
  RECT r{};
  if (!control) return r;
  control->GetRect(&r);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ClientToScreen(window, &a);
  ClientToScreen(window, &b);
  return {a.x, a.y, b.x, b.y};
}

// The skinned drop-down list of `items` under `control`, as wide as the
// control and `height` high; the chosen index, or -1 when the list closed
// without a choice. The list writes the chosen text into the control.
int ChooseFromList(HWND window, duPlugin* control, const std::vector<std::u16string>& items, int height = 140) {
  if (!control || items.empty() || !g_pSkinManager || !GetClassDialogs().dropDown) return -1;
  // the text goes while the list is open, so a closing without a choice
  // is told apart from choosing the shown item
  const std::u16string before = control->text() ? control->text() : u"";
  control->text(u"");
  int row = -1;
  const int shown = GetClassDialogs().dropDown(window, control, items, before, height, &row);
  const std::u16string after = control->text() ? control->text() : u"";
  if (shown != 0 || after.empty()) {
    control->text(before.c_str());
    return -1;
  }
  // in the log as the user chose it (a list scrolled by the wheel chooses
  // the entry under the pointer, which the log tells)
  LOG_INFO("drop-down " << platform::utf16_to_utf8(NameView(control->name())) << ": "
                        << platform::utf16_to_utf8(after));
  // the row itself: two items may read the same (participants of one name)
  if (row >= 0 && static_cast<size_t>(row) < items.size() && items[static_cast<size_t>(row)] == after) return row;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == after) return static_cast<int>(i);
  control->text(before.c_str());
  return -1;
}

// The skinned popup menu `skinWindow` at `x`, `y`: the chosen item's name,
// or empty.
std::u16string ChooseMenuItem(HWND window, int x, int y, const char16_t* skinWindow) {
  return GetClassDialogs().menu ? GetClassDialogs().menu(window, x, y, skinWindow) : std::u16string();
}

std::vector<std::u16string> Numbers(std::initializer_list<int> values) {
  std::vector<std::u16string> out;
  for (int v : values) out.push_back(platform::utf8_to_utf16(std::to_string(v)));
  return out;
}

int ParseNumber(const std::u16string& text) {
  int n = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') break;
    n = n * 10 + (c - u'0');
    if (n > 100000) break;
  }
  return n;
}

// Tells a guest that the feature needs an account; true when the user is one.
bool GuestNotice(HWND owner) {
  if (g_UserInfo.room_role != kRoleGuest) return false;
  GetClassDialogs().guestNotice(owner);
  return true;
}

}  // namespace

using Command = void (*)(CDlgClassRoom& w, duPlugin* control);

struct ClassroomSkinEvent {
  const char16_t* name;
  int code;
  Command handler;
};

LRESULT CDlgClassRoom::OnSkinNotify(duPlugin* control, int code, int, int) {
  static const ClassroomSkinEvent kTable[] = {
      {u"sys_button_mainmin", 1, [](CDlgClassRoom& w, duPlugin*) { ShowWindow(w.m_hWnd, SW_SHOWMINIMIZED); }},
      {u"sys_button_max", 1,
       [](CDlgClassRoom& w, duPlugin*) {
         const bool zoomed = IsZoomed(w.m_hWnd) != FALSE;
         ShowWindow(w.m_hWnd, zoomed ? SW_SHOWNORMAL : SW_SHOWMAXIMIZED);
         w.ShowMaximizeState(!zoomed);
       }},
      {u"sys_button_close", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnExitButton(); }},
      {u"sys_button_favorite", 1,
       [](CDlgClassRoom& w, duPlugin*) {
         if (GuestNotice(w.m_hWnd)) {
           w.SetPluginChecked(u"sys_button_favorite", false);
           return;
         }
         const bool on = w.IsPluginChecked(u"sys_button_favorite");
         if (on)
           w.Requests().SendAddFavoriteReq(S().classroom_id, g_UserInfo.user_id, S().course_id, S().period_id);
         else
           w.Requests().SendRemoveFavoriteReq(S().classroom_id, g_UserInfo.user_id, S().course_id, S().period_id);
         w.SetPluginTooltip(u"sys_button_favorite", on ? u"取消收藏" : u"点击收藏本教室");
       }},
      {u"sys_button_mainisp", 1,
       [](CDlgClassRoom& w, duPlugin*) {
         if (GetClassDialogs().lineChoice && GetClassDialogs().lineChoice(w.m_hWnd)) w.UpdateIspButton();
       }},
      {u"sys_button_mainmenu", 1,
       [](CDlgClassRoom& w, duPlugin* c) {
         SetForegroundWindow(w.m_hWnd);
         const RECT r = ScreenRect(w.m_hWnd, c);
         RECT desk{};
         GetWindowRect(GetDesktopWindow(), &desk);
         const int x = std::min<int>(r.left, desk.right - 130);
         const std::u16string item = ChooseMenuItem(w.m_hWnd, x, r.bottom, u"wnd_popupmenu_mainmenu");
         if (item == u"menu_item1") {
           w.CloseRoom();
           if (GetClassDialogs().login) GetClassDialogs().login();
         } else if (item == u"menu_item2" && GetClassDialogs().options) {
           GetClassDialogs().options(w.m_hWnd);
         } else if (item == u"menu_item3" && GetClassDialogs().about) {
           GetClassDialogs().about(w.m_hWnd);
         } else if (!item.empty()) {
           LOG_INFO("the options and about dialogs are not part of this build");
         }
       }},
      {u"dlgclassroom_button_share_classroom", 1,
       [](CDlgClassRoom& w, duPlugin*) {
         if (GetClassDialogs().share) return GetClassDialogs().share(w.m_hWnd, S().share_address);
         // without the share dialog the link itself is what it would show
         ShowMessageBox(u"教室链接：\r\n" + S().share_address, 0, w.m_hWnd, LoadResString(kIdsProductTitle).c_str());
       }},
      {u"dlgclassroom_layout_userlisttab1", 1, [](CDlgClassRoom& w, duPlugin* c) { w.OnUserListTab(c); }},
      {u"dlgclassroom_layout_userlisttab2", 1, [](CDlgClassRoom& w, duPlugin* c) { w.OnUserListTab(c); }},
      {u"dlgclassroom_layout_userlisttab3", 1, [](CDlgClassRoom& w, duPlugin* c) { w.OnUserListTab(c); }},
      {u"dlgclassroom_layout_userlisttab4", 1, [](CDlgClassRoom& w, duPlugin* c) { w.OnUserListTab(c); }},
      {u"dlgclassroom_layout_userlisttab5", 1, [](CDlgClassRoom& w, duPlugin* c) { w.OnUserListTab(c); }},
      {u"dlgclassroom_button_classoption", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnClassOptionsButton(); }},
      {u"dlgclassroom_button_send", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnSendButton(); }},
      {u"dlgclassroom_button_send_hotkey", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnSendHotkeyMenu(); }},
      {u"dlgclassroom_button_talktools_face", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnFaceButton(); }},
      {u"dlgclassroom_button_usingmicrophone", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnSpeakButton(); }},
      {u"talk_combobox_font", 1,
       [](CDlgClassRoom& w, duPlugin* c) {
         std::vector<std::u16string> faces;
         for (const auto& f : w.fontFaces_)
           if (!f.empty()) faces.push_back(f);
         const int i = ChooseFromList(w.m_hWnd, c, faces, 124);
         if (i < 0 || faces[static_cast<size_t>(i)] == w.talkFace_) return;
         w.talkFace_ = faces[static_cast<size_t>(i)];
         w.SetPluginText(u"talk_combobox_font", w.talkFace_);
         w.RefreshTalkFont();
       }},
      {u"talk_combobox_fontsize", 1,
       [](CDlgClassRoom& w, duPlugin* c) {
         const auto sizes = Numbers({8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21});
         const int i = ChooseFromList(w.m_hWnd, c, sizes, 124);
         if (i < 0) return;
         const int height = ParseNumber(sizes[static_cast<size_t>(i)]) * 20;
         w.SetPluginText(u"talk_combobox_fontsize", sizes[static_cast<size_t>(i)]);
         if (height == w.talkHeightTwips_) return;
         w.talkHeightTwips_ = height;
         w.RefreshTalkFont();
       }},
      {u"dlgclassroom_static_username_charge", 3849, [](CDlgClassRoom& w, duPlugin* c) { w.ShowUserInfoTip(c); }},
      {u"dlgclassroom_button_userimage", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnUserImageButton(); }},
      {u"dlgclassroom_videocontrol_localsound", 3849, [](CDlgClassRoom& w, duPlugin* c) { w.ShowVolumeSlider(1, c); }},
      {u"dlgclassroom_videocontrol_localmicrophone", 3849,
       [](CDlgClassRoom& w, duPlugin* c) { w.ShowVolumeSlider(0, c); }},
      {u"dlgclassroom_button_talktools_userlist", 1,
       [](CDlgClassRoom& w, duPlugin* c) {
         const std::vector<ChatTargetEntry> entries = CChatTarget::Entries(S());
         std::vector<std::u16string> names;
         for (const auto& e : entries) names.push_back(e.text);
         const int i = ChooseFromList(w.m_hWnd, c, names, 80);
         if (i < 0) return;
         w.chatChoice_.Choose(entries[static_cast<size_t>(i)].user_id);
         w.chatTarget_ = names[static_cast<size_t>(i)];
         w.SetPluginText(u"dlgclassroom_button_talktools_userlist", w.chatTarget_);
       }},
      {u"dlgclassroom_button_talktools_clear", 1,
       [](CDlgClassRoom& w, duPlugin*) {
         if (GuestNotice(w.m_hWnd) || !w.talkView_) return;
         if (SendMessageW(w.talkView_, EM_GETLINECOUNT, 0, 0) <= 1) return;
         SendMessageW(w.talkView_, EM_SETSEL, 0, -1);
         SendMessageW(w.talkView_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u""));
         w.shownChatLines_ = 0;
         w.talkLineStarts_.clear();
       }},
      {u"talk_font_textcolor", 1,
       [](CDlgClassRoom& w, duPlugin*) {
         static COLORREF custom[16] = {};
         CHOOSECOLORW choose{};
         choose.hwndOwner = w.m_hWnd;
         choose.lpCustColors = custom;
         choose.rgbResult = w.talkColour_;
         if (!ChooseColorW(&choose)) return;
         w.talkColour_ = choose.rgbResult;
         w.RefreshTalkFont();
       }},
      {u"talk_font_bold", 1, [](CDlgClassRoom& w, duPlugin*) { w.RefreshTalkFont(); }},
      {u"talk_font_italic", 1, [](CDlgClassRoom& w, duPlugin*) { w.RefreshTalkFont(); }},
      {u"talk_font_underline", 1, [](CDlgClassRoom& w, duPlugin*) { w.RefreshTalkFont(); }},
      {u"dlgclassroom_button_tools1", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnClearPageDraw(); }},
      {u"dlgclassroom_button_tools2", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnOpenDocument(); }},
      {u"dlgclassroom_button_tools3", 1,
       [](CDlgClassRoom& w, duPlugin*) {
         if (w.board_) w.board_->SavePageImage();
       }},
      {u"dlgclassroom_button_tools4", 1,
       [](CDlgClassRoom& w, duPlugin*) {
         if (w.board_) w.board_->PrintPage();
       }},
      {u"dlgclassroom_button_tools5", 1,
       [](CDlgClassRoom& w, duPlugin*) {
         static COLORREF custom[16] = {};
         CHOOSECOLORW choose{};
         choose.hwndOwner = w.m_hWnd;
         choose.lpCustColors = custom;
         if (w.board_) choose.rgbResult = w.board_->PenColour();
         if (ChooseColorW(&choose) && w.board_) w.board_->SetColor(choose.rgbResult);
       }},
      {u"dlgclassroom_button_tools6", 1, [](CDlgClassRoom& w, duPlugin*) { w.SelectBoardTool(u"dlgclassroom_button_tools6"); }},
      {u"dlgclassroom_button_tools7", 1, [](CDlgClassRoom& w, duPlugin*) { w.SelectBoardTool(u"dlgclassroom_button_tools7"); }},
      {u"dlgclassroom_button_tools8", 1, [](CDlgClassRoom& w, duPlugin*) { w.SelectBoardTool(u"dlgclassroom_button_tools8"); }},
      {u"dlgclassroom_button_tools9", 1, [](CDlgClassRoom& w, duPlugin*) { w.SelectBoardTool(u"dlgclassroom_button_tools9"); }},
      {u"dlgclassroom_button_tools10", 1, [](CDlgClassRoom& w, duPlugin*) { w.SelectBoardTool(u"dlgclassroom_button_tools10"); }},
      {u"dlgclassroom_button_tools11", 1, [](CDlgClassRoom& w, duPlugin*) { w.SelectBoardTool(u"dlgclassroom_button_tools11"); }},
      {u"dlgclassroom_button_tools12", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnPrevPage(); }},
      {u"dlgclassroom_button_tools13", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnNextPage(); }},
      {u"dlgclassroom_combobox_tools14", 1,
       [](CDlgClassRoom& w, duPlugin* c) {
         auto& store = CDocumentManager::GetInstance();
         const int count = store.GetPageCount(store.CurrentDocument());
         std::vector<std::u16string> pages;
         for (int i = 1; i <= count && i <= 999; ++i) pages.push_back(platform::utf8_to_utf16(std::to_string(i)));
         const int i = ChooseFromList(w.m_hWnd, c, pages);
         if (i >= 0) w.ChangePageTo(i + 1);
       }},
      {u"dlgclassroom_button_tools15", 1, [](CDlgClassRoom& w, duPlugin*) { w.GoToTypedPage(); }},
      {u"dlgclassroom_combobox_drawlinetype", 1,
       [](CDlgClassRoom& w, duPlugin* c) {
         const std::vector<std::u16string> types{u"直线", u"水平线", u"画笔"};
         const int i = ChooseFromList(w.m_hWnd, c, types);
         if (i >= 0) w.SetPluginText(u"dlgclassroom_combobox_drawlinetype", types[static_cast<size_t>(i)]);
         w.ApplyLineType();
       }},
      {u"dlgclassroom_combobox_drawlinesize", 1,
       [](CDlgClassRoom& w, duPlugin* c) {
         const auto widths = Numbers({1, 3, 5, 8, 10, 12, 15, 18, 20, 25, 30, 40, 60, 80, 99});
         const int i = ChooseFromList(w.m_hWnd, c, widths);
         if (i >= 0) w.SetPluginText(u"dlgclassroom_combobox_drawlinesize", widths[static_cast<size_t>(i)]);
         w.lineWidth_ = ParseNumber(w.PluginText(u"dlgclassroom_combobox_drawlinesize"));
         if (w.board_) w.board_->SetPenWidth(static_cast<int16_t>(w.lineWidth_));
       }},
      {u"dlgclassroom_combobox_transparent", 1,
       [](CDlgClassRoom& w, duPlugin*) {
         if (w.board_) w.board_->SetTransparent(w.IsPluginChecked(u"dlgclassroom_combobox_transparent"));
       }},
      {u"dlgclassroom_button_talktools_font", 1,
       [](CDlgClassRoom& w, duPlugin*) {
         if (GuestNotice(w.m_hWnd)) return;
         duPlugin* bar = w.Plugin(u"dlgclassroom_layout_talkfont");
         w.ShowTalkFontBar(!(bar && bar->visible()));
       }},
      {u"dlgclassroom_button_talktools_hands", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnHandsButton(); }},
      {u"dlgclassroom_combobox_interactivefont_font", 1,
       [](CDlgClassRoom& w, duPlugin* c) {
         const std::vector<std::u16string> families = platform::InstalledFontFamilies();
         const int i = ChooseFromList(w.m_hWnd, c, families);
         if (i >= 0) w.SetPluginText(u"dlgclassroom_combobox_interactivefont_font", families[static_cast<size_t>(i)]);
         w.textFace_ = w.PluginText(u"dlgclassroom_combobox_interactivefont_font");
         if (w.board_) w.board_->SetTextFace(w.textFace_);
       }},
      {u"dlgclassroom_combobox_interactivefont_fontsize", 1,
       [](CDlgClassRoom& w, duPlugin* c) {
         const auto sizes = Numbers({8, 9, 10, 12, 13, 14, 15, 18, 20, 25, 30, 40, 60, 80, 99});
         const int i = ChooseFromList(w.m_hWnd, c, sizes);
         if (i >= 0) w.SetPluginText(u"dlgclassroom_combobox_interactivefont_fontsize", sizes[static_cast<size_t>(i)]);
         w.textSize_ = ParseNumber(w.PluginText(u"dlgclassroom_combobox_interactivefont_fontsize"));
         if (w.board_) w.board_->SetTextFontHeight(static_cast<int16_t>(w.textSize_));
       }},
      {u"dlgclassroom_tabbutton_interactivedoc", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnViewTab(20); }},
      {u"dlgclassroom_tabbutton_web", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnViewTab(30); }},
      {u"dlgclassroom_button_classstate", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnClassStateButton(); }},
      {u"dlgclassroom_button_talktools_feedback", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnFeedbackMenu(); }},
      {u"dlgclassroom_button_connivebrowse_previous", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnShareBrowserCommand(0); }},
      {u"dlgclassroom_button_connivebrowse_next", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnShareBrowserCommand(1); }},
      {u"dlgclassroom_button_connivebrowse_cancel", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnShareBrowserCommand(2); }},
      {u"dlgclassroom_button_connivebrowse_refresh", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnShareBrowserCommand(3); }},
      {u"dlgclassroom_button_connivebrowse_go", 1, [](CDlgClassRoom& w, duPlugin*) { w.ShareTypedAddress(); }},
      {u"dlgclassroom_button_doctabtools_first", 1, [](CDlgClassRoom& w, duPlugin*) { w.ScrollDocumentTabs(0); }},
      {u"dlgclassroom_button_doctabtools_previous", 1, [](CDlgClassRoom& w, duPlugin*) { w.ScrollDocumentTabs(1); }},
      {u"dlgclassroom_button_doctabtools_next", 1, [](CDlgClassRoom& w, duPlugin*) { w.ScrollDocumentTabs(2); }},
      {u"dlgclassroom_button_doctabtools_last", 1, [](CDlgClassRoom& w, duPlugin*) { w.ScrollDocumentTabs(3); }},
      {u"dlgclassroom_videocontrol_auto_fix", 1,
       [](CDlgClassRoom& w, duPlugin*) {
         if (GuestNotice(w.m_hWnd)) w.SetPluginChecked(u"dlgclassroom_videocontrol_auto_fix", false);
       }},
      {u"dlgclassroom_videocontrol_full", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnMainVideoCommand(u"dlgclassroom_videocontrol_full"); }},
      {u"dlgclassroom_videocontrol_size2", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnMainVideoCommand(u"dlgclassroom_videocontrol_size2"); }},
      {u"dlgclassroom_videocontrol_fixed", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnMainVideoCommand(u"dlgclassroom_videocontrol_fixed"); }},
      {u"dlgclassroom_videocontrol_camera", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnMainVideoCommand(u"dlgclassroom_videocontrol_camera"); }},
      {u"dlgclassroom_videocontrol_sound", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnMainVideoCommand(u"dlgclassroom_videocontrol_sound"); }},
      {u"dlgclassroom_videocontrol_photo", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnMainVideoCommand(u"dlgclassroom_videocontrol_photo"); }},
      {u"dlgclassroom_videocontrol_vcr", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnMainRecordSwitch(); }},
      {u"dlgclassroom_videocontrol_seting", 1,
       [](CDlgClassRoom& w, duPlugin*) {
         if (GetClassDialogs().options) return GetClassDialogs().options(w.m_hWnd);
         LOG_INFO("the options dialog is not part of this build");
       }},
      {u"dlgclassroom_videocontrol_localsound", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnMainVideoCommand(u"dlgclassroom_videocontrol_localsound"); }},
      {u"dlgclassroom_videocontrol_localmicrophone", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnMainVideoCommand(u"dlgclassroom_videocontrol_localmicrophone"); }},
      {nullptr, 0, nullptr},
  };
  const std::u16string name = control && control->name() ? std::u16string(control->name()) : std::u16string();
  // A tab's menu opens on the right button's release: the main window's
  // message filter swallows every right-button press of the thread.
  if (code == 1 || code == 3848) {
    for (const std::u16string& tab : docTabs_) {
      if (tab != name) continue;
      if (code == 1)
        OnDocTabClick(tab);
      else
        OnDocTabMenu(tab);
      break;
    }
  } else if (control && tooltip_) {
    if (code == 3844) ShowToolTip(tooltip_, m_hWnd, u"");
    if (code == 3849) ShowToolTip(tooltip_, m_hWnd, control->tooltip() ? control->tooltip() : u"");
  }
  for (const ClassroomSkinEvent* e = kTable; e->name; ++e) {
    if (name == e->name && code == e->code) {
      e->handler(*this, control);
      break;
    }
  }
  return 0;
}

void CDlgClassRoom::OnUserListTab(duPlugin* tab) {
  ShowUserListOfTab(tab);
  for (int i = 1; i <= kUserListPanels; ++i) {
    const std::u16string name = u"dlgclassroom_layout_userlisttab" + platform::utf8_to_utf16(std::to_string(i));
    SetPluginChecked(name.c_str(), Plugin(name.c_str()) == tab);
  }
  for (const char16_t* name : {u"vert_splitter", u"vert_splitter2"}) RedrawPlugin(name);
}

void CDlgClassRoom::OnViewTab(int viewType) {
  ShowWebPlace(viewType == 30);
  if (IsOwnUser(S().white_board_ower_id) && S().white_board_optype == kBoardFullControl)
    Requests().SendSwitchViewReq(S().classroom_id, g_UserInfo.user_id, static_cast<int16_t>(viewType));
}

void CDlgClassRoom::ShareTypedAddress() {
  const std::u16string address = PluginText(u"dlgclassroom_button_connivebrowse_url");
  // only web pages are shared: the others follow the address at once
  if (!IsSharableWebAddress(address)) {
    ShowMessage(u"只能共享以 http:// 或 https:// 开头的网页地址。");
    return;
  }
  Requests().SendShareBrowseReq(S().classroom_id, g_UserInfo.user_id, platform::utf16_to_utf8(address));
}

void CDlgClassRoom::ScrollDocumentTabs(int how) {
  std::vector<duPlugin*> tabs;
  for (const auto& name : docTabs_)
    if (duPlugin* p = Plugin(name.c_str())) tabs.push_back(p);
  if (tabs.empty()) return;
  if (how == 0) {
    for (auto* t : tabs) t->visible(TRUE);
  } else if (how == 1) {
    for (auto* t : tabs)
      if (!t->visible()) {
        t->visible(TRUE);
        break;
      }
  } else if (how == 2) {
    for (size_t i = 0; i + 1 < tabs.size(); ++i)
      if (tabs[i]->visible()) {
        tabs[i]->visible(FALSE);
        break;
      }
  } else {
    for (size_t i = 0; i + 1 < tabs.size(); ++i) tabs[i]->visible(FALSE);
  }
  if (duPlugin* strip = Plugin(u"dlgclassroom_layout_doctabtoolswhiteboard")) Redraw(strip, true);
}

void CDlgClassRoom::SelectBoardTool(const char16_t* button) {
  CheckToolButton(button);
  if (!board_) return;
  const std::u16string name(button);
  if (name == u"dlgclassroom_button_tools6") board_->SetTool(PageBoardView::BOARD_TOOL_PICKER);
  if (name == u"dlgclassroom_button_tools7") board_->SetTool(PageBoardView::BOARD_TOOL_TEXT);
  if (name == u"dlgclassroom_button_tools8") board_->SetTool(PageBoardView::BOARD_TOOL_ERASER);
  if (name == u"dlgclassroom_button_tools10") board_->SetTool(PageBoardView::BOARD_TOOL_POINTER);
  if (name == u"dlgclassroom_button_tools11") board_->SetTool(PageBoardView::BOARD_TOOL_MARK);
  const bool text = name == u"dlgclassroom_button_tools7";
  const bool line = name == u"dlgclassroom_button_tools9";
  if (text || line) {
    SetPluginVisible(u"dlgclassroom_layout_interactivefont", text);
    SetPluginVisible(u"dlgclassroom_layout_drawline", line);
  }
  if (line) ApplyLineType();
}

void CDlgClassRoom::SwitchView(int viewType) {
  if (IsOwnUser(S().white_board_ower_id)) return;  // the holder chose the view
  const char16_t* tab = viewType == 20   ? u"dlgclassroom_tabbutton_interactivedoc"
                        : viewType == 30 ? u"dlgclassroom_tabbutton_web"
                                         : nullptr;
  if (!tab) return;
  SetPluginChecked(u"dlgclassroom_tabbutton_interactivedoc", viewType == 20);
  SetPluginChecked(u"dlgclassroom_tabbutton_web", viewType == 30);
  ShowWebPlace(viewType == 30);
}

void CDlgClassRoom::ShowWebPlace(bool web) {
  SetPluginVisible(u"dlgclassroom_layout_connivebrowserect", web);
  // the hosted windows do not follow a hidden parent by themselves
  if (HWND address = EditWindow(kWebAddressEditId)) ShowWindow(address, web ? SW_SHOW : SW_HIDE);
  if (board_ && board_->Window()) ShowWindow(board_->Window(), web ? SW_HIDE : SW_SHOW);
  for (CWebBrowser2* view :
       {static_cast<CWebBrowser2*>(shareBrowser_.get()), static_cast<CWebBrowser2*>(coursewareBrowser_.get())})
    if (view && view->m_hWnd) ShowWindow(view->m_hWnd, web ? SW_SHOW : SW_HIDE);
  if (web) PlaceWebViews();
}

void CDlgClassRoom::SelectDocumentTab() {
  SetPluginChecked(u"dlgclassroom_tabbutton_interactivedoc", true);
  SetPluginChecked(u"dlgclassroom_tabbutton_web", false);
}

void CDlgClassRoom::OnBoardToolChanged(int tool) {
  switch (tool) {
    case PageBoardView::BOARD_TOOL_ERASER:
      CheckToolButton(u"dlgclassroom_button_tools8");
      break;
    case PageBoardView::BOARD_TOOL_TEXT:
      CheckToolButton(u"dlgclassroom_button_tools7");
      break;
    case PageBoardView::BOARD_TOOL_POINTER:
      CheckToolButton(u"dlgclassroom_button_tools10");
      break;
    case PageBoardView::BOARD_TOOL_MARK:
      CheckToolButton(u"dlgclassroom_button_tools11");
      break;
    default:
      CheckToolButton(u"dlgclassroom_button_tools9");
      break;
  }
}

void CDlgClassRoom::ReclaimWhiteboard(int32_t userId) {
  if (S().white_board_ower_id == userId) {
    S().white_board_ower_id = S().teacher_id;
    S().white_board_optype = kBoardFullControl;
    if (IsOwnUser(S().teacher_id)) {
      EnableBoardTools(false, false);
      SetBoardReadOnly(false);
    }
    InvalidateRect(m_hWnd, nullptr, TRUE);
    UpdateWindow(m_hWnd);
  }
}

void CDlgClassRoom::EnableBoardTools(bool disableTools, bool disableDocuments) {
  for (const std::u16string& name : SplitControlList(kBoardToolControls)) SetPluginDisabled(name.c_str(), disableTools);
  for (const char16_t* name :
       {u"dlgclassroom_button_tools2", u"dlgclassroom_button_tools15", u"dlgclassroom_combobox_tools14",
        u"dlgclassroom_button_connivebrowse_go", u"dlgclassroom_button_connivebrowse_url",
        u"dlgclassroom_button_connivebrowse_refresh", u"dlgclassroom_button_connivebrowse_cancel",
        u"dlgclassroom_button_connivebrowse_previous", u"dlgclassroom_button_connivebrowse_next"})
    SetPluginDisabled(name, disableDocuments);
  // enabling resets the buttons' faces: the tool in force is marked again
  if (board_) OnBoardToolChanged(board_->Tool());
}

void CDlgClassRoom::OnExitButton() {
  if (ShowMessageBox(u"您确定要退出教室吗？", 1, m_hWnd, LoadResString(kIdsProductTitle).c_str()) == kIdOk) CloseRoom();
}

void CDlgClassRoom::UpdateIspButton() {
  SetPluginText(u"sys_button_mainisp", CIspManage::GetInstance()->GetIspName(-1));
  const int setting = CIspManage::GetInstance()->GetCurIsp();
  if (setting == 1) SetPluginText(u"sys_button_mainisp", u"电信");
  if (setting == 2) SetPluginText(u"sys_button_mainisp", u"联通");
  if (setting == 0 && g_UserInfo.user_id > 0)
    SetPluginText(u"sys_button_mainisp", g_UserInfo.room_server_index == 1 ? u"联通" : u"电信");
  RedrawPlugin(u"sys_button_mainisp");
}

void CDlgClassRoom::CheckToolButton(const char16_t* name) {
  for (int i = 6; i <= 11; ++i) {
    const std::u16string button = u"dlgclassroom_button_tools" + platform::utf8_to_utf16(std::to_string(i));
    duPlugin* p = Plugin(button.c_str());
    if (!p) continue;
    // a tool that cannot be used shows no choice: its picture is greyed
    const bool checked = button == name;
    p->state(p->disable() ? DU_STATE_DISABLE : checked ? DU_STATE_CHECKED : DU_STATE_NORMAL);
    Redraw(p, false);
  }
}

void CDlgClassRoom::ApplyLineType() {
  if (!board_) return;
  board_->SetTool(LineToolOf(PluginText(u"dlgclassroom_combobox_drawlinetype")));
}

void CDlgClassRoom::OnFeedbackMenu() {
  if (GuestNotice(m_hWnd)) return;
  const RECT r = ScreenRect(m_hWnd, Plugin(u"dlgclassroom_button_talktools_feedback"));
  const std::u16string item = ChooseMenuItem(m_hWnd, r.left, r.bottom, u"wnd_popupmenu_feedback");
  if (item.empty()) return;
  Requests().SendRealtimeFeedbackReq(S().classroom_id, g_UserInfo.user_id, item == u"menu_item1" ? 1 : 0);
  SetTimer(m_hWnd, kFeedbackTimer, 60000, nullptr);
}
